#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>

namespace tavrel {

class Recordset;

// How one key column is written into TableKeyLiterals: name, afterName,
// value, afterValue.
struct KeyLiteralForm {
    QString afterName;
    QString afterValue;
};

// ":  " and "   ": the record classes' own writers.
inline const KeyLiteralForm kWideKeyLiterals{QStringLiteral(":  "), QStringLiteral("   ")};
// ": " and " ": the core services' writers.
inline const KeyLiteralForm kNarrowKeyLiterals{QStringLiteral(": "), QStringLiteral(" ")};

// Where the audit row's PatientID comes from.
enum class AuditPatientSource {
    Argument,         // the writer's argument
    CurrentPatient,   // gCurrentPatientID at the moment of the call
};

// What sets one per-table writer of a record class apart from the others.
// Every writer reads the pending row of the DE1 record set named after its
// table and never lists VerifiedOn or VerifiedBy.
struct RecordAuditWriter {
    QString tableName;            // TableName of the audit row and the DE1 command
    QStringList serverKeys;       // key columns on a server database, compared exactly
    QStringList skipped;          // further columns neither keyed nor listed
    KeyLiteralForm serverLiterals;
    KeyLiteralForm fileLiterals;  // on a database file, whose keys the catalogue gives
    AuditPatientSource patient;
};

// Writes one "Chg" AuditTrail row for the pending change of the writer's DE1
// record set: each changed column with its old and new text, the row named by
// its key columns. Writes nothing when no listed column changed, and nothing
// at all while gAuditTrailOn is false. Every failure reaches the caller.
void WriteListChangesAudit(const RecordAuditWriter& writer, std::int32_t patientID);

// Writes one "Del" AuditTrail row for the current row of the writer's DE1
// record set, about to be deleted: every column but the keys with its value.
// Nothing while gAuditTrailOn is false. Every failure reaches the caller.
void WriteDeletionAudit(const RecordAuditWriter& writer, std::int32_t patientID);

// The same writers on a record set of the caller's.
void WriteListChangesAudit(const RecordAuditWriter& writer, Recordset& rs, std::int32_t patientID);
void WriteDeletionAudit(const RecordAuditWriter& writer, Recordset& rs, std::int32_t patientID);

// Names written in code as a QStringList.
QStringList AuditNames(std::initializer_list<const char*> names);

// The patient id the writer's audit row carries: the caller's argument for a
// writer that takes one, else gCurrentPatientID. A call that gives an argument
// the writer does not take, or leaves out one it needs, raises error 450.
std::int32_t AuditPatientID(const RecordAuditWriter& writer, const std::int32_t* argument);

} // namespace tavrel
