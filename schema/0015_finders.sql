-- Staff groups, specialties and the staff list the finders read.

-- A staff type still offered in the lists.
ALTER TABLE StaffTypes ADD COLUMN IF NOT EXISTS Active integer NOT NULL DEFAULT 1;

ALTER TABLE MedicalStaff ADD COLUMN IF NOT EXISTS StaffTypeID citext;
-- Non-zero for the hospital's own employees, zero for external resources.
ALTER TABLE MedicalStaff ADD COLUMN IF NOT EXISTS Employee integer NOT NULL DEFAULT 0;
-- Miles between home and work.
ALTER TABLE MedicalStaff ADD COLUMN IF NOT EXISTS DistanceFromWork numeric(9, 2);

-- Doctor groups (GroupType 'D'), employment agencies ('P') and other groups ('A').
CREATE TABLE MedicalGroups (
    MedicalGroupID citext PRIMARY KEY,
    Name citext,
    GroupType citext,
    Active integer NOT NULL DEFAULT 1
);

-- A specialty (a skill, for unit secretaries) belongs to one staff category.
CREATE TABLE Specialties (
    SpecialtyID citext PRIMARY KEY,
    Name citext,
    StaffCategory citext,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE XMedicalStaffSpecialty (
    MedicalStaffID citext NOT NULL REFERENCES MedicalStaff (MedicalStaffID) ON DELETE CASCADE,
    SpecialtyID citext NOT NULL REFERENCES Specialties (SpecialtyID),
    PRIMARY KEY (MedicalStaffID, SpecialtyID)
);
CREATE INDEX XMedicalStaffSpecialty_Specialty ON XMedicalStaffSpecialty (SpecialtyID);

-- One row per staff member and specialty; a member without a specialty has
-- one row with a Null SpecialtyID.
CREATE OR REPLACE VIEW ListMedicalStaffWithSpecialties AS
SELECT MedicalStaff.MedicalStaffID,
       concat_ws(', ', MedicalStaff.LastName, MedicalStaff.FirstName)::citext AS Name,
       MedicalStaff.LastName,
       MedicalStaff.FirstName,
       MedicalStaff.MedicalGroupID,
       XMedicalStaffSpecialty.SpecialtyID,
       MedicalStaff.DistanceFromWork,
       MedicalStaff.Employee,
       MedicalStaff.Active,
       MedicalStaff.StaffCategory,
       MedicalStaff.StaffTypeID
  FROM MedicalStaff
  LEFT JOIN XMedicalStaffSpecialty ON XMedicalStaffSpecialty.MedicalStaffID = MedicalStaff.MedicalStaffID;
