-- Named code lists of the per-patient report screens: one row per code.
CREATE TABLE ReportSelections (
    OrgID citext NOT NULL,
    ReportType citext NOT NULL,
    ReportName text NOT NULL,
    SelectionKey citext NOT NULL
);
CREATE INDEX ReportSelections_Name ON ReportSelections (OrgID, ReportType, ReportName);
