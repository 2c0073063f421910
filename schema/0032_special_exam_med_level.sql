-- Special labs and exams: the rest of a result's columns. Normal and positive
-- are Null for "N/A". Times of day lie on 1899-12-30.
ALTER TABLE SpecialExam ADD COLUMN IF NOT EXISTS LabValue double precision;
ALTER TABLE SpecialExam ADD COLUMN IF NOT EXISTS BloodTaken double precision;
ALTER TABLE SpecialExam ADD COLUMN IF NOT EXISTS Normal boolean;
ALTER TABLE SpecialExam ADD COLUMN IF NOT EXISTS positive boolean;
ALTER TABLE SpecialExam ADD COLUMN IF NOT EXISTS Comments citext;
ALTER TABLE SpecialExam ADD COLUMN IF NOT EXISTS PrevSpecIDs citext;
ALTER TABLE SpecialExam ADD COLUMN IF NOT EXISTS HL7SessionNum citext;
ALTER TABLE SpecialExam ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE SpecialExam ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- A type belongs to a clinical category when the category's column
-- (ClinicalCategories.SearchFieldName) holds 1.
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS Cardiovascular smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS Dermatologic smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS FluidNutrition smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS Gastrointestinal smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS GeneralHealth smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS Genetics smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS GenitoUrinary smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS Hematologic smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS Infection smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS MetabolicEndocrine smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS MusculoSkeletal smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS Neurologic smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS Opthalmology smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS PainSedation smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS Perinatal smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS Respiratory smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS Social smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS Studies smallint NOT NULL DEFAULT 0;
ALTER TABLE SpecialLabExamCodes ADD COLUMN IF NOT EXISTS Surgery smallint NOT NULL DEFAULT 0;

-- Medication levels: one MedLevel row per test and one MedLevelDetails row
-- per medication result. Both keys are the largest + 1 over the whole table.
ALTER TABLE MedLevel ADD COLUMN IF NOT EXISTS BloodTaken double precision;
ALTER TABLE MedLevel ADD COLUMN IF NOT EXISTS ValueSummary citext;
ALTER TABLE MedLevel ADD COLUMN IF NOT EXISTS LabText citext;
ALTER TABLE MedLevel ADD COLUMN IF NOT EXISTS HL7SessionNum citext;
ALTER TABLE MedLevel ADD COLUMN IF NOT EXISTS PrevSpecIDs citext;
ALTER TABLE MedLevel ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE MedLevel ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

CREATE TABLE IF NOT EXISTS MedLevelDetails (
    MedLevelDetailsID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    MedLevelID integer NOT NULL,
    MedicationCodeID citext,
    Timing citext,
    Result double precision,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS MedLevelDetails_Entry ON MedLevelDetails (OrgID, MedLevelID);

-- The medications; not kept per site. MedLevel non-zero: offered for medication levels.
CREATE TABLE IF NOT EXISTS MedicationCodesGeneral (
    Code citext PRIMARY KEY,
    CodeDescription citext,
    Active integer NOT NULL DEFAULT 1
);
ALTER TABLE MedicationCodesGeneral ADD COLUMN IF NOT EXISTS MedLevel integer NOT NULL DEFAULT 0;

-- The dispatcher asks these features' levels before it opens the screens.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmSpecialExam', 2, 'X-rays, special labs and exams'),
    ('frmMedLevel', 2, 'Medication levels')
ON CONFLICT (Feature) DO NOTHING;
