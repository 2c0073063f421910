-- Referrals name the stay, the long-term provider or doctor referred to, and
-- the reminder they fulfilled.
ALTER TABLE InfantReferrals ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE InfantReferrals ADD COLUMN IF NOT EXISTS LongTermProviderID citext;
ALTER TABLE InfantReferrals ADD COLUMN IF NOT EXISTS DoctorID citext;
ALTER TABLE InfantReferrals ADD COLUMN IF NOT EXISTS ReminderIDFullfilled integer;
CREATE INDEX IF NOT EXISTS InfantReferrals_Patient ON InfantReferrals (OrgID, PatientID);

-- The clinical table whose rows fulfil reminders of a task code.
ALTER TABLE TaskCodesForSystem ADD COLUMN IF NOT EXISTS RelatedTable citext;

-- Medication orders: the medication, the problem treated, the reminder fulfilled.
ALTER TABLE InfantMedications ADD COLUMN IF NOT EXISTS MedicationCodeID citext;
ALTER TABLE InfantMedications ADD COLUMN IF NOT EXISTS ProblemID integer;
ALTER TABLE InfantMedications ADD COLUMN IF NOT EXISTS ContinuePrinting integer;
ALTER TABLE InfantMedications ADD COLUMN IF NOT EXISTS Comments citext;
ALTER TABLE InfantMedications ADD COLUMN IF NOT EXISTS TimeStarted timestamp(3);
ALTER TABLE InfantMedications ADD COLUMN IF NOT EXISTS VerifiedBy citext;
ALTER TABLE InfantMedications ADD COLUMN IF NOT EXISTS VerifiedOn timestamp(3);
ALTER TABLE InfantMedications ADD COLUMN IF NOT EXISTS ReminderIDFullfilled integer;
CREATE INDEX IF NOT EXISTS InfantMedications_Code ON InfantMedications (OrgID, PatientID, MedicationCodeID);

-- One administration of a medication order (MedicationOrderNumber is the
-- order's MedicationGivenID).
CREATE TABLE IF NOT EXISTS MedicationsGivenDetails (
    OrgID citext NOT NULL,
    MedicationsGivenDetailID integer NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    MedicationOrderNumber integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    DoseGiven citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, MedicationsGivenDetailID)
);
CREATE INDEX IF NOT EXISTS MedicationsGivenDetails_Patient ON MedicationsGivenDetails (OrgID, PatientID);
CREATE INDEX IF NOT EXISTS MedicationsGivenDetails_Order ON MedicationsGivenDetails (OrgID, MedicationOrderNumber);

-- Medication allergies: the medication, the reaction and its severity, and
-- when the allergy began and was inactivated.
ALTER TABLE MedicationAllergies ADD COLUMN IF NOT EXISTS MedicationCodeGeneralCode citext;
ALTER TABLE MedicationAllergies ADD COLUMN IF NOT EXISTS ReactionListID integer;
ALTER TABLE MedicationAllergies ADD COLUMN IF NOT EXISTS SeverityListID integer;
ALTER TABLE MedicationAllergies ADD COLUMN IF NOT EXISTS StartDate timestamp(3);
ALTER TABLE MedicationAllergies ADD COLUMN IF NOT EXISTS InactiveDate timestamp(3);
CREATE INDEX IF NOT EXISTS MedicationAllergies_Patient ON MedicationAllergies (OrgID, PatientID);

-- Procedures can fulfil reminders.
ALTER TABLE InfantProcedures ADD COLUMN IF NOT EXISTS ReminderIDFullfilled integer;

-- Immunizations given to an infant; they fulfil immunization reminders.
ALTER TABLE Immunizations2 ADD COLUMN IF NOT EXISTS VerifiedBy citext;
ALTER TABLE Immunizations2 ADD COLUMN IF NOT EXISTS VerifiedOn timestamp(3);
CREATE INDEX IF NOT EXISTS Immunizations2_Patient ON Immunizations2 (OrgID, PatientID);
CREATE INDEX IF NOT EXISTS Immunizations2_Reminder ON Immunizations2 (OrgID, ReminderIDFullfilled);
