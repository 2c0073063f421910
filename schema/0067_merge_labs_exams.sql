-- Timed observations, exams, cultures and screens of an infant that the merge
-- carries from one record of an infant to another.

-- Observations identified by their moment.
CREATE TABLE IF NOT EXISTS ABs (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Apnea integer,
    Bradycardia integer,
    Desaturation integer,
    Stimulation citext,
    Comments citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate, DataTime)
);
CREATE INDEX IF NOT EXISTS ABs_Patient ON ABs (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS BloodDraw (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Volume double precision,
    Purpose citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate, DataTime)
);
CREATE INDEX IF NOT EXISTS BloodDraw_Patient ON BloodDraw (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS ConsultComments (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    ConsultantID citext,
    Comments citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate, DataTime)
);
CREATE INDEX IF NOT EXISTS ConsultComments_Patient ON ConsultComments (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS DischargePlanMinutes (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Minutes integer,
    Comments citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate, DataTime)
);
CREATE INDEX IF NOT EXISTS DischargePlanMinutes_Patient ON DischargePlanMinutes (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS FluidTargets (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    TotalFluids double precision,
    Calories double precision,
    Protein double precision,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate, DataTime)
);
CREATE INDEX IF NOT EXISTS FluidTargets_Patient ON FluidTargets (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS GeneralComments (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Comments citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate, DataTime)
);
CREATE INDEX IF NOT EXISTS GeneralComments_Patient ON GeneralComments (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS Images (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    ImageType citext,
    Findings citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate, DataTime)
);
CREATE INDEX IF NOT EXISTS Images_Patient ON Images (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS InformationEvents (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    EventText citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate, DataTime)
);
CREATE INDEX IF NOT EXISTS InformationEvents_Patient ON InformationEvents (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS PhysicalExam (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    ExaminerID citext,
    Findings citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    VerifiedBy citext,
    VerifiedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate, DataTime)
);
CREATE INDEX IF NOT EXISTS PhysicalExam_Patient ON PhysicalExam (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS Transfusions (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    ProductID citext,
    Volume double precision,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate, DataTime)
);
CREATE INDEX IF NOT EXISTS Transfusions_Patient ON Transfusions (OrgID, PatientID);

-- One immunization given to an infant.
CREATE TABLE IF NOT EXISTS Immunizations2 (
    Immunizations2ID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    ImmunizationCodeID citext,
    LotNumber citext,
    ReminderIDFullfilled integer,
    ReminderIDFullfilled2 integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS Immunizations2_Patient ON Immunizations2 (OrgID, PatientID);

-- Cultures and their result rows.
CREATE TABLE IF NOT EXISTS BloodCulture (
    BloodCultureID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    Source citext,
    Comments citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS BloodCulture_Patient ON BloodCulture (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS SpinalFluidCulture (
    SpinalFluidCultureID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    Comments citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS SpinalFluidCulture_Patient ON SpinalFluidCulture (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS TrachealAspirateCulture (
    TrachealAspirateCultureID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    Comments citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS TrachealAspirateCulture_Patient ON TrachealAspirateCulture (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS UrineCulture (
    UrineCultureID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    Comments citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS UrineCulture_Patient ON UrineCulture (OrgID, PatientID);

ALTER TABLE BloodCultureResults ADD COLUMN IF NOT EXISTS BloodCultureID integer;
ALTER TABLE SpinalFluidCultureResults ADD COLUMN IF NOT EXISTS SpinalFluidCultureID integer;
ALTER TABLE TrachealAspirateCultureResults ADD COLUMN IF NOT EXISTS TrachealAspirateCultureID integer;
ALTER TABLE UrineCultureResults ADD COLUMN IF NOT EXISTS UrineCultureID integer;
CREATE INDEX IF NOT EXISTS BloodCultureResults_Culture ON BloodCultureResults (OrgID, BloodCultureID);
CREATE INDEX IF NOT EXISTS SpinalFluidCultureResults_Culture
    ON SpinalFluidCultureResults (OrgID, SpinalFluidCultureID);
CREATE INDEX IF NOT EXISTS TrachealAspirateCultureResults_Culture
    ON TrachealAspirateCultureResults (OrgID, TrachealAspirateCultureID);
CREATE INDEX IF NOT EXISTS UrineCultureResults_Culture ON UrineCultureResults (OrgID, UrineCultureID);

-- Screens, exams and the reminders they raised.
CREATE TABLE IF NOT EXISTS InfantBloodScreens (
    InfantBloodScreenID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    SpecimanDate timestamp(3),
    SpecimanTime timestamp(3),
    ScreenNumber integer,
    Comments citext,
    ReminderIDGenerated integer,
    ReminderIDFullfilled integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS InfantBloodScreens_Patient ON InfantBloodScreens (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS InfantBloodScreenDetails (
    InfantBloodScreenDetailID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    InfantBloodScreenID integer NOT NULL,
    TestCodeID citext,
    Result citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS InfantBloodScreenDetails_Screen
    ON InfantBloodScreenDetails (OrgID, InfantBloodScreenID);

CREATE TABLE IF NOT EXISTS EyeExam (
    EyeExamID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    RightEye citext,
    LeftEye citext,
    ReminderIDGenerated integer,
    ReminderIDFullfilled integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS EyeExam_Patient ON EyeExam (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS HeadUltrasound (
    HeadUltrasoundID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    RightSide citext,
    LeftSide citext,
    ReminderIDGenerated integer,
    ReminderIDFullfilled integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS HeadUltrasound_Patient ON HeadUltrasound (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS HearingTest (
    HearingTestID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    RightEar citext,
    LeftEar citext,
    ReminderIDGenerated integer,
    ReminderIDFullfilled integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS HearingTest_Patient ON HearingTest (OrgID, PatientID);

CREATE TABLE IF NOT EXISTS CTScans (
    CTScanID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    Findings citext,
    ReminderIDGenerated integer,
    ReminderIDFullfilled integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS CTScans_Patient ON CTScans (OrgID, PatientID);

-- A task is placed by its start; DataDate is when it was done.
ALTER TABLE Tasks ADD COLUMN IF NOT EXISTS StartDate timestamp(3);
ALTER TABLE Tasks ADD COLUMN IF NOT EXISTS StartTime timestamp(3);
CREATE INDEX IF NOT EXISTS Tasks_Patient ON Tasks (OrgID, PatientID);
CREATE INDEX IF NOT EXISTS TaskResults_Task ON TaskResults (OrgID, TaskID);
