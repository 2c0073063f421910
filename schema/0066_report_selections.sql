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
