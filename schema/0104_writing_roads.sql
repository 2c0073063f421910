-- The chart's notes panel asks a level of each command that writes: signing
-- a note and saving it as a file are maintenance; the sends ask
-- SendOutboundDocument as well.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('SignNote', 2, 'Signing a note from the chart (level 1 views the notes)'),
    ('NoteExport', 2, 'Saving a signed note as a file from the chart')
ON CONFLICT (Feature) DO NOTHING;

-- A note's file is named by this format; empty, every note would be saved as
-- the same nameless ".PDF". A site that left it empty gets the one a new
-- site starts with.
UPDATE Settings
SET CurrentValue = '%PTMedRec% %DocType% %DocDateTime% rev %DocRev%',
    UpdatedBy = 'tavrel-admin',
    UpdatedOn = dbo.CVTGetDate()
WHERE Setting = 'NotesExportFileNameFormat'
  AND trim(coalesce(CurrentValue, '')) = '';
