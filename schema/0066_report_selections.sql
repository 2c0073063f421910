-- Named code lists of the per-patient report screens: one row per code.
CREATE TABLE ReportSelections (
    OrgID citext NOT NULL,
    ReportType citext NOT NULL,
    ReportName text NOT NULL,
    SelectionKey citext NOT NULL
);
CREATE INDEX ReportSelections_Name ON ReportSelections (OrgID, ReportType, ReportName);

-- The statuses a diagnosis can have; the diagnoses report lists the ticked ones.
CREATE TABLE IF NOT EXISTS DiagnosisStatusCodes (
    DiagnosisStatusCodeID citext PRIMARY KEY,
    DiagnosisStatusDescription citext
);
INSERT INTO DiagnosisStatusCodes (DiagnosisStatusCodeID, DiagnosisStatusDescription) VALUES
    ('Active', 'Active'), ('Resolved', 'Resolved'), ('RuledOut', 'Ruled out')
ON CONFLICT DO NOTHING;

-- The classifiers given to the infants of each site.
CREATE OR REPLACE VIEW ListInfantClassifications AS
SELECT Infants.OrgID,
       Infants.PatientID,
       CodeClassifications.CodeClassifierID,
       CodeClassifiers.Description,
       Infants.LastName,
       Infants.FirstName,
       Infants.MedicalRecordNumber
  FROM CodeClassifications
  JOIN Infants ON CodeClassifications.CodeType = 'Infants'
              AND CodeClassifications.CodeValue::text = Infants.PatientID::text
  JOIN CodeClassifiers ON CodeClassifiers.CodeClassifierID = CodeClassifications.CodeClassifierID;
