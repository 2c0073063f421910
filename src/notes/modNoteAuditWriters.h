#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace tavrel {

class Recordset;

// A table whose changes and deletes the note screens audit: its name and the
// names of its key columns, compared exactly with the record set's field names.
struct NoteAuditTable {
    QString tableName;
    QStringList keyNames;
};

inline const NoteAuditTable kAuditNoteTemplateLines{QStringLiteral("NoteTemplateLines"),
                                                    {QStringLiteral("TemplateLineID")}};
inline const NoteAuditTable kAuditNoteTemplateHeaders{QStringLiteral("NoteTemplateHeaders"),
                                                      {QStringLiteral("TemplateID")}};
inline const NoteAuditTable kAuditNoteMiscLines{QStringLiteral("NoteMiscLines"), {QStringLiteral("NoteMiscLineID")}};
inline const NoteAuditTable kAuditProcedureText{QStringLiteral("ProcedureText"),
                                                {QStringLiteral("UserID"), QStringLiteral("ProcedureCodeID")}};

// One column of a grid's current row: the field it is bound to, the value it
// shows (a tick box gives -1 or 0) and whether the user changed it.
struct NoteAuditGridCell {
    QString dataField;
    QVariant value;
    bool changed = false;
};
using NoteAuditGridRow = std::vector<NoteAuditGridCell>;

// Which grid cells a grid change writer looks at.
enum class GridChangeTest {
    ValueOrMark,   // a cell whose value differs from the stored one, or that the grid marks as changed
    MarkOnly,      // only cells the grid marks as changed
};

// The writers below describe the record set's current row in one AuditTrail
// row ("Chg" or "Del") and write nothing while gAuditTrailOn is false. Key
// columns go to tableKey and TableKeyLiterals only; VerifiedOn and VerifiedBy
// never appear. The row joins the caller's transaction when one is open.

// An existing row a grid is about to write: lists the bound columns whose grid
// value changed; writes nothing when none did.
void Audit_Grid_Change(const NoteAuditTable& table, Recordset& rs, const NoteAuditGridRow& grid, GridChangeTest test);
// A row about to be deleted from a grid: lists every column the grid binds, with its current value.
void Audit_Grid_Delete(const NoteAuditTable& table, Recordset& rs, const NoteAuditGridRow& grid);
// A changed row no grid edits: lists every column whose value differs from the
// stored one; writes nothing when none does.
void Audit_Row_Change(const NoteAuditTable& table, Recordset& rs);
// A row about to be deleted: lists every column with its stored value.
void Audit_Row_Delete(const NoteAuditTable& table, Recordset& rs);

} // namespace tavrel
