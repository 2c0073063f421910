/*
 * Audits the selectable comments by joining a BoundGrid to the shared audit writers. GridAuditRow
 * turns the grid's current row into cells those writers understand, and two of the writers here
 * only pass on the table and the grid test. The third builds its audit row itself, because its key
 * literals are spaced differently.
 */
#include "notes/modNoteTextAudit.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "notes/BoundGrid.h"

namespace tavrel {

NoteAuditGridRow GridAuditRow(const BoundGrid& grid) {
    NoteAuditGridRow cells;
    Recordset* rs = grid.recordset();
    for (const BoundGrid::Column& column : grid.boundColumns()) {
        // Without a record set, or for a column it does not have, the index is -1. The cell is
        // still listed, with an empty value and its mark.
        const int index = rs ? rs->fieldIndex(column.field) : -1;
        cells.push_back({column.field, index < 0 ? QVariant() : rs->field(index).Value(), grid.columnMarked(column.field)});
    }
    return cells;
}

void Audit_Comment_Change(Recordset& rs, const BoundGrid& grid) {
    Audit_Grid_Change(kAuditNoteComments, rs, GridAuditRow(grid), GridChangeTest::ValueOrMark);
}

void Audit_Comment_Delete(Recordset& rs) { Audit_Row_Delete(kAuditNoteComments, rs); }

void Audit_Selectable_Comment_Delete(Recordset& rs) {
    if (!gAuditTrailOn) return;
    QString key, keyLiterals, changes;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        if (name == QLatin1String("VerifiedOn") || name == QLatin1String("VerifiedBy") || f.IsComputed()) continue;
        if (kAuditNoteComments.keyNames.contains(name)) {
            // A Null key adds empty text, so the key's name still appears in the literals.
            const QString text = f.isNull() ? QString() : f.toString();
            key += text;
            keyLiterals += name + QStringLiteral(": ") + text + u' ';
            continue;
        }
        // The same two-part form, label and stored value, that the shared delete writers produce.
        changes += name + kAuditSeparator + AuditValueText(f.OriginalValue(), f.Type() == adBoolean) + kAuditSeparator;
    }
    Recordset& audit = AddAuditTrailRow();
    audit[QStringLiteral("TableName")] = kAuditNoteComments.tableName;
    audit[QStringLiteral("updateDateTime")] = GetServerDateTime();
    audit[QStringLiteral("UpdateUser")] = gUserID;
    audit[QStringLiteral("UpdateType")] = QStringLiteral("Del");
    audit[QStringLiteral("listchanges")] = changes;
    audit[QStringLiteral("tableKey")] = key;
    audit[QStringLiteral("TableKeyLiterals")] = keyLiterals;
    audit.Update();
}

} // namespace tavrel
