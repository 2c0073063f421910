-- The screens that write for the chart and the main window ask the level of
-- their own feature: level 1 views them, level 2 writes. Changing the site's
-- settings is maintenance too.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('BirthRecordDialog', 2, 'Birth record from the chart'),
    ('frmHospitalAdmit', 2, 'Admit (readmission) from the chart'),
    ('frmAdmissionChange', 2, 'Change Admission'),
    ('frmAdmissionUpdate', 2, 'Change Admission in Full'),
    ('frmDepartmentStays', 2, 'Department Stays and location transfers'),
    ('frmHospitalDischarge', 2, 'Hospital Discharge'),
    ('frmFlowsheetEntry', 2, 'Nursing Flowsheet entries from the chart'),
    ('frmAdmissionDelete', 2, 'Delete Admission'),
    ('NewPatientDialog', 2, 'Enter New Patient'),
    ('QuickAdmissionDialog', 2, 'Quick Admission'),
    ('frmSettings', 2, 'Saving the site settings (level 1 views them)')
ON CONFLICT (Feature) DO NOTHING;
