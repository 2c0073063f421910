-- The per-patient reports keep the site's selection lists, shared by every
-- user: level 1 runs the report, level 2 saves or deletes a list.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('rptInfantProblem', 2, 'Problems by Patient: saving and deleting the site''s selection lists (level 1 runs the report)'),
    ('rptInfantProcedure', 2, 'Procedures by Patient: saving and deleting the site''s selection lists (level 1 runs the report)'),
    ('rptInfantMedication', 2, 'Medications by Patient: saving and deleting the site''s selection lists (level 1 runs the report)')
ON CONFLICT (Feature) DO NOTHING;
