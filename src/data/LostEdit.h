#pragma once
#include <QStringList>

namespace tavrel {

class Recordset;

// Settles the record set's writes whose outcome was unknown (their answer, or
// their COMMIT's, lost with the server), then closes an edit open on the
// current row that holds what is stored: a save found stored, pressed again.
// True when it closed one: nothing is left to stamp, audit or write. A row
// being added that is not stored stays new.
bool SettleStoredEdit(Recordset& rs);

// True when the edit open on the current row holds what is stored in every
// column but those named (compared as the write compares them): saving it
// would write nothing but those columns.
bool EditHoldsStored(Recordset& rs, const QStringList& besides = {});

} // namespace tavrel
