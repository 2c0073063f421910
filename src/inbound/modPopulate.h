#pragma once

namespace tavrel {

// Empties LabNames, InterfaceStandardFields and InterfaceLabNameTrans and fills
// them with their default rows, in one transaction; returns true. A failure
// ends in the critical-error display.
bool ResetLabNames();

// A new database ships with the default rows: fills the three tables, in one
// transaction, when none of them holds a row yet; returns whether it did.
// Errors pass to the caller.
bool LoadDefaultLabNamesIfEmpty();

// Each inserts its table's default rows without emptying it first; errors pass
// to the caller.
void PopulateInterfaceStandardFields();
void PopulateLabNames();
void PopulateInterfaceLabNameTrans();

} // namespace tavrel
