-- The note report's scratch lines are the user's lines of one site: a user id
-- that signs in at two sites must not print one site's lines in the other's
-- note. Lines left behind before this step carry no site; being scratch rows
-- of outputs long ended, they go.
ALTER TABLE ProgressNoteLines ADD COLUMN IF NOT EXISTS OrgID citext;
DELETE FROM ProgressNoteLines WHERE OrgID IS NULL;
CREATE INDEX IF NOT EXISTS ProgressNoteLines_UserSite ON ProgressNoteLines (OrgID, CreatedByUserID, PatientNoteID);
