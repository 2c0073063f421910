// Folding a source stay into a target stay and stretching a target stay over a
// source stay: the target's admit and discharge rows take the new moments and
// the source's values fill their blanks.
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/modMergeAudit.h"
#include "merge/modMergeStayRows.h"
#include "merge/modMergeStays.h"

#include <QStringList>

namespace tavrel {

using namespace stays;

namespace {

// Joins overlapping stays of two infants: a target stay is moved to cover the source stay,
// stopping a minute short of the target's neighbouring stays, and its blank columns are then
// filled from the source. The caller places ctx.rsWork on the source stay and, for the prior and
// future checks, ctx.rsTargetWork on the target stay. Dates are changed, audited and saved first;
// mergeAndMark then runs the field merge, audits again, stamps VerifiedOn and saves. That stamp is
// shared state between calls: a stay row that carries it takes no column values from a further
// source stay.
struct Words {
    QString source, blankTarget, target;
};
// mergeColumns joins these pieces directly to values and moments, so the spaces at their ends are
// part of the sentence: "X is 5 in source infant admit <moment>, but is blank in target infant
// admit <moment>".
const Words kAdmitWords{QStringLiteral(" in source infant admit "),
                        QStringLiteral(", but is blank in target infant admit "),
                        QStringLiteral(" in target infant admit ")};
// Used when discharge rows are compared; the moments joined to these words are then discharge
// moments, not admit moments.
const Words kDischargeWords{QStringLiteral(" in source infant discharge "),
                            QStringLiteral(", but is blank in target infant discharge "),
                            QStringLiteral(" in target infant discharge ")};

// Keys, stamps and the moments themselves are never taken from the source (exact names).
const QStringList kAdmitNeverMerged{QStringLiteral("UpdatedBy"),  QStringLiteral("UpdatedOn"),
                                    QStringLiteral("VerifiedBy"), QStringLiteral("VerifiedOn"),
                                    QStringLiteral("OrgID"),      QStringLiteral("PatientID"),
                                    QStringLiteral("AdmitID"),    QStringLiteral("AdmitDate"),
                                    QStringLiteral("AdmitTime"),  QStringLiteral("ReminderIDFullfilled")};
// The discharge moment is left out because the stay functions decide it before the field merge
// runs. VerifiedOn must stay out as well, since it serves as the merge mark and mergeAndMark sets
// it. The lookup is case-sensitive, so a name added here must match the column's spelling.
const QStringList kDischargeNeverMerged{
    QStringLiteral("UpdatedBy"),  QStringLiteral("UpdatedOn"),     QStringLiteral("VerifiedBy"),
    QStringLiteral("VerifiedOn"), QStringLiteral("OrgID"),         QStringLiteral("PatientID"),
    QStringLiteral("AdmitID"),    QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime")};

// Null, empty text and text of spaces alone all count as blank, so a target column holding spaces
// can be filled from the source.
bool isBlank(const QVariant& value) {
    return value.isNull() || VbText(value).trimmed().isEmpty();
}

// Gives report lines a visible word where a blank value would leave a gap in the sentence.
QString shown(const QVariant& value) {
    return isBlank(value) ? QStringLiteral("blank") : VbText(value);
}

// Fills the target row's blank columns from the source row and reports every
// column whose values differ; nothing is saved.
void mergeColumns(MergeContext& ctx, Recordset& source, Recordset& target, const QStringList& neverMerged,
                  const Words& words, const QString& sourceMoment, const QString& targetMoment, const QString& label) {
    // Columns are matched by name, not by position; the callers open both rows from the same
    // table.
    for (int i = 0; i < source.FieldCount(); ++i) {
        const QString name = source.field(i).Name();
        // Computed columns are derived by the database and cannot be assigned.
        if (neverMerged.contains(name) || source.field(i).IsComputed()) continue;
        const QVariant from = source.field(i).Value();
        Field into = target.field(name);
        const QVariant had = into.Value();
        const bool fromBlank = isBlank(from), hadBlank = isBlank(had);
        // Null on one side and an empty string on the other is no difference, so it is neither
        // filled nor reported.
        if (fromBlank && hadBlank) continue;
        // Equality is exact where the blank test trims: "A" and "A " are reported as different
        // values, and the target keeps its own.
        if (!fromBlank && !hadBlank && from == had) continue;
        // The source value cannot be blank here, because two blanks were passed over above.
        if (hadBlank) {
            // The value waits in the target record until the caller calls Update; a caller that
            // leaves before that loses the fill.
            into = from;
            ctx.WriteReportLine(label, name + QStringLiteral(" is ") + shown(from) + words.source + sourceMoment +
                                           words.blankTarget + targetMoment + QStringLiteral(". The source value ") +
                                           ctx.MergeWording + QStringLiteral(" used in merge."));
        } else {
            // The target wins whenever it has a value. With source 5 and target 7 the line names
            // both and 7 stays; with a blank source it reads "is blank ... but is 7".
            ctx.WriteReportLine(label, name + QStringLiteral(" is ") + shown(from) + words.source + sourceMoment +
                                           QStringLiteral(", but is ") + shown(had) + words.target + targetMoment +
                                           QStringLiteral(".  Value in target ") + ctx.MergeWording +
                                           QStringLiteral(" used in merge."));
        }
    }
}

// The source stay's own row of a stay table.
void openSourceRow(MergeContext& ctx, Recordset& rs, const QString& table, LockTypeEnum lock) {
    // The key comes from the stay ctx.rsWork stands on, so that record must not be moved between
    // the field merges of one stay.
    Recordset& stay = *ctx.rsWork;
    openOn(rs, lock,
           QStringLiteral("select * from ") + table +
               QStringLiteral(" where OrgID = $1 and AdmitID = $2 and PatientID = $3"),
           {gOrgID, stay["AdmitID"].Value(), stay["PatientID"].Value()});
}

// Moves the source stay's discharge information onto the target stay, or
// merges it into the target stay's and deletes it.
void mergeDischargeInformation(MergeContext& ctx, Recordset& targetAdmit, const QString& sourceMoment,
                               const QString& targetMoment) {
    // The target stay can hold one result: with no row of its own it takes over the source's row
    // by a key change, otherwise the source's row fills its blanks and is deleted. Either way no
    // discharge information stays under the source's AdmitID.
    const std::int32_t target = ctx.TargetPatientID;
    Recordset source;
    openOn(source, adLockOptimistic,
           QStringLiteral("select * from DischargeInformation where OrgID = $1 and AdmitID = $2"),
           {gOrgID, (*ctx.rsWork)["AdmitID"].Value()});
    // A source stay without discharge information leaves the target's as it is.
    if (source.eof()) return;
    const QVariant targetAdmitID = targetAdmit["AdmitID"].Value();
    Recordset into;
    openOn(into, adLockOptimistic,
           QStringLiteral("select * from DischargeInformation where OrgID = $1 and AdmitID = $2"),
           {gOrgID, targetAdmitID});
    if (into.eof()) {
        // The audit of the removal is written while the row is still under the source's key; the
        // update below gives it the target's.
        Audit_Delete(ctx, source, kDischargeInfo, ctx.SourcePatientID);
        DE1().CNN1.Execute(QStringLiteral("update DischargeInformation set AdmitID = $1, PatientID = $2 "
                                          "where OrgID = $3 and AdmitID = $4"),
                           {targetAdmitID, target, gOrgID, source["AdmitID"].Value()});
        ctx.WriteReportLine(kInfoLabel,
                            QStringLiteral("Source Discharge Information record copied from source to target for "
                                           "admit starting ") +
                                momentOf(targetAdmit, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime"))
                                    .toString(QStringLiteral("MM/dd/yyyy HH:mm")));
        // The record is opened again under the new key so that the insert audit gets the row as
        // the target now owns it, not the empty result read before.
        into.Close();
        openOn(
            into, adLockOptimistic,
            QStringLiteral("select * from DischargeInformation where AdmitID = $1 and PatientID = $2 and OrgID = $3"),
            {targetAdmitID, target, gOrgID});
        Audit_Target(ctx, into, kDischargeInfo, target, QStringLiteral("insmrg"));
        return;
    }
    // The admit list and words serve here too: the list keeps the target row's OrgID, PatientID
    // and AdmitID, and both moments passed in are admit moments.
    mergeColumns(ctx, source, into, kAdmitNeverMerged, kAdmitWords, sourceMoment, targetMoment, kInfoLabel);
    Audit_Target(ctx, into, kDischargeInfo, target, QStringLiteral("chgmrg"));
    into.Update();
    // The source row is audited and deleted after the target has saved the values taken from it.
    Audit_Delete(ctx, source, kDischargeInfo, ctx.SourcePatientID);
    DE1().CNN1.Execute(QStringLiteral("delete from DischargeInformation where OrgID = $1 and AdmitID = $2"),
                       {gOrgID, source["AdmitID"].Value()});
}

// The field merge of a target row, then its change audit, its merge mark and the save.
bool mergeAndMark(MergeContext& ctx, Recordset& row, const QString& table, void (*fieldMerge)(MergeContext&)) {
    // fieldMerge receives no row: it fills the shared record set DE1().rs(table). The row passed
    // in must be that same record set, placed on the target stay, or the Update below would not
    // save what was filled.
    fieldMerge(ctx);
    // After a rollback the run's transaction is gone, so nothing more may be audited or saved;
    // false tells the caller to stop as well.
    if (ctx.MergeRolledBack) return false;
    Audit_Target(ctx, row, table, ctx.TargetPatientID, QStringLiteral("chgmrg"));
    // The mark is set after the field merge, which does nothing on a row already marked. It is set
    // even when the source had nothing to give.
    row["VerifiedOn"] = GetServerDateTime();
    row.Update();
    return true;
}

// Lets a caller pass over a row that an earlier source stay has already been merged into, which
// also spares it a second audit and a new stamp.
bool unmarked(Recordset& row) {
    return isBlank(row["VerifiedOn"].Value());
}

// The target's admit moment as "MM/dd/yy HH:mm", read afresh.
QString targetAdmitText(MergeContext& ctx, const QVariant& admitID) {
    Recordset admit;
    openOn(admit, adLockReadOnly,
           QStringLiteral("select * from InfantAdmits where OrgID = $1 and PatientID = $2 and AdmitID = $3"),
           {gOrgID, ctx.TargetPatientID, admitID});
    return columnsText(admit, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime"));
}

// Stretches the target stay's end towards the source's. Say the target stay ends 5 March 10:00 and
// the source's 9 March 12:00. With no target admit in between, the end becomes 9 March 12:00; with
// one at 7 March 06:30, it becomes 7 March 06:29. If sourceOpen is true there is no source end:
// without a later target admit the discharge row is deleted, otherwise the same one-minute rule
// applies.
void checkFutureAdmit(MergeContext& ctx, bool sourceOpen) {
    Recordset& source = *ctx.rsWork;
    Recordset& stay = *ctx.rsTargetWork;
    const std::int32_t target = ctx.TargetPatientID;
    const QVariant admitID = stay["AdmitID"].Value();
    const QDateTime targetEnd = momentOf(stay, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime"));

    // The next stay of the target begins after this one ends (and, for a closed
    // source stay, no later than the source stay ends).
    QString sql = QStringLiteral(
        "select * from InfantAdmits where OrgID = $1 and PatientID = $2 "
        "and dbo.CombineDateTime(AdmitDate, AdmitTime) > $3 ");
    QVariantList values{gOrgID, target, targetEnd};
    // An open source stay sets no upper limit, so any later admit of the target counts. The
    // condition and its value are added together to keep $4 matched to the fourth entry.
    if (!sourceOpen) {
        sql += QStringLiteral("and dbo.CombineDateTime(AdmitDate, AdmitTime) <= $4 ");
        values << momentOf(source, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime"));
    }
    // The earliest later admit is the one the stretched stay would run into first.
    sql += QStringLiteral("order by dbo.CombineDateTime(AdmitDate, AdmitTime) limit 1");
    Recordset following;
    openOn(following, adLockReadOnly, sql, values);

    // Stays null when the target stay becomes open; that happens for an open source stay alone,
    // and such a call returns before the pointer is used.
    Recordset* discharge = nullptr;
    if (following.eof() && !sourceOpen) {
        discharge = &targetStayRow(ctx, kDischarges, admitID);
        const QString admitText = targetAdmitText(ctx, admitID);
        (*discharge)["DischargeDate"] = source["DischargeDate"].Value();
        (*discharge)["DischargeTime"] = source["DischargeTime"].Value();
        // The audit gets the record with the new moment set but not yet saved; the report text is
        // also taken from it before Update.
        Audit_Target(ctx, *discharge, kDischarges, target, QStringLiteral("chgmrg"));
        const QString dischargeText =
            columnsText(*discharge, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime"));
        discharge->Update();
        ctx.WriteReportLine(kStayLabel, QStringLiteral("Target discharge date change to match source discharge date ") +
                                            admitText + QStringLiteral(" to ") + dischargeText);
    } else if (following.eof()) {
        // The source stay is still running, so the target stay becomes open.
        const QString admitText = targetAdmitText(ctx, admitID);
        // Audited before the delete, while the discharge values are still at hand in the target
        // stay's record.
        Audit_Delete(ctx, stay, kDischarges, target);
        DE1().CNN1.Execute(
            QStringLiteral("delete from InfantDischarges where OrgID = $1 and PatientID = $2 and AdmitID = $3"),
            {gOrgID, stay["PatientID"].Value(), admitID});
        // The line ends after "to" because the stay now has no end to name.
        ctx.WriteReportLine(
            kStayLabel, QStringLiteral("Target discharge date changed to match source discharge date ") + admitText +
                            QStringLiteral(" to "));
    } else {
        // A minute before the following admit, counted in whole minutes.
        const QDateTime end =
            wholeMinute(momentOf(following, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime"))).addSecs(-60);
        discharge = &targetStayRow(ctx, kDischarges, admitID);
        const QVariant storedDate = (*discharge)["DischargeDate"].Value();
        const QVariant storedTime = (*discharge)["DischargeTime"].Value();
        // Compared by day and by minute, so seconds do not matter: a stored end of 06:29:40 before
        // an admit at 06:30 already fits. The row then gets no date change, audit or report line
        // here, but its columns are still merged below.
        const bool unchanged = !storedDate.isNull() && !storedTime.isNull() &&
                               storedDate.toDateTime().date() == end.date() &&
                               formatted(storedTime, QStringLiteral("HH:mm")) == end.toString(QStringLiteral("HH:mm"));
        if (!unchanged) {
            const QString admitText = targetAdmitText(ctx, admitID);
            setMoment(*discharge, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime"), end);
            Audit_Target(ctx, *discharge, kDischarges, target, QStringLiteral("chgmrg"));
            const QString dischargeText =
                columnsText(*discharge, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime"));
            discharge->Update();
            ctx.WriteReportLine(kStayLabel,
                                QStringLiteral("Target discharge date changed to be within one minute of subsequent "
                                               "admit ") +
                                    admitText + QStringLiteral(" to ") + dischargeText);
        }
    }

    // The admit moment is not touched on this road; the row is opened to fill its blanks and to be
    // marked, whichever branch ran above.
    Recordset& admit = targetStayRow(ctx, kAdmits, admitID);
    if (!mergeAndMark(ctx, admit, kAdmits, CheckInfantAdmitFields)) return;
    // An open source stay has no discharge to take values from, and discharge may be null here.
    if (sourceOpen) return;
    mergeAndMark(ctx, *discharge, kDischarges, CheckInfantDischargeFields);
}

} // namespace

// Works on the shared admit record set, which the caller must have placed on the target stay. The
// filled admit columns are left unsaved for mergeAndMark, while discharge information is written
// to the database at once.
void CheckInfantAdmitFields(MergeContext& ctx) {
    guarded(ctx, QStringLiteral("CheckInfantAdmitFields"), [&] {
        Recordset& target = DE1().rs(kAdmits);
        Recordset source;
        openSourceRow(ctx, source, kAdmits, adLockOptimistic);
        // Every stay needs an admit row, so a source stay without one stops the merge instead of
        // being passed over.
        if (source.eof()) {
            StopNamingStay(ctx, QStringLiteral("Source service stay has no admit record.  NO MERGE CAN TAKE PLACE "),
                           (*ctx.rsWork)["AdmitID"].Value());
            return;
        }
        // A marked row has had its merge. Leaving here also skips the discharge information, which
        // is tied to the same mark.
        if (!target["VerifiedOn"].isNull()) return;
        const QString sourceMoment =
            shortMoment(momentOf(source, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime")));
        // Read from the record as it stands now, so after CheckPriorAdmit has moved the admit the
        // report lines name the new moment.
        const QString targetMoment =
            shortMoment(momentOf(target, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime")));
        mergeColumns(ctx, source, target, kAdmitNeverMerged, kAdmitWords, sourceMoment, targetMoment, kStayLabel);
        mergeDischargeInformation(ctx, target, sourceMoment, targetMoment);
    });
}

// The discharge counterpart, working on the shared discharge record set and likewise leaving the
// save to mergeAndMark.
void CheckInfantDischargeFields(MergeContext& ctx) {
    guarded(ctx, QStringLiteral("CheckInfantDischargeFields"), [&] {
        Recordset& target = DE1().rs(kDischarges);
        Recordset source;
        openSourceRow(ctx, source, kDischarges, adLockReadOnly);
        // Unlike a missing admit row, a missing discharge row is no failure: the source stay may
        // still be running. The caller still audits and marks the target row.
        if (source.eof()) return;
        if (!target["VerifiedOn"].isNull()) return;
        mergeColumns(ctx, source, target, kDischargeNeverMerged, kDischargeWords,
                     shortMoment(momentOf(source, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime"))),
                     shortMoment(momentOf(target, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime"))),
                     kStayLabel);
    });
}

// Keeps the target stay's dates and takes over column values alone. admitID and patientID name the
// target stay, while the source stay is the one in ctx.rsWork. The marker is the text "null" when
// the target stay has no discharge.
void SkipSourceServiceStay(MergeContext& ctx, double admitID, std::int32_t patientID, const QString& dischargeMarker) {
    guarded(ctx, QStringLiteral("SkipSourceServiceStay"), [&] {
        ctx.WriteReportLine(kStayLabel, QStringLiteral("Source service stay overlaps target service stay.  Source "
                                                       "service stay not copied to target ") +
                                            (*ctx.rsWork)["Timeframe"].toString());
        const QString byKey = QStringLiteral(" where OrgID = $1 and AdmitID = $2 and PatientID = $3");
        Recordset& admit =
            namedRows(kAdmits, QStringLiteral("select * from InfantAdmits") + byKey, {gOrgID, admitID, patientID});
        if (admit.eof()) {
            StopNamingStay(ctx, QStringLiteral("Target service stay has no admit record.  NO MERGE CAN TAKE PLACE "),
                           admitID);
            return;
        }
        // A row already marked is passed over without ending the call, since its discharge row may
        // still need merging; the return is for a merge that was rolled back.
        if (unmarked(admit) && !mergeAndMark(ctx, admit, kAdmits, CheckInfantAdmitFields)) return;
        // Leaving before the lookup keeps an open target stay from being taken for one whose
        // discharge row is missing, which stops the merge.
        if (dischargeMarker == QLatin1String("null")) return;
        Recordset& discharge = namedRows(kDischarges, QStringLiteral("select * from InfantDischarges") + byKey,
                                         {gOrgID, admitID, patientID});
        if (discharge.eof()) {
            StopNamingStay(ctx, QStringLiteral("Target service stay has no discharge record.  NO MERGE CAN TAKE "
                                               "PLACE "),
                           admitID);
            return;
        }
        // The discharge row has its own mark, so it is judged apart from the admit row.
        if (unmarked(discharge)) mergeAndMark(ctx, discharge, kDischarges, CheckInfantDischargeFields);
    });
}

// For a source stay that has a discharge: its end limits how far the target stay may be stretched.
void CheckFutureAdmit(MergeContext& ctx) {
    guarded(ctx, QStringLiteral("CheckFutureAdmit"), [&] { checkFutureAdmit(ctx, false); });
}

// For a source stay still running: the target stay becomes open unless a later admit of the target
// closes it.
void CheckFutureAdmitNull(MergeContext& ctx) {
    guarded(ctx, QStringLiteral("CheckFutureAdmitNull"), [&] { checkFutureAdmit(ctx, true); });
}

// Stretches the target stay's start back towards the source's. Say the target begins 5 March 10:00
// and the source 1 March 08:00. With no target discharge in between, the start becomes 1 March
// 08:00; with one at 3 March 14:20, it becomes 3 March 14:21, so the two target stays do not
// overlap.
void CheckPriorAdmit(MergeContext& ctx) {
    guarded(ctx, QStringLiteral("CheckPriorAdmit"), [&] {
        Recordset& source = *ctx.rsWork;
        Recordset& stay = *ctx.rsTargetWork;
        const std::int32_t target = ctx.TargetPatientID;
        const QVariant admitID = stay["AdmitID"].Value();
        const QDateTime targetStart = momentOf(stay, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime"));
        const QDateTime sourceStart = momentOf(source, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime"));

        // The latest discharge of the target strictly between the two admits.
        Recordset preceding;
        // Descending order with limit 1 yields the discharge nearest to the target's start. One at
        // the very moment the source begins is not found, and the stay then takes the source's
        // start.
        openOn(preceding, adLockReadOnly,
               QStringLiteral("select * from InfantDischarges where OrgID = $1 and PatientID = $2 "
                              "and dbo.CombineDateTime(DischargeDate, DischargeTime) < $3 "
                              "and dbo.CombineDateTime(DischargeDate, DischargeTime) > $4 "
                              "order by dbo.CombineDateTime(DischargeDate, DischargeTime) desc limit 1"),
               {gOrgID, target, targetStart, sourceStart});

        Recordset& admit = targetStayRow(ctx, kAdmits, admitID);
        // Reads the admit record at the time of the call, so it must be called after the new
        // moment is set to show it. The end comes from the stay record, which this function does
        // not change.
        const auto stayText = [&] {
            return columnsText(admit, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime")) +
                   QStringLiteral(" to ") +
                   columnsText(stay, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime"));
        };
        if (preceding.eof()) {
            admit["AdmitDate"] = source["AdmitDate"].Value();
            admit["AdmitTime"] = source["AdmitTime"].Value();
            Audit_Target(ctx, admit, kAdmits, target, QStringLiteral("chgmrg"));
            const QString text = stayText();
            admit.Update();
            ctx.WriteReportLine(kStayLabel,
                                QStringLiteral("Target admit date changed to match source admit date ") + text);
        } else {
            // A minute after the preceding discharge, counted in whole minutes.
            const QDateTime start =
                wholeMinute(momentOf(preceding, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime")))
                    .addSecs(60);
            const QVariant storedDate = admit["AdmitDate"].Value();
            const QVariant storedTime = admit["AdmitTime"].Value();
            // As with the discharge end, day and minute decide; a start that already fits is not
            // written, audited or reported again.
            const bool unchanged =
                !storedDate.isNull() && !storedTime.isNull() && storedDate.toDateTime().date() == start.date() &&
                formatted(storedTime, QStringLiteral("HH:mm")) == start.toString(QStringLiteral("HH:mm"));
            if (!unchanged) {
                setMoment(admit, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime"), start);
                Audit_Target(ctx, admit, kAdmits, target, QStringLiteral("chgmrg"));
                const QString text = stayText();
                admit.Update();
                ctx.WriteReportLine(
                    kStayLabel,
                    QStringLiteral("Target admit date changed to be within one minute of prior discharge ") + text);
            }
        }

        // The moved date is already saved; this second audit and save cover the filled columns and
        // the mark.
        if (!mergeAndMark(ctx, admit, kAdmits, CheckInfantAdmitFields)) return;
        // An open target stay has no discharge row to fill.
        if (stay["DischargeDate"].isNull()) return;
        Recordset& discharge = targetStayRow(ctx, kDischarges, admitID);
        // The discharge moment itself stays; its blanks are filled and the row is marked. As the
        // last step, its result needs no check.
        mergeAndMark(ctx, discharge, kDischarges, CheckInfantDischargeFields);
    });
}

} // namespace tavrel
