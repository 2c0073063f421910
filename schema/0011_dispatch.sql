-- What the screen dispatcher opens before it shows a screen: the lab result
-- tables of a stay with the code lists of their screens, the records of the
-- rule, extract and patient-resource editors with their lists, and the lists
-- of the discharge and workload reports. The screens that own these tables
-- add their remaining columns in later steps.

-- Lab results: one entry per moment (DataDate + DataTime) of an infant's stay.
-- The screens of these five write no key column of their own.
CREATE TABLE Bili (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    PRIMARY KEY (OrgID, PatientID, AdmitID, DataDate, DataTime)
);

CREATE TABLE CBC (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    PRIMARY KEY (OrgID, PatientID, AdmitID, DataDate, DataTime)
);

CREATE TABLE LFTs (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    PRIMARY KEY (OrgID, PatientID, AdmitID, DataDate, DataTime)
);

CREATE TABLE NeoProfile (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    PRIMARY KEY (OrgID, PatientID, AdmitID, DataDate, DataTime)
);

CREATE TABLE Urinalysis (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    PRIMARY KEY (OrgID, PatientID, AdmitID, DataDate, DataTime)
);

-- Blood gases keep earlier revisions of a result; Revised = 0 marks the current row.
-- NrsBloodGasesID is the largest + 1 over the whole table.
CREATE TABLE NrsBloodGases (
    NrsBloodGasesID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    Revision integer NOT NULL DEFAULT 0,
    Revised integer NOT NULL DEFAULT 0
);
CREATE INDEX NrsBloodGases_Stay ON NrsBloodGases (OrgID, PatientID, AdmitID, dbo.CombineDateTime(DataDate, DataTime));

-- DrugScreenID and MedLevelID are the largest + 1 over the whole table.
CREATE TABLE DrugScreen (
    DrugScreenID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3)
);
CREATE INDEX DrugScreen_Stay ON DrugScreen (OrgID, PatientID, AdmitID, dbo.CombineDateTime(DataDate, DataTime));

CREATE TABLE MedLevel (
    MedLevelID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3)
);
CREATE INDEX MedLevel_Stay ON MedLevel (OrgID, PatientID, AdmitID, dbo.CombineDateTime(DataDate, DataTime));

-- Special lab and exam results belong to a stay as the other lab results do.
ALTER TABLE SpecialExam ADD COLUMN AdmitID integer;
CREATE INDEX SpecialExam_Stay ON SpecialExam (OrgID, PatientID, AdmitID, dbo.CombineDateTime(DataDate, DataTime));

-- The code lists of the lab screens.
CREATE TABLE ToxScreenSources (
    SourceID citext PRIMARY KEY,
    Description citext,
    SortOrder integer,
    Active integer NOT NULL DEFAULT 1
);

-- One special lab or exam type; SpecialExamID is what SpecialExam.LabName holds.
CREATE TABLE SpecialLabExamCodes (
    SpecialExamID citext PRIMARY KEY,
    SpecialExamName citext
);

CREATE TABLE UrinalysisProteinCodes (
    ProteinID citext PRIMARY KEY,
    Description citext,
    SortOrder integer,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE UrinalysisLeucocyteCodes (
    LeucocyteID citext PRIMARY KEY,
    Description citext,
    SortOrder integer,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE UrinalysisNitriteCodes (
    NitriteID citext PRIMARY KEY,
    Description citext,
    SortOrder integer,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE UrinalysisBacteriaCodes (
    BacteriaID citext PRIMARY KEY,
    Description citext,
    SortOrder integer,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE UrinalysisCastTypes (
    TypeID citext PRIMARY KEY,
    Description citext,
    SortOrder integer,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE UrinalysisCastValues (
    CastID citext PRIMARY KEY,
    Description citext,
    SortOrder integer,
    Active integer NOT NULL DEFAULT 1
);

-- Data extract definitions; DataExtractID is the largest + 1 over the whole table.
CREATE TABLE DataExtracts (
    DataExtractID integer PRIMARY KEY,
    OrgID citext,
    DefaultFileName citext
);

-- Patient education resources; PatientResourceRuleID is the largest + 1 over the whole table.
CREATE TABLE PatientResources (
    PatientResourceRuleID integer PRIMARY KEY,
    OrgID citext,
    ResourceDescription citext,
    FilePath citext,
    UpdatedBy citext
);

-- Reminder-generation rules; TaskReminderRuleID is the largest + 1 over the whole table.
CREATE TABLE TaskReminderRules (
    TaskReminderRuleID integer PRIMARY KEY,
    OrgID citext,
    TaskCodeID citext,
    ReminderTargetQualifier citext,
    ReminderTargetDays integer,
    Active integer NOT NULL DEFAULT 1,
    GenOnlyOneReminder integer NOT NULL DEFAULT 0
);

CREATE TABLE TaskCodes (
    TaskCodeID citext PRIMARY KEY,
    TaskDescription citext,
    Active integer NOT NULL DEFAULT 1
);

-- The task types a rule can ask for.
CREATE TABLE TaskCodesForSystem (
    TaskCodeID citext PRIMARY KEY,
    TaskDescription citext
);

-- The events that fire a rule.
CREATE TABLE TriggerEventCodes (
    TriggerEventCodeID citext PRIMARY KEY,
    TriggerDescription citext
);

-- Record types that count as department activity for a staff type.
CREATE TABLE DepartmentRecordsReference (
    ID integer PRIMARY KEY,
    OrgID citext,
    StaffType citext,
    ActivityCode citext
);

-- The hospital's departments (services), per site; OurService is non-zero for the unit's own.
CREATE TABLE Departments (
    OrgID citext NOT NULL,
    DepartmentID citext NOT NULL,
    DeptName citext,
    OurService integer NOT NULL DEFAULT 0,
    SortOrder integer,
    Active integer NOT NULL DEFAULT 1,
    PRIMARY KEY (OrgID, DepartmentID)
);

-- Where an infant can be discharged to besides another hospital.
CREATE TABLE OtherAgencies (
    OtherAgencyID citext PRIMARY KEY,
    Name citext
);

CREATE TABLE LongTermProviders (
    LongTermProviderID citext PRIMARY KEY,
    Name citext
);
