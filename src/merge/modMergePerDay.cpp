/*
 * Merges the source infant's once-a-day rows into the target: access log, patient data, sign-out
 * comments and daily admission data. The merges loop over the source's rows, ask whether the
 * target already holds the same key, and then move or drop the row with a report line. Admission
 * data also belongs to a stay, so its rows go through placeDayRow with a list of target stays, and
 * whatever still lies under the source afterwards is dropped. The steps share the record sets of
 * MergeContext, so a helper must not reopen one that its caller is still looping over.
 */
#include "merge/modMergePerDay.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeAudit.h"
#include "merge/modMergeBills.h"
#include "merge/modMergeInterfaceLabs.h"
#include "merge/modMergeRun.h"
#include "merge/modMergeStayRows.h"
#include "merge/modMergeStop.h"
#include "platform/UiSeam.h"

#include <vector>

namespace tavrel {

namespace {

const QString kAdmissionData = QStringLiteral("AdmissionDataForDate");

// A target stay as the day walk sees it: the days from its admission to its
// discharge, or to the walk's last day while it is open.
struct CoveringStay {
    // Kept as the variant the database gave, so it can go back into queries unchanged; only the
    // move turns it into a number.
    QVariant AdmitID;
    QDate FirstDay;
    // Inclusive, like FirstDay. For an open stay the query fills it from its $3 value, so it is
    // the walk's limit and not a discharge.
    QDate LastDay;
};

// Cuts a moment down to the start of its day, so that day bounds and day keys compare without
// their time of day.
QDateTime dayOf(const QVariant& value) {
    return makeDateTime(value.toDateTime().date());
}

// How many days past the server's date an open stay is walked.
int noteDateRangeDays() {
    return ConfigItemNumber(QStringLiteral("NoteDateRangeDays"));
}

// The day as the report shows it. Matching uses the date value itself, never this text with its
// two-digit year.
QString dayText(const QVariant& day) {
    return day.toDateTime().toString(QStringLiteral("MM/dd/yy"));
}

const QString kAdmissionDataHeading = QStringLiteral("ADMISSIONDATAFORDATE:");

// Reads the record set to its end into memory, because the list is gone through again for each
// source day row. The query must supply AdmitID, AdmitDate and LastDay, and its order is kept:
// placeDayRow treats the first fitting stay as the earliest, so the query has to sort by
// admission.
std::vector<CoveringStay> readStays(Recordset& rs) {
    std::vector<CoveringStay> stays;
    for (; !rs.eof(); rs.MoveNext())
        stays.push_back({rs["AdmitID"].Value(), rs["AdmitDate"].toDateTime().date(), rs["LastDay"].toDateTime().date()});
    return stays;
}

// Stops the merge with a critical message. Callers go on as if the condition cannot hold past this
// call, so StopMergeWithMessage has to leave by an exception or similar and must not return.
[[noreturn]] void refuse(MergeContext& ctx, const QString& text) {
    StopMergeWithMessage(ctx, text, vbOKOnly | vbCritical, QStringLiteral("Critical Error"));
}

// Gives the source row the record set stands on to the target stays that
// cover its day. False when no stay covers the day.
bool placeDayRow(MergeContext& ctx, Recordset& source, const std::vector<CoveringStay>& stays) {
    // Taken out once, before the row is moved, because the day is needed for each stay in the list
    // and for the report text.
    const QVariant dataDate = source["DataDate"].Value();
    const QDate day = dataDate.toDateTime().date();
    const QString found = QStringLiteral("Source record found for ") + dayText(dataDate) + QStringLiteral(" (AdmitID ") +
                          QString::number(NullToLong(source["AdmitID"].Value())) + u')';
    // Two separate facts are tracked. covered says that some stay contains the day; given says
    // that the source row itself has been moved. Covered without given means that each covering
    // stay already had a row for the day.
    bool covered = false;
    bool given = false;
    for (const CoveringStay& stay : stays) {
        // Both ends count as covered. With stays of May 3 to May 10 and May 10 to May 20, a row of
        // May 10 belongs to both, while one of May 11 belongs only to the second.
        if (stay.FirstDay > day || stay.LastDay < day) continue;
        covered = true;
        // Asked anew for each stay and row, so a row moved or copied earlier in this merge counts
        // as the target's own. The key includes the stay, hence one day may have a row in two
        // stays.
        const bool targetHasDay =
            !ctx.Open(ctx.rsLookup,
                      QStringLiteral("select 1 from AdmissionDataForDate where OrgID = $1 and PatientID = $2 and "
                                     "AdmitID = $3 and DataDate = $4"),
                      {gOrgID, ctx.TargetPatientID, stay.AdmitID, dataDate})
                 .eof();
        // The target's own row wins; the source's values are not merged into it.
        if (targetHasDay) continue;
        // The source row can be moved only once. The first stay lacking the day gets the row
        // itself, and later ones get copies.
        if (!given) {
            ctx.WriteReportLine(kAdmissionDataHeading,
                                found + QStringLiteral(" and NOT FOUND on the target service stay that covers it.  "
                                                       "Source record ") +
                                    ctx.MergeWording + QStringLiteral(" moved to target."));
            MoveSourceRow(ctx, source, kAdmissionData, stay.AdmitID.toDouble());
            given = true;
            continue;
        }
        ctx.WriteReportLine(kAdmissionDataHeading,
                            found + QStringLiteral(" and NOT FOUND on a further target service stay that covers it.  "
                                                   "Source record ") +
                                ctx.MergeWording + QStringLiteral(" copied to that stay as well."));
        // The check above found no row for this key, so the record set opens empty. It is opened
        // for its columns, to which AddNew then adds a row.
        Recordset& copy = ctx.Open(ctx.rsDetail1,
                                   QStringLiteral("select * from AdmissionDataForDate where OrgID = $1 and "
                                                  "PatientID = $2 and AdmitID = $3 and DataDate = $4"),
                                   {gOrgID, ctx.TargetPatientID, stay.AdmitID, dataDate});
        copy.AddNew();
        // The source row was moved to an earlier stay before this copy is made. Patient and stay
        // are therefore set explicitly, and the copy does not depend on what those two columns of
        // the source hold by now.
        stays::copyColumns(copy, source,
                           {{QStringLiteral("patientid"), ctx.TargetPatientID}, {QStringLiteral("admitid"), stay.AdmitID}});
        // The new row is stored first and its insert audit is written after that.
        copy.Update();
        Audit_Target(ctx, copy, kAdmissionData, ctx.TargetPatientID, QStringLiteral("insmrg"));
    }
    // Reached when no covering stay lacked the day. For example, one stay covers May 5 and already
    // has a row for it: covered is true, given is false, and the source row is dropped.
    if (covered && !given) {
        ctx.WriteReportLine(kAdmissionDataHeading, found + QStringLiteral(" and FOUND on target.  Source record ") +
                                                       ctx.MergeWording + QStringLiteral(" ignored."));
        DropSourceRow(ctx, source, kAdmissionData);
    }
    // On false the source row is untouched and unreported, so the caller must deal with it: the
    // stay walk stops the merge, while the stayless path leaves the row to dropUncoveredRows.
    return covered;
}

// The source's day rows that no walk gave to a target stay (a day outside its
// stay, a stay that is not the source's, a day no target stay covers) are
// dropped with their delete audit and a line, not left under the merged-away infant.
void dropUncoveredRows(MergeContext& ctx) {
    // Selects by the source patient alone, whatever the stay, so it must run after the placing.
    // Run earlier, it would drop rows that a target stay could still take.
    Recordset& left = ctx.Open(ctx.rsWork,
                               QStringLiteral("select * from AdmissionDataForDate where OrgID = $1 and PatientID = $2 "
                                              "order by DataDate, AdmitID"),
                               {gOrgID, ctx.SourcePatientID});
    for (; !left.eof(); left.MoveNext()) {
        ctx.WriteReportLine(kAdmissionDataHeading,
                            QStringLiteral("Source record found for ") + dayText(left["DataDate"].Value()) +
                                QStringLiteral(" (AdmitID ") + QString::number(NullToLong(left["AdmitID"].Value())) +
                                QStringLiteral(") but no target service stay covers it.  Source record ") +
                                ctx.MergeWording + QStringLiteral(" ignored in merge."));
        DropSourceRow(ctx, left, kAdmissionData);
    }
}

// A source without stays: its day rows can name no stay of its own, so each
// goes by its day to the target stays.
void placeStaylessRows(MergeContext& ctx) {
    Recordset& source = ctx.Open(ctx.rsWork,
                                 QStringLiteral("select * from AdmissionDataForDate where OrgID = $1 and PatientID = $2 "
                                                "order by DataDate, AdmitID"),
                                 {gOrgID, ctx.SourcePatientID});
    // Without day rows there is nothing to place, and the target's stays need not be read.
    if (source.eof()) return;
    // Gives open target stays an end. With a server date of June 10 and a setting of 2, an open
    // stay covers days up to and including June 12.
    const QDateTime openUntil = dayOf(GetServerDate()).addDays(noteDateRangeDays());
    Recordset& targetStays =
        ctx.Open(ctx.rsTargetWork,
                 QStringLiteral("select AdmitID, AdmitDate, coalesce(DischargeDate, $3) as LastDay "
                                "from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 "
                                "order by dbo.CombineDateTime(AdmitDate, AdmitTime)"),
                 {gOrgID, ctx.TargetPatientID, openUntil});
    // The target stays are not narrowed by overlap here, since there is no source stay to compare
    // them with.
    const std::vector<CoveringStay> stays = readStays(targetStays);
    // The result is deliberately not checked: a row that no stay covers stays under the source,
    // and the caller runs dropUncoveredRows next.
    for (; !source.eof(); source.MoveNext()) placeDayRow(ctx, source, stays);
}

// The newer store's sign-out comments, one a day, merge as the older store's
// per-day rows: the target's day keeps its own; one report line each.
void mergeSignoutSheetComments(MergeContext& ctx) {
    // These comments are keyed by patient and day without a stay, so a lookup on the day settles
    // each row and no covering stay is sought.
    const QString table = QStringLiteral("SignoutSheetComments");
    const QString heading = QStringLiteral("SIGNOUTSHEETCOMMENTS:");
    Recordset& source = ctx.Open(ctx.rsWork,
                                 QStringLiteral("select * from SignoutSheetComments where OrgID = $1 and "
                                                "PatientID = $2 order by DataDate"),
                                 {gOrgID, ctx.SourcePatientID});
    // One comment a day, as the older store's per-day rows: the target's day keeps its own.
    for (; !source.eof(); source.MoveNext()) {
        const QString found = QStringLiteral("Source comment found for ") +
                              source["DataDate"].toDateTime().toString(QStringLiteral("MM/dd/yy"));
        // Uses rsLookup because rsWork is still being looped over.
        const bool targetHasDay =
            !ctx.Open(ctx.rsLookup,
                      QStringLiteral("select 1 from SignoutSheetComments where OrgID = $1 and PatientID = $2 and "
                                     "DataDate = $3"),
                      {gOrgID, ctx.TargetPatientID, source["DataDate"].Value()})
                 .eof();
        if (targetHasDay) {
            ctx.WriteReportLine(heading, found + QStringLiteral(" and FOUND on target.  Source comment ") +
                                             ctx.MergeWording + QStringLiteral(" ignored."));
            DropSourceRow(ctx, source, table);
            continue;
        }
        ctx.WriteReportLine(heading, found + QStringLiteral(" and NOT FOUND on target.  Source comment ") +
                                         ctx.MergeWording + QStringLiteral(" moved to target."));
        MoveSourceRow(ctx, source, table);
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsLookup);
}

} // namespace

void ProcessMergePatientAccessLog(MergeContext& ctx) {
    WithMergeErrorSuffix(QStringLiteral("   LabType: PatientAccessLog"), [&] {
        ctx.BeginStep(QStringLiteral("Processing Patient Access Log..."));
        const QString table = QStringLiteral("PatientAccessLog");
        const QString heading = QStringLiteral("PATIENTACCESSLOG:");
        Recordset& source =
            ctx.Open(ctx.rsWork, QStringLiteral("select * from PatientAccessLog where OrgID = $1 and PatientID = $2 "
                                    "order by AccessDate, AccessUserID"),
                     {gOrgID, ctx.SourcePatientID});
        for (; !source.eof(); source.MoveNext()) {
            // The three values are read up front, as the check, the lookup and the report line all
            // need them.
            const QVariant day = source["AccessDate"].Value();
            const QVariant user = source["AccessUserID"].Value();
            const QVariant lastAccess = source["LastAccessTimeForDate"].Value();
            // Without all three the row can be neither matched nor reported.
            if (day.isNull() || user.isNull() || lastAccess.isNull())
                raiseError(err::InvalidUseOfNull, QStringLiteral("ProcessMergePatientAccessLog"));
            // A row matches on day and user, with any time of day cut from the access date. The
            // last access time takes no part: if the source has 14:30 and the target 09:00 for the
            // same user and day, the target's row stays as it is.
            const bool onTarget =
                !ctx.Open(ctx.rsLookup,
                          QStringLiteral("select 1 from PatientAccessLog where OrgID = $1 and PatientID = $2 and "
                                         "AccessDate = $3 and AccessUserID = $4"),
                          {gOrgID, ctx.TargetPatientID, dayOf(day), user})
                     .eof();
            // The last access time is used only here, to name the row in the report.
            const QString found = QStringLiteral("Source record found for ") + MergeMomentText(day, lastAccess) +
                                  QStringLiteral(" for user ") + NullToString(user);
            if (!onTarget) {
                ctx.WriteReportLine(heading, found + QStringLiteral(" and NOT FOUND on target.  Source record ") +
                                                 ctx.MergeWording + QStringLiteral(" moved to target."));
                MoveSourceRow(ctx, source, table);
            } else {
                ctx.WriteReportLine(heading, found + QStringLiteral(" and FOUND on target.  Source record ") +
                                                 ctx.MergeWording + QStringLiteral(" ignored."));
                DropSourceRow(ctx, source, table);
            }
        }
        CloseRecordset(ctx.rsWork);
        CloseRecordset(ctx.rsLookup);
    });
}

void ProcessMergePatientDataForDate(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing patient data for date..."));
    const QString table = QStringLiteral("PatientDataForDate");
    Recordset& source = ctx.Open(ctx.rsWork,
                                 QStringLiteral("select * from PatientDataForDate where OrgID = $1 and PatientID = $2 "
                                                "order by DataDate"),
                                 {gOrgID, ctx.SourcePatientID});
    const QString heading = QStringLiteral("PATIENTDATAFORDATE:");
    for (; !source.eof(); source.MoveNext()) {
        const QString found = QStringLiteral("Source record found for ") + dayText(source["DataDate"].Value());
        // Only the presence of a row is asked; the columns of the two rows are not compared, so a
        // differing source row for the same day is dropped too.
        const bool targetHasDay =
            !ctx.Open(ctx.rsTargetWork,
                      QStringLiteral("select * from PatientDataForDate where OrgID = $1 and PatientID = $2 and "
                                     "DataDate = $3"),
                      {gOrgID, ctx.TargetPatientID, source["DataDate"].Value()})
                 .eof();
        if (targetHasDay) {
            ctx.WriteReportLine(heading, found + QStringLiteral(" and FOUND on target.  Source record ") +
                                             ctx.MergeWording + QStringLiteral(" ignored."));
            DropSourceRow(ctx, source, table);
            continue;
        }
        ctx.WriteReportLine(heading, found + QStringLiteral(" and NOT FOUND on target.  Source record ") +
                                         ctx.MergeWording + QStringLiteral(" moved to target."));
        MoveSourceRow(ctx, source, table);
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
    // Runs after rsWork is closed, because the comments are read through that same record set.
    mergeSignoutSheetComments(ctx);
}

void ProcessMergeAdmissionDataForDate(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing daily admission data..."));
    // The cache must still hold the source's stays from before they were merged. Without it the
    // walk below has no stay to go by, so the day alone decides.
    if (!HasRecords(ctx.SourceStaysCache)) {
        placeStaylessRows(ctx);
        dropUncoveredRows(ctx);
        CloseRecordset(ctx.rsWork);
        return;
    }
    Recordset& cache = *ctx.SourceStaysCache;
    // The newest stay goes first, which decides between source rows of the same day. If one source
    // stay ends on May 10 and the next begins that day, both with a row for it, and a single
    // target stay covers it, the newer stay's row is moved and the older one's is then found on
    // target and dropped.
    cache.setSort(QStringLiteral("AdmitDate DESC, AdmitTime DESC"));
    for (cache.MoveFirst(); !cache.eof(); cache.MoveNext()) {
        const QVariant sourceStay = cache["AdmitID"].Value();
        Recordset& source = ctx.Open(ctx.rsWork,
                                     QStringLiteral("select * from AdmissionDataForDate where OrgID = $1 and "
                                                    "PatientID = $2 and AdmitID = $3 order by DataDate"),
                                     {gOrgID, ctx.SourcePatientID, sourceStay});
        // Leaves before the checks below, so a stay without day rows cannot stop the merge through
        // missing times or the lack of a matching target stay.
        if (source.eof()) continue;

        const QVariant admitDate = cache["AdmitDate"].Value();
        const QVariant admitTime = cache["AdmitTime"].Value();
        const QVariant dischargeDate = cache["DischargeDate"].Value();
        const QVariant dischargeTime = cache["DischargeTime"].Value();
        // A stay whose moments cannot be formed cannot be walked.
        if (admitDate.isNull() || admitTime.isNull() || (!dischargeDate.isNull() && dischargeTime.isNull()))
            raiseError(err::InvalidUseOfNull, QStringLiteral("ProcessMergeAdmissionDataForDate"));
        const bool open = dischargeDate.isNull();
        const QDateTime firstDay = dayOf(NullToDate(admitDate));
        // A discharged stay ends on its discharge day. An open one runs past the server's date, so
        // rows entered ahead are still walked.
        const QDateTime lastDay = open ? dayOf(GetServerDate()).addDays(noteDateRangeDays()) : dayOf(NullToDate(dischargeDate));
        // The full moments select the overlapping target stays, while firstDay and lastDay bound
        // the rows by whole days.
        const QDateTime admitted = DataMoment(admitDate, admitTime);
        const QDateTime discharged = open ? QDateTime() : DataMoment(dischargeDate, dischargeTime);

        // Target stays that contain the source admission, begin after it or are
        // still open; for a discharged source stay, those that overlap it.
        const QString overlap =
            open ? QStringLiteral("and ((dbo.CombineDateTime(AdmitDate, AdmitTime) <= $4 and "
                                  "dbo.CombineDateTime(DischargeDate, DischargeTime) >= $4) "
                                  "or dbo.CombineDateTime(AdmitDate, AdmitTime) >= $4 or DischargeDate is null) ")
                 : QStringLiteral("and dbo.CombineDateTime(AdmitDate, AdmitTime) <= $5 and "
                                  "(dbo.CombineDateTime(DischargeDate, DischargeTime) >= $4 or DischargeDate is null) ");
        // The order matches $1 to $4. lastDay is $3, the end given to a target stay without a
        // discharge, so an open target stay covers no day after this source stay's last one.
        QVariantList values{gOrgID, ctx.TargetPatientID, lastDay, admitted};
        // Only the condition for a discharged stay names $5, so an open stay must not add a fifth
        // value.
        if (!open) values << discharged;
        // Overlap is judged by moment. For a source stay from May 3 10:00 to May 9 12:00, a target
        // stay starting May 9 at 11:00 is included, but one starting at 15:00 is not, although it
        // shares the day.
        Recordset& targetStays =
            ctx.Open(ctx.rsTargetWork,
                     QStringLiteral("select AdmitID, AdmitDate, coalesce(DischargeDate, $3) as LastDay "
                                    "from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 ") +
                         overlap + QStringLiteral("order by dbo.CombineDateTime(AdmitDate, AdmitTime)"),
                     values);
        // At this point the source stay is known to have day rows, so finding no target stay for
        // them ends the merge instead of losing them.
        if (targetStays.eof())
            refuse(ctx, QStringLiteral("Could not find Target Hospital Stays that match Source Hospital Stays for "
                                       "AdmissionDataForDate.  This is a serious problem.  Please contact technical "
                                       "support and report this error."));
        const std::vector<CoveringStay> stays = readStays(targetStays);

        for (; !source.eof(); source.MoveNext()) {
            const QDateTime day = dayOf(source["DataDate"].Value());
            // Rows dated outside their own stay are passed over, not refused. They remain under
            // the source until dropUncoveredRows reports and drops them.
            if (day < firstDay || day > lastDay) continue;
            // A day inside the source stay must have a target stay. If the target's stays run May
            // 3 to 5 and May 8 to 9, a source row of May 6 falls in the gap and stops the merge.
            if (!placeDayRow(ctx, source, stays))
                refuse(ctx, QStringLiteral("Could not find a Target Hospital Stays for the date of ") +
                                day.toString(QStringLiteral("MM/dd/yy")) +
                                QStringLiteral(" for AdmissionDataForDate.  This should not have happened.  Please "
                                               "contact technical support and report this error."));
        }
    }
    // Must wait until every source stay has been walked, since it takes all rows the source still
    // has. It also reopens rsWork, which the loop above no longer needs.
    dropUncoveredRows(ctx);
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
    CloseRecordset(ctx.rsDetail1);
    CloseRecordset(ctx.rsLookup);
}

void RegisterPerDayMergeSteps() {
    // Wraps a step that takes only the context into the two-argument form used for registration;
    // the text argument is ignored. The function pointer is captured by value, so the wrapper
    // stays valid after this function returns.
    const auto plain = [](void (*step)(MergeContext&)) {
        return [step](MergeContext& ctx, const QString&) { step(ctx); };
    };
    // Each step is registered under its function's name as text. Renaming a function leaves the
    // text as it was, so the two have to be kept in line by hand.
    RegisterMergeStep(QStringLiteral("ProcessMergeBills"), plain(ProcessMergeBills));
    RegisterMergeStep(QStringLiteral("ProcessMergePatientDataForDate"), plain(ProcessMergePatientDataForDate));
    RegisterMergeStep(QStringLiteral("ProcessMergePatientAccessLog"), plain(ProcessMergePatientAccessLog));
    RegisterMergeStep(QStringLiteral("ProcessMergeAdmissionDataForDate"), plain(ProcessMergeAdmissionDataForDate));
    RegisterMergeStep(QStringLiteral("ProcessMergeInterfaceLabs"), plain(ProcessMergeInterfaceLabs));
    RegisterMergeStep(QStringLiteral("ProcessMergeInterfaceLabsSupplemental"),
                      plain(ProcessMergeInterfaceLabsSupplemental));
}

} // namespace tavrel
