#pragma once
#include <QString>
#include <QStringList>

namespace tavrel {

class BoundGrid;
class Recordset;

// The audit rows of the note text screens (procedure texts, signature lines,
// selectable comments). Each writer does nothing while auditing is off and
// otherwise stores one AuditTrail row at once, so callers run it inside the
// transaction of the change it describes.

// Change row of a procedure text: every non-key column whose stored and
// pending values differ. Nothing is written when none differs.
void Audit_Change_ProcedureText(Recordset& rs);

// Change row of a signature line: only the columns the user changed in the grid.
void Audit_Change_NoteMiscLines(Recordset& rs, const BoundGrid& grid);
// Delete row of a signature line: every column the grid has, hidden ones included.
void Audit_Delete_NoteMiscLines(Recordset& rs, const BoundGrid& grid);

// Change row of a selectable comment edited in the comment list grid.
void Audit_Comment_Change(Recordset& rs, const BoundGrid& grid);
// Delete row of a selectable comment read afresh into rs: every non-key column.
void Audit_Comment_Delete(Recordset& rs);
// The same for a selectable comment deleted from the template line comments
// screen, whose key literals read "MyKey: n ".
void Audit_Selectable_Comment_Delete(Recordset& rs);

} // namespace tavrel
