-- Verification columns of the stay tables: the record audit writers never
-- list them, whatever else changes.
ALTER TABLE Vitals ADD COLUMN IF NOT EXISTS VerifiedOn timestamp(3);
ALTER TABLE Vitals ADD COLUMN IF NOT EXISTS VerifiedBy citext;
ALTER TABLE InfantDepartmentStays ADD COLUMN IF NOT EXISTS VerifiedOn timestamp(3);
ALTER TABLE InfantDepartmentStays ADD COLUMN IF NOT EXISTS VerifiedBy citext;
ALTER TABLE InfantDataForStandAloneBilling ADD COLUMN IF NOT EXISTS VerifiedOn timestamp(3);
ALTER TABLE InfantDataForStandAloneBilling ADD COLUMN IF NOT EXISTS VerifiedBy citext;
ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS VerifiedBy citext;
