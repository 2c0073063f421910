-- The patient columns of the inbound admission messages (A01 admit, A08 patient
-- update, A02 transfer). The engine inserts; the program changes only Reviewed
-- (0/1 waiting, 2 transferred, 3 deleted) and the stamps. Dates are at
-- midnight; times of day lie on 1899-12-30. OrgID keeps each site's messages
-- to itself.
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS OrgID citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MsgTime timestamp(3);
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS Trigger citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS LastName citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS FirstName citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MiddleName citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS Sex citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MultipleBirth citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS BirthOrder citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MedRecID citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS HospitalID citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS SecondaryID citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS BirthDate timestamp(3);
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS BirthTime timestamp(3);
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS AssignedLocation citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS AssignedLocation1 citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS AssignedLocation2 citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherLastName citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherFirstName citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherMiddleName citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherAddress citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherAddress2 citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherCity citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherState citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherZip citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherCountry citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherPhone citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherSSN citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherBirthDate citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherMRN citext;
ALTER TABLE ADTData ADD COLUMN IF NOT EXISTS MotherHospitalID citext;
-- The list groups by infant and keeps the latest message of each.
CREATE INDEX IF NOT EXISTS ADTData_MRN ON ADTData (MedRecID, MsgDate, MsgTime);
CREATE INDEX IF NOT EXISTS ADTData_Admission ON ADTData (AdmissionDate);

INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmInterfaceAdmissions', 2, 'Inbound admission messages'),
    ('EnterNewPatient', 4, 'Admit a patient from an admission message'),
    ('frmQuickEntry', 4, 'Quick entry of a new patient'),
    ('frmInfantAdmitShort', 4, 'Short infant admission'),
    ('frmQuickAdmit', 4, 'Quick admission'),
    ('frmInterfaceGridView', 4, 'Lab interface translation tables')
ON CONFLICT (Feature) DO NOTHING;

