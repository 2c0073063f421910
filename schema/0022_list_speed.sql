-- What the patient list needs to stay quick on a unit with decades of history.

-- The latest daily doctors of a stay: one step down this index, without
-- comparing the site's text key at every level.
CREATE INDEX AdmissionDataForDate_Latest ON AdmissionDataForDate (PatientID, AdmitID, DataDate)
    INCLUDE (OrgID, DoctorIDPrimary, ResidentID);
