-- The infant's dependants that deleting an infant checks or removes: bills,
-- diagnoses, procedures, the infant's own records, the staged inbound lab rows
-- and the maternal records of a pregnancy. Each table holds the columns the
-- delete and its audit rows need; the screens that edit them add the rest.

-- Infant dependants ---------------------------------------------------------

-- A bill with DeletedBy filled is a deleted bill.
CREATE TABLE Bills (
    OrgID citext NOT NULL,
    BillItemNumber integer NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    BillType citext,
    BillingDate timestamp(3),
    DeletedBy citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, BillItemNumber)
);
CREATE INDEX Bills_Patient ON Bills (OrgID, PatientID);

CREATE TABLE InfantProblems (
    OrgID citext NOT NULL,
    InfantProblemID integer NOT NULL,
    PatientID integer NOT NULL,
    DateIdentified timestamp(3),
    ProblemCodeID citext,
    DiagnosisStatusCodeId citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, InfantProblemID)
);
CREATE INDEX InfantProblems_Patient ON InfantProblems (OrgID, PatientID);

CREATE TABLE InfantProcedures (
    OrgID citext NOT NULL,
    InfantProcedureID integer NOT NULL,
    PatientID integer NOT NULL,
    DateStarted timestamp(3),
    TimeStarted timestamp(3),
    ProcedureCodeID citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, InfantProcedureID)
);
CREATE INDEX InfantProcedures_Patient ON InfantProcedures (OrgID, PatientID);

CREATE TABLE InfantAdmitResuscitations (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    InfantAdmitResuscitationCodeID citext NOT NULL,
    PRIMARY KEY (OrgID, PatientID, InfantAdmitResuscitationCodeID)
);

CREATE TABLE DemographicDataVerifications (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    VerifiedOn timestamp(3) NOT NULL,
    VerifiedBy citext,
    PRIMARY KEY (OrgID, PatientID, VerifiedOn)
);

CREATE TABLE InfantDataForStandAloneBilling (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID)
);

CREATE TABLE NewBallard (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    VerifiedBy citext,
    VerifiedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate, DataTime)
);

CREATE TABLE InfantRaces (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    InfantRaceCodeID citext NOT NULL,
    PRIMARY KEY (OrgID, PatientID, InfantRaceCodeID)
);

CREATE TABLE MedicationAllergies (
    OrgID citext NOT NULL,
    MedicationAllergyID integer NOT NULL,
    PatientID integer NOT NULL,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, MedicationAllergyID)
);
CREATE INDEX MedicationAllergies_Patient ON MedicationAllergies (OrgID, PatientID);

-- One row per user and day on which the user opened the infant's record.
CREATE TABLE PatientAccessLog (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AccessDate timestamp(3) NOT NULL,
    AccessUserID citext NOT NULL,
    PRIMARY KEY (OrgID, PatientID, AccessDate, AccessUserID)
);

CREATE TABLE PatientDataForDate (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate)
);

-- Staged inbound lab rows, filled by the interface engine ------------------

CREATE TABLE LabData (
    LabDataID integer PRIMARY KEY,
    PatientID integer,
    SessionNum citext,
    LabDate timestamp(3),
    LabTime timestamp(3),
    Reviewed integer NOT NULL DEFAULT 0
);
CREATE INDEX LabData_Patient ON LabData (PatientID);

CREATE TABLE LabDataSupplemental (
    SuppID integer PRIMARY KEY,
    PatientID integer,
    SessionNum citext,
    Reviewed integer NOT NULL DEFAULT 0
);
CREATE INDEX LabDataSupplemental_Patient ON LabDataSupplemental (PatientID);

-- Maternal records of a pregnancy ------------------------------------------

CREATE TABLE InfMaternalComps (
    OrgID citext NOT NULL,
    PregnancyID integer NOT NULL,
    MaternalComplicationsID citext NOT NULL,
    PRIMARY KEY (OrgID, PregnancyID, MaternalComplicationsID)
);

CREATE TABLE InfMaternalMeds (
    OrgID citext NOT NULL,
    PregnancyID integer NOT NULL,
    MaternalMedicationID citext NOT NULL,
    PRIMARY KEY (OrgID, PregnancyID, MaternalMedicationID)
);

CREATE TABLE InfMaternalRisks (
    OrgID citext NOT NULL,
    InfMaternalRiskID integer NOT NULL,
    PregnancyID integer NOT NULL,
    MaternalRiskFactorsID citext,
    PRIMARY KEY (OrgID, InfMaternalRiskID)
);
CREATE INDEX InfMaternalRisks_Pregnancy ON InfMaternalRisks (OrgID, PregnancyID);

CREATE TABLE InfMaternalScreens (
    OrgID citext NOT NULL,
    PregnancyID integer NOT NULL,
    MaternalScreensID citext NOT NULL,
    ResultID citext,
    PRIMARY KEY (OrgID, PregnancyID, MaternalScreensID)
);
