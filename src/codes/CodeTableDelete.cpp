/*
 * Deletes one code together with the rows that hang on it and records the delete in the audit
 * trail. DeleteCode leads: inside one transaction it locks and compares the row, asks whether the
 * code is in use, removes translations and dependents, writes the audit row and deletes the record
 * set's current row. The entry of the code table decides which of these steps apply and in what
 * form. The site, user, database type and audit switch come from globals, and the helpers share
 * the connection DE1().CNN1, so their work belongs to that transaction.
 */
#include "codes/CodeTableDelete.h"

#include "codes/CodeDeleteChecks.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/LostDelete.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"

#include <algorithm>

namespace tavrel {

namespace {

// With Access the key may have several columns, compared in exact case; otherwise it is the
// entry's single key column, so "formulaid" still counts as FormulaID.
bool isKeyColumn(const CodeTable& table, const QStringList& accessKeys, const QString& field) {
    if (gDatabaseType == QLatin1String("Access")) return accessKeys.contains(field);
    // The database's names ignore letter case; the schema may spell a column two ways.
    return field.compare(QLatin1String(table.keyColumn), Qt::CaseInsensitive) == 0;
}

// Runs inside DeleteCode's transaction. In the site check, "is distinct from" also counts a row
// with a null OrgID as another site, which "<>" would not.
void removeDependentRows(const CodeTable& table, const QString& code) {
    Connection& cn = DE1().CNN1;
    switch (table.dependents) {
    case DependentRows::None: break;
    case DependentRows::Classifications:
        cn.exec(QStringLiteral("delete from CodeClassifications where CodeClassifierID = $1"), {code});
        break;
    case DependentRows::TaskResults:
        cn.exec(QStringLiteral("delete from TaskResultCodes where TaskCodeID = $1"), {code});
        break;
    case DependentRows::FamilyLinks:
        // A site's code shares its links (by code type and value) with the same code of the other
        // sites: they go only with the last site that has the code.
        if (table.siteScoped &&
            cn.exec(QStringLiteral("select 1 from %1 where %2 = $1 and OrgID is distinct from $2 limit 1")
                        .arg(CheckedIdentifier(QString::fromLatin1(table.tableName)),
                             CheckedIdentifier(QString::fromLatin1(table.keyColumn))),
                    {code, gOrgID})
                    .rows() > 0)
            break;
        // The code type has to be the one the list filter uses, hence the classifier flag first;
        // the table name stands in when an entry has none.
        cn.exec(QStringLiteral("delete from CodeClassifications where CodeType = $1 and CodeValue = $2"),
                {QString::fromLatin1(table.classifierFlag ? table.classifierFlag : table.tableName), code});
        break;
    }
}

// The drug-screen screen's lab-name translations of the code, each with its
// delete audit row while auditing is on, as the code's own row has.
void removeTranslations(const QString& code) {
    const QString sql = QStringLiteral("select * from LabNames where LabTable = 'frmDrugScreen' and LabName = $1");
    // Without auditing one statement removes all matches; with it the rows have to be read, as
    // their values go into the audit rows.
    if (!gAuditTrailOn) {
        DE1().CNN1.exec(QStringLiteral("delete from LabNames where LabTable = 'frmDrugScreen' and LabName = $1"), {code});
        return;
    }
    Recordset rows;
    rows.setActiveConnection(&DE1().CNN1);
    rows.setCursorType(adOpenStatic);
    rows.setLockType(adLockOptimistic);
    rows.setSource(sql);
    Delete_Audited_Rows(rows, QStringLiteral("LabNames"), {code}, 0);
}

// Reads the record set's current row, so it has to run before rs.Delete().
void writeAuditRow(const CodeTable& table, Recordset& rs, const QStringList& gridFields) {
    switch (table.audit) {
    case DeleteAudit::None: break;
    case DeleteAudit::InsertOrDelete:
        Audit_Insert_Or_Delete(rs, QString::fromLatin1(table.tableName), 0, QStringLiteral("del"), QString());
        break;
    case DeleteAudit::EveryColumn:
    case DeleteAudit::GridColumns: Audit_Delete_Code(rs, table, gridFields); break;
    }
}

} // namespace

// Returns the MyKey of the new audit row, or 0 while auditing is off. A formula with FormulaID F1
// and FormulaName Soy gives the table key "F1", the literals "FormulaID:  F1   " and a change list
// with FormulaName and Soy, each followed by the separator.
std::int32_t Audit_Delete_Code(Recordset& rs, const CodeTable& table, const QStringList& gridFields) {
    if (!gAuditTrailOn) return 0;
    const QString tableName = QString::fromLatin1(table.tableName);
    const QStringList accessKeys =
        gDatabaseType == QLatin1String("Access") ? AuditKeyColumns(tableName) : QStringList();
    Recordset& audit = AddAuditTrailRow();
    audit["TableName"] = tableName;
    audit["updateDateTime"] = GetServerDateTime();
    audit["UpdateUser"] = gUserID;
    audit["UpdateType"] = QStringLiteral("Del");
    audit["listchanges"] = QString();

    QString tableKey, keyLiterals, listChanges;
    const QChar mark = kAuditSeparator;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        if (name == QLatin1String("VerifiedOn") || name == QLatin1String("VerifiedBy")) continue;
        const QString text = AuditValueText(f.Value(), f.Type() == adBoolean);
        if (isKeyColumn(table, accessKeys, name)) {
            // Parts of a compound key are joined without a separator: "A" and "12" give "A12". The
            // literals below keep them apart by name.
            tableKey += text;
            const QString keyName = accessKeys.isEmpty() ? QString::fromLatin1(table.keyColumn) : name;
            keyLiterals += keyName + QStringLiteral(":  ") + text + QStringLiteral("   ");
            continue;
        }
        QString label = name;
        if (table.audit == DeleteAudit::GridColumns) {
            const auto shown = std::find_if(gridFields.begin(), gridFields.end(), [&](const QString& field) {
                return field.compare(name, Qt::CaseInsensitive) == 0;
            });
            // A field the grid does not show is left out of the change list; key fields were
            // handled above and are recorded either way.
            if (shown == gridFields.end()) continue;
            label = *shown;
        }
        listChanges += label + mark + text + mark;
    }
    audit["listchanges"] = listChanges;
    audit["tableKey"] = tableKey;
    audit["TableKeyLiterals"] = keyLiterals;
    audit.Update();
    return std::int32_t(NullToLong(audit["MyKey"].Value()));
}

// Has to run inside a transaction, since the lock of "for update" lasts only until the transaction
// ends. Returns once a stored row equals the one read, and throws otherwise.
void LockCodeRowAsRead(Recordset& rs, const QString& table, const QString& keyColumn) {
    const auto fieldNamed = [](Recordset& set, const QString& name) {
        for (int i = 0; i < set.FieldCount(); ++i)
            if (set.field(i).Name().compare(name, Qt::CaseInsensitive) == 0) return i;
        return -1;
    };
    const int keyField = fieldNamed(rs, keyColumn);
    // A record set without the key column returns here, neither locked nor compared.
    if (keyField < 0) return;
    QString sql = QStringLiteral("select * from %1 where %2 = $1")
                      .arg(CheckedIdentifier(table), CheckedIdentifier(keyColumn));
    QVariantList values{rs.field(keyField).Value()};
    if (const int site = fieldNamed(rs, QStringLiteral("OrgID")); site >= 0) {
        const QVariant org = rs.field(site).Value();
        // "OrgID = null" matches no row in SQL, so a null site needs its own test.
        if (org.isNull()) sql += QStringLiteral(" and OrgID is null");
        else {
            values << org;
            sql += QStringLiteral(" and OrgID = $2");
        }
    }
    Recordset stored;
    stored.setActiveConnection(&DE1().CNN1);
    stored.setCursorType(adOpenStatic);
    stored.setLockType(adLockReadOnly);
    stored.Open(sql + QStringLiteral(" for update"), values);
    const auto differ = [](const QVariant& a, const QVariant& b) {
        // Null equals only null, so null against an empty text counts as a change. Next, if either
        // side is text both are compared as text: 5 and "5" are equal.
        if (a.isNull() || b.isNull()) return a.isNull() != b.isNull();
        if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString) return a.toString() != b.toString();
        return a != b;
    };
    for (; !stored.eof(); stored.MoveNext()) {
        bool same = true;
        for (int i = 0; i < stored.FieldCount() && same; ++i) {
            const int read = fieldNamed(rs, stored.field(i).Name());
            // Stored columns that the record set did not read are skipped.
            if (read >= 0 && differ(stored.field(i).Value(), rs.field(read).Value())) same = false;
        }
        if (same) return;
    }
    // Also reached when the row is gone, because the loop then finds nothing to compare.
    throw RuntimeError(dberr::ConcurrencyConflict,
                       QStringLiteral("Row cannot be located for updating. Some values may have been changed since it "
                                      "was last read."),
                       QStringLiteral("Recordset"));
}

// An empty result means the code is deleted; any other text is the reason for refusing, and errors
// are thrown.
QString DeleteCode(const CodeTable& table, Recordset& rs, const QString& code, bool deleteTranslations,
                   const QStringList& gridFields, const QStringList& agreedClassifications) {
    // A delete whose COMMIT's answer was lost with the server may be stored:
    // then neither it, its dependents nor its audit row is written again.
    if (SettleLostDelete(rs)) return {};
    Connection& cn = DE1().CNN1;
    TransactionScope transaction(cn, QStringLiteral("DeleteCode"));
    // The lock comes before the use check, so the row cannot change between the check and the
    // delete.
    LockCodeRowAsRead(rs, QString::fromLatin1(table.tableName), QString::fromLatin1(table.keyColumn));
    if (const QString inUse = CodeUseRefusal(table.check, code, gOrgID, agreedClassifications);
        !inUse.isEmpty()) return inUse;
    if (deleteTranslations) removeTranslations(code);
    if (table.auditBeforeDependents) {
        writeAuditRow(table, rs, gridFields);
        removeDependentRows(table, code);
    } else {
        removeDependentRows(table, code);
        writeAuditRow(table, rs, gridFields);
    }
    // Comes after the audit row, which needs the field values of this row.
    rs.Delete();
    transaction.commit();
    return {};
}

} // namespace tavrel
