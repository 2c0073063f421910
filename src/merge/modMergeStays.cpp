/*
 * Merges the hospital stays of a source patient into those of a target patient. The driver lists
 * both sides, then either copies the source stays to a target that has none or places them one by
 * one, where rule tables decide between folding a stay into a target stay, extending the target
 * stay and copying it. ctx.rsWork stands on the source stay being placed and ctx.rsTargetWork on
 * the target stay it is held against. MergeAborted and MergeRolledBack carry failures between the
 * procedures. Measurements and moved rows that still name source stays are settled while the
 * source admits exist, and the source rows are deleted after that.
 */
#include "merge/modMergeStays.h"

#include "data/DateTimes.h"
#include "core/Globals.h"
#include "core/Module1.h"
#include "core/StayLookups.h"
#include "data/AdoEnums.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/ConnectionWatch.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeAudit.h"
#include "merge/modMergeRun.h"
#include "merge/modMergeStayRows.h"

#include <functional>
#include <set>

namespace tavrel {

using namespace stays;

namespace {

// The order by admit moment matters beyond the report: source stays are placed in this order, and
// each one meets the target's stays as the earlier placements left them.
const QString kStaysOfPatient = QStringLiteral(
    "select * from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 "
    "order by dbo.CombineDateTime(AdmitDate, AdmitTime)");

// Prefixes for one listing. A time frame or a department period is appended directly, so each text
// ends in a space.
struct ListingTexts {
    QString stay, deptStay, missing;
};
const ListingTexts kPreSource{QStringLiteral("Pre-merge source service stays "),
                              QStringLiteral("Pre-merge source department stays "),
                              QStringLiteral("Pre-merge source service stay has no department stays.  "
                                             "This is a serious problem. ")};
const ListingTexts kPreTarget{QStringLiteral("Pre-merge target service stays "),
                              QStringLiteral("Pre-merge target department stays "),
                              QStringLiteral("Pre-merge target service stay has no department stays.  "
                                             "This is a serious problem. ")};
const ListingTexts kPostTarget{QStringLiteral("Post-merge target service stays "),
                               QStringLiteral("Post-merge target department stays "),
                               QStringLiteral("Post-merge target service stay has no department stays.  "
                                              "This is a serious problem. ")};

// Lists the stays with their department stays; a stay without department stays
// stops the run (flag only) and returns false.
bool listStays(MergeContext& ctx, Recordset& stays, std::int32_t patientID, const ListingTexts& texts) {
    // The record set is rewound first and left at its end, so a caller that wants to walk it again
    // has to call MoveFirst.
    for (stays.MoveFirst(); !stays.eof(); stays.MoveNext()) {
        ctx.WriteReportLine(kStayLabel, texts.stay + stays["Timeframe"].toString());
        Recordset depts;
    openOn(depts, adLockReadOnly, kDeptStaysWithName + QStringLiteral(
                                           "and InfantDepartmentStays.AdmitID = $3 "
                                           "order by dbo.CombineDateTime(DateStarted, TimeStarted)"),
                                       {gOrgID, patientID, stays["AdmitID"].Value()});
        // The first stay without department stays ends the listing, so the stays after it do not
        // appear in the report.
        if (depts.eof()) {
            ctx.MergeAborted = true;
            ctx.WriteReportLine(kStayLabel, texts.missing + stays["Timeframe"].toString());
            return false;
        }
        for (; !depts.eof(); depts.MoveNext())
            ctx.WriteReportLine(kStayLabel, texts.deptStay + depts["DeptName"].toString() + u' ' + deptPeriod(depts));
    }
    return true;
}

const QString kAdmitGiveUp = QStringLiteral(
    "Over 1000 attempts were made to update the infant admit table without success.  "
    "Please contact your support team.");

// The admit row goes first because its store settles the final AdmitID. The discharge information,
// the discharge row and the department stays are then filed under that value; writing any of them
// earlier could tie them to a key that a conflict later replaced.
void addInfantServiceStay(MergeContext& ctx, double admitID, std::int32_t patientID) {
    // One counter serves the admit and the department stays copied with it: after 600 conflicts on
    // the admit, the department stays may meet 400 more before the run is rolled back.
    int conflicts = 0;
    const std::int32_t target = ctx.TargetPatientID;
    Recordset& admits =
        namedRows(kAdmits, QStringLiteral("select * from InfantAdmits where OrgID = $1 and AdmitID = 0"), {gOrgID});

    Recordset sourceAdmit;
    openOn(sourceAdmit, adLockReadOnly, 
        QStringLiteral("select * from InfantAdmits where OrgID = $1 and AdmitID = $2 and PatientID = $3"),
        {gOrgID, admitID, patientID});
    if (sourceAdmit.eof()) {
        StopNamingStay(ctx, QStringLiteral("Source service stay has no admit record and cannot be copied.  "
                                           "NO MERGE CAN TAKE PLACE "),
                       admitID);
        return;
    }

    // Every site's keys count: the key is unique over the whole table, and
    // never one a deleted stay had.
    std::int32_t key = NewKey(DE1().CNN1, QStringLiteral("InfantAdmits"), QStringLiteral("AdmitID"));
    admits.AddNew();
    // The source's AdmitID is copied along with the other columns, but storeWithKeyRetry
    // overwrites it with the new key before the first Update.
    copyColumns(admits, sourceAdmit, {{QStringLiteral("patientid"), target}});
    if (!storeWithKeyRetry(ctx, admits, QStringLiteral("AdmitID"), key, conflicts, kAdmitGiveUp,
                           QStringLiteral("AddInfantServiceStay")))
        return;
    Audit_Target(ctx, admits, kAdmits, target, QStringLiteral("insmrg"));

    Recordset info;
    openOn(info, adLockOptimistic, 
        QStringLiteral("select * from DischargeInformation where OrgID = $1 and AdmitID = $2"),
        {gOrgID, sourceAdmit["AdmitID"].Value()});
    // This row is moved, not copied. It is audited as deleted while it still carries the source's
    // keys, then gets the new ones and is audited for the target. Since it no longer belongs to
    // the source patient afterwards, reportAndDeleteDischargeInformation does not report it as
    // lost.
    if (!info.eof()) {
        Audit_Delete(ctx, info, kDischargeInfo, patientID);
        info["AdmitID"] = key;
        info["PatientID"] = target;
        Audit_Target(ctx, info, kDischargeInfo, target, QStringLiteral("insmrg"));
        info.Update();
        const QDateTime admitted = makeDateTime(admits["AdmitDate"].toDateTime().date(), admits["AdmitTime"].toDateTime().time());
        ctx.WriteReportLine(kInfoLabel,
                            QStringLiteral("Source Discharge Information record copied from source to target for "
                                           "admit starting ") +
                                admitted.toString(QStringLiteral("MM/dd/yyyy HH:mm")));
    }

    Recordset sourceDischarge;
    openOn(sourceDischarge, adLockReadOnly, 
        QStringLiteral("select * from InfantDischarges where OrgID = $1 and AdmitID = $2 and PatientID = $3"),
        {gOrgID, admitID, patientID});
    // A stay without a discharge row is copied without one. No key retry is needed here, because
    // the row takes the AdmitID that the admit's store has settled.
    if (!sourceDischarge.eof()) {
        Recordset& discharges = namedRows(
            kDischarges, QStringLiteral("select * from InfantDischarges where OrgID = $1 and AdmitID = 0"), {gOrgID});
        discharges.AddNew();
        copyColumns(discharges, sourceDischarge, {{QStringLiteral("admitid"), key}, {QStringLiteral("patientid"), target}});
        discharges.Update();
        Audit_Target(ctx, discharges, kDischarges, target, QStringLiteral("insmrg"));
        discharges.Close();
    }

    Recordset depts;
    openOn(depts, adLockReadOnly, kDeptStaysWithName + QStringLiteral("and InfantDepartmentStays.AdmitID = $3"),
                                   {gOrgID, patientID, admitID});
    if (depts.eof()) {
        StopNamingStay(ctx, QStringLiteral("Source service stay has no department stays and cannot be copied.  "
                                           "NO MERGE CAN TAKE PLACE "),
                       admitID);
        return;
    }
    // False means that storeWithKeyRetry has already rolled back, set the flags and reported, so
    // there is nothing left to do but return.
    for (; !depts.eof(); depts.MoveNext())
        if (!copyDeptStay(ctx, depts, key, conflicts, QStringLiteral("AddInfantServiceStay"), true)) return;
    admits.Close();
    // copyDeptStay opened this named record set and leaves it open after its last row.
    DE1().rs(kDeptStays).Close();
}

// Columns of discharge information that are keys or stamps, not values to report (lower case).
const std::set<QString> kInfoColumnsNotListed{
    QStringLiteral("updatedby"),     QStringLiteral("updatedon"),           QStringLiteral("verifiedby"),
    QStringLiteral("verifiedon"),    QStringLiteral("orgid"),               QStringLiteral("patientid"),
    QStringLiteral("motherid"),      QStringLiteral("pregnancyid"),         QStringLiteral("fetusid"),
    QStringLiteral("admitid"),       QStringLiteral("reminderid"),          QStringLiteral("infantbloodscreenid"),
    QStringLiteral("drugscreenid"),  QStringLiteral("reminderidgenerated"), QStringLiteral("reminderidfullfilled"),
    QStringLiteral("taskid")};

// A measurement a source admission joined goes to the target stay admitted at
// its own minute (the stay a copy or fold of the source's admission leaves
// there), and what it held stays remembered for that stay; unless the target
// has a measurement of its own at that minute or the stay has one it joined.
// Anywhere else the join would stand for no admission: the measurement gets
// back what it held before the source's admission wrote into it (as deleting
// the admission would give it), and the report names the weights not kept.
void settleSourceJoins(MergeContext& ctx) {
    Connection& cn = DE1().CNN1;
    // The results are read by position below: 0 is the stay, 1 and 2 the moment, 3 to 7 what the
    // measurement held before, 8 and 9 which weights the admission wrote, 10 whether the earlier
    // stamps were kept. The join runs through the source's InfantAdmits rows, so this has to
    // happen before deleteSourceRows.
    const PgResult joins = cn.exec(
        QStringLiteral("select j.AdmitID, j.DataDate, j.DataTime, j.PriorWeight, j.PriorWorkingWeight, j.PriorAdmitID, "
                       "j.PriorUpdatedBy, j.PriorUpdatedOn, j.WroteWeight, j.WroteWorkingWeight, j.KeptStamps "
                       "from AdmitJoinedVitals j join InfantAdmits a on a.OrgID = j.OrgID and a.AdmitID = j.AdmitID "
                       "where j.OrgID = $1 and a.PatientID = $2 order by j.DataDate, j.DataTime, j.AdmitID"),
        {gOrgID, ctx.SourcePatientID});
    for (int i = 0; i < joins.rows(); ++i) {
        const QVariant admitID = joins.value(i, 0);
        const QVariant date = joins.value(i, 1);
        const QVariant time = joins.value(i, 2);
        // The target's admit moment is cut to the minute, so a stay admitted at 08:15:40 matches a
        // measurement at 08:15. The query runs again for each join and sees the updates made so
        // far, so a target stay that was just given one join is not offered a second.
        const PgResult stay = cn.exec(
            QStringLiteral("select a.AdmitID from InfantAdmits a where a.OrgID = $1 and a.PatientID = $2 "
                           "and date_trunc('minute', dbo.CombineDateTime(a.AdmitDate, a.AdmitTime)) = "
                           "dbo.CombineDateTime($3, $4) "
                           "and not exists (select 1 from Vitals v where v.OrgID = $1 and v.PatientID = $2 "
                           "and v.DataDate = $3 and v.DataTime = $4) "
                           "and not exists (select 1 from AdmitJoinedVitals t where t.OrgID = $1 "
                           "and t.AdmitID = a.AdmitID) "
                           "order by a.AdmitID limit 1"),
            {gOrgID, ctx.TargetPatientID, date, time});
        const QString measurement = QStringLiteral("Source admission measurement at ") + MergeMomentText(date, time);
        if (stay.rows() > 0) {
            ctx.WriteReportLine(kStayLabel, measurement + QStringLiteral(" ") + ctx.MergeWording +
                                                QStringLiteral(" kept for the target stay admitted at that minute."));
            // Here the remembered join changes its stay, while the measurement's own row under the
            // source patient is left as it is.
            cn.exec(QStringLiteral("update AdmitJoinedVitals set AdmitID = $3 where OrgID = $1 and AdmitID = $2"),
                    {gOrgID, admitID, stay.value(0, 0)});
            continue;
        }
        Recordset row;
        openOn(row, adLockOptimistic,
               QStringLiteral("select * from Vitals where OrgID = $1 and PatientID = $2 and DataDate = $3 "
                              "and DataTime = $4"),
               {gOrgID, ctx.SourcePatientID, date, time});
        if (!row.eof()) {
            QStringList notKept;
            // A weight is put back just where the admission wrote it; otherwise the present value
            // stays. If the measurement held 3.2 and the admission wrote 3.4, the row returns to
            // 3.2 and the report names 3.4 as not kept. A Null present weight is not reported, but
            // the earlier value is restored all the same.
            if (joins.value(i, 8).toBool()) {
                if (!row["Weight"].isNull()) notKept << QStringLiteral("Weight ") + VbText(row["Weight"].Value());
                row["Weight"] = joins.value(i, 3);
            }
            if (joins.value(i, 9).toBool()) {
                if (!row["WorkingWeight"].isNull())
                    notKept << QStringLiteral("Working weight ") + VbText(row["WorkingWeight"].Value());
                row["WorkingWeight"] = joins.value(i, 4);
            }
            row["AdmitID"] = joins.value(i, 5);
            // A join remembered before its stamps were kept is stamped anew.
            const bool stamped = joins.value(i, 10).toBool();
            row["UpdatedBy"] = stamped ? joins.value(i, 6) : QVariant(gUserID);
            row["UpdatedOn"] = stamped ? joins.value(i, 7) : QVariant(GetServerDateTime());
            // The long line is for weights that are really lost. Without any, the report just says
            // that the measurement got its own values back.
            if (!notKept.isEmpty())
                ctx.WriteReportLine(kStayLabel,
                                    QStringLiteral("Source admission weights at ") + MergeMomentText(date, time) +
                                        QStringLiteral(" not kept: ") + notKept.join(QStringLiteral(";  ")) +
                                        QStringLiteral(".  No target stay is admitted at that minute to take them; "
                                                       "the measurement there ") +
                                        ctx.MergeWording + QStringLiteral(" given back its own values. "));
            else
                ctx.WriteReportLine(kStayLabel, measurement + QStringLiteral(":  no target stay is admitted at that "
                                                                             "minute; the measurement ") +
                                                    ctx.MergeWording + QStringLiteral(" given back its own values."));
            Audit_Target(ctx, row, QStringLiteral("Vitals"), ctx.SourcePatientID, QStringLiteral("chgmrg"));
            row.Update();
        } else {
            ctx.WriteReportLine(kStayLabel, measurement + QStringLiteral(":  the measurement is not stored; what the "
                                                                         "admission remembered of it ") +
                                                ctx.MergeWording + QStringLiteral(" ignored in merge."));
        }
        // Reached both when the measurement was restored and when it was not stored. A join handed
        // to a target stay skips this through the continue above.
        cn.exec(QStringLiteral("delete from AdmitJoinedVitals where OrgID = $1 and AdmitID = $2"), {gOrgID, admitID});
    }
}

// Opens ctx.rsWork anew for each table, which ends the list of source stays it held. Placement
// therefore has to be finished before this runs.
void deleteSourceRows(MergeContext& ctx) {
    struct Walk {
        QString table, order;
    };
    for (const Walk& walk : {Walk{kDeptStays, QStringLiteral("dbo.CombineDateTime(DateStarted, TimeStarted)")},
                             Walk{kAdmits, QStringLiteral("dbo.CombineDateTime(AdmitDate, AdmitTime)")},
                             Walk{kDischarges, QStringLiteral("dbo.CombineDateTime(DischargeDate, DischargeTime)")}}) {
        Recordset& rows = ctx.Open(ctx.rsWork,
                                   QStringLiteral("select * from ") + walk.table +
                                       QStringLiteral(" where OrgID = $1 and PatientID = $2 order by ") + walk.order,
                                   {gOrgID, ctx.SourcePatientID});
        for (; !rows.eof(); rows.MoveNext()) {
            // The audit comes first because it needs the row's values. The delete goes by stay,
            // not by row: with three department stays under one AdmitID, the first delete removes
            // all three, and the walk relies on the rows already read to audit the other two.
            Audit_Delete(ctx, rows, walk.table, ctx.SourcePatientID);
            DE1().CNN1.Execute(QStringLiteral("delete from ") + walk.table +
                                   QStringLiteral(" where OrgID = $1 and PatientID = $2 and AdmitID = $3"),
                               {gOrgID, rows["PatientID"].Value(), rows["AdmitID"].Value()});
        }
    }
}

// Rows the steps before this one moved to the target (a Ballard score, a
// day's patient data) may still name a source stay, which goes now: each
// takes the target's stay of its moment (its day's end where it has no
// time), or 0. The database's references say which tables hold such rows.
void giveMovedRowsTheTargetStays(MergeContext& ctx) {
    Connection& cn = DE1().CNN1;
    // The source's admits are the starting point, so this has to run before deleteSourceRows
    // removes them.
    const PgResult stays = cn.exec(QStringLiteral("select AdmitID from InfantAdmits where OrgID = $1 and PatientID = $2"),
                                   {gOrgID, ctx.SourcePatientID});
    for (int s = 0; s < stays.rows(); ++s) {
        const QVariant stay = stays.value(s, 0);
        // The pg_attribute test keeps just the tables with a patientid column, because the
        // statement below selects by PatientID.
        const PgResult tables = cn.exec(QStringLiteral("select t from dbo.TablesUnder('infantadmits', $1, $2, $3) t "
                                                       "where exists (select 1 from pg_attribute a where a.attrelid = "
                                                       "t::regclass and a.attname = 'patientid')"),
                                        {gOrgID, stay, ctx.TargetPatientID});
        for (int t = 0; t < tables.rows(); ++t) {
            const QString table = tables.text(t, 0);
            Recordset& rows = ctx.Open(ctx.rsDetail1,
                                       QStringLiteral("select * from %1 where OrgID = $1 and PatientID = $2 and "
                                                      "AdmitID = $3")
                                           .arg(quoteIdentifier(table)),
                                       {gOrgID, ctx.TargetPatientID, stay});
            if (rows.eof()) continue;
            // The error is raised when such a table really holds rows to move; a table without
            // matching rows was skipped above. Going on would leave target rows naming a stay that
            // is about to be deleted.
            if (rows.fieldIndex(QStringLiteral("DataDate")) < 0)
                throw RuntimeError(dberr::CommandError,
                                   QStringLiteral("The rows of %1 moved to the target name a source stay, and have "
                                                  "no day to find the target's by.")
                                       .arg(table),
                                   QStringLiteral("ProcessMergeInfantServiceStay"));
            // A missing DataTime column and a Null in an existing one are treated alike. A row for
            // 3 May without a time is looked up at 23:59 that day, so a stay begun at 14:00 is
            // preferred to one that ended at 10:00.
            const bool timed = rows.fieldIndex(QStringLiteral("DataTime")) >= 0;
            for (; !rows.eof(); rows.MoveNext()) {
                const QVariant time = timed ? rows["DataTime"].Value() : QVariant();
                const double admitID = GetAdmitIDForDateTime(
                    ctx.TargetPatientID, rows["DataDate"].toDateTime(),
                    time.isNull() ? timeOnZeroDate(QTime(23, 59)) : time.toDateTime(), table);
                Audit_Target(ctx, rows, table, ctx.TargetPatientID, QStringLiteral("chgmrg"));
                rows["AdmitID"] = admitID;
                rows.Update();
            }
        }
    }
    CloseRecordset(ctx.rsDetail1);
}

// Handles the discharge information that still belongs to the source, that is, the rows no copied
// stay took along. Their values are written to the report before the rows go, because nothing
// carries them over to the target.
void reportAndDeleteDischargeInformation(MergeContext& ctx) {
    Recordset& rows = ctx.Open(ctx.rsWork, QStringLiteral("select * from DischargeInformation where OrgID = $1 and PatientID = $2"),
                               {gOrgID, ctx.SourcePatientID});
    for (; !rows.eof(); rows.MoveNext()) {
        QString list;
        for (int i = 0; i < rows.FieldCount(); ++i) {
            Field f = rows.field(i);
            const QString name = f.Name();
            if (kInfoColumnsNotListed.count(name.toLower())) continue;
            // Null and text made of spaces both count as blank and are left out of the list.
            const QString shown = f.isNull() || VbText(f.Value()).trimmed().isEmpty() ? QStringLiteral("blank")
                                                                                      : VbText(f.Value());
            if (shown == QLatin1String("blank")) continue;
            if (!list.isEmpty()) list += QStringLiteral(";  ");
            list += name.toUpper() + QStringLiteral(": source=") + shown;
        }
        // A row with nothing but keys, stamps and blanks gives no report line, yet it is audited
        // and deleted like the others.
        if (!list.isEmpty())
            ctx.WriteReportLine(QStringLiteral("DISCHARGE INFO:"),
                                QStringLiteral("Source discharge information record was not copied because the source "
                                               "admit data was not copied.  Following are the values that were not "
                                               "copied: ") +
                                    list + QStringLiteral(". "));
        Audit_Delete(ctx, rows, kDischargeInfo, ctx.SourcePatientID);
        DE1().CNN1.Execute(QStringLiteral("delete from DischargeInformation where OrgID = $1 and AdmitID = $2"),
                           {gOrgID, rows["AdmitID"].Value()});
    }
}


// Where a target stay lies against the source stay: SA, SD the source's admit
// and discharge moments (SD invalid for an open source stay), TA, TD the
// target's (TD invalid while the target stay is open).
struct Layout {
    QDateTime SA, SD, TA, TD;
    bool targetOpen = false;
    bool sameColumns = false;   // the four date and time columns equal one by one
};

// A moment's place against another; Any when the rule does not look.
enum class Order { Any, Before, Same, After };
enum class TargetKind { Any, Open, Closed, OpenOrEndsLater };
// Fold goes to SkipSourceServiceStay and ExtendStart to CheckPriorAdmit. ExtendEnd goes to
// CheckFutureAdmit for a closed source stay and to CheckFutureAdmitNull for an open one.
enum class Placement { Fold, ExtendEnd, ExtendStart, ExtendStartThenEnd };

// One placement rule: the first rule that fits a listed target stay acts on it.
struct PlacementRule {
    // The place in the array, not this number, decides which rule is tried first.
    int number;
    // False means that the rule does not look at the columns, not that they have to differ.
    bool sameColumns;
    TargetKind target;       // OpenOrEndsLater: open, or it ends after the source stay
    Order sourceAdmit;       // SA against TA
    Order sourceDischarge;   // SD against TD
    Order sourceAdmitToTargetDischarge;   // SA against TD
    Order targetAdmitToSourceDischarge;   // TA against SD
    Placement action;        // ExtendStartThenEnd extends the end only of a closed target stay
};

using O = Order;
using K = TargetKind;
using P = Placement;

// For a source stay from day 10 to day 20, a target stay of 10 to 25 fits rule 2, 10 to 15 rule 3,
// 12 to 20 rule 4, 12 to 25 rule 5, 12 to 15 rule 6, 5 to 20 rule 7 and 5 to 15 rule 8. A target
// stay of 5 to 10 or 20 to 25 just touches the source stay and fits none. One of 5 to 25 does not
// get here, since placeSourceStays folds the source stay into it first.
const PlacementRule kClosedSourceRules[] = {
    {1, true, K::Any, O::Any, O::Any, O::Any, O::Any, P::Fold},
    {2, false, K::OpenOrEndsLater, O::Same, O::Any, O::Any, O::Any, P::Fold},
    {3, false, K::Closed, O::Same, O::After, O::Any, O::Any, P::ExtendEnd},
    {4, false, K::Closed, O::Before, O::Same, O::Any, O::Any, P::ExtendStart},
    {5, false, K::OpenOrEndsLater, O::Before, O::Any, O::Any, O::Before, P::ExtendStart},
    {6, false, K::Closed, O::Before, O::After, O::Any, O::Any, P::ExtendStartThenEnd},
    {7, false, K::Closed, O::After, O::Same, O::Any, O::Any, P::Fold},
    {8, false, K::Closed, O::After, O::After, O::Before, O::Any, P::ExtendEnd},
};

// For a source stay open since day 10, a target stay open since day 10 fits rule 1, 10 to 15 rule
// 2, any stay begun on day 12 rule 3, 5 to 15 rule 4 and one open since day 5 rule 5. A target
// stay of 5 to 10 fits none, because rule 4 needs the source admit to lie before the target's
// discharge.
const PlacementRule kOpenSourceRules[] = {
    {1, false, K::Open, O::Same, O::Any, O::Any, O::Any, P::Fold},
    {2, false, K::Closed, O::Same, O::Any, O::Any, O::Any, P::ExtendEnd},
    {3, false, K::Any, O::Before, O::Any, O::Any, O::Any, P::ExtendStartThenEnd},
    {4, false, K::Closed, O::After, O::Any, O::Before, O::Any, P::ExtendEnd},
    {5, false, K::Open, O::After, O::Any, O::Any, O::Any, P::Fold},
};

bool holds(Order order, const QDateTime& left, const QDateTime& right) {
    switch (order) {
    // Any is answered without looking at the moments, which may be invalid for an open stay.
    case Order::Any: return true;
    case Order::Before: return left < right;
    case Order::Same: return left == right;
    case Order::After: return left > right;
    }
    return false;
}

bool fits(const PlacementRule& rule, const Layout& at) {
    if (rule.sameColumns && !at.sameColumns) return false;
    switch (rule.target) {
    case TargetKind::Any: break;
    case TargetKind::Open:
        if (!at.targetOpen) return false;
        break;
    case TargetKind::Closed:
        if (at.targetOpen) return false;
        break;
    case TargetKind::OpenOrEndsLater:
        // Equal ends do not count as ending later. With both stays ending on day 20, the choice
        // falls to rules 1, 4 and 7 of the closed table.
        if (!at.targetOpen && !(at.SD < at.TD)) return false;
        break;
    }
    // An open target stay has no discharge moment to compare.
    if (at.targetOpen && (rule.sourceDischarge != Order::Any || rule.sourceAdmitToTargetDischarge != Order::Any))
        return false;
    return holds(rule.sourceAdmit, at.SA, at.TA) && holds(rule.sourceDischarge, at.SD, at.TD) &&
           holds(rule.sourceAdmitToTargetDischarge, at.SA, at.TD) &&
           holds(rule.targetAdmitToSourceDischarge, at.TA, at.SD);
}

// Null equals nothing here, not even another Null, so a rule that asks for equal columns cannot
// fit an open stay.
bool sameColumn(Recordset& a, Recordset& b, const char* column) {
    const QVariant x = a[column].Value(), y = b[column].Value();
    return !x.isNull() && !y.isNull() && x == y;
}

const QString kCopiedLine = QStringLiteral("Source service stay copied to target patient ");

// Copies the source stay as a stay of its own; the line follows a copy that went through.
void copySourceStay(MergeContext& ctx) {
    Recordset& source = *ctx.rsWork;
    AddInfantServiceStay(ctx, source["AdmitID"].toDouble(), source["PatientID"].toInt());
    // AddInfantServiceStay reports failure through the context rather than a return value, so the
    // flags decide whether the copy may be announced.
    if (ctx.MergeAborted || ctx.MergeRolledBack) return;
    ctx.WriteReportLine(kStayLabel, kCopiedLine + source["Timeframe"].toString());
}

// The last argument is the text null when the target stay is open and an empty string when it is
// closed.
void foldInto(MergeContext& ctx, Recordset& stay) {
    SkipSourceServiceStay(ctx, stay["AdmitID"].toDouble(), stay["PatientID"].toInt(),
                          stay["DischargeDate"].isNull() ? QStringLiteral("null") : QString());
}

// Places the source stay (ctx.rsWork) among the target stays that it meets,
// listed into ctx.rsTargetWork, by the first fitting rule for each of them.
template <std::size_t N>
void placeSourceStay(MergeContext& ctx, bool sourceOpen, const PlacementRule (&rules)[N]) {
    Recordset& source = *ctx.rsWork;
    const QString admitMoment = QStringLiteral("dbo.CombineDateTime(AdmitDate, AdmitTime)");
    const QString dischargeMoment = QStringLiteral("dbo.CombineDateTime(DischargeDate, DischargeTime)");
    // The source's half is filled once per call and the target's half again for each listed stay.
    // SD stays invalid for an open source stay.
    Layout at;
    at.SA = momentOf(source, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime"));
    QString sql = QStringLiteral("select * from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 and ");
    QVariantList values{gOrgID, ctx.TargetPatientID, at.SA};
    if (sourceOpen) {
        // Stays running at the source admit, beginning after it, or still open.
        sql += QStringLiteral("((%1 <= $3 and %2 >= $3) or %1 >= $3 or DischargeDate is null) ")
                   .arg(admitMoment, dischargeMoment);
    } else {
        // Stays beginning or ending within the source stay.
        at.SD = momentOf(source, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime"));
        values << at.SD;
        // The limits are inclusive, so stays that merely touch the source stay are listed too and
        // left for the rules to turn down. A target stay that reaches past both ends is not
        // listed; placeSourceStays has to catch it beforehand.
        sql += QStringLiteral("((%1 >= $3 and %1 <= $4) or (%2 >= $3 and %2 <= $4)) ").arg(admitMoment, dischargeMoment);
    }
    Recordset& listed = ctx.Open(ctx.rsTargetWork, sql + QStringLiteral("order by ") + admitMoment, values);

    bool taken = false;
    // The search for a rule stops at the first fit, but the walk over the target stays goes on, so
    // one source stay can act on several. A source stay of day 10 to 20 against target stays of 8
    // to 12 and 18 to 25 extends the end of the first by rule 8 and the start of the second by
    // rule 5.
    for (; !listed.eof(); listed.MoveNext()) {
        at.targetOpen = listed["DischargeDate"].isNull();
        at.TA = momentOf(listed, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime"));
        at.TD = at.targetOpen ? QDateTime()
                              : momentOf(listed, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime"));
        at.sameColumns = sameColumn(source, listed, "AdmitDate") && sameColumn(source, listed, "AdmitTime") &&
                         sameColumn(source, listed, "DischargeDate") && sameColumn(source, listed, "DischargeTime");
        const PlacementRule* rule = nullptr;
        for (const PlacementRule& candidate : rules)
            if (fits(candidate, at)) {
                rule = &candidate;
                break;
            }
        // A listed stay without a fitting rule just touches the source stay or has its moments in
        // differing columns. It does not count as taking the source stay.
        if (!rule) continue;
        taken = true;
        switch (rule->action) {
        case Placement::Fold: foldInto(ctx, listed); break;
        case Placement::ExtendEnd: sourceOpen ? CheckFutureAdmitNull(ctx) : CheckFutureAdmit(ctx); break;
        case Placement::ExtendStart: CheckPriorAdmit(ctx); break;
        case Placement::ExtendStartThenEnd:
            CheckPriorAdmit(ctx);
            // The first extension may have rolled the run back, and the second must not write
            // after that.
            if (ctx.MergeRolledBack) return;
            // An open target stay has no end to move, so extending its start is enough.
            if (!at.targetOpen) sourceOpen ? CheckFutureAdmitNull(ctx) : CheckFutureAdmit(ctx);
            break;
        }
        if (ctx.MergeRolledBack) return;
    }
    if (taken) return;

    // No listed stay took the source stay. One with the same moments (its
    // columns differ only in what they hold beside the moment) takes it as a
    // fold; otherwise the source stay only touches the target's stays and
    // becomes a stay of its own rather than vanish with the source's rows.
    if (!sourceOpen)
        for (listed.MoveFirst(); !listed.eof(); listed.MoveNext())
            if (!listed["DischargeDate"].isNull() &&
                momentOf(listed, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime")) == at.SA &&
                momentOf(listed, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime")) == at.SD) {
                foldInto(ctx, listed);
                return;
            }
    // A source stay of day 10 to 20 beside a target stay of day 5 to 10 ends up here, and the
    // target then has two adjoining stays.
    copySourceStay(ctx);
}

// Copies every source stay to a target without stays. False when the driver is to end.
bool copySourceStays(MergeContext& ctx) {
    Recordset& source = *ctx.rsWork;
    // Both listStays and an earlier walk leave this list at its end, hence the rewind.
    for (source.MoveFirst(); !source.eof(); source.MoveNext()) {
        // The line comes before the copy here, so it stays in the report even if the copy fails;
        // copySourceStay writes it afterwards.
        ctx.WriteReportLine(kStayLabel, kCopiedLine + source["Timeframe"].toString());
        AddInfantServiceStay(ctx, source["AdmitID"].toDouble(), source["PatientID"].toInt());
        if (ctx.MergeAborted || ctx.MergeRolledBack) return false;
    }
    Recordset after;
    // ctx.rsTargetWork was opened while the target had no stays, so the copied ones are read
    // afresh for the closing list.
    openOn(after, adLockReadOnly, kStaysOfPatient, {gOrgID, ctx.TargetPatientID});
    return listStays(ctx, after, ctx.TargetPatientID, kPostTarget);
}

// Places every source stay among the target's stays, then completes the
// department stays of every target stay. False when the driver is to end.
bool placeSourceStays(MergeContext& ctx) {
    // The field merge acts once per run on each target row: the first source stay folded into it.
    for (const QString& table : {kAdmits, kDischarges})
        DE1().CNN1.Execute(QStringLiteral("update ") + table +
                               QStringLiteral(" set VerifiedOn = null where OrgID = $1 and PatientID = $2"),
                           {gOrgID, ctx.TargetPatientID});

    Recordset& source = *ctx.rsWork;
    for (source.MoveFirst(); !source.eof(); source.MoveNext()) {
        // An open source stay has no discharge moment for the containment test below, so it goes
        // straight to its own rule table.
        if (source["DischargeDate"].isNull()) {
            NullDischarge(ctx);
            if (ctx.MergeRolledBack) return false;
            continue;
        }
        // A target stay that strictly contains the source stay takes it.
        Recordset containing;
        // Both comparisons are strict. For a source stay of day 10 to 20, a target stay of 5 to 25
        // or one open since day 5 takes it here, while 5 to 20 and 10 to 25 share an end with it
        // and are left to the rules. Without this test NonNullDischarge would not list the
        // containing stay and would copy the source stay inside it.
        openOn(containing, adLockReadOnly,
               QStringLiteral("select * from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 "
                              "and dbo.CombineDateTime(AdmitDate, AdmitTime) < $3 "
                              "and (dbo.CombineDateTime(DischargeDate, DischargeTime) > $4 or DischargeDate is null)"),
               {gOrgID, ctx.TargetPatientID, momentOf(source, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime")),
                momentOf(source, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime"))});
        if (!containing.eof())
            foldInto(ctx, containing);
        else
            NonNullDischarge(ctx);
        if (ctx.MergeRolledBack) return false;
    }

    // The target's stays are read again because placement may have moved their ends or added
    // stays.
    Recordset& stays = ctx.Open(ctx.rsTargetWork, kStaysOfPatient, {gOrgID, ctx.TargetPatientID});
    if (stays.eof()) {
        ctx.MergeAborted = true;
        ctx.WriteReportLine(kStayLabel, QStringLiteral("Target has no service stays after the source service stays "
                                                       "were placed.  NO MERGE CAN TAKE PLACE "));
        return false;
    }
    for (; !stays.eof(); stays.MoveNext()) {
        // Department stays are completed after the last source stay is placed, when the limits of
        // the target stays no longer change through placement.
        stays["DischargeDate"].isNull() ? ProcessDeptStayNull(ctx) : ProcessDeptStayNonNull(ctx);
        if (ctx.MergeRolledBack) return false;
    }
    // Read once more so that the closing list starts from the rows as the department step left
    // them. A stay still without department stays makes the result false and ends the driver.
    Recordset& after = ctx.Open(ctx.rsTargetWork, kStaysOfPatient, {gOrgID, ctx.TargetPatientID});
    return listStays(ctx, after, ctx.TargetPatientID, kPostTarget);
}

} // namespace

// Unlike guarded, this does not throw after an unexpected error: StepFailed is called and control
// returns normally. Callers therefore have to test the context's flags before they go on.
void AddInfantServiceStay(MergeContext& ctx, double admitID, std::int32_t patientID) {
    try {
        addInfantServiceStay(ctx, admitID, patientID);
    } catch (const MergeStepStopped&) {
        throw;
    } catch (...) {
        ctx.StepFailed(QStringLiteral("AddInfantServiceStay"));
    }
}

// Expects ctx.rsWork to stand on a closed source stay that no target stay strictly contains. It
// refills ctx.rsTargetWork with the target stays that meet it.
void NonNullDischarge(MergeContext& ctx) {
    guarded(ctx, QStringLiteral("NonNullDischarge"), [&] { placeSourceStay(ctx, false, kClosedSourceRules); });
}

// Expects ctx.rsWork to stand on a source stay without a discharge date. Placement then goes by
// the source admit alone.
void NullDischarge(MergeContext& ctx) {
    guarded(ctx, QStringLiteral("NullDischarge"), [&] { placeSourceStay(ctx, true, kOpenSourceRules); });
}

// Runs the whole step. The lists come first because a stay without department stays on either side
// has to stop the run before anything is placed. A false result from copying or placing skips the
// settling and the deletes, so the source rows are left alone.
void ProcessMergeInfantServiceStay(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing service stays..."));

    Recordset& source = ctx.Open(ctx.rsWork, kStaysOfPatient, {gOrgID, ctx.SourcePatientID});
    ctx.SourceStaysCache = CopyRecordset(source, QString());
    // Asked now, because listStays leaves the record set at its end, where eof is true for a full
    // list as well.
    const bool sourceEmpty = source.eof();
    if (sourceEmpty)
        ctx.WriteReportLine(kStayLabel, QStringLiteral("No source service stays "));
    else if (!listStays(ctx, source, ctx.SourcePatientID, kPreSource))
        return;

    // The target is listed and checked even when the source has no stays, so the report shows the
    // target's side in that case too.
    Recordset& target = ctx.Open(ctx.rsTargetWork, kStaysOfPatient, {gOrgID, ctx.TargetPatientID});
    const bool targetEmpty = target.eof();
    if (targetEmpty)
        ctx.WriteReportLine(kStayLabel,
                            QStringLiteral("No target service stays, copy source service stays to target. "));
    else if (!listStays(ctx, target, ctx.TargetPatientID, kPreTarget))
        return;

    if (sourceEmpty) return;

    const bool goOn = targetEmpty ? copySourceStays(ctx) : placeSourceStays(ctx);
    // Called before the result is tested, so it happens after a failed placement as well.
    ctx.ForgetStays();
    if (!goOn) return;

    // These two calls find their rows through the source's InfantAdmits rows and have to come
    // before the delete. They also need the target's stays in their final form, since they look
    // for the stay at a given moment.
    settleSourceJoins(ctx);
    giveMovedRowsTheTargetStays(ctx);
    // A report run keeps the source's stay rows; the calls before and after this one run in both
    // cases.
    if (!ctx.IsReportRun) deleteSourceRows(ctx);
    reportAndDeleteDischargeInformation(ctx);
}

void RegisterMergeStaySteps() {
    // The registered function drops its text argument, since the step takes what it needs from the
    // context.
    RegisterMergeStep(QStringLiteral("ProcessMergeInfantServiceStay"),
                      [](MergeContext& ctx, const QString&) { ProcessMergeInfantServiceStay(ctx); });
}

} // namespace tavrel
