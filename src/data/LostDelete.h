#pragma once

namespace tavrel {

class Recordset;

// Whether the delete of the record set's current row, whose outcome was
// unknown (its answer, or its COMMIT's, lost with the server), is found done:
// the row then counts as deleted, and nothing that goes with the delete (its
// audit row, the rows that hang on it) is to be written again.
bool SettleLostDelete(Recordset& rs);

} // namespace tavrel
