-- Problem (diagnosis) and procedure codes as their maintenance screens and
-- finders keep them. Flags are numbers (0 or 1), as the finders test them.
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS ICD9Code citext;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS ICD10Code citext;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS SNOMED citext;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS StageOrGrade numeric;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS VONBirthDefectCode citext;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS VONCongenInfCode citext;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS AgeAllowedLowLimit numeric;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS AgeAllowedHighLimit numeric;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Active integer NOT NULL DEFAULT 1;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS WarnOnCauseOfDeath integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS IncludeInExceptionRpt integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS GradeRequired integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS MotherPrePartumProblem integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS FetusProblem integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS MotherBirthProblem integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS FetusCauseOfDeath integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS MotherReasonForDelivery integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS InfantBirthProblem integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS MotherPostPartumProblem integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS InfantAbnormalCondition integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS MotherCauseOfDeath integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS InfantCongenitalAbnormality integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS InfantCauseOfDeath integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS DrugTox integer NOT NULL DEFAULT 0;

ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS CPTCode citext;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS ICD9Code citext;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS VONSurgeryCode citext;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS InfantTreatment integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS TimeFrameAllow integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS AdmitProcedure integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS EventFlowsheetEnable integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS EventFlowsheetPrint integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Anesthesia integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS InductionMethod integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS FetalMonitoring integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS FetusTreatment integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS MotherPostpartumTreatment integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS MotherBirthTreatment integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS MotherPrepartumTreatment integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS DeliveryMethod integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS IncludeInAPORS integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS IncludeInISQCForm integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- The clinical categories, the same twenty on both tables.
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Cardiovascular integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Dermatologic integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS DischargePlanning integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS FluidNutrition integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Gastrointestinal integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS GeneralHealth integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Genetics integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS GenitoUrinary integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Hematologic integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Infection integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS MetabolicEndocrine integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS MusculoSkeletal integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Neurologic integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Opthalmology integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS PainSedation integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Perinatal integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Respiratory integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Social integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Studies integer NOT NULL DEFAULT 0;
ALTER TABLE ProblemCodes ADD COLUMN IF NOT EXISTS Surgery integer NOT NULL DEFAULT 0;

ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Cardiovascular integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Dermatologic integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS DischargePlanning integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS FluidNutrition integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Gastrointestinal integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS GeneralHealth integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Genetics integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS GenitoUrinary integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Hematologic integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Infection integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS MetabolicEndocrine integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS MusculoSkeletal integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Neurologic integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Opthalmology integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS PainSedation integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Perinatal integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Respiratory integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Social integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Studies integer NOT NULL DEFAULT 0;
ALTER TABLE ProcedureCodes ADD COLUMN IF NOT EXISTS Surgery integer NOT NULL DEFAULT 0;

-- Who linked a code to a classifier, and when.
ALTER TABLE CodeClassifications ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE CodeClassifications ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmProblem', 3, 'Diagnosis codes'),
    ('frmProcedure', 3, 'Procedure codes')
ON CONFLICT (Feature) DO NOTHING;
