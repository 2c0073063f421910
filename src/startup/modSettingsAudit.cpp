/*
 * Records what a settings edit is about to change by reading the Settings table afresh and
 * comparing it, row by row, with the staged rows in the kept settings record set. The stored rows
 * lead the loop, and each key positions the staged set. A key not found there becomes a "Del" row
 * in AuditTrail, a differing one a "Chg" row, and a key that exists only in the staged set is not
 * visited. The comparison has to run before the staged changes are written, because afterwards
 * both sides would hold the same values.
 */
#include "startup/modSettingsAudit.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "data/RuntimeError.h"
#include "startup/modSettings.h"

namespace tavrel {

namespace {

// A settings value in an audit field list: its text, and nothing at all for Null.
QString settingsAuditText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    return AuditValueText(value, false);
}

// Values compare as stored: texts exactly, case counting; Null differs from any text.
bool settingsAuditDiffer(const QVariant& stored, const QVariant& staged) {
    // Two Nulls are equal; Null on one side alone is a change, even against an empty text.
    if (stored.isNull() || staged.isNull()) return stored.isNull() != staged.isNull();
    // One text side is enough to compare both as text, so a stored "5" and a staged number 5 count
    // as unchanged.
    if (stored.typeId() == QMetaType::QString || staged.typeId() == QMetaType::QString)
        return stored.toString() != staged.toString();
    return stored != staged;
}

// Every value is followed by a separator, the last one too. With | for the separator, a change
// from 4 to 6 gives CurrentValue|4|6| and a deletion gives the old value alone, CurrentValue|4|.
QString settingsAuditEntry(const QString& name, std::initializer_list<QString> values) {
    QString entry = name + kAuditSeparator;
    for (const QString& v : values) entry += v + kAuditSeparator;
    return entry;
}

void addSettingsAuditRow(Recordset& audit, const QString& key, const QString& updateType, const QString& listChanges) {
    audit.AddNew();
    audit[QStringLiteral("TableName")] = QStringLiteral("Settings");
    audit[QStringLiteral("tableKey")] = key;
    audit[QStringLiteral("TableKeyLiterals")] = QStringLiteral("Setting: ") + key;
    audit[QStringLiteral("updateDateTime")] = GetServerDateTime();
    audit[QStringLiteral("UpdateUser")] = gUserID;
    audit[QStringLiteral("UpdateType")] = updateType;
    audit[QStringLiteral("listchanges")] = listChanges;
    audit.Update();
}

} // namespace

void Audit_Settings_Change() {
    if (!gAuditTrailOn) return;
    try {
        DataEnvironment& de = DE1();
        const QString command = QStringLiteral("AuditTrail");
        Recordset& audit = de.rs(command);
        // The record set belongs to the shared data environment and may still be open from earlier
        // use.
        if (audit.isOpen()) audit.Close();
        // The record set serves only to add rows, so the filter avoids loading the whole trail.
        de.Commands(command).CommandText = QStringLiteral("Select * from AuditTrail where MyKey = 0");
        de.Execute(command);

        // Uses the same connection as the data environment, so the read takes part in a
        // transaction open on it.
        Recordset stored;
        stored.setActiveConnection(&de.CNN1);
        stored.setCursorType(adOpenStatic);
        stored.setLockType(adLockReadOnly);
        stored.Open(QStringLiteral("SELECT * FROM Settings"));

        Recordset& staged = SettingsRecordset();
        const QString currentValue = QStringLiteral("CurrentValue");
        const QString attributes = QStringLiteral("Attributes");
        for (; !stored.eof(); stored.MoveNext()) {
            const QString key = stored[QStringLiteral("Setting")].toString();
            const QVariant storedValue = stored[currentValue].Value();
            const QVariant storedAttributes = stored[attributes].Value();
            // This call also moves the record set behind staged; the field reads and the stamp
            // below depend on that position.
            if (!MoveToSetting(key)) {
                addSettingsAuditRow(audit, key, QStringLiteral("Del"),
                                    settingsAuditEntry(QStringLiteral("Setting"), {key}) +
                                        settingsAuditEntry(currentValue, {settingsAuditText(storedValue)}) +
                                        settingsAuditEntry(attributes, {settingsAuditText(storedAttributes)}));
                continue;
            }
            const QVariant newValue = staged[currentValue].Value();
            const QVariant newAttributes = staged[attributes].Value();
            QString listChanges;
            if (settingsAuditDiffer(storedValue, newValue))
                listChanges += settingsAuditEntry(currentValue, {settingsAuditText(storedValue), settingsAuditText(newValue)});
            if (settingsAuditDiffer(storedAttributes, newAttributes))
                listChanges += settingsAuditEntry(attributes,
                                                  {settingsAuditText(storedAttributes), settingsAuditText(newAttributes)});
            // An unchanged row gets neither an audit row nor a new stamp, so its UpdatedBy and
            // UpdatedOn stay as they were.
            if (listChanges.isEmpty()) continue;
            addSettingsAuditRow(audit, key, QStringLiteral("Chg"), listChanges);
            staged[QStringLiteral("UpdatedBy")] = gUserID;
            staged[QStringLiteral("UpdatedOn")] = GetServerDateTime();
            staged.Update();
        }
        stored.Close();
        audit.Close();
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, QStringLiteral("Module1"), QStringLiteral("Audit_Settings_Change"));
    }
}

} // namespace tavrel
