/*
 * Moves one infant's oxygen runs and entries to another infant's record, or deletes those that
 * clash with what the target already has, and writes the outcome to the merge report. Source
 * entries tied to no source run go first; then gNursingFlowsheetEnabled picks the path. With it
 * on, only entries move, unlinked, and RebuildTargetO2Runs makes the runs anew from them; with it
 * off, the run rows themselves move and keep their ids. Both paths share the overlap test and the
 * helpers that move or delete an entry. Those helpers reopen ctx.rsWork, so a loop calling them
 * must walk a recordset of its own.
 */
#include "merge/modMergeO2.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/StayLookups.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeAudit.h"
#include "merge/modMergeO2Rebuild.h"
#include "merge/modMergeStop.h"
#include "platform/UiSeam.h"

#include <optional>

namespace tavrel {

namespace {

// The heading goes with every report line of this step; the two table names below it are what the
// audit calls are given.
const QString kHeading = QStringLiteral("OXYGEN THERAPY:");
const QString kRuns = QStringLiteral("InfantO2TherapyRuns");
const QString kDetails = QStringLiteral("InfantO2TherapyRunDetails");

// Report text only: seconds are left out, so 08:15:40 prints as 08:15. Comparisons use the full
// moment instead.
QString moment(const QDateTime& at) {
    return at.toString(QStringLiteral("MM/dd/yyyy HH:mm"));
}

// Date and time of day sit in separate columns, so they have to be joined before a run's start can
// be compared or printed.
QDateTime runStart(Recordset& run) {
    return DataMoment(run["StartDate"].Value(), run["StartTime"].Value());
}

// The caller's text is appended directly after the time, so it has to begin with its own space.
QString entryLine(Recordset& detail, const QString& what) {
    return QStringLiteral("Source O2 Entry of ") + NullToString(detail["DeliveryMode"].Value()) + QStringLiteral(" at ") +
           moment(DataMoment(detail["DataDate"].Value(), detail["DataTime"].Value())) + what;
}

// The listings read run rows only. Unlinked entries moved just before this therefore don't show,
// and the target listing is still its state before the merge.
void printBefore(MergeContext& ctx) {
    ctx.WriteReportLine(kHeading, QStringLiteral("Listing of Source Runs BEFORE the Merge: "));
    Print_Runs(ctx, ctx.SourcePatientID);
    ctx.WriteReportLine(kHeading, QStringLiteral("Listing of Target Runs BEFORE the Merge: "));
    Print_Runs(ctx, ctx.TargetPatientID);
    ctx.WriteReportLine(kHeading, QStringLiteral(" "));
}

void printAfter(MergeContext& ctx) {
    ctx.WriteReportLine(kHeading, QStringLiteral(" "));
    ctx.WriteReportLine(kHeading, QStringLiteral("Listing of Target Runs AFTER the Merge: "));
    Print_Runs(ctx, ctx.TargetPatientID);
}

std::unique_ptr<Recordset> sourceRuns(MergeContext& ctx) {
    return OpenReadOnly(QStringLiteral("select * from InfantO2TherapyRuns where PatientID = $1 and OrgID = $2 "
                                       "order by dbo.CombineDateTime(StartDate, StartTime), InfantO2TherapyRunID"),
                        {ctx.SourcePatientID, gOrgID});
}

// The run's current entries. Superseded versions travel with their current
// one (Copy_Detail, Delete_Detail), so they are not visited on their own.
std::unique_ptr<Recordset> runEntries(const QVariant& runID) {
    // Held in a recordset separate from ctx.rsWork, which Copy_Detail and Delete_Detail close and
    // reopen for each entry visited. Mode and moment are selected along with the id because the
    // report lines are built from this row after the entry has been deleted.
    return OpenReadOnly(QStringLiteral("select InfantO2TherapyRunDetailsID, DeliveryMode, DataDate, DataTime "
                                       "from InfantO2TherapyRunDetails where OrgID = $1 and InfantO2TherapyRunID = $2 "
                                       "and Revised = 0 order by dbo.CombineDateTime(DataDate, DataTime), "
                                       "InfantO2TherapyRunDetailsID"),
                        {gOrgID, runID});
}

// Values taken out of the row, because the recordset they come from ends with the lookup that
// found it.
struct OverlappingRun {
    QString deliveryMode;
    QDateTime start;
};

// The first target run that overlaps [start, end]: one starting inside it,
// one ending inside it (the end excluded), one spanning it or still open; for
// an open source run (openSource) also any open target run. A target run
// that began before the source run and ends exactly at its end spans it.
std::optional<OverlappingRun> overlappingTargetRun(MergeContext& ctx, const QDateTime& start, const QDateTime& end,
                                                   bool openSource) {
    // Tried in order; the first test with a hit decides which run is reported. For a source run
    // 08:00-12:00, a target run 06:00-08:00 meets the second test and one starting at 12:00 the
    // first. One from 07:00 to 12:00 fails the second, whose end is exclusive, but meets the
    // third. With target runs 07:00-09:00 and 10:00-11:00, the later one is reported, since the
    // first test finds it before the second is tried.
    static const char* const kTests[] = {
        "dbo.CombineDateTime(StartDate, StartTime) >= $3 and dbo.CombineDateTime(StartDate, StartTime) <= $4",
        "dbo.CombineDateTime(EndDate, EndTime) >= $3 and dbo.CombineDateTime(EndDate, EndTime) < $4",
        ("dbo.CombineDateTime(StartDate, StartTime) < $3 and "
         "(dbo.CombineDateTime(EndDate, EndTime) >= $4 or EndDate is null)"),
        "EndDate is null",
    };
    // The last test, matching an open target run whatever its start, applies only when the caller
    // treats the source run as open.
    const int tests = openSource ? 4 : 3;
    for (int i = 0; i < tests; ++i) {
        QVariantList values{gOrgID, ctx.TargetPatientID};
        // The fourth test names neither $3 nor $4, so the two moments are bound only for the first
        // three.
        if (i < 3) values << start << end;
        const auto found = OpenReadOnly(
            QStringLiteral("select DeliveryMode, StartDate, StartTime from InfantO2TherapyRuns where OrgID = $1 and "
                           "PatientID = $2 and ") +
                QString::fromLatin1(kTests[i]) +
                QStringLiteral(" order by dbo.CombineDateTime(StartDate, StartTime), InfantO2TherapyRunID"),
            values);
        if (!found->eof())
            return OverlappingRun{NullToString((*found)["DeliveryMode"].Value()), runStart(*found)};
    }
    return std::nullopt;
}

QString overlapsLine(Recordset& run, const OverlappingRun& target) {
    return QStringLiteral("The source run of ") + NullToString(run["DeliveryMode"].Value()) +
           QStringLiteral(" starting at ") + moment(runStart(run)) +
           QStringLiteral(" will not be moved to the target because it overlaps a target run of ") +
           target.deliveryMode + QStringLiteral(" starting at ") + moment(target.start);
}

QString movesLine(Recordset& run) {
    return QStringLiteral("The source run of ") + NullToString(run["DeliveryMode"].Value()) +
           QStringLiteral(" starting at ") + moment(runStart(run)) + QStringLiteral(" will be moved to the target.");
}

// The end of an open source run: its latest current entry, else its start.
QDateTime openRunEnd(Recordset& run) {
    // An aggregate without grouping returns one row even when nothing matches, so the value can be
    // read without an eof check; null then means the run has no current entry. Start and end
    // become equal in that case, and the run overlaps a target run that starts at that moment, or
    // one that began earlier and has not ended before it.
    const auto latest = OpenReadOnly(QStringLiteral("select max(dbo.CombineDateTime(DataDate, DataTime)) as MaxValue "
                                                    "from InfantO2TherapyRunDetails where OrgID = $1 and Revised = 0 "
                                                    "and InfantO2TherapyRunID = $2"),
                                     {gOrgID, run["InfantO2TherapyRunID"].Value()});
    const QVariant value = (*latest)["MaxValue"].Value();
    return value.isNull() ? runStart(run) : value.toDateTime();
}

void dropEntries(MergeContext& ctx, const QVariant& runID) {
    // Only the entries go here. The run row is deleted by the caller on the path without the
    // flowsheet, and by the rebuild on the other.
    const auto entries = runEntries(runID);
    for (; !entries->eof(); entries->MoveNext()) {
        Delete_Detail(ctx, (*entries)["InfantO2TherapyRunDetailsID"].Value());
        ctx.WriteReportLine(kHeading, entryLine(*entries, QStringLiteral(" will be ignored because the source run "
                                                                         "overlaps a run on the target.")));
    }
}

// Changes the row in memory only: the caller audits the source values before this and calls Update
// after it. The stay is looked up among the target's by the row's own moment, since a source
// AdmitID means nothing for the target.
void moveToTargetStay(Recordset& rs, std::int32_t target, const QVariant& date, const QVariant& time) {
    rs["PatientID"] = target;
    rs["AdmitID"] = GetAdmitIDForDateTime(target, date.toDateTime(), time.toDateTime(), QString());
}

} // namespace

void Print_Runs(MergeContext& ctx, std::int32_t patientID) {
    RunMergeProcedure(ctx, QStringLiteral("Print_Runs"), [&] {
        const auto runs =
            OpenReadOnly(QStringLiteral("select * from InfantO2TherapyRuns where PatientID = $1 and OrgID = $2 "
                                        "order by dbo.CombineDateTime(StartDate, StartTime), InfantO2TherapyRunID"),
                         {patientID, gOrgID});
        if (runs->eof())
            ctx.WriteReportLine(kHeading, QStringLiteral("The infant did not receive any oxygen therapy."));
        for (; !runs->eof(); runs->MoveNext()) {
            Recordset& run = *runs;
            QString line = QStringLiteral("The infant was on ") + NullToString(run["DeliveryMode"].Value()) +
                           QStringLiteral(" starting at ") + moment(runStart(run));
            if (run["EndDate"].Value().isNull())
                line += QStringLiteral(" and not yet discontinued.");
            else
                line += QStringLiteral(" ending at ") + moment(DataMoment(run["EndDate"].Value(), run["EndTime"].Value()));
            ctx.WriteReportLine(kHeading, line);
        }
    });
}

bool CheckOtherTablesForOverlap(MergeContext& ctx, const QDateTime& dataDate, const QDateTime& dataTime) {
    bool found = false;
    RunMergeProcedure(ctx, QStringLiteral("CheckOtherTablesForOverlap"), [&] {
        // The match is on the exact moment: a vitals entry at 10:00 blocks an oxygen entry at
        // 10:00 but not one at 10:01. The count yields a row even when it is zero.
        const auto entries = OpenReadOnly(
            QStringLiteral("select count(*) as NumEntries from NrsVitals where OrgID = $1 and PatientID = $2 and "
                           "Revised = 0 and dbo.CombineDateTime(DataDate, DataTime) = $3"),
            {gOrgID, ctx.TargetPatientID, DataMoment(dataDate, dataTime)});
        found = (*entries)["NumEntries"].Value().toLongLong() > 0;
    });
    return found;
}

void Copy_Detail(MergeContext& ctx, const QVariant& detailID, const QVariant& targetRunID) {
    RunMergeProcedure(ctx, QStringLiteral("Copy_Detail"), [&] {
        // Revised = 0 limits this to the current version, so the id of a superseded one ends in
        // the stop below. Older versions are reached through EntityID afterwards.
        Recordset& current = ctx.Open(ctx.rsWork,
                                      QStringLiteral("select * from InfantO2TherapyRunDetails where Revised = 0 and "
                                                     "OrgID = $1 and InfantO2TherapyRunDetailsID = $2"),
                                      {gOrgID, detailID});
        if (current.eof())
            StopMergeWithMessage(ctx,
                                 QStringLiteral("Oxygen therapy detail could not be located.  This is a serious "
                                                "problem.  Please contact technical support and report this error."),
                                 vbOKOnly | vbCritical, QStringLiteral("Critical Error"));
        // Has to come before the fields change, so that the delete audit is taken from the row as
        // the source held it; the insert audit further down is taken from the row with the
        // target's ids.
        Audit_Delete(ctx, current, kDetails, ctx.SourcePatientID);
        ctx.WriteReportLine(kHeading, entryLine(current, QStringLiteral(" is being moved to the target.  Any prior "
                                                                        "revisions will also be moved.")));
        moveToTargetStay(current, ctx.TargetPatientID, current["DataDate"].Value(), current["DataTime"].Value());
        current["InfantO2TherapyRunID"] = targetRunID;
        current.Update();
        Audit_Target(ctx, current, kDetails, ctx.TargetPatientID, QStringLiteral("insmrg"));
        // Read before the recordset closes, because the same ctx.rsWork is reused for the older
        // versions. An entry with a null EntityID has nothing to find them by, and the move ends
        // with the current row.
        const QVariant entity = current["EntityID"].Value();
        CloseRecordset(ctx.rsWork);
        if (entity.isNull()) return;

        Recordset& versions = ctx.Open(ctx.rsWork,
                                       QStringLiteral("select * from InfantO2TherapyRunDetails where OrgID = $1 and "
                                                      "EntityID = $2 and Revised = 1"),
                                       {gOrgID, entity});
        for (; !versions.eof(); versions.MoveNext()) {
            Audit_Delete(ctx, versions, kDetails, ctx.SourcePatientID);
            // Each version finds its stay by its own moment, so a revision that changed the date
            // can belong to a different stay than the current version. The run id is the same for
            // all of them.
            moveToTargetStay(versions, ctx.TargetPatientID, versions["DataDate"].Value(), versions["DataTime"].Value());
            versions["InfantO2TherapyRunID"] = targetRunID;
            versions.Update();
            Audit_Target(ctx, versions, kDetails, ctx.TargetPatientID, QStringLiteral("insmrg"));
        }
        CloseRecordset(ctx.rsWork);
    });
}

void Delete_Detail(MergeContext& ctx, const QVariant& detailID) {
    RunMergeProcedure(ctx, QStringLiteral("Delete_Detail"), [&] {
        Recordset& version = ctx.Open(ctx.rsWork,
                                      QStringLiteral("select * from InfantO2TherapyRunDetails where OrgID = $1 and "
                                                     "InfantO2TherapyRunDetailsID = $2"),
                                      {gOrgID, detailID});
        // The values needed later are taken before the row is deleted: EntityID leads to the other
        // versions, and PatientID names the infant in the audit.
        const QVariant entity = version["EntityID"].Value();
        Audit_Delete(ctx, version, kDetails, version["PatientID"].Value().toInt());
        version.Delete();
        CloseRecordset(ctx.rsWork);
        if (entity.isNull()) return;

        // No Revised filter is needed: the version asked for is already gone, so whatever still
        // carries the EntityID is another version. With three versions, one is deleted above and
        // two here, each with its own audit and report line.
        Recordset& others = ctx.Open(
            ctx.rsWork, QStringLiteral("select * from InfantO2TherapyRunDetails where OrgID = $1 and EntityID = $2"),
            {gOrgID, entity});
        for (; !others.eof(); others.MoveNext()) {
            ctx.WriteReportLine(kHeading,
                                QStringLiteral("Revised Source entry of ") + NullToString(others["DeliveryMode"].Value()) +
                                    QStringLiteral(" at ") +
                                    moment(DataMoment(others["DataDate"].Value(), others["DataTime"].Value())) +
                                    QStringLiteral(" will not be moved because the most recent version of this entry "
                                                   "is not moving to the target."));
            Audit_Delete(ctx, others, kDetails, others["PatientID"].Value().toInt());
            others.Delete();
        }
        CloseRecordset(ctx.rsWork);
    });
}

namespace {

// An entry of the source no source run holds (one an earlier merge moved and
// the oxygen repair has not linked yet) moves to the target by its moment,
// still unlinked: left, it would belong to no infant.
void moveUnlinkedEntries(MergeContext& ctx) {
    // The run must belong to the same patient as the entry, so an entry naming another infant's
    // run counts as unlinked. Revised is not tested either: superseded versions are picked up as
    // rows of their own and need no lookup by EntityID.
    Recordset& loose = ctx.Open(ctx.rsWork,
                                QStringLiteral("select * from InfantO2TherapyRunDetails d where d.OrgID = $1 and "
                                               "d.PatientID = $2 and not exists (select 1 from InfantO2TherapyRuns r "
                                               "where r.OrgID = d.OrgID and r.PatientID = d.PatientID and "
                                               "r.InfantO2TherapyRunID = d.InfantO2TherapyRunID) "
                                               "order by dbo.CombineDateTime(DataDate, DataTime), "
                                               "InfantO2TherapyRunDetailsID"),
                                {gOrgID, ctx.SourcePatientID});
    for (; !loose.eof(); loose.MoveNext()) {
        ctx.WriteReportLine(kHeading, QStringLiteral("Source O2 entry for ") +
                                          MergeMomentText(loose["DataDate"].Value(), loose["DataTime"].Value()) +
                                          QStringLiteral(" belongs to no run.  It ") + ctx.MergeWording +
                                          QStringLiteral(" moved to target without a run."));
        // Run id 0 stands for no run. When the rebuild follows, it finds these entries by stay and
        // moment, not by the id they carried.
        MoveSourceRow(ctx, loose, kDetails,
                      GetAdmitIDForDateTime(ctx.TargetPatientID, loose["DataDate"].toDateTime(),
                                            loose["DataTime"].toDateTime(), kDetails),
                      {{QStringLiteral("InfantO2TherapyRunID"), 0}});
    }
    CloseRecordset(ctx.rsWork);
}

} // namespace

void ProcessMergeO2(MergeContext& ctx) {
    // Runs before either path, while the source's run rows still exist to tell linked entries from
    // loose ones, and early enough for a later rebuild to see the moved entries among the
    // target's.
    moveUnlinkedEntries(ctx);
    if (!gNursingFlowsheetEnabled) {
        ProcessMergeO2NonNursing(ctx);
        return;
    }
    ctx.BeginStep(QStringLiteral("Processing oxygen therapy..."));
    printBefore(ctx);
    const auto runs = sourceRuns(ctx);
    // Without source runs the step ends here: the target's runs are not rebuilt and no closing
    // list is printed.
    if (runs->eof()) return;
    for (; !runs->eof(); runs->MoveNext()) {
        Recordset& run = *runs;
        const QVariant runID = run["InfantO2TherapyRunID"].Value();
        // An open run ends at its last entry here, and the overlap test is told it is closed. Open
        // since 08:00 with a last entry at 14:00, it does not clash with a target run starting at
        // 16:00; on the other path it would.
        const QDateTime end = run["EndDate"].Value().isNull()
                                  ? openRunEnd(run)
                                  : DataMoment(run["EndDate"].Value(), run["EndTime"].Value());
        if (const auto target = overlappingTargetRun(ctx, runStart(run), end, false)) {
            ctx.WriteReportLine(kHeading, overlapsLine(run, *target));
            dropEntries(ctx, runID);
            continue;
        }
        ctx.WriteReportLine(kHeading, movesLine(run));
        const auto entries = runEntries(runID);
        for (; !entries->eof(); entries->MoveNext()) {
            Recordset& entry = *entries;
            // The clash is judged entry by entry: one that meets a vitals entry of the target is
            // deleted with its versions, while the rest of the run still moves.
            if (CheckOtherTablesForOverlap(ctx, entry["DataDate"].Value().toDateTime(),
                                           entry["DataTime"].Value().toDateTime())) {
                Delete_Detail(ctx, entry["InfantO2TherapyRunDetailsID"].Value());
                ctx.WriteReportLine(kHeading, entryLine(entry, QStringLiteral(" will be ignored because it overlaps "
                                                                              "respiratory therapy or nursing data on "
                                                                              "the target.")));
            } else {
                // Linked to its run by the rebuild.
                Copy_Detail(ctx, entry["InfantO2TherapyRunDetailsID"].Value(), 0);
            }
        }
    }
    // Needed even if every source run was dropped, because this path leaves the source's run rows
    // in place and the rebuild is what deletes them.
    RebuildTargetO2Runs(ctx);
    printAfter(ctx);
}

void ProcessMergeO2NonNursing(MergeContext& ctx) {
    RunMergeProcedure(ctx, QStringLiteral("ProcessMergeO2NonNursing"), [&] {
        ctx.BeginStep(QStringLiteral("Processing oxygen therapy..."));
        printBefore(ctx);
        RecordsetVar runs;
        // An editable recordset of its own, since run rows are changed and deleted during the walk
        // while the entry helpers keep reusing ctx.rsWork.
        ctx.Open(runs,
                 QStringLiteral("select * from InfantO2TherapyRuns where PatientID = $1 and OrgID = $2 "
                                "order by dbo.CombineDateTime(StartDate, StartTime), InfantO2TherapyRunID"),
                 {ctx.SourcePatientID, gOrgID});
        if (runs->eof()) return;
        // An open run counts as running until this moment.
        const QDateTime openEnd = makeDateTime(QDate(2100, 1, 1));
        for (; !runs->eof(); runs->MoveNext()) {
            Recordset& run = *runs;
            const QVariant runID = run["InfantO2TherapyRunID"].Value();
            const bool open = run["EndDate"].Value().isNull();
            const QDateTime end = open ? openEnd : DataMoment(run["EndDate"].Value(), run["EndTime"].Value());
            // The far end date makes an open source run reach past later target runs: open since
            // 08:00, it overlaps one that starts days afterwards.
            if (const auto target = overlappingTargetRun(ctx, runStart(run), end, open)) {
                ctx.WriteReportLine(kHeading, overlapsLine(run, *target));
                // Entries go before their run, so none is left pointing at a deleted row.
                dropEntries(ctx, runID);
                Audit_Delete(ctx, run, kRuns, ctx.SourcePatientID);
                run.Delete();
                continue;
            }
            ctx.WriteReportLine(kHeading, movesLine(run));
            // Same order as for an entry: audit the source's row, change it, save it, audit the
            // target's row.
            Audit_Delete(ctx, run, kRuns, ctx.SourcePatientID);
            moveToTargetStay(run, ctx.TargetPatientID, run["StartDate"].Value(), run["StartTime"].Value());
            run.Update();
            Audit_Target(ctx, run, kRuns, ctx.TargetPatientID, QStringLiteral("insmrg"));
            // The run kept its id, so its entries can still be found by it although the run now
            // belongs to the target, and they are handed the same id as their target run.
            const auto entries = runEntries(runID);
            for (; !entries->eof(); entries->MoveNext())
                Copy_Detail(ctx, (*entries)["InfantO2TherapyRunDetailsID"].Value(), runID);
        }
        CloseRecordset(runs);
        gCurrentPatientID = ctx.TargetPatientID;
        printAfter(ctx);
    });
}

} // namespace tavrel
