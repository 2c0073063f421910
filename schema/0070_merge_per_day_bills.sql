-- What the per-day, access log, bill and interface lab steps of the patient
-- merge read besides the columns that exist already.

-- The time of the user's last access that day, shown in the merge report.
ALTER TABLE PatientAccessLog ADD COLUMN IF NOT EXISTS LastAccessTimeForDate timestamp(3);

-- The billing diagnoses of one bill; they follow their bill in a merge.
CREATE TABLE IF NOT EXISTS BillingDiagnoses (
    OrgID citext NOT NULL,
    BillItemNumber integer NOT NULL,
    PatientID integer NOT NULL,
    ProblemCodeID citext NOT NULL,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, BillItemNumber, ProblemCodeID)
);
CREATE INDEX IF NOT EXISTS BillingDiagnoses_Patient ON BillingDiagnoses (OrgID, PatientID);
