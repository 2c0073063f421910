/*
 * Reads, formats and writes the rows behind hospital stays and department stays while one
 * patient's records are merged into another's. Rows are edited through record sets that DE1 holds
 * by table name, and read through record sets of the caller's own. A copied department stay passes
 * through copyColumns, then storeWithKeyRetry, then the audit. Trouble travels in two ways: as
 * flags on the MergeContext, which a caller has to test after the call, and as MergeStepStopped,
 * which unwinds the step once the error has been handed to StepFailed.
 */
#include "merge/modMergeStayRows.h"

#include "core/Globals.h"
#include "core/Module1.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "merge/MergeContext.h"
#include "merge/modMergeAudit.h"

namespace tavrel::stays {

namespace {

// 94: a Null where a value is needed.
constexpr long kInvalidUseOfNull = 94;
// A failed store counts as a key conflict this many times within one call.
constexpr int kMaxKeyConflicts = 1000;

const QString kDeptStayGiveUp = QStringLiteral(
    "Over 1000 attempts were made to update the infant department stay table without success.  "
    "Please contact your support team.");

} // namespace

Recordset& openOn(Recordset& rs, LockTypeEnum lock, const QString& sql, const QVariantList& values) {
    rs.setActiveConnection(&DE1().CNN1);
    rs.setCursorType(adOpenStatic);
    rs.setLockType(lock);
    rs.Open(sql, values);
    return rs;
}

Recordset& namedRows(const QString& table, const QString& sql, const QVariantList& values) {
    Recordset& rs = DE1().rs(table);
    // The record set is shared by table name, so a reference kept from an earlier call for the
    // same table is closed under its holder here.
    if (rs.isOpen()) rs.Close();
    return DE1().Execute(table, sql, values);
}

Recordset& targetStayRow(MergeContext& ctx, const QString& table, const QVariant& admitID) {
    return namedRows(table,
                     QStringLiteral("select * from ") + table +
                         QStringLiteral(" where OrgID = $1 and PatientID = $2 and AdmitID = $3"),
                     {gOrgID, ctx.TargetPatientID, admitID});
}

QDateTime momentOf(Recordset& rs, const QString& dateColumn, const QString& timeColumn) {
    const QVariant date = rs[dateColumn].Value();
    if (date.isNull()) return {};
    const QVariant time = rs[timeColumn].Value();
    if (time.isNull()) raiseError(kInvalidUseOfNull, timeColumn);
    return makeDateTime(date.toDateTime().date(), time.toDateTime().time());
}

QDateTime wholeMinute(const QDateTime& moment) {
    const QTime t = moment.time();
    return makeDateTime(moment.date(), QTime(t.hour(), t.minute()));
}

void setMoment(Recordset& rs, const QString& dateColumn, const QString& timeColumn, const QDateTime& moment) {
    if (!moment.isValid()) {
        rs[dateColumn] = QVariant();
        rs[timeColumn] = QVariant();
        return;
    }
    rs[dateColumn] = makeDateTime(moment.date());
    // Seconds are dropped, so 14:05:37 is stored as 14:05 and reads back equal to wholeMinute of
    // the same moment.
    rs[timeColumn] = timeOnZeroDate(QTime(moment.time().hour(), moment.time().minute()));
}

QString shortMoment(const QDateTime& moment) {
    return moment.isValid() ? moment.toString(QStringLiteral("MM/dd/yy HH:mm")) : QString();
}

QString formatted(const QVariant& value, const QString& pattern) {
    return value.isNull() ? QString() : value.toDateTime().toString(pattern);
}

QString columnsText(Recordset& rs, const QString& dateColumn, const QString& timeColumn) {
    // The date alone decides. A Null time beside a date gives the date and a trailing space here,
    // where momentOf would raise an error.
    if (rs[dateColumn].isNull()) return {};
    return formatted(rs[dateColumn], QStringLiteral("MM/dd/yy")) + u' ' +
           formatted(rs[timeColumn], QStringLiteral("HH:mm"));
}

QString deptPeriod(Recordset& rs) {
    return formatted(rs["DateStarted"], QStringLiteral("MM/dd/yy")) + u' ' +
           formatted(rs["TimeStarted"], QStringLiteral("HH:mm")) + QStringLiteral(" to ") +
           columnsText(rs, QStringLiteral("DateEnded"), QStringLiteral("TimeEnded"));
}

// The walk goes over the target's columns, so extra source columns such as DeptName are ignored,
// and a target column the source lacks stays as AddNew left it. A given key wins over the source's
// value.
void copyColumns(Recordset& target, Recordset& source, const std::map<QString, QVariant>& keys) {
    for (int i = 0; i < target.FieldCount(); ++i) {
        Field f = target.field(i);
        const auto key = keys.find(f.Name().toLower());
        if (key != keys.end())
            f = key->second;
        else if (source.fieldIndex(f.Name()) >= 0)
            f = source[f.Name()].Value();
    }
}

bool storeWithKeyRetry(MergeContext& ctx, Recordset& rs, const QString& keyColumn, std::int32_t& key, int& conflicts,
                       const QString& giveUpMessage, const QString& procedure) {
    // With 500 and 501 taken, the loop ends with 502 stored. The key is a reference, so the caller
    // sees the value that was really used and can file dependent rows under it.
    for (;;) {
        try {
            rs[keyColumn] = key;
            rs.Update();
            return true;
        } catch (const RuntimeError& e) {
            if (!e.isUniqueViolation()) throw;
            // The 1000th conflict still gets another try and the 1001st gives up. The count
            // belongs to the caller, so several rows stored with one counter share the allowance.
            if (++conflicts > kMaxKeyConflicts) {
                ctx.MergeRolledBack = true;
                ctx.MergeAborted = true;
                if (DE1().CNN1.inTransaction()) DE1().CNN1.RollbackTrans();
                ReportMergeFailure(RuntimeError(e.number(), giveUpMessage, procedure, e.sqlState()), procedure);
                return false;
            }
            ++key;
        }
    }
}

bool copyDeptStay(MergeContext& ctx, Recordset& source, const QVariant& admitKey, int& conflicts,
                  const QString& procedure, bool lineFirst) {
    const std::int32_t target = ctx.TargetPatientID;
    std::int32_t key = GetNewID(kDeptStays, QStringLiteral("InfantDepartmentStayID"));
    Recordset& added = namedRows(
        kDeptStays, QStringLiteral("select * from InfantDepartmentStays where OrgID = $1 and AdmitID = 0"), {gOrgID});
    added.AddNew();
    copyColumns(added, source, {{QStringLiteral("admitid"), admitKey}, {QStringLiteral("patientid"), target}});
    const QString line = QStringLiteral("Source department stay copied to target patient ") +
                         source["DeptName"].toString() + u' ' + deptPeriod(source);
    // A line written first stays in the report even when the store below gives up.
    if (lineFirst) ctx.WriteReportLine(kStayLabel, line);
    if (!storeWithKeyRetry(ctx, added, QStringLiteral("InfantDepartmentStayID"), key, conflicts, kDeptStayGiveUp,
                           procedure))
        return false;
    Audit_Target(ctx, added, kDeptStays, target, QStringLiteral("insmrg"));
    if (!lineFirst) ctx.WriteReportLine(kStayLabel, line);
    return true;
}

void StopNamingStay(MergeContext& ctx, const QString& reason, const QVariant& admitID) {
    // Nothing is thrown or rolled back here, so the caller has to return by itself after this
    // call.
    ctx.MergeAborted = true;
    Recordset stay;
    openOn(stay, adLockReadOnly,
           QStringLiteral("select Timeframe from ListInfantHospitalStays where OrgID = $1 and AdmitID = $2"),
           {gOrgID, admitID});
    const QString name = stay.eof() ? QStringLiteral("(AdmitID ") + VbText(admitID) + u')' : stay["Timeframe"].toString();
    ctx.WriteReportLine(kStayLabel, reason + name);
}

void guarded(MergeContext& ctx, const QString& procedure, const std::function<void()>& body) {
    try {
        // Guarded procedures can be nested. MergeStepStopped passes through untouched, because the
        // level that threw it has already called StepFailed and a second call would report the
        // same error again under another name.
        body();
    } catch (const MergeStepStopped&) {
        throw;
    } catch (...) {
        ctx.StepFailed(procedure);
        throw MergeStepStopped{};
    }
}

} // namespace tavrel::stays
