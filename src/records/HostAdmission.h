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

} // namespace tavrel
