/*
 * Drives GenerateNotes in a fixed order: fields first, then initialization, with creation and
 * finalizing only if that succeeds.
 */
#include "outbound/NoteOutput.h"

#include "outbound/GenerateNotes.h"

namespace tavrel {

void OutputNote(std::int32_t patientNoteId, int outputType) {
    GenerateNotes notes;
    notes.OutputType = outputType;
    notes.BatchType = 0;
    notes.PatientNoteID = patientNoteId;
    if (!notes.Initialize_Batch()) return;
    notes.Create_Note();
    notes.Finalize();
}

} // namespace tavrel
