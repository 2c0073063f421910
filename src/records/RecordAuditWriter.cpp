/*
 * Builds one AuditTrail row from the current row of a record set: for a change, the listed columns
 * whose value differs from the original; for a deletion, the listed columns with their values. The
 * four public writers end in writeTableAudit, which sorts each field into left out, key or listed.
 * The overloads without a record set take the DE1 set named after the writer's table. A change is
 * found by comparing pending with original values, so the change writers have to run while the
 * edit is still pending.
 */
#include "records/RecordAuditWriter.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/NameMap.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "records/RecordValue.h"

namespace tavrel {

namespace {

constexpr long kWrongNumberOfArguments = 450;

enum class AuditKind { Change, Deletion };

bool isNullValue(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Changed when exactly one side is Null or both are present and differ;
// text compares exactly, letter case and blanks included.
bool valueChanged(const QVariant& before, const QVariant& after) {
    // Null is settled before the values are compared: Null to 5 is a change, Null to Null is not.
    const bool beforeNull = isNullValue(before), afterNull = isNullValue(after);
    if (beforeNull || afterNull) return beforeNull != afterNull;
    return before != after;
}

// The caller tests this before it looks for keys, so a column named here stays out of the key text
// too.
bool neverListed(const RecordAuditWriter& writer, const QString& name) {
    return name == QLatin1String("VerifiedOn") || name == QLatin1String("VerifiedBy") ||
           writer.skipped.contains(name, Qt::CaseSensitive);
}

// The names a field must carry to be a key column: the writer's own list on a
// server, the primary key in the catalogue on a database file. Each entry
// that matches a field counts once.
QStringList keyNames(const RecordAuditWriter& writer, bool databaseFile) {
    if (!databaseFile) return writer.serverKeys;
    QStringList names;
    // The catalogue folds unquoted names; the schema's casing is the one fields carry.
    for (const QString& column : AuditKeyColumns(writer.tableName)) names << NameMap::schema().cased(column);
    return names;
}

// A key value's text; a Null key has none.
QString keyText(const QVariant& value) {
    if (isNullValue(value)) raiseInvalidUseOfNull();
    return VbText(value);
}

void writeTableAudit(AuditKind kind, const RecordAuditWriter& writer, Recordset& rs, std::int32_t patientID) {
    if (!gAuditTrailOn) return;
    const bool databaseFile = gDatabaseType == QLatin1String("Access");
    const KeyLiteralForm& literals = databaseFile ? writer.fileLiterals : writer.serverLiterals;
    const bool change = kind == AuditKind::Change;

    // The row is added before it is known whether a listed column changed; the change path cancels
    // it further down when none did.
    Recordset& audit = AddAuditTrailRow();
    audit["TableName"] = writer.tableName;
    audit["PatientID"] = patientID;
    audit["updateDateTime"] = GetServerDateTime();
    audit["UpdateUser"] = gUserID;
    audit["UpdateType"] = change ? QStringLiteral("Chg") : QStringLiteral("Del");
    audit["listchanges"] = QString();

    const QStringList keys = keyNames(writer, databaseFile);
    QString tableKey, tableKeyLiterals, listChanges;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        if (neverListed(writer, name) || f.IsComputed()) continue;
        // Key text follows the order of the record set's fields, not of the key list. With OrgID 1
        // and AdmitID 25 as keys, tableKey becomes "125" and the wide literals read "OrgID:  1
        // AdmitID:  25   ".
        const auto matches = keys.count(name);
        if (matches > 0) {
            const QString value = keyText(f.Value());
            for (qsizetype m = 0; m < matches; ++m) {
                tableKey += value;
                tableKeyLiterals += name + literals.afterName + value + literals.afterValue;
            }
            continue;
        }
        const bool boolean = f.Type() == adBoolean;
        if (change) {
            const QVariant before = f.OriginalValue();
            const QVariant after = f.Value();
            if (!valueChanged(before, after)) continue;
            // Each part is closed by the separator, so entries join without further punctuation:
            // three parts for a change, two for a deletion.
            listChanges += name + kAuditSeparator + AuditValueText(before, boolean) + kAuditSeparator +
                           AuditValueText(after, boolean) + kAuditSeparator;
        } else {
            // The row carries no pending change: the stored value is the one deleted.
            const QString value = boolean || !isNullValue(f.Value()) ? AuditValueText(f.OriginalValue(), boolean)
                                                                     : QStringLiteral(" ");
            listChanges += name + kAuditSeparator + value + kAuditSeparator;
        }
    }

    // Key columns never reach the comparison, so a change to a key alone leaves the list empty and
    // no row is written. A deletion is recorded even with an empty list.
    if (change && listChanges.trimmed().isEmpty()) {
        audit.CancelUpdate();
        return;
    }
    audit["listchanges"] = listChanges;
    audit["tableKey"] = tableKey;
    audit["TableKeyLiterals"] = tableKeyLiterals;
    audit.Update();
    if (change) audit.Close();
}

} // namespace

void WriteListChangesAudit(const RecordAuditWriter& writer, Recordset& rs, std::int32_t patientID) {
    writeTableAudit(AuditKind::Change, writer, rs, patientID);
}

void WriteDeletionAudit(const RecordAuditWriter& writer, Recordset& rs, std::int32_t patientID) {
    writeTableAudit(AuditKind::Deletion, writer, rs, patientID);
}

void WriteListChangesAudit(const RecordAuditWriter& writer, std::int32_t patientID) {
    // Tested here as well as in writeTableAudit, so that DE1 is not asked for the record set while
    // auditing is off.
    if (!gAuditTrailOn) return;
    WriteListChangesAudit(writer, DE1().rs(writer.tableName), patientID);
}

void WriteDeletionAudit(const RecordAuditWriter& writer, std::int32_t patientID) {
    if (!gAuditTrailOn) return;
    WriteDeletionAudit(writer, DE1().rs(writer.tableName), patientID);
}

QStringList AuditNames(std::initializer_list<const char*> names) {
    QStringList list;
    for (const char* name : names) list << QString::fromLatin1(name);
    return list;
}

std::int32_t AuditPatientID(const RecordAuditWriter& writer, const std::int32_t* argument) {
    const bool takesArgument = writer.patient == AuditPatientSource::Argument;
    // The two sides agree when an argument is wanted and given, or neither. Past this test a
    // writer that takes an argument has a non-null pointer to read.
    if (takesArgument != (argument != nullptr))
        throw RuntimeError(kWrongNumberOfArguments,
                           QStringLiteral("Wrong number of arguments or invalid property assignment"));
    return takesArgument ? *argument : gCurrentPatientID;
}

} // namespace tavrel
