#pragma once
#include "outbound/NoteOutlineLine.h"

namespace tavrel {

// Returns the content outline of the note. The outline of the last note is
// kept: it is handed back again for the same note unless it was built while
// the note was unsigned and refreshUnsigned asks for a new one. A new outline
// leaves the note's row in the DE1 record set "PatientNotes"; the host's
// patient context is switched to the note's patient and stay meanwhile, and
// gCurrentPatientID and gCurrentAdmitID end as they started. Errors end in the
// critical-error display.
const NoteOutline& Generate_NoteContent(std::int32_t patientNoteId, bool refreshUnsigned);

// Forgets the kept outline (a new database, a new test).
void resetNoteContentCache();

} // namespace tavrel
