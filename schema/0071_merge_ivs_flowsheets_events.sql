-- The IV columns the merge matches and carries: versions share EntityID, the
-- user's own IV id, the IV it continues, its components and its stop.
ALTER TABLE NrsIVs ADD COLUMN IF NOT EXISTS EntityID integer;
ALTER TABLE NrsIVs ADD COLUMN IF NOT EXISTS IVIDUserAssigned citext;
ALTER TABLE NrsIVs ADD COLUMN IF NOT EXISTS ContinuedFromID citext;
ALTER TABLE NrsIVs ADD COLUMN IF NOT EXISTS ComponentsDescription citext;
ALTER TABLE NrsIVs ADD COLUMN IF NOT EXISTS StopDate timestamp(3);
ALTER TABLE NrsIVs ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsIVs ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE NrsIVs ADD COLUMN IF NOT EXISTS VerifiedBy citext;
ALTER TABLE NrsIVs ADD COLUMN IF NOT EXISTS VerifiedOn timestamp(3);
CREATE INDEX IF NOT EXISTS NrsIVs_Patient ON NrsIVs (OrgID, PatientID);
CREATE INDEX IF NOT EXISTS NrsIVs_Entity ON NrsIVs (OrgID, EntityID);

ALTER TABLE NrsIVEntries ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsIVEntries ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsIVEntries ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
CREATE INDEX IF NOT EXISTS NrsIVEntries_IV ON NrsIVEntries (OrgID, NrsIVsID);

CREATE INDEX IF NOT EXISTS Flowsheets_Patient ON Flowsheets (OrgID, PatientID);

-- One event of an infant's event flowsheet (a procedure, a task, ...) that
-- nursing rows point to through their EventFlowsheetID.
CREATE TABLE IF NOT EXISTS EventFlowsheets (
    EventFlowsheetID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    EventType citext,
    StartDate timestamp(3),
    StartTime timestamp(3),
    LinkedID integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, EventFlowsheetID)
);
CREATE INDEX IF NOT EXISTS EventFlowsheets_Patient ON EventFlowsheets (OrgID, PatientID);
