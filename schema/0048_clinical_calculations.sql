-- Clinical calculations: the data point and nutrition calculator catalogues
-- and lines, and the nursing flowsheet entries the calculations read.

-- The catalogue of data points an extract can carry.
CREATE TABLE IF NOT EXISTS DataPointCodes (
    DataPointCodeID citext PRIMARY KEY,
    DataPointDescription citext,
    DataPointDescriptionNonNursing citext,
    NursingOnly integer
);

-- The data points of every extract, in SortSeq order.
CREATE TABLE IF NOT EXISTS DataExtractDataPoints (
    DataExtractDataPointID integer PRIMARY KEY,
    DataExtractID integer NOT NULL,
    DataPointCodeID citext,
    AltAbbreviation citext,
    SortSeq smallint,
    OrgID citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS DataExtractDataPoints_Extract ON DataExtractDataPoints (DataExtractID, SortSeq);

-- The nutrition calculator's catalogue and its lines.
CREATE TABLE IF NOT EXISTS NutritionCalculationCodes (
    NutritionCalculationCodeID citext PRIMARY KEY,
    Description citext,
    NursingOnly integer
);
CREATE TABLE IF NOT EXISTS NutritionCalculations (
    NutritionCalculationID integer PRIMARY KEY,
    NutritionCalculationCodeID citext,
    SortSeq smallint
);

-- Which flowsheet codes count for which data point, per category.
CREATE TABLE IF NOT EXISTS DataPointTranslations (
    DataPointCodeID citext NOT NULL,
    CategoryID citext NOT NULL,
    NursingFlowsheetCodeID integer NOT NULL,
    PRIMARY KEY (DataPointCodeID, CategoryID, NursingFlowsheetCodeID)
);

-- Nursing flowsheet entries. A code-list column holds flowsheet codes
-- separated by commas; dbo.BuildNrsChildTable gives one row per code.
CREATE TABLE IF NOT EXISTS NrsIntakes (
    NrsIntakesID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Revision integer NOT NULL DEFAULT 0,
    Revised integer NOT NULL DEFAULT 0,
    Type citext,
    DietID citext,
    Amount double precision,
    BreastMinutes double precision,
    CaloriesConsumed double precision,
    FatGramsPerDeciliter double precision,
    ProteinGramsPerDeciliter double precision,
    PRIMARY KEY (OrgID, NrsIntakesID)
);
CREATE INDEX IF NOT EXISTS NrsIntakes_Patient ON NrsIntakes (OrgID, PatientID, DataDate);
CREATE OR REPLACE VIEW ListIntakes AS SELECT * FROM NrsIntakes;

CREATE TABLE IF NOT EXISTS NrsIVs (
    NrsIVsID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    Revision integer NOT NULL DEFAULT 0,
    Revised integer NOT NULL DEFAULT 0,
    LipidsID citext,
    LipidsCaloriesPerMl double precision,
    SolutionDextrosePct double precision,
    NaCL double precision,
    KCL double precision,
    CalciumGluconate double precision,
    Heparin double precision,
    NormalSaline citext,
    MedicationConcentration double precision,
    NaCLUnit citext,
    KCLUnit citext,
    CalciumGluconateUnit citext,
    KAcetate double precision,
    KAcetateUnit citext,
    NaAcetate double precision,
    NaAcetateUnit citext,
    HyperalDextrosePct double precision,
    HyperalBagVolume double precision,
    HyperalBagNumber citext,
    EarlyHyperal integer,
    HyperalProteinGrams double precision,
    HyperalHeparin double precision,
    BloodProduct citext,
    BloodUnitNumber citext,
    Albumin double precision,
    RingersSolution integer,
    PRIMARY KEY (OrgID, NrsIVsID)
);

CREATE TABLE IF NOT EXISTS NrsIVEntries (
    NrsIVEntriesID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    NrsIVsID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Revision integer NOT NULL DEFAULT 0,
    Revised integer NOT NULL DEFAULT 0,
    AmtInfusedLastHr double precision,
    SiteCheck citext,
    Site citext,
    Rate double precision,
    PumpZeroed citext,
    AmtOnPump double precision,
    InternalSite citext,
    PRIMARY KEY (OrgID, NrsIVEntriesID)
);
CREATE INDEX IF NOT EXISTS NrsIVEntries_Patient ON NrsIVEntries (OrgID, PatientID, DataDate);

CREATE TABLE IF NOT EXISTS NrsIVMedications (
    NrsIVMedicationsID integer NOT NULL,
    OrgID citext NOT NULL,
    NrsIVsID integer,
    PRIMARY KEY (OrgID, NrsIVMedicationsID)
);

CREATE TABLE IF NOT EXISTS NrsOutputs (
    NrsOutputsID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Revision integer NOT NULL DEFAULT 0,
    Revised integer NOT NULL DEFAULT 0,
    InternalStoolType citext,
    UrineCC double precision,
    PRIMARY KEY (OrgID, NrsOutputsID)
);

CREATE TABLE IF NOT EXISTS NrsNursingCares (
    NrsNursingCaresID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    Revision integer NOT NULL DEFAULT 0,
    Revised integer NOT NULL DEFAULT 0,
    PRIMARY KEY (OrgID, NrsNursingCaresID)
);

CREATE TABLE IF NOT EXISTS NrsWounds (
    NrsWoundsID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    NrsNursingCaresID integer,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Revision integer NOT NULL DEFAULT 0,
    Revised integer NOT NULL DEFAULT 0,
    InternalLocation citext,
    PRIMARY KEY (OrgID, NrsWoundsID)
);

CREATE TABLE IF NOT EXISTS NrsABs (
    NrsABsID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Revision integer NOT NULL DEFAULT 0,
    Revised integer NOT NULL DEFAULT 0,
    InternalActivity citext,
    InternalRespPattern citext,
    PRIMARY KEY (OrgID, NrsABsID)
);

ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS InternalTempEnvID citext;
ALTER TABLE FluidNutrition ADD COLUMN IF NOT EXISTS StoolsCount double precision;
ALTER TABLE FluidNutrition ADD COLUMN IF NOT EXISTS StoolsVolume double precision;
ALTER TABLE FluidNutrition ADD COLUMN IF NOT EXISTS Guaic citext;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS Type citext;
ALTER TABLE InfantO2TherapyRunDetails ADD COLUMN IF NOT EXISTS InfantO2TherapyRunID integer;
ALTER TABLE O2DeliveryModes ADD COLUMN IF NOT EXISTS IsVent boolean NOT NULL DEFAULT false;
ALTER TABLE O2DeliveryModes ADD COLUMN IF NOT EXISTS IsCPAP boolean NOT NULL DEFAULT false;
ALTER TABLE O2DeliveryModes ADD COLUMN IF NOT EXISTS IsCannula boolean NOT NULL DEFAULT false;
ALTER TABLE O2DeliveryModes ADD COLUMN IF NOT EXISTS IsHood boolean NOT NULL DEFAULT false;
ALTER TABLE InfantProblems ADD COLUMN IF NOT EXISTS StageOrGrade integer;

-- One row per code of a stored code list ("12,15"); blanks around a code are
-- ignored, anything that is not a whole number is left out.
CREATE OR REPLACE FUNCTION dbo.BuildNrsChildTable(Category text, CodeList text)
    RETURNS TABLE (FSCodeID integer)
    LANGUAGE sql IMMUTABLE AS $$
    SELECT btrim(item)::integer
      FROM unnest(string_to_array(coalesce(CodeList, ''), ',')) AS item
     WHERE btrim(item) ~ '^-?[0-9]+$'
$$;

-- The data points the selection screen treats specially.
INSERT INTO DataPointCodes (DataPointCodeID, DataPointDescription, DataPointDescriptionNonNursing, NursingOnly) VALUES
 ('Diag', 'Diagnosis (Y or N) if diagnosis found meeting qualification rules (and status is active, resolved, or further specified)', 'Diagnosis (Y or N) if diagnosis found meeting qualification rules (and status is active, resolved, or further specified)', 0),
 ('DiagOnsetDOL', 'Diagnosis onset day of life, if diagnosis found meeting qualification rules (and status is active, resolved, or further specified)', 'Diagnosis onset day of life, if diagnosis found meeting qualification rules (and status is active, resolved, or further specified)', 0),
 ('Med', 'Medication (Y or N) if medication found meeting qualification rules', 'Medication (Y or N) if medication found meeting qualification rules', 0),
 ('MomMed', 'Maternal medication (Y or N) if maternal medication found meeting qualification rules', 'Maternal medication (Y or N) if maternal medication found meeting qualification rules', 0),
 ('MomRisk', 'Maternal risk (Y or N) if maternal risk found meeting qualification rules', 'Maternal risk (Y or N) if maternal risk found meeting qualification rules', 0),
 ('Proc', 'Procedure (Y or N) if procedure found meeting qualification rules', 'Procedure (Y or N) if procedure found meeting qualification rules', 0),
 ('Apgar5Min', 'Apgar score at 5 minutes', 'Apgar score at 5 minutes', 0),
 ('GestAgeBirth', 'Gestational age at birth', 'Gestational age at birth', 0),
 ('WeightBirth', 'Birth weight', 'Birth weight', 0),
 ('GVsinceRegainBirthWeight', 'Growth velocity since regaining birth weight', 'Growth velocity since regaining birth weight', 1),
 ('GVpast7day', 'Growth velocity over the past 7 days', 'Growth velocity over the past 7 days', 1),
 ('CVLdays', 'Days with a central venous line', 'Days with a central venous line', 1),
 ('IsoletteDays', 'Days in an isolette', 'Days in an isolette', 1),
 ('BloodStoolDays', 'Days with blood in the stool', 'Days with a positive stool guaiac', 0)
ON CONFLICT DO NOTHING;

-- The two setup screens change their lists from level 2.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmDataExtractDataPoints', 2, 'Data points of a data extract'),
    ('frmNutritionCalculationsSetup', 2, 'Lines of the nutrition calculator')
ON CONFLICT (Feature) DO NOTHING;
