-- Scratch rows of the sign-out sheet: one per infant and stay of one user's run.
CREATE TABLE SignoutWithNursingRecords (
    MyKey integer PRIMARY KEY,
    OrgID citext,
    PatientID integer,
    AdmitID integer,
    CreatedByUserID citext,
    Weight double precision,
    WorkingWeight double precision,
    WeightChange citext,
    ivtotal double precision,
    lipidtotal double precision,
    bptotal double precision,
    oralngtotal double precision,
    pototal citext,
    POTotalNum double precision,
    ngtotal citext,
    NGTotalNum double precision,
    cckg24 double precision,
    calkg24 double precision,
    urine citext,
    urineperhour citext,
    NG citext,
    CTLeft citext,
    CTRight citext,
    StoolTotal citext,
    StoolCountDiapers double precision,
    StoolCountAll double precision,
    UrineDiapersCount double precision,
    IVccPerKg double precision,
    POccPerKg double precision,
    NGccPerKg double precision,
    BloodProductCCPerKG double precision,
    LipidGramsPerKg double precision,
    TotalFluidsPerKg double precision,
    TotalFluids double precision,
    DataDate timestamp(3),
    GVBirth double precision,
    GVLast7Days double precision,
    DeptName citext,
    o2text citext,
    vitalsasof timestamp(3),
    TempPT citext,
    HeartRate double precision,
    Respirations double precision,
    BPText citext,
    Vitals2asof timestamp(3),
    O2SatPre double precision,
    O2SatPost double precision,
    TransCO2 double precision,
    LastBPasOf timestamp(3),
    LastBPText citext,
    Races citext,
    SignoutSheetComments citext
);
CREATE INDEX SignoutWithNursingRecords_User ON SignoutWithNursingRecords (CreatedByUserID);

-- The sign-out comment of a patient and day: the older store and the newer one.
ALTER TABLE PatientDataForDate ADD COLUMN IF NOT EXISTS SignoutSheetComments citext;
CREATE TABLE IF NOT EXISTS SignoutSheetComments (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    SignoutSheetComments citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate)
);

-- Nursing vital signs and the nursing oxygen entries the sign-out row reads.
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS TempPTUnspecified double precision;
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS TempPTAxillary double precision;
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS HeartRate double precision;
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS Respirations double precision;
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS BPText citext;
CREATE TABLE IF NOT EXISTS NrsVitals (
    OrgID citext NOT NULL,
    NrsVitalsID integer NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    Revision integer NOT NULL DEFAULT 0,
    Revised integer NOT NULL DEFAULT 0,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, NrsVitalsID)
);
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS O2SatPre double precision;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS O2SatPost double precision;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS TransCO2 double precision;
CREATE INDEX IF NOT EXISTS NrsVitals_Patient ON NrsVitals (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));

-- The medications of the sign-out sheet's medication list.
ALTER TABLE InfantMedications ADD COLUMN IF NOT EXISTS DateStarted timestamp(3);

-- An infant with the dates of a department stay and of its hospital stay.
CREATE OR REPLACE VIEW ListInfantPatientLog AS
SELECT s.PatientID,
       s.OrgID,
       s.AdmitID,
       i.LastName,
       i.FirstName,
       s.DateStarted AS DepartmentAdmitDate,
       s.DateEnded AS DepartmentDischargeDate,
       d.DischargeDate AS HospitalDischargeDate
  FROM InfantDepartmentStays s
  JOIN Infants i ON i.OrgID = s.OrgID AND i.PatientID = s.PatientID
  LEFT JOIN InfantDischarges d ON d.OrgID = s.OrgID AND d.PatientID = s.PatientID AND d.AdmitID = s.AdmitID;

-- Scratch rows of the workload and department billing reports: one per
-- counted clinical entry and activity rule, per user.
CREATE TABLE DepartmentActivityReportRecords (
    mykey serial PRIMARY KEY,
    OrgID citext,
    PatientID integer,
    PatientName citext,
    DataDate timestamp(3),
    DataTime timestamp(3),
    DoctorID citext,
    WorkloadValue double precision,
    UserID citext,
    Activity citext
);
CREATE INDEX DepartmentActivityReportRecords_User ON DepartmentActivityReportRecords (UserID);

-- The workload points editor changes the rules from level 2.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmWorkloadPoints', 2, 'Workload points')
ON CONFLICT (Feature) DO NOTHING;

-- The day a diagnosis was resolved; the billing report lists those active on a day.
ALTER TABLE InfantProblems ADD COLUMN IF NOT EXISTS DateResolved timestamp(3);
