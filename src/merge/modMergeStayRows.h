#pragma once
// What the procedures of the hospital-stay step share: the report labels, the
// moments of stay and department-stay rows, the named-command rows they edit
// and the error path every procedure of the step takes.
#include "data/AdoEnums.h"
#include "data/Recordset.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <map>

namespace tavrel {

class MergeContext;

namespace stays {

inline const QString kStayLabel = QStringLiteral("SERVICE STAY:  ");
inline const QString kInfoLabel = QStringLiteral("DISCHARGE INFO:  ");
inline const QString kAdmits = QStringLiteral("InfantAdmits");
inline const QString kDischarges = QStringLiteral("InfantDischarges");
inline const QString kDeptStays = QStringLiteral("InfantDepartmentStays");
inline const QString kDischargeInfo = QStringLiteral("DischargeInformation");

// The department stays with their department's name; the stay's own columns
// come first. Callers add their conditions after the patient's.
inline const QString kDeptStaysWithName = QStringLiteral(
    "select InfantDepartmentStays.*, Departments.DeptName from InfantDepartmentStays "
    "left join Departments on InfantDepartmentStays.DepartmentID = Departments.DepartmentID "
    "and InfantDepartmentStays.OrgID = Departments.OrgID "
    "where InfantDepartmentStays.OrgID = $1 and InfantDepartmentStays.PatientID = $2 ");

// Opens a record set of the procedure's own on the shared connection (static cursor).
Recordset& openOn(Recordset& rs, LockTypeEnum lock, const QString& sql, const QVariantList& values);

// Re-points a named command's record set at the rows of the statement.
Recordset& namedRows(const QString& table, const QString& sql, const QVariantList& values);
// The target's row of a stay table (InfantAdmits, InfantDischarges) through its named command.
Recordset& targetStayRow(MergeContext& ctx, const QString& table, const QVariant& admitID);

// A date column plus a time column; invalid while the date is Null. A Null
// time beside a date cannot be shown or compared and raises error 94.
QDateTime momentOf(Recordset& rs, const QString& dateColumn, const QString& timeColumn);
// The moment cut to whole minutes.
QDateTime wholeMinute(const QDateTime& moment);
// Writes a moment into a date and a time column as whole minutes; an invalid moment writes Null.
void setMoment(Recordset& rs, const QString& dateColumn, const QString& timeColumn, const QDateTime& moment);

// "MM/dd/yy HH:mm"; empty for an invalid moment.
QString shortMoment(const QDateTime& moment);
// A column's value in the pattern; empty for Null.
QString formatted(const QVariant& value, const QString& pattern);
// A date column and a time column as "MM/dd/yy HH:mm"; empty when the date is Null.
QString columnsText(Recordset& rs, const QString& dateColumn, const QString& timeColumn);
// "start to end" of a department stay; nothing after " to " while it is open.
QString deptPeriod(Recordset& rs);

// Sets every column of the new row from the source row's column of the same
// name; the named keys (lower case) get the given values.
void copyColumns(Recordset& target, Recordset& source, const std::map<QString, QVariant>& keys);

// Stores a new row, raising its key by one on each key conflict. Conflicts are
// counted per call in `conflicts`; past 1000 the run is rolled back, the
// message shown and false returned.
bool storeWithKeyRetry(MergeContext& ctx, Recordset& rs, const QString& keyColumn, std::int32_t& key, int& conflicts,
                       const QString& giveUpMessage, const QString& procedure);

// Copies one source department stay (the current row of `source`) into the
// target stay under a new key. The line is written before the store when
// `lineFirst`, else after the audit. False when the key retries gave up.
bool copyDeptStay(MergeContext& ctx, Recordset& source, const QVariant& admitKey, int& conflicts,
                  const QString& procedure, bool lineFirst);

// Stops the run (flag only) with a report line: the reason, then the stay's
// time frame (or its AdmitID when the stay is gone).
void StopNamingStay(MergeContext& ctx, const QString& reason, const QVariant& admitID);

// Runs a procedure of the step; an unexpected error takes the step's error
// path under the procedure's name and unwinds the step.
void guarded(MergeContext& ctx, const QString& procedure, const std::function<void()>& body);

} // namespace stays
} // namespace tavrel
