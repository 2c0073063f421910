#include "notes/modNoteTextAudit.h"

#include "core/SiteSettings.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "core/modAuditRoutines.h"
#include "data/modDBFunctions.h"
#include "notes/BoundGrid.h"

namespace tavrel {

namespace {

struct AuditTexts {
    QString key;
    QString keyLiterals;
    QString changes;
};

bool isBoolean(Field f) { return f.Type() == adBoolean; }

bool skipped(const QString& name) {
    return name == QLatin1String("VerifiedOn") || name == QLatin1String("VerifiedBy");
}

bool isKey(const QString& name, const QStringList& keys) {
    return keys.contains(name, Qt::CaseInsensitive);
}

void addKey(AuditTexts& texts, const QString& name, const QVariant& value, const QString& afterName,
            const QString& afterValue) {
    const QString text = value.isNull() ? QString() : value.toString();
    texts.key += text;
    texts.keyLiterals += name + afterName + text + afterValue;
}

void addChange(AuditTexts& texts, const QString& label, const QString& oldText, const QString& newText) {
    texts.changes += label + kAuditSeparator + oldText + kAuditSeparator + newText + kAuditSeparator;
}

void addValue(AuditTexts& texts, const QString& label, const QString& text) {
    texts.changes += label + kAuditSeparator + text + kAuditSeparator;
}

bool differs(const QVariant& a, const QVariant& b) {
    if (a.isNull() != b.isNull()) return true;
    if (a.isNull()) return false;
    return a != b;
}

void store(const QString& table, const QString& type, const AuditTexts& texts) {
    Recordset& audit = AddAuditTrailRow();
    audit[QStringLiteral("TableName")] = table;
    audit[QStringLiteral("updateDateTime")] = GetServerDateTime();
    audit[QStringLiteral("UpdateUser")] = gUserID;
    audit[QStringLiteral("UpdateType")] = type;
    audit[QStringLiteral("listchanges")] = texts.changes;
    audit[QStringLiteral("tableKey")] = texts.key;
    audit[QStringLiteral("TableKeyLiterals")] = texts.keyLiterals;
    audit.Update();
}

// Change rows are stored only when they list something.
void storeChange(const QString& table, const AuditTexts& texts) {
    if (!texts.changes.trimmed().isEmpty()) store(table, QStringLiteral("Chg"), texts);
}

// A grid change row: candidates decided by the caller's test, entries by the common rules.
template <typename Candidate>
void gridChange(Recordset& rs, const BoundGrid& grid, const QString& table, const QStringList& keys, Candidate candidate) {
    if (!gAuditTrailOn) return;
    AuditTexts texts;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        if (skipped(name)) continue;
        if (isKey(name, keys)) {
            addKey(texts, name, f.Value(), QStringLiteral(":  "), QStringLiteral("   "));
            continue;
        }
        const int col = grid.columnOf(name);
        if (col < 0) continue;
        const QString label = grid.boundColumns()[size_t(col)].field;
        const QVariant oldValue = f.OriginalValue();
        const QVariant newValue = f.Value();
        if (!candidate(name, oldValue, newValue)) continue;
        if (isBoolean(f)) {
            addChange(texts, label, AuditValueText(oldValue, true), AuditValueText(newValue, true));
        } else if (oldValue.isNull() || newValue.isNull()) {
            addChange(texts, label, AuditValueText(oldValue, false), AuditValueText(newValue, false));
        } else if (differs(oldValue, newValue)) {
            addChange(texts, label, AuditValueText(oldValue, false), AuditValueText(newValue, false));
        }
    }
    storeChange(table, texts);
}

} // namespace

void Audit_Change_ProcedureText(Recordset& rs) {
    if (!gAuditTrailOn) return;
    static const QStringList keys{QStringLiteral("UserID"), QStringLiteral("ProcedureCodeID")};
    AuditTexts texts;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        if (skipped(name)) continue;
        if (isKey(name, keys)) {
            addKey(texts, name, f.Value(), QStringLiteral(":  "), QStringLiteral("   "));
            continue;
        }
        const QVariant oldValue = f.OriginalValue();
        const QVariant newValue = f.Value();
        if (!differs(oldValue, newValue)) continue;
        const bool boolean = isBoolean(f);
        addChange(texts, name, AuditValueText(oldValue, boolean), AuditValueText(newValue, boolean));
    }
    storeChange(QStringLiteral("ProcedureText"), texts);
}

void Audit_Change_NoteMiscLines(Recordset& rs, const BoundGrid& grid) {
    gridChange(rs, grid, QStringLiteral("NoteMiscLines"), {QStringLiteral("NoteMiscLineID")},
               [&](const QString& name, const QVariant&, const QVariant&) { return grid.columnMarked(name); });
}

void Audit_Delete_NoteMiscLines(Recordset& rs, const BoundGrid& grid) {
    if (!gAuditTrailOn) return;
    AuditTexts texts;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        if (skipped(name)) continue;
        if (isKey(name, {QStringLiteral("NoteMiscLineID")})) {
            addKey(texts, name, f.Value(), QStringLiteral(":  "), QStringLiteral("   "));
            continue;
        }
        const int col = grid.columnOf(name);
        if (col < 0) continue;
        addValue(texts, grid.boundColumns()[size_t(col)].field, AuditValueText(f.Value(), isBoolean(f)));
    }
    store(QStringLiteral("NoteMiscLines"), QStringLiteral("Del"), texts);
}

void Audit_Comment_Change(Recordset& rs, const BoundGrid& grid) {
    gridChange(rs, grid, QStringLiteral("NoteComments"), {QStringLiteral("MyKey")},
               [&](const QString& name, const QVariant& oldValue, const QVariant& newValue) {
                   return differs(oldValue, newValue) || grid.columnMarked(name);
               });
}

namespace {

void commentDelete(Recordset& rs, const QString& afterName, const QString& afterValue) {
    if (!gAuditTrailOn) return;
    AuditTexts texts;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        if (skipped(name)) continue;
        if (isKey(name, {QStringLiteral("MyKey")})) {
            addKey(texts, name, f.Value(), afterName, afterValue);
            continue;
        }
        addValue(texts, name, AuditValueText(f.Value(), isBoolean(f)));
    }
    store(QStringLiteral("NoteComments"), QStringLiteral("Del"), texts);
}

} // namespace

void Audit_Comment_Delete(Recordset& rs) { commentDelete(rs, QStringLiteral(":  "), QStringLiteral("   ")); }

void Audit_Selectable_Comment_Delete(Recordset& rs) { commentDelete(rs, QStringLiteral(": "), QStringLiteral(" ")); }

} // namespace tavrel
