-- The hospital stay operations: entries recorded before an admission join it,
-- and the discharge compares against the problems' moments and the user's
-- own flowsheet grids.

ALTER TABLE InfantProblems ADD COLUMN IF NOT EXISTS AdmitID integer NOT NULL DEFAULT 0;
ALTER TABLE InfantProblems ADD COLUMN IF NOT EXISTS TimeIdentified timestamp(3);
ALTER TABLE InfantProcedures ADD COLUMN IF NOT EXISTS AdmitID integer NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS InfantProblems_Stay ON InfantProblems (OrgID, PatientID, AdmitID);
CREATE INDEX IF NOT EXISTS InfantProcedures_Stay ON InfantProcedures (OrgID, PatientID, AdmitID);

-- The comments of one procedure entry of an infant.
CREATE TABLE IF NOT EXISTS ProcedureComments (
    OrgID citext NOT NULL,
    ProcedureCommentID integer NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer NOT NULL DEFAULT 0,
    InfantProcedureID integer,
    Comments citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, ProcedureCommentID)
);
CREATE INDEX IF NOT EXISTS ProcedureComments_Stay ON ProcedureComments (OrgID, PatientID, AdmitID);

-- The nursing flowsheet grids, the user-defined ones named NrsUser...
CREATE TABLE IF NOT EXISTS GridDefinitions (
    TableName citext PRIMARY KEY,
    Caption citext
);
