/*
 * Gives the merge steps their shared row handling: a source row is audited and then either
 * rewritten as the target's or deleted, while small helpers build the matching report text. The
 * row helpers work on the row where the record set stands and take both patient ids from the
 * context. The message builders write nothing themselves; they return text whose tense comes from
 * the context, so one wording serves report and merge.
 */
#include "merge/MergeStepPattern.h"

#include "core/modAuditRoutines.h"
#include "data/Connection.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "merge/MergeContext.h"
#include "merge/modColumnRule.h"
#include "merge/modMergeAudit.h"

namespace tavrel {

QStringList CommonMergeExclusions() {
    return StandardMergeSkipList() << QStringLiteral("AdmitID");
}

QString KeyOrder(const QString& table) {
    QStringList columns;
    for (const QString& column : AuditKeyColumns(table)) columns << quoteIdentifier(column);
    // The leading space lets the clause be appended straight to a statement: key columns A and B
    // give " order by A, B", with each name quoted.
    return columns.isEmpty() ? QString() : QStringLiteral(" order by ") + columns.join(QStringLiteral(", "));
}

QString MergeMomentText(const QVariant& date, const QVariant& time) {
    if (date.isNull() || time.isNull()) return {};
    // Only the clock part of the time column counts, its day is ignored: a date of 03/04/24 00:00
    // and a time reading 13:05 give "03/04/24 13:05".
    const QDateTime moment = date.toDateTime().addMSecs(time.toDateTime().time().msecsSinceStartOfDay());
    return moment.toString(QStringLiteral("MM/dd/yy HH:mm"));
}

QString MovedToTargetMessage(const MergeContext& ctx, const QString& detail) {
    return QStringLiteral("Source record found for ") + detail + QStringLiteral(" but no target record found.  Source record ") +
           ctx.MergeWording + QStringLiteral(" moved to target.");
}

QString SameMomentMessage(const MergeContext& ctx, const QString& detail, const QString& differences) {
    return QStringLiteral("Source record found for ") + detail +
           QStringLiteral(" has the same date/time as one found for target.  ") +
           QStringLiteral("The following values are different between source and target: ") + differences +
           QStringLiteral(". Source record ") + ctx.MergeWording + QStringLiteral(" ignored in merge.");
}

void MoveSourceRow(MergeContext& ctx, Recordset& source, const QString& table, std::optional<QVariant> admitID,
                   const std::vector<std::pair<QString, QVariant>>& alsoSet) {
    // The delete audit must come first, while the row still carries the source's PatientID and
    // values; the insert audit follows the save and sees the target's.
    Audit_Delete(ctx, source, table, ctx.SourcePatientID);
    source["PatientID"] = ctx.TargetPatientID;
    // No value given leaves AdmitID as it is, while a given Null is written as Null.
    if (admitID) source["AdmitID"] = *admitID;
    for (const auto& [column, value] : alsoSet) source[column] = value;
    source.Update();
    Audit_Target(ctx, source, table, ctx.TargetPatientID, QStringLiteral("insmrg"));
}

void DropSourceRow(MergeContext& ctx, Recordset& source, const QString& table) {
    // Audited before the delete, since the row's values are needed for it.
    Audit_Delete(ctx, source, table, ctx.SourcePatientID);
    source.Delete();
}

void DropSourceRows(MergeContext& ctx, Recordset& rows, const QString& table) {
    for (; !rows.eof(); rows.MoveNext()) DropSourceRow(ctx, rows, table);
}

void WithMergeErrorSuffix(const QString& suffix, const std::function<void()>& body) {
    try {
        body();
    } catch (const RuntimeError& e) {
        // Number, source and SQL state are passed on unchanged, so callers can still tell errors
        // apart by them. MergeStepStopped is not a RuntimeError and passes through without the
        // suffix.
        throw RuntimeError(e.number(), e.description() + suffix, e.source(), e.sqlState());
    }
}

} // namespace tavrel
