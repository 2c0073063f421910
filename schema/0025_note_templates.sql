-- Note templates, outline topics, selectable comments, procedure texts and
-- signature lines. Templates are shared by every site of the database, so the
-- template tables carry no OrgID of their own (line comments do).

-- The problem and diagnosis codes a template line may carry.
CREATE TABLE IF NOT EXISTS ProblemCodes (
    ProblemCodeID citext PRIMARY KEY,
    Description citext,
    AvailableForNICUBilling smallint NOT NULL DEFAULT 0,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);

-- Outline topics. One flag column per clinical category holds 1 for the
-- topics of that category; ClinicalCategories.SearchFieldName names it.
CREATE TABLE NoteLineCodes (
    NoteLineCodeID citext PRIMARY KEY,
    NoteLineDescription citext,
    RelatedProblemCodeID citext,
    HelpDescription citext,
    ClinicalDataRetrieved boolean,
    PrintNumberOnNote boolean,
    PrintOnSignoutSheet boolean,
    DischargePlanning boolean,
    GeneralHealth smallint,
    Perinatal smallint,
    FluidNutrition smallint,
    Respiratory smallint,
    Infection smallint,
    Neurologic smallint,
    Cardiovascular smallint,
    Gastrointestinal smallint,
    Genetics smallint,
    GenitoUrinary smallint,
    Hematologic smallint,
    MetabolicEndocrine smallint,
    MusculoSkeletal smallint,
    PainSedation smallint,
    Opthalmology smallint,
    Surgery smallint,
    Studies smallint,
    Social smallint,
    Dermatologic smallint,
    SortSeq integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX NoteLineCodes_Description ON NoteLineCodes (NoteLineDescription);

-- Which staff types may use a topic, per site.
CREATE TABLE OutlineTopicJobCategories (
    OrgID citext NOT NULL,
    NoteLineCodeID citext NOT NULL,
    StaffTypeID citext NOT NULL,
    TopicAuthorized smallint NOT NULL DEFAULT 0,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, NoteLineCodeID, StaffTypeID)
);

-- The clinical categories by which the topic list is narrowed.
CREATE TABLE ClinicalCategories (
    CategoryDesc citext PRIMARY KEY,
    SearchFieldName citext NOT NULL
);
INSERT INTO ClinicalCategories (CategoryDesc, SearchFieldName) VALUES
    ('Cardiovascular', 'Cardiovascular'),
    ('Dermatologic', 'Dermatologic'),
    ('Fluids and Nutrition', 'FluidNutrition'),
    ('Gastrointestinal', 'Gastrointestinal'),
    ('General Health', 'GeneralHealth'),
    ('Genetics', 'Genetics'),
    ('Genitourinary', 'GenitoUrinary'),
    ('Hematologic', 'Hematologic'),
    ('Infection', 'Infection'),
    ('Metabolic and Endocrine', 'MetabolicEndocrine'),
    ('Musculoskeletal', 'MusculoSkeletal'),
    ('Neurologic', 'Neurologic'),
    ('Ophthalmology', 'Opthalmology'),
    ('Pain and Sedation', 'PainSedation'),
    ('Perinatal', 'Perinatal'),
    ('Respiratory', 'Respiratory'),
    ('Social', 'Social'),
    ('Studies', 'Studies'),
    ('Surgery', 'Surgery');

-- A template: AllUsers is -1 for a template of all users (UserID ''), 0 for a personal one.
CREATE TABLE NoteTemplateHeaders (
    TemplateID integer PRIMARY KEY,
    TemplateDescription citext,
    UserID citext,
    AllUsers smallint NOT NULL DEFAULT 0,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX NoteTemplateHeaders_UserID ON NoteTemplateHeaders (UserID, TemplateDescription);
CREATE INDEX NoteTemplateHeaders_Description ON NoteTemplateHeaders (TemplateDescription);

-- A template's lines, printed in ProblemNumber order.
CREATE TABLE NoteTemplateLines (
    TemplateLineID integer PRIMARY KEY,
    TemplateID integer NOT NULL,
    NoteLineCodeID citext,
    ProblemNumber smallint,
    PrintOnNote citext,
    PrintNumber boolean,
    PrintDescriptionFrom citext,
    ProblemCodeID citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX NoteTemplateLines_TemplateID ON NoteTemplateLines (TemplateID, ProblemNumber);

-- The comments of a template line, in CommentNumber order.
CREATE TABLE NoteTemplateLineComments (
    TemplateLineCommentsID integer PRIMARY KEY,
    OrgID citext,
    TemplateID integer,
    TemplateLineID integer,
    CommentNumber integer,
    PatientNoteComment citext,
    PlanFlag boolean,
    LabTypePlanned citext,
    LabPlannedDate timestamp(3),
    LabTime citext,
    PlanSectionCommentNumber integer,
    AutoBuiltFromClinicalData boolean,
    DischargeComment boolean,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX NoteTemplateLineComments_Line ON NoteTemplateLineComments (TemplateLineID, CommentNumber);
CREATE INDEX NoteTemplateLineComments_Template ON NoteTemplateLineComments (TemplateID);

-- Selectable comments: one list per CommentType and user; the list for all
-- users has AllUsers not 0 and an empty UserID. Each list holds a blank comment ' '.
CREATE TABLE NoteComments (
    MyKey integer PRIMARY KEY,
    CommentType citext,
    Comment citext,
    UserID citext,
    AllUsers smallint NOT NULL DEFAULT 0,
    CommentTypeDefault boolean,
    SortSeq integer,
    TypicallyPlanComment boolean,
    TypicalLabAssociated citext,
    TypicalLabTime citext,
    DischargeComment boolean,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX NoteComments_List ON NoteComments (CommentType, UserID, SortSeq);

-- The standard text of a procedure code, per user; UserID 'A' is the text for all users.
CREATE TABLE ProcedureText (
    UserID citext NOT NULL,
    ProcedureCodeID citext NOT NULL,
    ProcedureText citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (UserID, ProcedureCodeID)
);
CREATE INDEX ProcedureText_ProcedureCodeID ON ProcedureText (ProcedureCodeID);

-- Lines of text kept per user, such as the signature block (NoteMiscLineType 'SIGNATURE').
CREATE TABLE NoteMiscLines (
    NoteMiscLineID integer PRIMARY KEY,
    NoteMiscLineType citext,
    UserID citext,
    ProcedureCodeID citext,
    LineText citext,
    LineSequence integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3)
);
CREATE INDEX NoteMiscLines_User ON NoteMiscLines (UserID, NoteMiscLineType, NoteMiscLineID);

INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('NoteTemplatesMe', 2, 'Note templates of the logged-in user'),
    ('NoteTemplatesAll', 2, 'Note templates of all users');
