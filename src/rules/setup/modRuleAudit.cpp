/*
 * Writes audit trail rows for reminder rules and for the rule parameter tables. Each entry point
 * turns a recordset's current row into key texts and a separated list of field items, which
 * saveAuditRow stores with the user and the server time. A rule change lists just the fields that
 * differ, while a rule delete and Audit_Insert list the values of the whole row. The rule change
 * and delete functions return the new audit row's key, or 0 when auditing is off.
 */
#include "rules/setup/modRuleAudit.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"

namespace tavrel {

namespace {

const QString kRuleTable = QStringLiteral("TaskReminderRules");
const QString kRuleKey = QStringLiteral("TaskReminderRuleID");

// Pairs a table that Audit_Insert accepts with its key column; a table missing here is rejected.
struct ParameterTable {
    const char* table;
    const char* key;
};
constexpr ParameterTable kParameterTables[] = {
    {"TaskReminderRuleParameters", "TaskReminderRuleParameterID"},
    {"DataExtractRuleParameters", "DataExtractRuleParameterID"},
    {"PatientResourceParmRules", "PatientResourceParmRuleID"},
};

// The texts an audit row is built from.
struct AuditTexts {
    QString key;
    // The key with its column name, such as "TaskReminderRuleID: 42 " for a value text of 42; the
    // trailing blank separates several keys.
    QString keyLiterals;
    // Every item, including the last, is followed by kAuditSeparator.
    QString changes;

    void addKey(const QString& name, const QVariant& value) {
        const QString text = AuditValueText(value, false);
        key += text;
        keyLiterals += name + QStringLiteral(": ") + text + QStringLiteral(" ");
    }
    void addItem(const QString& text) { changes += text + kAuditSeparator; }
};

bool isBoolean(Field& field) { return field.Type() == adBoolean; }

// Rule audits leave out these two fields, so a change to them alone produces no audit row.
bool skippedByHeader(const QString& name) {
    return name == QLatin1String("VerifiedOn") || name == QLatin1String("VerifiedBy");
}

// Every non-key field with its stored value; key fields go to the key texts.
AuditTexts valueList(Recordset& rs, const QString& keyColumn, bool headerWriter) {
    AuditTexts texts;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field field = rs.field(i);
        const QString name = field.Name();
        if (headerWriter && skippedByHeader(name)) continue;
        if (name == keyColumn) {
            texts.addKey(name, field.Value());
            continue;
        }
        texts.addItem(name);
        texts.addItem(AuditValueText(field.Value(), isBoolean(field)));
    }
    return texts;
}

// Fills and stores one audit row. MyKey is read only after Update has saved the row; without
// readKey the result is 0.
std::int32_t saveAuditRow(const QString& tableName, const QString& updateType, const AuditTexts& texts,
                          bool readKey) {
    Recordset& audit = AddAuditTrailRow();
    audit["TableName"] = tableName;
    audit["updateDateTime"] = GetServerDateTime();
    audit["UpdateUser"] = gUserID;
    audit["UpdateType"] = updateType;
    audit["listchanges"] = texts.changes;
    audit["tableKey"] = texts.key;
    audit["TableKeyLiterals"] = texts.keyLiterals;
    audit.Update();
    return readKey ? audit["MyKey"].toInt() : 0;
}

} // namespace

// Compares OriginalValue with Value field by field, so the recordset must still hold both. A field
// going from 5 to 7 adds three items: its name, 5 and 7.
std::int32_t Audit_Rule_Change(Recordset& rs) {
    if (!gAuditTrailOn) return 0;
    AuditTexts texts;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field field = rs.field(i);
        const QString name = field.Name();
        if (skippedByHeader(name)) continue;
        if (name == kRuleKey) {
            texts.addKey(name, field.Value());
            continue;
        }
        const QVariant before = field.OriginalValue();
        const QVariant after = field.Value();
        const bool boolean = isBoolean(field);
        const QString beforeText = AuditValueText(before, boolean);
        const QString afterText = AuditValueText(after, boolean);
        // Nullness is compared first, so a change from null to an empty text counts even if both
        // are written alike; two nulls are no change.
        const bool changed = before.isNull() != after.isNull() ||
                             (!before.isNull() && beforeText != afterText);
        if (!changed) continue;
        texts.addItem(name);
        texts.addItem(beforeText);
        texts.addItem(afterText);
    }
    // With no differing field, nothing is written and 0 is returned.
    if (texts.changes.trimmed().isEmpty()) return 0;
    const std::int32_t key = saveAuditRow(kRuleTable, QStringLiteral("Chg"), texts, true);
    DE1().rs(QStringLiteral("AuditTrail")).Close();
    return key;
}

// Reads the values from the recordset, so the rule's row must still be readable when this is
// called.
std::int32_t Audit_Rule_Delete(Recordset& rs) {
    if (!gAuditTrailOn) return 0;
    return saveAuditRow(kRuleTable, QStringLiteral("Del"), valueList(rs, kRuleKey, true), true);
}

// The caller's updateType goes into the row as given, so this is not limited to inserts. The table
// name must match exactly; otherwise it throws before any audit row is started.
void Audit_Insert(Recordset& rs, const QString& tableName, const QString& updateType) {
    QString keyColumn;
    for (const ParameterTable& table : kParameterTables)
        if (tableName == QLatin1String(table.table)) keyColumn = QString::fromLatin1(table.key);
    if (keyColumn.isEmpty())
        throw RuntimeError(kInvalidRuleAuditTable,
                           QStringLiteral("TableName passed to Audit_Insert is not valid: ") + tableName);
    saveAuditRow(tableName, updateType, valueList(rs, keyColumn, false), false);
}

} // namespace tavrel
