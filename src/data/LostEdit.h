#pragma once

namespace tavrel {

class Recordset;

// Settles the record set's writes whose outcome was unknown (their answer, or
// their COMMIT's, lost with the server), then closes an edit open on the
// current row that holds what is stored: a save found stored, pressed again.
// True when it closed one: nothing is left to stamp, audit or write. A row
// being added that is not stored stays new.
bool SettleStoredEdit(Recordset& rs);

} // namespace tavrel
