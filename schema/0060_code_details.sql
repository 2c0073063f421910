-- The languages code table as its maintenance screen keeps it: a name, the
-- ISO 639-2 code and who changed the row last.
ALTER TABLE Languages ADD COLUMN IF NOT EXISTS Description citext;
ALTER TABLE Languages ADD COLUMN IF NOT EXISTS LanguageCode citext;
ALTER TABLE Languages ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE Languages ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- Who saved a reference source or a patient resource last, and when.
ALTER TABLE ReferenceSources ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE ReferenceSources ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE PatientResources ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- The features the languages, value range, reference source and patient
-- resource screens ask the level of.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('LanguageInformation', 3, 'Languages'),
    ('frmDataRanges', 2, 'Data field limits'),
    ('frmReferencesList', 2, 'Reference sources'),
    ('PatientResources', 3, 'Patient education resources')
ON CONFLICT (Feature) DO NOTHING;
