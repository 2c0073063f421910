-- Task reminders of an infant and the special lab and exam results that
-- fulfil them. Later steps add the columns of the rules processor and of the
-- special lab and exam screen.

-- One task reminder; ReminderID is the largest + 1 over the whole table.
-- A reminder is open while CompletionDate is Null and NotNeeded is 0.
CREATE TABLE Reminders (
    ReminderID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    TaskCodeID citext,
    TaskCodeQualifierID citext,
    NotNeeded integer NOT NULL DEFAULT 0,
    TargetDate timestamp(3),
    ReminderTime citext,
    CompletionDate timestamp(3),
    CompletionTime citext,
    CompletedByID citext,
    RelTableName citext,
    PRIMARY KEY (ReminderID, OrgID)
);
CREATE INDEX Reminders_Open ON Reminders (OrgID, PatientID, TaskCodeID) WHERE CompletionDate IS NULL;

-- One special lab or exam result; LabID is the largest + 1 over the whole table.
-- ReminderIDFullfilled names the reminder the result fulfilled.
CREATE TABLE SpecialExam (
    LabID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    DataDate timestamp(3),
    DataTime timestamp(3),
    LabName citext,
    ReminderIDFullfilled integer
);
CREATE INDEX SpecialExam_Moment ON SpecialExam (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));
