-- Infants with their birth and mother, as the infant finder lists them.
CREATE OR REPLACE VIEW ListInfantMotherBirth AS
SELECT Infants.OrgID, Infants.PatientID, Infants.LastName, Infants.FirstName, Infants.MiddleName,
       InfantLiveBirths.BirthDate, Infants.MedicalRecordNumber AS InfantMedRecordNum,
       NULLIF(concat_ws(', ', Mothers.CurrentLastName, Mothers.CurrentFirstName), '') AS MothersName,
       InfantLiveBirths.BandNumber, Infants.MotherID
  FROM Infants
  LEFT JOIN InfantLiveBirths ON InfantLiveBirths.OrgID = Infants.OrgID AND InfantLiveBirths.PatientID = Infants.PatientID
  LEFT JOIN Mothers ON Mothers.OrgID = Infants.OrgID AND Mothers.MotherID = Infants.MotherID;
