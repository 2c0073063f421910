-- Reminder rules and the parameter rows of rules, data extracts and patient
-- resources.

-- The rule header: what the reminder asks for, which events trigger it and how
-- its target date is counted.
ALTER TABLE TaskReminderRules ADD COLUMN IF NOT EXISTS RuleDescription citext;
ALTER TABLE TaskReminderRules ADD COLUMN IF NOT EXISTS TaskCodeQualifierID citext;
ALTER TABLE TaskReminderRules ADD COLUMN IF NOT EXISTS DisplayDescription citext;
ALTER TABLE TaskReminderRules ADD COLUMN IF NOT EXISTS TriggerEventCodeID1 citext;
ALTER TABLE TaskReminderRules ADD COLUMN IF NOT EXISTS TriggerEventCodeID2 citext;
ALTER TABLE TaskReminderRules ADD COLUMN IF NOT EXISTS TriggerEventCodeID3 citext;
ALTER TABLE TaskReminderRules ADD COLUMN IF NOT EXISTS TriggerEventCodeID4 citext;
ALTER TABLE TaskReminderRules ADD COLUMN IF NOT EXISTS TriggerEventCodeID5 citext;
ALTER TABLE TaskReminderRules ADD COLUMN IF NOT EXISTS RemindStaffTypeID citext;
ALTER TABLE TaskReminderRules ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE TaskReminderRules ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE TaskReminderRules ALTER COLUMN GenOnlyOneReminder SET DEFAULT 1;
ALTER TABLE TaskReminderRules ALTER COLUMN ReminderTargetQualifier SET DEFAULT 'days from event';
ALTER TABLE TaskReminderRules ALTER COLUMN ReminderTargetDays SET DEFAULT 0;
-- Slots are filled in order; an emptied slot may be stored blank.
ALTER TABLE TaskReminderRules ADD CONSTRAINT TaskReminderRules_SlotsInOrder CHECK (
        (coalesce(btrim(TriggerEventCodeID2), '') = '' OR coalesce(btrim(TriggerEventCodeID1), '') <> '')
    AND (coalesce(btrim(TriggerEventCodeID3), '') = '' OR coalesce(btrim(TriggerEventCodeID2), '') <> '')
    AND (coalesce(btrim(TriggerEventCodeID4), '') = '' OR coalesce(btrim(TriggerEventCodeID3), '') <> '')
    AND (coalesce(btrim(TriggerEventCodeID5), '') = '' OR coalesce(btrim(TriggerEventCodeID4), '') <> ''));
ALTER TABLE TaskReminderRules ADD CONSTRAINT TaskReminderRules_TargetQualifier CHECK (
    ReminderTargetQualifier IS NULL
    OR ReminderTargetQualifier IN ('days from event', 'days of life', 'weeks postmenstrual age'));
CREATE INDEX IF NOT EXISTS TaskReminderRules_Org ON TaskReminderRules (OrgID, Active);

-- The conditions of a rule: EventNumber 1-5 are the trigger slots, 6 the
-- rule's own patient qualifiers. A set of several conditions ends with one
-- connector row ("AND" / "OR") in the last SortOrder.
CREATE TABLE IF NOT EXISTS TaskReminderRuleParameters (
    TaskReminderRuleParameterID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    TaskReminderRuleID integer NOT NULL,
    EventNumber integer NOT NULL CHECK (EventNumber BETWEEN 1 AND 6),
    MyField citext,
    MyOperator citext,
    Value1 citext,
    Value2 citext,
    SortOrder integer
);
CREATE INDEX IF NOT EXISTS TaskReminderRuleParameters_Set
    ON TaskReminderRuleParameters (OrgID, TaskReminderRuleID, EventNumber, SortOrder);

-- The infant selection rules of a data extract ("infant") and the
-- qualification rules of one of its data points ("datapoint").
CREATE TABLE IF NOT EXISTS DataExtractRuleParameters (
    DataExtractRuleParameterID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    DataExtractID integer NOT NULL,
    ExtractRuleType citext NOT NULL CHECK (ExtractRuleType IN ('infant', 'datapoint')),
    DataExtractDataPointID integer,
    MyField citext,
    MyOperator citext,
    Value1 citext,
    Value2 citext,
    SortOrder integer,
    CHECK (ExtractRuleType = 'datapoint' OR DataExtractDataPointID IS NULL)
);
CREATE INDEX IF NOT EXISTS DataExtractRuleParameters_Set
    ON DataExtractRuleParameters (OrgID, DataExtractID, ExtractRuleType, DataExtractDataPointID, SortOrder);

-- The rules of a patient resource; read without an order, the connector is
-- found by its MyField.
CREATE TABLE IF NOT EXISTS PatientResourceParmRules (
    PatientResourceParmRuleID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientResourceRuleID integer NOT NULL,
    IsCustomField boolean,
    MyField citext,
    MyOperator citext,
    Value1 citext,
    Value2 citext
);
CREATE INDEX IF NOT EXISTS PatientResourceParmRules_Set ON PatientResourceParmRules (OrgID, PatientResourceRuleID);

-- What the rules processor reads and writes beyond the rule tables.

-- A reminder records the stay, the task's texts and the rule that wrote it.
ALTER TABLE Reminders ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE Reminders ADD COLUMN IF NOT EXISTS remindertext citext;
ALTER TABLE Reminders ADD COLUMN IF NOT EXISTS GeneratingRule citext;
ALTER TABLE Reminders ADD COLUMN IF NOT EXISTS GeneratingRuleID integer;
ALTER TABLE Reminders ADD COLUMN IF NOT EXISTS RemindStaffTypeID citext;
ALTER TABLE Reminders ADD COLUMN IF NOT EXISTS RemindHoursBefore integer;
ALTER TABLE Reminders ADD COLUMN IF NOT EXISTS DischargePlanningTask integer;
ALTER TABLE Reminders ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE Reminders ADD COLUMN IF NOT EXISTS UpdatedBy citext;
CREATE INDEX IF NOT EXISTS Reminders_Rule ON Reminders (OrgID, PatientID, GeneratingRuleID);

-- General tasks and system task types carry what a reminder copies.
ALTER TABLE TaskCodes ADD COLUMN IF NOT EXISTS TaskType citext;
ALTER TABLE TaskCodes ADD COLUMN IF NOT EXISTS RemindHoursBefore integer;
ALTER TABLE TaskCodes ADD COLUMN IF NOT EXISTS DischargePlanningTask integer NOT NULL DEFAULT 0;
ALTER TABLE TaskCodesForSystem ADD COLUMN IF NOT EXISTS DischargePlanningTask integer NOT NULL DEFAULT 0;
ALTER TABLE TaskCodesForSystem ADD COLUMN IF NOT EXISTS TriggerWarning integer;
ALTER TABLE TaskCodesForSystem ADD COLUMN IF NOT EXISTS RemindHoursBefore integer;
ALTER TABLE TaskCodesForSystem ADD COLUMN IF NOT EXISTS Active integer NOT NULL DEFAULT 1;
ALTER TABLE TaskCodesForSystem ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE TaskCodesForSystem ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- The result codes of a general task, in SortOrder.
CREATE TABLE IF NOT EXISTS TaskResultCodes (
    TaskCodeID citext NOT NULL,
    TaskResultCodeID integer NOT NULL,
    TaskResultDescription citext,
    SortOrder integer,
    PRIMARY KEY (TaskCodeID, TaskResultCodeID)
);

-- One documented general task of an infant; complete once DataDate is set.
CREATE TABLE IF NOT EXISTS Tasks (
    OrgID citext NOT NULL,
    TaskID integer NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    TaskCodeID citext,
    DataDate timestamp(3),
    DataTime timestamp(3),
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, TaskID)
);
CREATE INDEX IF NOT EXISTS Tasks_Patient ON Tasks (OrgID, PatientID, TaskCodeID);

-- The results of a task; CheckState "Ch" checked, "NA" not applicable, "Un" not checked.
CREATE TABLE IF NOT EXISTS TaskResults (
    TaskResultID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    TaskID integer NOT NULL,
    TaskResultCodeID integer,
    CheckState citext,
    SortOrder integer
);
CREATE INDEX IF NOT EXISTS TaskResults_Task ON TaskResults (OrgID, TaskID);

-- One continuous oxygen-therapy run; EndDate is Null while it goes on.
-- MaxPercentGT2hrs: the highest percentage kept for more than two hours.
CREATE TABLE IF NOT EXISTS InfantO2TherapyRuns (
    InfantO2TherapyRunID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    StartDate timestamp(3),
    StartTime timestamp(3),
    EndDate timestamp(3),
    EndTime timestamp(3),
    DeliveryMode citext,
    MaxPercentGT2hrs double precision,
    AdmitID integer
);
CREATE INDEX IF NOT EXISTS InfantO2TherapyRuns_Patient
    ON InfantO2TherapyRuns (OrgID, PatientID, dbo.CombineDateTime(StartDate, StartTime));

-- The temperature environments of a nursing vital-signs entry, one row per code.
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS TempEnvID integer;
CREATE TABLE IF NOT EXISTS NrsTempEnvs (
    OrgID citext NOT NULL,
    NrsVitalsID integer NOT NULL,
    TempEnvCodeID integer NOT NULL,
    PRIMARY KEY (OrgID, NrsVitalsID, TempEnvCodeID)
);

-- The mother a maternal risk factor is recorded for.
ALTER TABLE InfMaternalRisks ADD COLUMN IF NOT EXISTS MotherID integer;
CREATE INDEX IF NOT EXISTS InfMaternalRisks_Mother ON InfMaternalRisks (OrgID, MotherID);

-- One medication order of an infant; DateEnded stays Null while it is open.
CREATE TABLE IF NOT EXISTS InfantMedications (
    OrgID citext NOT NULL,
    MedicationGivenID integer NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    GeneralMedicationID citext,
    OrderedDate timestamp(3),
    OrderedTime timestamp(3),
    DateEnded timestamp(3),
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, MedicationGivenID)
);
CREATE INDEX IF NOT EXISTS InfantMedications_Patient ON InfantMedications (OrgID, PatientID);

-- The medication orders as lists show them.
CREATE OR REPLACE VIEW ListInfantMedicationsOrdered AS
SELECT InfantMedications.OrgID,
       InfantMedications.PatientID,
       InfantMedications.MedicationGivenID,
       InfantMedications.AdmitID,
       InfantMedications.GeneralMedicationID,
       InfantMedications.OrderedDate,
       InfantMedications.OrderedTime,
       InfantMedications.DateEnded
  FROM InfantMedications;

-- The reminder-rule screens ask the level of their own names.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmTaskCodesForSystem', 2, 'System task codes')
ON CONFLICT (Feature) DO NOTHING;
