-- The birth record (infant, mother, pregnancy, delivery, live birth, fetus,
-- birth history, reserved infant ids), the hospital stays with their
-- discharges, department stays, measurements, locations and stay texts, the
-- daily attending and resident of a stay, the two location code lists, and
-- the views the patient list reads.

-- Birth record -------------------------------------------------------------

ALTER TABLE Infants ADD COLUMN IF NOT EXISTS MotherID integer;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS PregnancyID integer;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS FetusID integer;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS AlternateID citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS ssn citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS MiddleName citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS alsoknownas citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS GenderCodeID citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS RaceID citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS EthnicID citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS NationalityID citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS BloodType citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS BloodRh citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS FatherFirstName citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS FatherLastName citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS FatherEmail citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS FatherHomePhone citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS InsPlanIDPrimary citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS InsPlanIDSecondary citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS InfantLanguageID citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS ShowMonitorsInterface boolean;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS referredby citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS LastEncounterDate timestamp(3);
-- The nurse assigned to the infant (a MedicalStaffID), written by the patient list.
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS AssignedNurseID citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE Infants ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
CREATE INDEX IF NOT EXISTS Infants_AlternateID ON Infants (OrgID, AlternateID);
CREATE INDEX IF NOT EXISTS Infants_Name ON Infants (OrgID, LastName);
CREATE INDEX IF NOT EXISTS Infants_Mother ON Infants (OrgID, MotherID);
CREATE INDEX IF NOT EXISTS Infants_Pregnancy ON Infants (OrgID, PregnancyID);

-- The group of a staff member, copied onto the pregnancy and the delivery.
ALTER TABLE MedicalStaff ADD COLUMN IF NOT EXISTS MedicalGroupID citext;

CREATE TABLE Mothers (
    OrgID citext NOT NULL,
    MotherID integer NOT NULL,
    CurrentFirstName citext,
    CurrentMiddleName citext,
    CurrentLastName citext,
    MaidenLastName citext,
    DateOfBirth timestamp(3),
    BloodType citext,
    BloodRh citext,
    MedicalRecordNumber citext,
    ssn citext,
    active boolean NOT NULL DEFAULT true,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, MotherID)
);
CREATE INDEX Mothers_MRN ON Mothers (OrgID, MedicalRecordNumber);

-- The mother's address, contacts and social data as recorded for one pregnancy.
CREATE TABLE PregnancyMotherDemog (
    OrgID citext NOT NULL,
    PregnancyID integer NOT NULL,
    MotherAddrNumber citext,
    MotherAddrDir1 citext,
    MotherAddrStreet citext,
    MotherAddrStreetType citext,
    MotherAddrDir2 citext,
    MotherAddrApptNumber citext,
    MotherAddrCity citext,
    MotherInsideCity boolean,
    MotherAddrState citext,
    MotherAddrZipCode5 citext,
    MotherAddrZipCode4 citext,
    motheraddrcounty citext,
    MotherAddressCountryID citext,
    MotherPhone citext,
    MotherHospRoomPhone citext,
    MotherAlternatePhone citext,
    MotherFax citext,
    MotherPager citext,
    MotherEmail citext,
    MotherWebSite citext,
    MotherEmployer citext,
    MotherOccupationID citext,
    MotherIndustryID citext,
    MotherYearsOfEducation integer,
    MotherMaritalStatusID citext,
    MotherReligionID citext,
    MotherPrimaryLanguageID citext,
    MotherSecondLanguageID citext,
    InsPlanIDPrimary citext,
    InsPlanIDSecondary citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PregnancyID)
);

-- ReferredToNeonatolgistBy is spelled so by the programs that read it.
CREATE TABLE Pregnancies (
    OrgID citext NOT NULL,
    PregnancyID integer NOT NULL,
    MotherID integer,
    PregnancyNumHere integer,
    MotherFirstName citext,
    MotherMiddleName citext,
    MotherLastName citext,
    MotherAlsoKnownAs citext,
    Pregnancies integer,
    FullTerms integer,
    Prematures integer,
    Abortions integer,
    LivingChildren integer,
    LastMenstrualPeriodDate timestamp(3),
    AssignedEDC timestamp(3),
    AssignedEDCBasedOn citext,
    FatherFirstName citext,
    FatherMiddleName citext,
    FatherLastName citext,
    FatherAlsoKnownAs citext,
    PriorCSection boolean,
    PrenatalCare boolean,
    VBACPriorAttempt boolean,
    PrenatalCareDateStarted timestamp(3),
    DoctorIDPrimaryOB citext,
    DoctorGroupIDPrimaryOB citext,
    ReferredToNeonatolgistBy citext,
    InternalFeedingPrefCode integer,
    FeedingPrefCode citext,
    FirstBreastPumpDate timestamp(3),
    FirstBreastPumpTime timestamp(3),
    LastTermination timestamp(3),
    TotalNumberOfFetuses smallint,
    active boolean NOT NULL DEFAULT true,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PregnancyID)
);
CREATE INDEX Pregnancies_Mother ON Pregnancies (OrgID, MotherID);

CREATE TABLE PregnancyDeliveryStatistics (
    OrgID citext NOT NULL,
    PregnancyID integer NOT NULL,
    LaborOnsetDate timestamp(3),
    LaborOnsetTime timestamp(3),
    LaborCompleteDate timestamp(3),
    LaborCompleteTime timestamp(3),
    UltimateDeliveryMethod citext,
    DeliveredHere boolean,
    TriedVBAC boolean,
    EstimatedBloodLoss smallint,
    WeightGainLoss smallint,
    DoctorIDDelivering citext,
    DoctorGroupIDDelivering citext,
    MotherAge integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PregnancyID)
);

CREATE TABLE InfantLiveBirths (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    PregnancyID integer,
    BirthDate timestamp(3),
    BirthTime timestamp(3),
    BirthOrder integer,
    OutOfTotalBirths integer,
    GestationalAgeWeeks integer,
    GestationalAgeDaysAdd integer,
    BasisOfGestationalAge citext,
    SizeVsGestationalAge citext,
    BirthWeight double precision,
    Length double precision,
    headcirc double precision,
    AbdominalGirth double precision,
    ChestGirth double precision,
    CordVesselsCount integer,
    ApgarScore1Min integer,
    ApgarScore5Min integer,
    ApgarScore10Min integer,
    BandNumber citext,
    UltimateDeliveryMethod citext,
    HospitalID citext,
    MotherTransportedFromHospitalID citext,
    ParentsRequestedSSN boolean,
    LocationID citext,
    Room citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID)
);
CREATE INDEX InfantLiveBirths_Pregnancy ON InfantLiveBirths (OrgID, PregnancyID);
CREATE INDEX InfantLiveBirths_BirthDate ON InfantLiveBirths (OrgID, BirthDate);

CREATE TABLE Fetuses (
    OrgID citext NOT NULL,
    FetusID integer NOT NULL,
    PregnancyID integer,
    FetusIDWithinMother integer,
    GenderCodeID citext,
    MembraneRuptureDate timestamp(3),
    MembraneRuptureTime timestamp(3),
    FluidClear boolean,
    FluidBlood boolean,
    FluidMeconium boolean,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, FetusID)
);
CREATE INDEX Fetuses_Pregnancy ON Fetuses (OrgID, PregnancyID);

CREATE TABLE PregnancyComments (
    OrgID citext NOT NULL,
    PregnancyID integer NOT NULL,
    MotherID integer,
    BirthHistoryComments citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PregnancyID)
);

-- Infant ids that are never given again. Rows are inserted by position, so
-- the column order is part of the format.
CREATE TABLE ReservedIDs (
    OrgID citext NOT NULL,
    QXLTableName citext NOT NULL,
    QXLID citext NOT NULL,
    ReservedReason citext,
    ReservedBy citext,
    ReservedOn timestamp(3),
    MedicalRecordNumber citext,
    LastName citext,
    FirstName citext,
    MiddleName citext,
    AlternateID citext,
    PRIMARY KEY (OrgID, QXLTableName, QXLID)
);

-- Hospital stays ------------------------------------------------------------

ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS referredby citext;
ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS DoctorIDAdmit citext;
ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS DoctorIDPrimary citext;
ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS ResidentID citext;
ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS DoctorIDPediatrician citext;
ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS DateTeamReturned timestamp(3);
ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS Weight double precision;
ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS HospitalIDTransferedFrom citext;
ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS AccountNumber citext;
ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS AdmitTypeID citext;
ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE InfantAdmits ADD COLUMN IF NOT EXISTS VerifiedOn timestamp(3);
CREATE INDEX IF NOT EXISTS InfantAdmits_AccountNumber ON InfantAdmits (AccountNumber);
CREATE INDEX IF NOT EXISTS InfantAdmits_AdmitDate ON InfantAdmits (OrgID, AdmitDate);

ALTER TABLE InfantDischarges ADD COLUMN IF NOT EXISTS DoctorIDDischarge citext;
ALTER TABLE InfantDischarges ADD COLUMN IF NOT EXISTS DischargeDispositionCodeID citext;
ALTER TABLE InfantDischarges ADD COLUMN IF NOT EXISTS HospitalIDTransferedTo citext;
ALTER TABLE InfantDischarges ADD COLUMN IF NOT EXISTS TransLTcareProviderID citext;
ALTER TABLE InfantDischarges ADD COLUMN IF NOT EXISTS TransOtherAgencyID citext;
ALTER TABLE InfantDischarges ADD COLUMN IF NOT EXISTS DischargedToDeptID citext;
ALTER TABLE InfantDischarges ADD COLUMN IF NOT EXISTS DischargedFromDeptID citext;
ALTER TABLE InfantDischarges ADD COLUMN IF NOT EXISTS AgencyContactName citext;
ALTER TABLE InfantDischarges ADD COLUMN IF NOT EXISTS AgencyContactPhone citext;
ALTER TABLE InfantDischarges ADD COLUMN IF NOT EXISTS CauseOfDeath citext;
ALTER TABLE InfantDischarges ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE InfantDischarges ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE InfantDischarges ADD COLUMN IF NOT EXISTS VerifiedOn timestamp(3);
CREATE INDEX IF NOT EXISTS InfantDischarges_DischargeDate ON InfantDischarges (DischargeDate);
CREATE INDEX IF NOT EXISTS InfantDischarges_ToDept ON InfantDischarges (OrgID, DischargedToDeptID);
CREATE INDEX IF NOT EXISTS InfantDischarges_FromDept ON InfantDischarges (OrgID, DischargedFromDeptID);

-- One stay in one department within a hospital stay; open while DateEnded is Null.
CREATE TABLE InfantDepartmentStays (
    OrgID citext NOT NULL,
    InfantDepartmentStayID integer NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer NOT NULL,
    DepartmentID citext,
    RoomNumber citext CHECK (char_length(RoomNumber) <= 9),
    DateStarted timestamp(3),
    TimeStarted timestamp(3),
    DateEnded timestamp(3),
    TimeEnded timestamp(3),
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, InfantDepartmentStayID)
);
CREATE INDEX InfantDepartmentStays_Stay ON InfantDepartmentStays (OrgID, AdmitID);
CREATE INDEX InfantDepartmentStays_Patient ON InfantDepartmentStays (OrgID, PatientID);
CREATE INDEX InfantDepartmentStays_Dates ON InfantDepartmentStays (OrgID, DateStarted, DateEnded);

-- Measurements and vital signs; AdmitID 0 marks the birth entry written before any admission.
CREATE TABLE Vitals (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Weight double precision,
    WorkingWeight double precision,
    HeadCirc double precision,
    Length double precision,
    Tempr double precision,
    HeartRate double precision,
    Respirations double precision,
    O2Sat double precision,
    BPsyst double precision,
    BPdiast double precision,
    BPmean double precision,
    AdmitID integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, PatientID, DataDate, DataTime)
);
CREATE INDEX Vitals_Stay ON Vitals (OrgID, PatientID, AdmitID);

-- The location in force at a moment is the latest row not after it; empty codes mean no location.
CREATE TABLE LocationsHistory (
    LocationsHistoryID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    CurrentLocation1ID citext,
    CurrentLocation2ID citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX LocationsHistory_Moment ON LocationsHistory (PatientID, dbo.CombineDateTime(DataDate, DataTime));
CREATE INDEX LocationsHistory_Stay ON LocationsHistory (OrgID, PatientID, AdmitID);

-- The admission history text of one stay.
CREATE TABLE AdmitData (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer NOT NULL,
    GeneralComments citext,
    PRIMARY KEY (OrgID, AdmitID)
);
CREATE INDEX AdmitData_Patient ON AdmitData (OrgID, PatientID);

-- The discharge planning information of one stay; its planning columns join
-- with the screen that edits them.
CREATE TABLE DischargeInformation (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer NOT NULL,
    PRIMARY KEY (OrgID, AdmitID)
);
CREATE INDEX DischargeInformation_Patient ON DischargeInformation (OrgID, PatientID);

-- The day's attending (DoctorIDPrimary) and resident or nurse practitioner of a stay.
CREATE TABLE AdmissionDataForDate (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DoctorIDPrimary citext,
    ResidentID citext,
    PRIMARY KEY (OrgID, PatientID, AdmitID, DataDate)
);
CREATE INDEX AdmissionDataForDate_Day ON AdmissionDataForDate (PatientID, DataDate);

-- The two levels of bed locations.
CREATE TABLE Locations1 (
    Location1ID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE Locations2 (
    Location2ID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1
);

-- Views ---------------------------------------------------------------------

-- One row per department stay with its infant, hospital stay, department and
-- the stay's attending and resident. AdmitDate and DischargeDate are those of
-- the hospital stay.
CREATE OR REPLACE VIEW ListInfantDepartmentStays AS
SELECT InfantDepartmentStays.OrgID,
       InfantDepartmentStays.InfantDepartmentStayID,
       InfantDepartmentStays.PatientID,
       InfantDepartmentStays.AdmitID,
       InfantDepartmentStays.DepartmentID,
       InfantDepartmentStays.RoomNumber,
       InfantDepartmentStays.DateStarted,
       InfantDepartmentStays.TimeStarted,
       InfantDepartmentStays.DateEnded,
       InfantDepartmentStays.TimeEnded,
       Departments.DeptName,
       COALESCE(Departments.OurService, 0) AS OurService,
       Infants.LastName,
       Infants.FirstName,
       Infants.MiddleName,
       Infants.MedicalRecordNumber,
       Infants.AlternateID,
       InfantLiveBirths.BirthDate,
       InfantAdmits.AccountNumber,
       InfantAdmits.AdmitDate,
       InfantAdmits.AdmitTime,
       InfantDischarges.DischargeDate,
       InfantDischarges.DischargeTime,
       InfantAdmits.DoctorIDPrimary,
       InfantAdmits.ResidentID,
       InfantAdmits.DoctorIDPediatrician,
       InfantAdmits.referredby,
       NULLIF(concat(Attending.LastName, ', ', Attending.FirstName), ', ') AS AttendingName,
       NULLIF(concat(Resident.LastName, ', ', Resident.FirstName), ', ') AS ResidentName
  FROM InfantDepartmentStays
  LEFT JOIN Departments
    ON Departments.OrgID = InfantDepartmentStays.OrgID
   AND Departments.DepartmentID = InfantDepartmentStays.DepartmentID
  LEFT JOIN Infants
    ON Infants.OrgID = InfantDepartmentStays.OrgID
   AND Infants.PatientID = InfantDepartmentStays.PatientID
  LEFT JOIN InfantLiveBirths
    ON InfantLiveBirths.OrgID = InfantDepartmentStays.OrgID
   AND InfantLiveBirths.PatientID = InfantDepartmentStays.PatientID
  LEFT JOIN InfantAdmits
    ON InfantAdmits.OrgID = InfantDepartmentStays.OrgID
   AND InfantAdmits.AdmitID = InfantDepartmentStays.AdmitID
  LEFT JOIN InfantDischarges
    ON InfantDischarges.OrgID = InfantDepartmentStays.OrgID
   AND InfantDischarges.AdmitID = InfantDepartmentStays.AdmitID
  LEFT JOIN MedicalStaff Attending ON Attending.MedicalStaffID = InfantAdmits.DoctorIDPrimary
  LEFT JOIN MedicalStaff Resident ON Resident.MedicalStaffID = InfantAdmits.ResidentID;

-- The latest-started department stay of each hospital stay (the larger id on
-- an equal start). Written as "no later stay exists" so that a join on one
-- stay reads only that stay's rows.
CREATE OR REPLACE VIEW ListLastDepartmentStay AS
SELECT DeptStay.OrgID,
       DeptStay.PatientID,
       DeptStay.AdmitID,
       DeptStay.InfantDepartmentStayID,
       DeptStay.DepartmentID,
       DeptStay.RoomNumber,
       DeptStay.DateStarted,
       DeptStay.TimeStarted,
       DeptStay.DateEnded,
       DeptStay.TimeEnded
  FROM InfantDepartmentStays DeptStay
 WHERE NOT EXISTS (
       SELECT 1
         FROM InfantDepartmentStays Later
        WHERE Later.OrgID = DeptStay.OrgID
          AND Later.AdmitID = DeptStay.AdmitID
          AND (COALESCE(dbo.CombineDateTime(Later.DateStarted, Later.TimeStarted), '-infinity')
                 > COALESCE(dbo.CombineDateTime(DeptStay.DateStarted, DeptStay.TimeStarted), '-infinity')
               OR (COALESCE(dbo.CombineDateTime(Later.DateStarted, Later.TimeStarted), '-infinity')
                     = COALESCE(dbo.CombineDateTime(DeptStay.DateStarted, DeptStay.TimeStarted), '-infinity')
                   AND Later.InfantDepartmentStayID > DeptStay.InfantDepartmentStayID)));

-- The attending and resident of an infant's stay on one day, by name.
CREATE OR REPLACE VIEW ListDailyAttendingAndResident AS
SELECT AdmissionDataForDate.OrgID,
       AdmissionDataForDate.PatientID,
       AdmissionDataForDate.AdmitID,
       AdmissionDataForDate.DataDate,
       AdmissionDataForDate.DoctorIDPrimary,
       AdmissionDataForDate.ResidentID,
       Attending.LastName AS AttendingLastName,
       Attending.FirstName AS AttendingFirstName,
       Resident.LastName AS ResidentLastName,
       Resident.FirstName AS ResidentFirstName
  FROM AdmissionDataForDate
  LEFT JOIN MedicalStaff Attending ON Attending.MedicalStaffID = AdmissionDataForDate.DoctorIDPrimary
  LEFT JOIN MedicalStaff Resident ON Resident.MedicalStaffID = AdmissionDataForDate.ResidentID;
