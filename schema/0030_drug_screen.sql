-- Toxicology screens: each specimen of a stay has one DrugScreen row and
-- each substance result one DrugScreenDetails row. Times of day lie on 1899-12-30.
ALTER TABLE DrugScreen ADD COLUMN IF NOT EXISTS Source citext;
ALTER TABLE DrugScreen ADD COLUMN IF NOT EXISTS ResultSummary citext;
ALTER TABLE DrugScreen ADD COLUMN IF NOT EXISTS LabText citext;
ALTER TABLE DrugScreen ADD COLUMN IF NOT EXISTS PrevSpecIDs citext;
ALTER TABLE DrugScreen ADD COLUMN IF NOT EXISTS HL7SessionNum citext;
ALTER TABLE DrugScreen ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE DrugScreen ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- The substances a screen can test for; ToxScreenCodes is not kept per site.
CREATE TABLE IF NOT EXISTS ToxScreenCodes (
    ToxScreenCodeID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1
);

-- DrugScreenDetailsID is the largest + 1 over the whole table.
CREATE TABLE IF NOT EXISTS DrugScreenDetails (
    DrugScreenDetailsID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    DrugScreenID integer NOT NULL,
    ToxScreenCodeID citext,
    Result citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS DrugScreenDetails_Screen ON DrugScreenDetails (OrgID, DrugScreenID);

-- The dispatcher asks this feature's level before it opens the screen.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmDrugScreen', 2, 'Toxicology screen results')
ON CONFLICT (Feature) DO NOTHING;
