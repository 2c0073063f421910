-- The scratch rows of the sign-out sheet and of the workload and billing
-- reports belong to the run that built them, not to the user: one login on
-- two workstations builds, prints and removes each its own rows. A run takes
-- its number from the sequence; the moment it built a row lets a later run
-- remove what a run that never finished left behind.
CREATE SEQUENCE IF NOT EXISTS dbo.ReportRunIDs MINVALUE 1;

ALTER TABLE SignoutWithNursingRecords ADD COLUMN IF NOT EXISTS RunID bigint;
ALTER TABLE SignoutWithNursingRecords ADD COLUMN IF NOT EXISTS BuiltAt timestamptz NOT NULL DEFAULT now();
CREATE INDEX IF NOT EXISTS SignoutWithNursingRecords_Run ON SignoutWithNursingRecords (RunID);

ALTER TABLE DepartmentActivityReportRecords ADD COLUMN IF NOT EXISTS RunID bigint;
ALTER TABLE DepartmentActivityReportRecords ADD COLUMN IF NOT EXISTS BuiltAt timestamptz NOT NULL DEFAULT now();
CREATE INDEX IF NOT EXISTS DepartmentActivityReportRecords_Run ON DepartmentActivityReportRecords (RunID);
