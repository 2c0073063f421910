-- Outbound documents: the interface columns of notes, the flowsheet days, the
-- text lines of a document revision, reserved interface ids, the outbound
-- document types, the note report's scratch lines, and ListDocuments as a view
-- over the notes and flowsheets it lists.

-- The interface columns of a note and what a new revision copies with it.
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS InterfaceID integer;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS MDMInterfaceState integer NOT NULL DEFAULT 0;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS VoidUserID citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS CreatedByUserID citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS CreationDate timestamp(3);
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS CreationTime timestamp(3);
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS LastName citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS FirstName citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS MiddleName citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS DailyID integer;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS CurrAttendingFirstName citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS CurrAttendingLastName citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS PrimAttendingFirstName citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS PrimAttendingLastName citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS PrintDailyAttending boolean;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS MedRecId citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS AccountNum citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS SecondaryID citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS ASCIIPrintNotEqual integer;
-- One row per revision of a document.
ALTER TABLE PatientNotes ADD CONSTRAINT UC_PatientNote UNIQUE (InterfaceID, Revision);
CREATE INDEX PatientNotes_Interface ON PatientNotes (InterfaceID, Revision);

-- The note types a note can have.
CREATE TABLE IF NOT EXISTS NoteTypes (
    NoteTypeID citext PRIMARY KEY,
    NoteTypeDescription citext,
    SortOrder integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);

-- The outline topics of a note (copied from its template) and their text.
CREATE TABLE IF NOT EXISTS PatientNoteLines (
    PatientNoteLineID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientNoteID integer NOT NULL,
    NoteLineCodeID citext,
    ProblemNumber smallint,
    PrintOnNote citext,
    PrintNumber boolean,
    PrintDescriptionFrom citext,
    ProblemCodeID citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX IF NOT EXISTS PatientNoteLines_Note ON PatientNoteLines (OrgID, PatientNoteID, ProblemNumber);

-- Comment lines of a note; PatientNoteLineID 0 or 999999999 marks a comment of
-- the note that belongs to no line.
CREATE TABLE IF NOT EXISTS PatientNoteLineComments (
    OrgID citext NOT NULL,
    PatientNoteLineCommentID integer PRIMARY KEY,
    PatientNoteLineID integer,
    PatientNoteID integer NOT NULL,
    CommentNumber integer,
    PatientNoteComment citext,
    PlanFlag boolean,
    LabTypePlanned citext,
    LabPlannedDate timestamp(3),
    LabTime citext,
    PlanSectionCommentNumber integer,
    AutoBuiltFromClinicalData boolean,
    AdmitID integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    VerifiedBy citext,
    VerifiedOn timestamp(3),
    DischargeComment boolean,
    LineLevel smallint
);
CREATE INDEX IF NOT EXISTS PatientNoteLineComments_Note ON PatientNoteLineComments (OrgID, PatientNoteID, PatientNoteLineID);

-- Their keys are handed out as "largest + 1", from a sequence each.
CREATE SEQUENCE IF NOT EXISTS dbo.PatientNoteLines_PatientNoteLineID_keys MINVALUE 1;
CREATE SEQUENCE IF NOT EXISTS dbo.PatientNoteLineComments_PatientNoteLineCommentID_keys MINVALUE 1;
INSERT INTO dbo.KeySequences (TableName, KeyColumn, SequenceName) VALUES
    ('PatientNoteLines', 'PatientNoteLineID', 'dbo.PatientNoteLines_PatientNoteLineID_keys'),
    ('PatientNoteLineComments', 'PatientNoteLineCommentID', 'dbo.PatientNoteLineComments_PatientNoteLineCommentID_keys')
ON CONFLICT DO NOTHING;

-- One revision of one day's flowsheet of one stay; Revised = 0 is the current one.
CREATE TABLE Flowsheets (
    FlowsheetID serial PRIMARY KEY,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer NOT NULL,
    FlowsheetDate timestamp(3) NOT NULL,
    InterfaceID integer,
    Revision integer NOT NULL DEFAULT 0,
    Revised integer NOT NULL DEFAULT 0,
    FirstName citext,
    LastName citext,
    MedRecId citext,
    AccountNum citext,
    MDMInterfaceState integer NOT NULL DEFAULT 0,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX Flowsheets_Day ON Flowsheets (OrgID, PatientID, AdmitID, FlowsheetDate);
CREATE INDEX Flowsheets_Interface ON Flowsheets (InterfaceID, Revision);

-- The text of one document revision, one row per line from SortOrder 1.
CREATE TABLE InterfaceOutboundDocumentLines (
    OutboundDocumentLineID serial PRIMARY KEY,
    DocumentID integer NOT NULL,
    Revision integer NOT NULL,
    SortOrder integer NOT NULL,
    LineText citext
);
CREATE INDEX InterfaceOutboundDocumentLines_Document ON InterfaceOutboundDocumentLines (DocumentID, Revision, SortOrder);

-- Interface ids taken by a workstation; the unique key makes a second taker move on.
CREATE TABLE InterfaceIDReservation (
    InterfaceID integer PRIMARY KEY
);
CREATE SEQUENCE dbo.InterfaceIDReservation_InterfaceID_keys MINVALUE 1;
INSERT INTO dbo.KeySequences (TableName, KeyColumn, SequenceName)
VALUES ('InterfaceIDReservation', 'InterfaceID', 'dbo.InterfaceIDReservation_InterfaceID_keys');

-- One outbound document type per note type; "FS" is the flowsheet.
CREATE TABLE InterfaceDocTypes (
    DocTypeID integer PRIMARY KEY,
    NoteTypeID citext NOT NULL UNIQUE,
    DocTypeDesc citext,
    DocTypeCode citext,
    Enabled integer NOT NULL DEFAULT 0,
    HeaderEnabled integer NOT NULL DEFAULT 0,
    HeaderTemplate citext,
    FooterEnabled integer NOT NULL DEFAULT 0,
    FooterTemplate citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
INSERT INTO InterfaceDocTypes (DocTypeID, NoteTypeID, DocTypeDesc, DocTypeCode, Enabled, HeaderEnabled,
                               HeaderTemplate, FooterEnabled, FooterTemplate)
VALUES (1, 'FS', 'Nursing Flowsheet', 'FS', 0, 1, '%DocDateTime%-%DocType% %sp(57)% (%DocRev%)', 0, '');

-- The note report's lines while one of a user's note outputs runs.
CREATE TABLE ProgressNoteLines (
    ProgressNoteLineID serial PRIMARY KEY,
    CreatedByUserID citext,
    PatientNoteID integer,
    LineText citext,
    LineLevel smallint,
    FontStyle citext,
    FontSize real
);
CREATE INDEX ProgressNoteLines_User ON ProgressNoteLines (CreatedByUserID, PatientNoteID);

INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('SendOutboundDocument', 4, 'Send notes and flowsheets through the outbound interface')
ON CONFLICT (Feature) DO NOTHING;

-- ListDocuments becomes the view over the notes and flowsheets. The outbound
-- documents view stands on it: it is kept as it was written (the name order
-- the site chose) and put back on the new view.
DO $$
DECLARE
    outboundView text := pg_get_viewdef('dbo.ListOutboundDocuments'::regclass);
BEGIN
    DROP VIEW dbo.ListOutboundDocuments;
    DROP TABLE ListDocuments;
    CREATE VIEW ListDocuments AS
    SELECT n.InterfaceID AS DocumentID,
           n.Revision,
           n.Revised,
           n.MDMInterfaceState,
           n.PatientNoteID AS InternalDocID,
           n.NoteTypeID AS DocTypeID,
           n.OrgID,
           n.PatientID,
           n.AdmitID::double precision AS AdmitID,
           dbo.CombineDateTime(n.NoteDate, n.NoteTime) AS DocumentDate,
           dbo.CombineDateTime(n.CreationDate, n.CreationTime) AS CreationDateTime,
           n.MedRecId AS MedRecID,
           n.SecondaryID,
           n.AccountNum,
           n.FirstName,
           n.MiddleName,
           n.LastName,
           i.GenderCodeID AS Sex,
           b.BirthDate,
           n.SignedDate AS SignedDateTime,
           n.SignedByUserID,
           NULL::citext AS SignerNPI,
           NULL::citext AS SignerDictationCode,
           signer.FirstName AS SignerFirstName,
           signer.LastName AS SignerLastName,
           n.CreatedByUserID,
           NULL::citext AS PreparerNPI,
           NULL::citext AS PreparerDictationCode,
           preparer.FirstName AS PreparerFirstName,
           preparer.LastName AS PreparerLastName,
           NULL::citext AS AdmitAttendingUserID,
           NULL::citext AS AdmitAttendingNPI,
           NULL::citext AS AdmitAttendingDictationCode,
           NULL::citext AS AdmitAttendingFirstName,
           NULL::citext AS AdmitAttendingLastName,
           NULL::citext AS PrimAttendingUserID,
           NULL::citext AS PrimAttendingNPI,
           NULL::citext AS PrimAttendingDictationCode,
           n.PrimAttendingFirstName,
           n.PrimAttendingLastName,
           NULL::citext AS CurrAttendingUserID,
           NULL::citext AS CurrAttendingNPI,
           NULL::citext AS CurrAttendingDictationCode,
           n.CurrAttendingFirstName,
           n.CurrAttendingLastName,
           NULL::citext AS DischAttendingUserID,
           NULL::citext AS DischAttendingNPI,
           NULL::citext AS DischAttendingDictationCode,
           NULL::citext AS DischAttendingFirstName,
           NULL::citext AS DischAttendingLastName
    FROM PatientNotes n
    LEFT JOIN Infants i ON i.OrgID = n.OrgID AND i.PatientID = n.PatientID
    LEFT JOIN InfantLiveBirths b ON b.OrgID = n.OrgID AND b.PatientID = n.PatientID
    LEFT JOIN MedicalStaff signer ON signer.MedicalStaffID = n.SignedByUserID
    LEFT JOIN MedicalStaff preparer ON preparer.MedicalStaffID = n.CreatedByUserID
    WHERE n.InterfaceID IS NOT NULL
    UNION ALL
    SELECT f.InterfaceID,
           f.Revision,
           f.Revised,
           f.MDMInterfaceState,
           f.FlowsheetID,
           'FS'::citext,
           f.OrgID,
           f.PatientID,
           f.AdmitID::double precision,
           f.FlowsheetDate,
           f.UpdatedOn,
           f.MedRecId,
           NULL::citext,
           f.AccountNum,
           f.FirstName,
           NULL::citext,
           f.LastName,
           i.GenderCodeID AS Sex,
           b.BirthDate,
           NULL::timestamp(3),
           NULL::citext, NULL::citext, NULL::citext, NULL::citext, NULL::citext,
           f.UpdatedBy, NULL::citext, NULL::citext, NULL::citext, NULL::citext,
           NULL::citext, NULL::citext, NULL::citext, NULL::citext, NULL::citext,
           NULL::citext, NULL::citext, NULL::citext, NULL::citext, NULL::citext,
           NULL::citext, NULL::citext, NULL::citext, NULL::citext, NULL::citext,
           NULL::citext, NULL::citext, NULL::citext, NULL::citext, NULL::citext
    FROM Flowsheets f
    LEFT JOIN Infants i ON i.OrgID = f.OrgID AND i.PatientID = f.PatientID
    LEFT JOIN InfantLiveBirths b ON b.OrgID = f.OrgID AND b.PatientID = f.PatientID
    WHERE f.InterfaceID IS NOT NULL;
    EXECUTE 'CREATE VIEW dbo.ListOutboundDocuments AS ' || outboundView;
END $$;
