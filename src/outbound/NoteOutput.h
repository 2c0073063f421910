#pragma once
#include <cstdint>

namespace tavrel {

// Prints (0), previews (1) or saves to the notes export folder (2) one note
// through the note report, as a one-note batch. Every refusal and failure is
// shown to the user by the batch; a cancelled printer choice shows nothing.
void OutputNote(std::int32_t patientNoteId, int outputType);

} // namespace tavrel
