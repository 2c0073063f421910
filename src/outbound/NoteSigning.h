#pragma once
#include <QString>
#include <cstdint>

namespace tavrel {

// Signs the site's note for the logged-in user with its audit row, in one
// transaction. While the outbound note interface is on (settings
// UseCorvantaInterface and CorvantaMDM) the note gets its interface id, when
// it has none yet, and becomes ready to send (MDMInterfaceState 1); otherwise
// it stays unsendable (0). Returns "" when signed, else why not.
QString SignNote(std::int32_t patientNoteId);

} // namespace tavrel
