#pragma once
#include <cstdint>

namespace tavrel {

struct NewInfantEntry;

// The host's admission of an entry (new infant, quick admission, admission
// message) through the hospital stay record: the admission and, when the site
// has a department of its own service, the first stay there. Returns the new
// AdmitID; a refusal raises kStayRefused with the reason, a trapped failure
// raises with the record's critical-error text.
std::int32_t AdmitHostEntry(std::int32_t patientId, const NewInfantEntry& entry);

// The host's new infant of an entry through the birth record's admission
// entry: its names and medical record number with the record's checks and
// audit row. Returns the new PatientID; a refusal raises kStayRefused with the
// reason, a trapped failure raises with its critical-error text. A key another
// workstation took first is taken again. The birth record's globals (current
// patient, mother, pregnancy) are as they were before.
std::int32_t AddHostInfant(const NewInfantEntry& entry);

} // namespace tavrel
