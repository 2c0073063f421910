-- The code tables the rule setup screens look qualifiers and condition values
-- up in. Their maintenance screens extend them; only the columns read here
-- are laid down.

CREATE TABLE IF NOT EXISTS GenderCodes (
    GenderCodeID citext PRIMARY KEY,
    GenderName citext,
    active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS ImmunizationCodes (
    ImmunizationCodeID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS MedicationCodesGeneral (
    Code citext PRIMARY KEY,
    CodeDescription citext,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS ProcedureCodes (
    ProcedureCodeID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS SupportServices (
    SupportServiceID citext PRIMARY KEY,
    Name citext,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS O2DeliveryModes (
    O2DeliveryModeID citext PRIMARY KEY,
    Description citext,
    SortSequence integer,
    active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS DischargeDispositionCodes (
    DischargeDispositionCodeID citext PRIMARY KEY,
    DispositionDescription citext,
    SortOrder integer,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS MaternalRiskFactors (
    MaternalRiskFactorsID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS MaternalMedications (
    MaternalMedicationsID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1
);

-- Which code families a classifier applies to (1 = applies).
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS ProblemCodes integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS MedicationCodes integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS MaternalRiskFactors integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS MaternalMedications integer NOT NULL DEFAULT 0;
ALTER TABLE CodeClassifiers ADD COLUMN IF NOT EXISTS ProcedureCodes integer NOT NULL DEFAULT 0;

-- Rule descriptions are looked up per site when a rule is created.
CREATE INDEX IF NOT EXISTS TaskReminderRules_Description ON TaskReminderRules (OrgID, RuleDescription);

-- Rules and their parameters are changed from level 3.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('ReminderGenRules', 3, 'Reminder generation rules and their parameters')
ON CONFLICT (Feature) DO NOTHING;

-- Saving a resource's rules stamps the resource.
ALTER TABLE PatientResources ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
