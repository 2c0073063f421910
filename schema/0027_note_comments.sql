-- Comment lists, signature lines and procedure texts: the users offered for
-- copying, comment-group memberships, the lab names of planned labs, and the
-- features their screens ask.

-- The staff members whose comments and procedure texts can be copied.
CREATE OR REPLACE VIEW ListMedicalStaffWithAuthorities AS
SELECT MedicalStaff.MedicalStaffID,
       concat_ws(' ', NULLIF(MedicalStaff.FirstName, ''), NULLIF(MedicalStaff.MiddleName, ''),
                 NULLIF(MedicalStaff.LastName, ''))::citext AS FullName,
       MedicalStaff.LastName,
       MedicalStaff.FirstName
  FROM MedicalStaff
 WHERE MedicalStaff.Active <> 0;

-- Membership of a selectable comment (NoteComments.MyKey) in a comment group.
CREATE TABLE IF NOT EXISTS NoteCommentGroupDetails (
    NoteCommentGroupID integer NOT NULL,
    CommentID integer NOT NULL,
    SortSeq integer,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (NoteCommentGroupID, CommentID)
);
CREATE INDEX IF NOT EXISTS NoteCommentGroupDetails_CommentID ON NoteCommentGroupDetails (CommentID);

-- The labs a template line comment can plan.
CREATE TABLE IF NOT EXISTS Labs (
    LabID serial PRIMARY KEY,
    LabName citext NOT NULL
);

INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmProcedureText', 2, 'Procedure texts'),
    ('ProcedureCommentsAll', 2, 'Procedure texts for all users'),
    ('frmCopyComments', 2, 'Copy another user''s selectable comments'),
    ('frmNoteMiscLines', 2, 'Signature block lines'),
    ('frmMaintainComments', 2, 'Selectable comment lists'),
    ('frmTemplatesComments', 2, 'Comments of note template lines')
ON CONFLICT (Feature) DO NOTHING;
