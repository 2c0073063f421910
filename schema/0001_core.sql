-- Foundation: text that compares without regard to case, the server clock,
-- and the combination of a date column with a time column.
CREATE EXTENSION IF NOT EXISTS citext;
CREATE SCHEMA IF NOT EXISTS dbo;

-- The server's current moment, to the millisecond, on its own wall clock.
CREATE OR REPLACE FUNCTION dbo.CVTGetDate() RETURNS timestamp(3)
    LANGUAGE sql STABLE AS $$ SELECT localtimestamp(3) $$;

-- A moment kept as a date column plus a time column (the time on 1899-12-30).
CREATE OR REPLACE FUNCTION dbo.CombineDateTime(DatePart timestamp, TimePart timestamp) RETURNS timestamp
    LANGUAGE sql IMMUTABLE AS $$ SELECT DatePart::date + TimePart::time $$;

CREATE TABLE CriticalErrorLog (
    CriticalErrorLogID serial PRIMARY KEY,
    UserID citext,
    ErrorDateTime timestamp(3),
    ErrorMsg citext
);

CREATE TABLE AuditTrail (
    MyKey serial PRIMARY KEY,
    TableName citext,
    PatientID integer,
    updateDateTime timestamp(3),
    UpdateUser citext,
    UpdateType citext,
    listchanges citext NOT NULL DEFAULT '',
    tableKey citext,
    TableKeyLiterals citext
);
CREATE INDEX AuditTrail_TableName ON AuditTrail (TableName, tableKey);
CREATE INDEX AuditTrail_PatientID ON AuditTrail (PatientID);

CREATE TABLE Settings (
    Setting citext PRIMARY KEY,
    CurrentValue citext,
    Attributes smallint NOT NULL DEFAULT 0,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
