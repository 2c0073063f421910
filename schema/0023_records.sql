-- The billing-only data of an infant kept for stand-alone billing, and the
-- admission index the index maintenance keeps, present from the first run.

ALTER TABLE InfantDataForStandAloneBilling ADD COLUMN IF NOT EXISTS DateTeamReturned timestamp(3);
ALTER TABLE InfantDataForStandAloneBilling ADD COLUMN IF NOT EXISTS DoctorIDPediatrician citext;
ALTER TABLE InfantDataForStandAloneBilling ADD COLUMN IF NOT EXISTS Comments citext;

CREATE INDEX IF NOT EXISTS ix_infantadmits_OrgAdmitPatient ON InfantAdmits (OrgID, AdmitID, PatientID);
