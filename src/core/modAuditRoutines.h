#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

namespace tavrel {

class Recordset;

// Separates every part of an AuditTrail field list (the micro sign, code 181).
inline constexpr QChar kAuditSeparator = QChar(0x00B5);

// Error raised for an edit mode the insert/delete writer does not know.
inline constexpr long kInvalidAuditModeError = 4736;

// The text a value takes in an audit row: "True"/"False" for a Boolean field
// (a Null Boolean reads "False"), a single blank for Null, otherwise the
// value's general text form, untrimmed.
QString AuditValueText(const QVariant& value, bool isBoolean);

// The primary-key columns of the table, in key order, as the catalogue names
// them; empty for a table without a key. Cached per database and table.
QStringList AuditKeyColumns(const QString& tableName);

// Writes the AuditTrail row of a row about to be inserted (mode "", "ins",
// "insmrg") or deleted ("del", "delmrg"), from the record set's current row.
// Returns the row's MyKey, or 0 when inserts are not audited. Raises error
// 4736 for any other mode.
std::int32_t Audit_Insert_Or_Delete(Recordset& rs, const QString& tableName, std::int32_t patientID,
                                    const QString& mode, const QString& user);

// Opens the record set on its source with the bound values and deletes each
// row, writing its "del" audit row for the patient first; closes it at the
// end. Errors go to the caller.
void Delete_Audited_Rows(Recordset& rs, const QString& tableName, const QVariantList& values, std::int32_t patientID);

// Removes the AuditTrail row with that key; a key no row has removes nothing.
void DeleteAuditRows(std::int32_t myKey);

// Writes an insert row, for the current patient, for the stored row of a mother
// or pregnancy table with that id. Raises error 5 for any other table and
// writes nothing.
void Audit_Assignment_As_Mother_Pregnancy_Insert(const QString& tableName, std::int32_t id);

// Sets the nursing key texts from the current row when the table is a nursing
// flowsheet table, else leaves them empty.
void NursingRecordKeyText(Recordset& rs, const QString& tableName);
// The texts the latest NursingRecordKeyText call left.
const QString& NursingTableKey();
const QString& NursingKeyLiterals();

// Opens DE1's "AuditTrail" command on no row and adds a new row to it; returns the command's record set.
Recordset& AddAuditTrailRow();

// The key and change texts of an AuditTrail change row.
struct AuditChangeTexts {
    QString tableKey;
    QString tableKeyLiterals;
    QString listChanges;
};

// The texts of the record set's current row: each key column adds its text to the key texts, each other
// field whose pending value differs from the value read adds its display name, old and new text to the
// list. VerifiedOn and VerifiedBy are never listed.
AuditChangeTexts AuditChangeTextsOf(Recordset& rs, const QString& tableName, const QStringList& keyColumns);

// Writes the AuditTrail row of an edited, not yet stored row, listing each
// field whose pending value differs from the value read. Returns the row's
// MyKey, or 0 when nothing changed.
std::int32_t Audit_Change(Recordset& rs, const QString& tableName, std::int32_t patientID, const QString& mode,
                          const QString& user);

// Writes one AuditPatientDataEvents row for a view ("V"), print ("P") or copy
// ("C") of patient data while setting AuditViewCopyPrint is on. With
// reusePrevious the flag and patient of the previous call are written again.
// Errors end in the critical-error display.
void WriteAuditToDatabase(const QString& auditType, const QString& description, bool includesMultPts,
                          std::int32_t patientID, bool reusePrevious);
// The same for one patient's data.
void WriteAuditForPatient(const QString& auditType, const QString& description, std::int32_t patientID,
                          bool reusePrevious);
// The same for the current patient (gCurrentPatientID).
void WriteAuditForCurrentPatient(const QString& auditType, const QString& description, bool includesMultPts,
                                 bool reusePrevious);

} // namespace tavrel
