-- Columns the merge of notes, diagnoses and procedures reads and rewrites.

-- Who wrote and who signed a note, and the procedure a procedure note belongs to.
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS PreparerFirstName citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS PreparerLastName citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS SignerFirstName citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS SignerLastName citext;
ALTER TABLE PatientNotes ADD COLUMN IF NOT EXISTS InfantProcedureID integer;
CREATE INDEX IF NOT EXISTS PatientNotes_Procedure ON PatientNotes (OrgID, PatientID, InfantProcedureID);

-- A note's lines follow the note's infant and stay and may name a diagnosis.
ALTER TABLE PatientNoteLines ADD COLUMN IF NOT EXISTS PatientID integer;
ALTER TABLE PatientNoteLines ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE PatientNoteLines ADD COLUMN IF NOT EXISTS InfantProblemID integer;
CREATE INDEX IF NOT EXISTS PatientNoteLines_Patient ON PatientNoteLines (OrgID, PatientID);

-- Resolution and billing order of a diagnosis.
ALTER TABLE InfantProblems ADD COLUMN IF NOT EXISTS DateResolved timestamp(3);
ALTER TABLE InfantProblems ADD COLUMN IF NOT EXISTS TimeResolved timestamp(3);
ALTER TABLE InfantProblems ADD COLUMN IF NOT EXISTS BillingPriority integer;

-- The columns that make two procedures of an infant the same procedure.
ALTER TABLE InfantProcedures ADD COLUMN IF NOT EXISTS LocationID citext;
ALTER TABLE InfantProcedures ADD COLUMN IF NOT EXISTS DepartmentID citext;
ALTER TABLE InfantProcedures ADD COLUMN IF NOT EXISTS RoomNumber citext;
ALTER TABLE InfantProcedures ADD COLUMN IF NOT EXISTS DateEnded timestamp(3);
ALTER TABLE InfantProcedures ADD COLUMN IF NOT EXISTS TimeEnded timestamp(3);
ALTER TABLE InfantProcedures ADD COLUMN IF NOT EXISTS ContinueAfterDischarge integer;
ALTER TABLE InfantProcedures ADD COLUMN IF NOT EXISTS ProcedureType citext;
ALTER TABLE InfantProcedures ADD COLUMN IF NOT EXISTS PerformedByStaffID citext;
ALTER TABLE InfantProcedures ADD COLUMN IF NOT EXISTS ReasonforDiagnosisCodeID citext;
ALTER TABLE InfantProcedures ADD COLUMN IF NOT EXISTS InfantProblemID integer;

-- The comments of one procedure, found by their procedure.
CREATE INDEX IF NOT EXISTS ProcedureComments_Procedure ON ProcedureComments (OrgID, PatientID, InfantProcedureID);
