-- Complete blood counts: the values of one entry of an infant's stay. The
-- platelet count lives in column Pit. Times of day lie on 1899-12-30.
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS WBC double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS Hgb double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS Hct double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS Pit double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS Segs double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS Bands double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS Meta double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS Lymphs double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS Monos double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS Eosino double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS Base double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS ReticAbs double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS ReticCorrected double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS BloodTaken double precision;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS LabText citext;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS HL7SessionNum citext;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS PrevSpecIDs citext;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE CBC ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- The dispatcher asks this feature's level before it opens the screen.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmCBC', 2, 'Complete blood count results')
ON CONFLICT (Feature) DO NOTHING;
