-- Infants, their hospital stays, merge report lines, user preferences, the
-- nursing flowsheet code lists, fluid and nutrition entries and oxygen entries.

-- One row per infant; later steps add the birth record's columns.
CREATE TABLE Infants (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    MedicalRecordNumber citext,
    PRIMARY KEY (OrgID, PatientID)
);
CREATE INDEX Infants_MRN ON Infants (OrgID, MedicalRecordNumber);

-- One row per hospital stay; AdmitID is the largest + 1 over the whole table.
CREATE TABLE InfantAdmits (
    OrgID citext NOT NULL,
    AdmitID integer NOT NULL,
    PatientID integer NOT NULL,
    AdmitDate timestamp(3),
    AdmitTime timestamp(3),
    PRIMARY KEY (OrgID, AdmitID)
);
CREATE INDEX InfantAdmits_Patient ON InfantAdmits (OrgID, PatientID);

-- The discharge of a stay; a stay without a row here is open.
CREATE TABLE InfantDischarges (
    OrgID citext NOT NULL,
    AdmitID integer NOT NULL,
    PatientID integer NOT NULL,
    DischargeDate timestamp(3),
    DischargeTime timestamp(3),
    PRIMARY KEY (OrgID, AdmitID)
);
CREATE INDEX InfantDischarges_Patient ON InfantDischarges (OrgID, PatientID);

-- One row per hospital stay; the discharge columns are Null while it is open.
CREATE VIEW ListInfantHospitalStays AS
SELECT InfantAdmits.OrgID,
       InfantAdmits.PatientID,
       InfantAdmits.AdmitID,
       InfantAdmits.AdmitDate,
       InfantAdmits.AdmitTime,
       InfantDischarges.DischargeDate,
       InfantDischarges.DischargeTime
  FROM InfantAdmits
  LEFT JOIN InfantDischarges
    ON InfantDischarges.OrgID = InfantAdmits.OrgID
   AND InfantDischarges.AdmitID = InfantAdmits.AdmitID;

-- One line of a merge report; the lines of a merge share its MergeHistoryID.
CREATE TABLE MergeReportRecords (
    MergeReportRecordID serial PRIMARY KEY,
    OrgID citext,
    UserID citext,
    ReportDateTime timestamp(3),
    TableName citext,
    MergeMessage citext,
    MergeHistoryID integer
);
CREATE INDEX MergeReportRecords_Merge ON MergeReportRecords (OrgID, MergeHistoryID);

-- One row per user.
CREATE TABLE UserPreferences (
    UserID citext PRIMARY KEY,
    DontShowLoginMsg integer NOT NULL DEFAULT 0,
    PrintName boolean,
    PrintTimeOnNote boolean,
    BillingEnabled boolean
);

-- The nursing flowsheet's small code lists, one list per CodeType.
CREATE TABLE NursingFlowSheetCodes (
    NursingFlowSheetCodeID integer PRIMARY KEY,
    CodeType citext NOT NULL,
    Code citext NOT NULL,
    CodeDescription citext,
    Active integer NOT NULL DEFAULT 1,
    SortSequence integer
);
CREATE INDEX NursingFlowSheetCodes_List ON NursingFlowSheetCodes (CodeType, Active, SortSequence, Code);

-- The feeding formulas.
CREATE TABLE Formulas (
    FormulaID citext PRIMARY KEY,
    CaloriesPerOunce double precision
);

-- Fluid and nutrition entries kept outside the nursing flowsheet.
CREATE TABLE FluidNutrition (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    L1DextroseVolume double precision,
    L1DextrosePercentage double precision,
    L1Protein double precision,
    L2DextroseVolume double precision,
    L2DextrosePercentage double precision,
    L2Protein double precision,
    L3DextroseVolume double precision,
    L3DextrosePercentage double precision,
    L3Protein double precision,
    LipidsVolume double precision,
    LipidsPercentage double precision,
    BreastMilkDayVolume double precision,
    BreastMilkStrength citext,
    FormulaDayVolume double precision,
    FormulaStrength citext,
    FormulaID citext,
    PRIMARY KEY (OrgID, PatientID, DataDate, DataTime)
);
CREATE INDEX FluidNutrition_Stay ON FluidNutrition (OrgID, PatientID, AdmitID, dbo.CombineDateTime(DataDate, DataTime));

-- Charted oxygen entries; every revision of an entry is a row of its own.
CREATE TABLE InfantO2TherapyRunDetails (
    InfantO2TherapyRunDetailsID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    Revised smallint NOT NULL DEFAULT 0,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    DeliveryMode citext,
    O2Percent double precision,
    FlowRate double precision,
    O2CPAPValue double precision,
    VentRate double precision,
    VentPIP double precision,
    VentPEEP double precision,
    PressureSupport double precision,
    JetBackupRate double precision,
    JetBackupPIP double precision,
    CPAPBackgroundRate double precision,
    VentHertz double precision,
    VentDeltaP double precision,
    MAP double precision
);
CREATE INDEX InfantO2TherapyRunDetails_Moment
    ON InfantO2TherapyRunDetails (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));

-- Oxygen entries with their settings, as the sign-out sheet reads them.
CREATE VIEW TransO2DetailLeftJoinGases AS
SELECT OrgID, PatientID, DataDate, DataTime, Revised, DeliveryMode, O2Percent, FlowRate, O2CPAPValue,
       VentRate, VentPIP, VentPEEP, PressureSupport, JetBackupRate, JetBackupPIP, CPAPBackgroundRate,
       VentHertz, VentDeltaP, MAP
  FROM InfantO2TherapyRunDetails;
