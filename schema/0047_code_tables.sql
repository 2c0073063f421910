-- The code tables of the code-table editor and the columns its lists and
-- delete checks read. Tables that other subsystems also fill are created only
-- when missing, and columns are added only when missing.

-- Which code families a classifier applies to (1 = applies), and its other texts.
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS Departments integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS Ethnics integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS Formulas integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS LineTypes integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS MaternalComplications integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS MaternalScreens integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS Races integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS SupportServices integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS ToxScreenCodes integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS Pathogens integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS FeedingMethods integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS FHHProblemCodes integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS InfantAdmitResuscitations integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS O2DeliveryModes integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS MedicationRoutes integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS AltDescription citext;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
CREATE INDEX IF NOT EXISTS CodeClassifications_Code ON CodeClassifications (CodeType, CodeValue);

ALTER TABLE TaskCodes ADD COLUMN IF NOT EXISTS RequiresResult integer NOT NULL DEFAULT 0;
ALTER TABLE TaskCodes ADD COLUMN IF NOT EXISTS SingleResultOnly integer NOT NULL DEFAULT 0;
ALTER TABLE TaskCodes ADD COLUMN IF NOT EXISTS EnableStartDateTime integer NOT NULL DEFAULT 0;
ALTER TABLE TaskCodes ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE TaskCodes ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

ALTER TABLE Formulas ADD COLUMN IF NOT EXISTS FormulaName citext;
ALTER TABLE Formulas ADD COLUMN IF NOT EXISTS FatGramsPerDeciliter double precision;
ALTER TABLE Formulas ADD COLUMN IF NOT EXISTS ProteinGramsPerDeciliter double precision;
ALTER TABLE Formulas ADD COLUMN IF NOT EXISTS MotherMilkPercent double precision;
ALTER TABLE Formulas ADD COLUMN IF NOT EXISTS DonorMilkPercent double precision;
ALTER TABLE Formulas ADD COLUMN IF NOT EXISTS FormulaPercent double precision;
ALTER TABLE Formulas ADD COLUMN IF NOT EXISTS Active integer NOT NULL DEFAULT 1;
-- A row the system itself needs; Null counts as system use.
ALTER TABLE Formulas ADD COLUMN IF NOT EXISTS SystemUse boolean DEFAULT false;
ALTER TABLE Formulas ADD COLUMN IF NOT EXISTS VONClassifier boolean;
ALTER TABLE Formulas ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE Formulas ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

ALTER TABLE ToxScreenCodes ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE ToxScreenCodes ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE SupportServices ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE SupportServices ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE Departments ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE Departments ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

CREATE TABLE IF NOT EXISTS CountyCodes (
    CountyID citext PRIMARY KEY,
    CountyName citext,
    StateID citext,
    HealthDeptCountyID citext,
    Active integer NOT NULL DEFAULT 1,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);

CREATE TABLE IF NOT EXISTS Ethnics (
    EthnicID citext PRIMARY KEY,
    EthnicName citext,
    Active integer NOT NULL DEFAULT 1,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);

CREATE TABLE IF NOT EXISTS Races (
    RaceID citext PRIMARY KEY,
    RaceName citext,
    Active integer NOT NULL DEFAULT 1,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);

CREATE TABLE IF NOT EXISTS MedicationRoutes (
    MedicationRouteCode citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);

CREATE TABLE IF NOT EXISTS LineTypes (
    LineTypeID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);

CREATE TABLE IF NOT EXISTS Pathogens (
    PathogenID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);

CREATE TABLE IF NOT EXISTS FeedingMethods (
    FeedingMethodID citext PRIMARY KEY,
    Description citext,
    Type citext,
    Active integer NOT NULL DEFAULT 1,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);

CREATE TABLE IF NOT EXISTS MaternalScreenResults (
    MatScreenResultsID citext PRIMARY KEY,
    Description citext,
    SortOrder integer,
    Active integer NOT NULL DEFAULT 1,
    IncludeonNote boolean NOT NULL DEFAULT false,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);

CREATE TABLE IF NOT EXISTS LabPanels (
    LabPanelID citext PRIMARY KEY,
    Description citext,
    LOINC citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);

CREATE TABLE IF NOT EXISTS LabCodePanelDetail (
    QXLTableName citext NOT NULL,
    QXLColumnName citext NOT NULL,
    LabPanelID citext NOT NULL,
    PRIMARY KEY (QXLTableName, QXLColumnName, LabPanelID)
);
CREATE INDEX IF NOT EXISTS LabCodePanelDetail_Panel ON LabCodePanelDetail (LabPanelID);

CREATE TABLE IF NOT EXISTS CodeSystems (
    CodeSystemID citext PRIMARY KEY,
    OID citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);

ALTER TABLE DepartmentRecordsReference ADD COLUMN IF NOT EXISTS TableName citext;
ALTER TABLE DepartmentRecordsReference ADD COLUMN IF NOT EXISTS FieldName citext;
ALTER TABLE DepartmentRecordsReference ADD COLUMN IF NOT EXISTS Comparison citext;
ALTER TABLE DepartmentRecordsReference ADD COLUMN IF NOT EXISTS ComparisonValue citext;
ALTER TABLE DepartmentRecordsReference ADD COLUMN IF NOT EXISTS WorkloadValue double precision;
ALTER TABLE DepartmentRecordsReference ADD COLUMN IF NOT EXISTS BillingReport integer NOT NULL DEFAULT 0;
ALTER TABLE DepartmentRecordsReference ADD COLUMN IF NOT EXISTS Active integer NOT NULL DEFAULT 1;
ALTER TABLE DepartmentRecordsReference ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE DepartmentRecordsReference ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- Rows of other subsystems that refer to a code, as far as the delete checks read them.
ALTER TABLE Mothers ADD COLUMN IF NOT EXISTS EthnicID citext;
ALTER TABLE Mothers ADD COLUMN IF NOT EXISTS RaceID citext;
ALTER TABLE InfantMedications ADD COLUMN IF NOT EXISTS MedicationRouteID citext;
ALTER TABLE LongTermProviders ADD COLUMN IF NOT EXISTS SupportServiceID citext;

CREATE TABLE IF NOT EXISTS InfantReferrals (
    OrgID citext NOT NULL,
    InfantReferralID integer NOT NULL,
    PatientID integer NOT NULL,
    SupportServiceID citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, InfantReferralID)
);
ALTER TABLE InfantReferrals ADD COLUMN IF NOT EXISTS SupportServiceID citext;

-- One line (catheter) of an infant during a stay; rows come from outside.
CREATE TABLE IF NOT EXISTS InfantLines (
    OrgID citext NOT NULL,
    InfantLineID integer NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    LineTypeID citext,
    DateStarted timestamp(3),
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, InfantLineID)
);
ALTER TABLE InfantLines ADD COLUMN IF NOT EXISTS LineTypeID citext;

CREATE TABLE IF NOT EXISTS NrsIntakes (
    OrgID citext NOT NULL,
    NrsIntakeID integer NOT NULL,
    PatientID integer NOT NULL,
    DataDate timestamp(3),
    DataTime timestamp(3),
    DietID citext,
    MethodID citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, NrsIntakeID)
);
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS DietID citext;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS MethodID citext;

-- Culture results of infants; each names the pathogen found.
CREATE TABLE IF NOT EXISTS UrineCultureResults (
    OrgID citext NOT NULL,
    CultureResultID integer NOT NULL,
    PatientID integer NOT NULL,
    PathogenID citext,
    PRIMARY KEY (OrgID, CultureResultID)
);
CREATE TABLE IF NOT EXISTS BloodCultureResults (
    OrgID citext NOT NULL,
    CultureResultID integer NOT NULL,
    PatientID integer NOT NULL,
    PathogenID citext,
    PRIMARY KEY (OrgID, CultureResultID)
);
CREATE TABLE IF NOT EXISTS SpinalFluidCultureResults (
    OrgID citext NOT NULL,
    CultureResultID integer NOT NULL,
    PatientID integer NOT NULL,
    PathogenID citext,
    PRIMARY KEY (OrgID, CultureResultID)
);
CREATE TABLE IF NOT EXISTS TrachealAspirateCultureResults (
    OrgID citext NOT NULL,
    CultureResultID integer NOT NULL,
    PatientID integer NOT NULL,
    PathogenID citext,
    PRIMARY KEY (OrgID, CultureResultID)
);

-- The editor asks the level of its table; from 3 codes may be deleted.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('CodeClassifiers', 3, 'Code classifiers'),
    ('GeneralTaskCodes', 3, 'General task codes'),
    ('Formulas', 3, 'Feeding formulas'),
    ('CountyCodes', 3, 'Counties'),
    ('ToxScreenCodes', 3, 'Toxicology screen codes'),
    ('SupportServices', 3, 'Support services'),
    ('Ethnics', 3, 'Ethnic backgrounds'),
    ('Races', 3, 'Races'),
    ('MedicationRoutes', 3, 'Medication routes'),
    ('Departments', 3, 'Hospital departments'),
    ('LineTypes', 3, 'Line types'),
    ('Pathogens', 3, 'Pathogens'),
    ('FeedingMethods', 3, 'Feeding methods'),
    ('WorkloadPoints', 3, 'Respiratory-therapy workloads'),
    ('MaternalScreenResults', 3, 'Maternal screen results'),
    ('LabCodeSetup', 3, 'Lab codes'),
    ('LabPanelSetup', 3, 'Lab panels'),
    ('CodeSystemSetup', 3, 'Code systems')
ON CONFLICT (Feature) DO NOTHING;
