#pragma once
#include "outbound/NoteOutlineLine.h"

namespace tavrel {

// Our stand-in for the host's note formatter: the outline of a note built from
// its note type and date (one heading row of two lines), its topics (PatientNoteLines, by problem
// number), their comment lines (PatientNoteLineComments, by comment number;
// plan comments as type 3) and its closing lines (comments that belong to no
// topic, then the signature line). Reads only the rows of the site.
class NoteOutlineFormatter {
public:
    // Returns the outline of the note; empty when the site has no such note.
    NoteOutline GetNoteLines(std::int32_t patientNoteId) const;
};

} // namespace tavrel
