-- What the patient list reads besides the stays: nursing vital-signs entries
-- (whose nurse entered them), patient notes (whether they are signed) and the
-- classification of infants. Later steps add the columns their screens need.

-- A nursing vital-signs entry, kept in revisions; Revised = 0 is the current one.
CREATE TABLE NrsVitals1 (
    OrgID citext NOT NULL,
    NrsVitals1ID integer NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    DataDate timestamp(3),
    DataTime timestamp(3),
    Revision integer NOT NULL DEFAULT 0,
    Revised integer NOT NULL DEFAULT 0,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, NrsVitals1ID)
);
CREATE INDEX NrsVitals1_Nurse ON NrsVitals1 (OrgID, UpdatedBy, dbo.CombineDateTime(DataDate, DataTime));
CREATE INDEX NrsVitals1_Patient ON NrsVitals1 (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));

-- A patient note, kept in revisions; unsigned while SignedDate is Null.
CREATE TABLE PatientNotes (
    PatientNoteID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer,
    NoteTypeID citext,
    NoteDate timestamp(3),
    NoteTime timestamp(3),
    SignedDate timestamp(3),
    SignedByUserID citext,
    Revision integer NOT NULL DEFAULT 0,
    Revised integer NOT NULL DEFAULT 0,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX PatientNotes_Patient ON PatientNotes (OrgID, PatientID);
CREATE INDEX PatientNotes_Unsigned ON PatientNotes (NoteDate) WHERE SignedDate IS NULL;

-- A classifier groups codes of several kinds; Infants = 1 when it classifies infants.
CREATE TABLE CodeClassifiers (
    CodeClassifierID citext PRIMARY KEY,
    Description citext,
    Infants integer NOT NULL DEFAULT 0,
    Active integer NOT NULL DEFAULT 1
);

-- A code linked to a classifier; for CodeType 'Infants' CodeValue is the PatientID.
CREATE TABLE CodeClassifications (
    CodeClassifierID citext NOT NULL,
    CodeType citext NOT NULL,
    CodeValue citext NOT NULL,
    PRIMARY KEY (CodeClassifierID, CodeType, CodeValue)
);
CREATE INDEX CodeClassifications_Code ON CodeClassifications (CodeType, CodeValue);

