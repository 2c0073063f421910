-- The data extract: its definition's name, stamps and last run, and the
-- infant columns its data points and infant rules read.

ALTER TABLE DataExtracts ADD COLUMN IF NOT EXISTS ExtractDescription citext;
ALTER TABLE DataExtracts ADD COLUMN IF NOT EXISTS LastRunByUserID citext;
ALTER TABLE DataExtracts ADD COLUMN IF NOT EXISTS LastRunTime timestamp(3);
ALTER TABLE DataExtracts ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE DataExtracts ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- New columns go after the finder's, so the finder reads the view as before.
CREATE OR REPLACE VIEW ListInfantMotherBirth AS
SELECT Infants.OrgID, Infants.PatientID, Infants.LastName, Infants.FirstName, Infants.MiddleName,
       InfantLiveBirths.BirthDate, Infants.MedicalRecordNumber AS InfantMedRecordNum,
       NULLIF(concat_ws(', ', Mothers.CurrentLastName, Mothers.CurrentFirstName), '') AS MothersName,
       InfantLiveBirths.BandNumber, Infants.MotherID,
       InfantLiveBirths.BirthTime, Infants.GenderCodeID, GenderCodes.GenderName,
       InfantLiveBirths.BirthWeight, InfantLiveBirths.GestationalAgeWeeks, InfantLiveBirths.GestationalAgeDaysAdd,
       InfantLiveBirths.ApgarScore1Min, InfantLiveBirths.ApgarScore5Min, InfantLiveBirths.ApgarScore10Min,
       InfantLiveBirths.UltimateDeliveryMethod, InfantLiveBirths.OutOfTotalBirths,
       InfantLiveBirths.Length, InfantLiveBirths.headcirc, Infants.PregnancyID,
       PregnancyDeliveryStatistics.MotherAge, Pregnancies.Pregnancies, Pregnancies.FullTerms, Pregnancies.Prematures,
       Pregnancies.Abortions, Pregnancies.LivingChildren,
       MaritalStatuses.MaritalStatusName AS MaritalStatusDescription
  FROM Infants
  LEFT JOIN InfantLiveBirths ON InfantLiveBirths.OrgID = Infants.OrgID AND InfantLiveBirths.PatientID = Infants.PatientID
  LEFT JOIN Mothers ON Mothers.OrgID = Infants.OrgID AND Mothers.MotherID = Infants.MotherID
  LEFT JOIN GenderCodes ON GenderCodes.GenderCodeID = Infants.GenderCodeID
  LEFT JOIN Pregnancies ON Pregnancies.OrgID = Infants.OrgID AND Pregnancies.PregnancyID = Infants.PregnancyID
  LEFT JOIN PregnancyDeliveryStatistics ON PregnancyDeliveryStatistics.OrgID = Infants.OrgID
                                       AND PregnancyDeliveryStatistics.PregnancyID = Infants.PregnancyID
  LEFT JOIN PregnancyMotherDemog ON PregnancyMotherDemog.OrgID = Infants.OrgID
                                AND PregnancyMotherDemog.PregnancyID = Infants.PregnancyID
  LEFT JOIN MaritalStatuses ON MaritalStatuses.MaritalStatusID = PregnancyMotherDemog.MotherMaritalStatusID;

-- One hospital discharge with where the infant went.
CREATE OR REPLACE VIEW ListInfantDischargeDetail AS
SELECT InfantDischarges.OrgID, InfantDischarges.PatientID, InfantDischarges.AdmitID,
       InfantDischarges.DischargeDate, InfantDischarges.DischargeTime, InfantDischarges.DischargeDispositionCodeID,
       OtherAgencies.Name AS OtherAgencyName, LongTermProviders.Name AS LongTermProviderName,
       Hospitals.Name AS HospitalName, Departments.DeptName
  FROM InfantDischarges
  LEFT JOIN OtherAgencies ON OtherAgencies.OtherAgencyID = InfantDischarges.TransOtherAgencyID
  LEFT JOIN LongTermProviders ON LongTermProviders.LongTermProviderID = InfantDischarges.TransLTcareProviderID
  LEFT JOIN Hospitals ON Hospitals.HospitalID = InfantDischarges.HospitalIDTransferedTo
  LEFT JOIN Departments ON Departments.OrgID = InfantDischarges.OrgID
                       AND Departments.DepartmentID = InfantDischarges.DischargedToDeptID;

INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('DataExtract', 2, 'Data extract definitions and their runs')
ON CONFLICT (Feature) DO NOTHING;

-- The lowest values early in a stay read the flowsheet's means and temperatures.
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS CuffMean double precision;
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS ArtMean double precision;
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS UACMean double precision;
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS TempPTUnspecified double precision;
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS TempPTAxillary double precision;

-- Nursing assessments, kept in revisions; written by the flowsheet, read by the extract's growth data points.
CREATE TABLE IF NOT EXISTS NrsAssessments (
    OrgID citext NOT NULL,
    NrsAssessmentsID integer NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    IntHeadCirc double precision,
    IntLength double precision,
    Revision integer NOT NULL DEFAULT 0,
    Revised integer NOT NULL DEFAULT 0,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, NrsAssessmentsID)
);
CREATE INDEX IF NOT EXISTS NrsAssessments_Patient ON NrsAssessments (OrgID, PatientID);

-- The site's own growth tables, one row per reference week; maintained outside the program.
CREATE TABLE IF NOT EXISTS HeadCircChart (
    Week integer PRIMARY KEY,
    Percent10 double precision,
    Percent50 double precision,
    Percent90 double precision
);
CREATE TABLE IF NOT EXISTS LengthChart (
    Week integer PRIMARY KEY,
    Percent10 double precision,
    Percent50 double precision,
    Percent90 double precision
);
CREATE TABLE IF NOT EXISTS WeightChart (
    Week integer PRIMARY KEY,
    Percent10 double precision,
    Percent50 double precision,
    Percent90 double precision
);

-- Intakes with their formula's name and energy, and their route.
CREATE OR REPLACE VIEW ListIntakes AS
SELECT NrsIntakes.*, Formulas.FormulaName, Formulas.CaloriesPerOunce, NrsIntakes.Type AS Description
  FROM NrsIntakes
  LEFT JOIN Formulas ON Formulas.FormulaID = NrsIntakes.DietID;
