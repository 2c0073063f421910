-- Every feature name the program asks an access level of, with the level its
-- data-maintenance (or purge) commands need. Each subsystem adds its own rows
-- in its schema step; the admin tool gives new roles these features.
CREATE TABLE BuiltInRoleFeatures (
    Feature citext PRIMARY KEY,
    MaintenanceLevel smallint NOT NULL,
    Description citext
);

INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmInitialEntry', 2, 'Infant record; deleting an infant'),
    ('frmResetUserPassword', 2, 'Reset another user''s password'),
    ('frmCopyUserSelections', 2, 'Copy one user''s selections to another');
