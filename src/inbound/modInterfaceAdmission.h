#pragma once
#include <cstdint>

namespace tavrel {

// Marks one staged admission message deleted; an unknown id is reported as an
// interface error and changes nothing.
void Interface_Delete_Admission(std::int32_t adtDataID);

// Removes staged admission messages: those whose message date is older than
// CorvantaStaleADTDays (automatic; 0 turns it off) or all of them (manual,
// which asks access level 4). Writes a purge row to InterfaceLog when rows
// went; true on completion, false when the user may not purge.
bool PurgeInternalADTTable(bool automatic);

// Removes every interface log entry still waiting for the interface engine
// (Status 6); asks access level 4 and logs who did it. True on completion.
bool PurgeUnprocessed();

} // namespace tavrel
