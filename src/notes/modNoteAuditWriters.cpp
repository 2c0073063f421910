/*
 * Describes the current row of a record set in one audit row. Four thin public writers choose a
 * kind and pass it to one routine, which walks the fields once, sends key columns to the key texts
 * and hands the rest to a builder for that kind. The builders set a field's OriginalValue against
 * its present Value or the grid's cell, so a change has to be audited while the record set still
 * knows the stored value.
 */
#include "notes/modNoteAuditWriters.h"

#include "data/DE1.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "core/SiteSettings.h"
#include "data/VbText.h"
#include "core/modAuditRoutines.h"
#include "data/modDBFunctions.h"

namespace tavrel {

namespace {

enum class Kind { GridChange, GridDelete, RowChange, RowDelete };

bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Both values present and different; a missing side is no difference.
bool presentAndDiffer(const QVariant& a, const QVariant& b) { return !isNull(a) && !isNull(b) && a != b; }

QString boolText(const QVariant& v) { return AuditValueText(v, true); }

// Each part ends with the separator, so entries follow one another without a joiner. A change has
// three parts (label, before, after), while addDeleted writes two.
void addChange(QString& list, const QString& label, const QString& before, const QString& after) {
    list += label + kAuditSeparator + before + kAuditSeparator + after + kAuditSeparator;
}

void addDeleted(QString& list, const QString& label, const QString& value) {
    list += label + kAuditSeparator + value + kAuditSeparator;
}

// The pointer leads into the caller's grid row and lasts no longer than it. Null means the grid
// does not bind the field, and the field is then left out of the audit text.
const NoteAuditGridCell* gridCellFor(const NoteAuditGridRow& grid, const QString& field) {
    for (const NoteAuditGridCell& cell : grid)
        if (cell.dataField.compare(field, Qt::CaseInsensitive) == 0) return &cell;
    return nullptr;
}

bool isKeyColumn(const NoteAuditTable& table, const QStringList& fileKeys, const QString& name) {
    // A database file knows its key only through the catalogue; a server member names it.
    if (gDatabaseType == QLatin1String("Access")) return fileKeys.contains(name, Qt::CaseInsensitive);
    return table.keyNames.contains(name, Qt::CaseSensitive);
}

void gridChangeEntry(QString& list, Field f, const NoteAuditGridCell& cell, GridChangeTest test) {
    const QVariant old = f.OriginalValue();
    // presentAndDiffer is false when a side is Null, so under ValueOrMark a cell emptied by the
    // user is noticed only through its mark.
    const bool considered = test == GridChangeTest::MarkOnly ? cell.changed
                                                             : (presentAndDiffer(cell.value, old) || cell.changed);
    if (!considered) return;
    if (f.Type() == adBoolean) {
        addChange(list, cell.dataField, boolText(old), boolText(cell.value));
    } else if (isNull(old) || isNull(cell.value)) {
        // Only a marked cell gets here, and with a Null side there is nothing to compare, so the
        // mark alone decides.
        addChange(list, cell.dataField, AuditValueText(old, false), AuditValueText(cell.value, false));
    } else if (presentAndDiffer(f.Value(), old)) {
        // The record set still holding the stored value means the grid has not really changed it.
        addChange(list, cell.dataField, AuditValueText(old, false), AuditValueText(cell.value, false));
    }
}

void rowChangeEntry(QString& list, Field f) {
    const QVariant old = f.OriginalValue();
    const QVariant now = f.Value();
    // The second test catches a step to or from Null: with old Null and now 5, presentAndDiffer
    // gives false, but true != false makes it a change.
    const bool changed = presentAndDiffer(old, now) || (isNull(old) != isNull(now));
    if (!changed) return;
    const bool boolean = f.Type() == adBoolean;
    addChange(list, f.Name(), AuditValueText(old, boolean), AuditValueText(now, boolean));
}

void rowDeleteEntry(QString& list, Field f) {
    const QVariant stored = f.OriginalValue();
    if (f.Type() == adBoolean) addDeleted(list, f.Name(), boolText(stored));
    else addDeleted(list, f.Name(), isNull(f.Value()) ? QStringLiteral(" ") : AuditValueText(stored, false));
}

void writeNoteAudit(Kind kind, const NoteAuditTable& table, Recordset& rs, const NoteAuditGridRow* grid,
                    GridChangeTest test) {
    if (!gAuditTrailOn) return;
    const QStringList fileKeys =
        gDatabaseType == QLatin1String("Access") ? AuditKeyColumns(table.tableName) : QStringList();
    const QDateTime when = GetServerDateTime();

    QString listChanges, keyText, keyLiterals;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        // Tested before the key columns, so these fields stay out of the key texts too.
        if (name == QLatin1String("VerifiedOn") || name == QLatin1String("VerifiedBy") || f.IsComputed()) continue;
        if (isKeyColumn(table, fileKeys, name)) {
            const QString value = VbText(f.Value());
            // Key values are joined in field order with nothing between them: UserID 7 and
            // ProcedureCodeID 12 give "712" here, while the literals read "UserID:  7
            // ProcedureCodeID:  12   ".
            keyText += value;
            keyLiterals += name + QStringLiteral(":  ") + value + QStringLiteral("   ");
            continue;
        }
        switch (kind) {
        case Kind::GridChange:
            // The grid pointer is null for the two row kinds. Only the grid kinds may dereference
            // it, and their writers pass the address of a reference.
            if (const NoteAuditGridCell* cell = gridCellFor(*grid, name)) gridChangeEntry(listChanges, f, *cell, test);
            break;
        case Kind::GridDelete:
            if (const NoteAuditGridCell* cell = gridCellFor(*grid, name))
                addDeleted(listChanges, cell->dataField, AuditValueText(f.Value(), f.Type() == adBoolean));
            break;
        case Kind::RowChange: rowChangeEntry(listChanges, f); break;
        case Kind::RowDelete: rowDeleteEntry(listChanges, f); break;
        }
    }

    const bool isChange = kind == Kind::GridChange || kind == Kind::RowChange;
    // A delete is recorded even with an empty list, since the key texts still tell which row went.
    if (isChange && listChanges.trimmed().isEmpty()) return;

    Recordset& audit = AddAuditTrailRow();
    audit["TableName"] = table.tableName;
    audit["updateDateTime"] = when;
    audit["UpdateUser"] = gUserID;
    audit["UpdateType"] = isChange ? QStringLiteral("Chg") : QStringLiteral("Del");
    audit["listchanges"] = listChanges;
    audit["tableKey"] = keyText;
    audit["TableKeyLiterals"] = keyLiterals;
    audit.Update();
    audit.Close();
}

} // namespace

void Audit_Grid_Change(const NoteAuditTable& table, Recordset& rs, const NoteAuditGridRow& grid, GridChangeTest test) {
    writeNoteAudit(Kind::GridChange, table, rs, &grid, test);
}

void Audit_Grid_Delete(const NoteAuditTable& table, Recordset& rs, const NoteAuditGridRow& grid) {
    writeNoteAudit(Kind::GridDelete, table, rs, &grid, GridChangeTest::MarkOnly);
}

void Audit_Row_Change(const NoteAuditTable& table, Recordset& rs) {
    writeNoteAudit(Kind::RowChange, table, rs, nullptr, GridChangeTest::MarkOnly);
}

void Audit_Row_Delete(const NoteAuditTable& table, Recordset& rs) {
    writeNoteAudit(Kind::RowDelete, table, rs, nullptr, GridChangeTest::MarkOnly);
}

} // namespace tavrel
