-- The code lists that family health history rows point at; the merge reads
-- their texts for its report lines.
CREATE TABLE IF NOT EXISTS FHHRelativeList (
    ListID integer PRIMARY KEY,
    FHHRelative citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE TABLE IF NOT EXISTS FHHStatusList (
    ListID integer PRIMARY KEY,
    FHHStatus citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE TABLE IF NOT EXISTS FHHProblemList (
    ListID integer PRIMARY KEY,
    FHHProblem citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE TABLE IF NOT EXISTS FHHProblemStatusList (
    ListID integer PRIMARY KEY,
    FHHProblemStatus citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);

-- Intake entries are revisioned: every version of an entry is a row of its
-- own sharing EntityID, Revised = 0 marks the current one; each falls in a stay.
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS EntityID integer;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS Revised integer NOT NULL DEFAULT 0;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS Amount double precision;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS BreastMinutes double precision;
CREATE INDEX IF NOT EXISTS NrsIntakes_Entity ON NrsIntakes (OrgID, EntityID);
