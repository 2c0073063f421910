#pragma once
#include "notes/modNoteAuditWriters.h"

namespace tavrel {

class BoundGrid;
class Recordset;

inline const NoteAuditTable kAuditNoteComments{QStringLiteral("NoteComments"), {QStringLiteral("MyKey")}};

// The grid's columns in its current row, as the grid audit writers read them.
NoteAuditGridRow GridAuditRow(const BoundGrid& grid);

// The audit rows of the selectable comments. Each writer does nothing while
// auditing is off; callers run it inside the transaction of the change.

// Change row of a selectable comment edited in the comment list grid.
void Audit_Comment_Change(Recordset& rs, const BoundGrid& grid);
// Delete row of a selectable comment read afresh into rs: every non-key column.
void Audit_Comment_Delete(Recordset& rs);
// The same for a selectable comment deleted from the template line comments
// screen, whose key literals read "MyKey: n ".
void Audit_Selectable_Comment_Delete(Recordset& rs);

} // namespace tavrel
