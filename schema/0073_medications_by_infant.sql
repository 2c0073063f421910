-- The medication code of an order, which the medications-by-infant report
-- selects on and names.
ALTER TABLE InfantMedications ADD COLUMN IF NOT EXISTS MedicationCodeID citext;
CREATE INDEX IF NOT EXISTS InfantMedications_Code ON InfantMedications (OrgID, MedicationCodeID);
CREATE INDEX IF NOT EXISTS InfantMedications_Ordered ON InfantMedications (OrgID, OrderedDate);
