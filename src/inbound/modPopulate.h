#pragma once

namespace tavrel {

// Empties LabNames, InterfaceStandardFields and InterfaceLabNameTrans and fills
// them with their default rows, in one transaction; returns true. A failure
// ends in the critical-error display.
bool ResetLabNames();

// Each inserts its table's default rows without emptying it first; errors pass
// to the caller.
void PopulateInterfaceStandardFields();
void PopulateLabNames();
void PopulateInterfaceLabNameTrans();

} // namespace tavrel
