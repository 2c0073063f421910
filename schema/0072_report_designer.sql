-- The report designer saves report definition files from level 2.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmReportDesigner', 2, 'Report definitions in the report designer')
ON CONFLICT (Feature) DO NOTHING;
