/*
 * Decides for each current IV of the source patient whether it moves to the target or is deleted,
 * and applies the decision to its earlier versions and pump entries too. The tests run in order:
 * pump times overlapping the target's on that flowsheet day, a target IV of that day with the same
 * user-assigned ID, and, for a continued IV, a matching target IV on the day before. The first
 * test that fails deletes the IV. Source IVs, versions, entries and medications each have their
 * own recordset slot, so an inner loop does not disturb the one around it.
 */
#include "merge/modMergeIVs.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/StayLookups.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modColumnRule.h"
#include "merge/modMergeEventFlowsheets.h"
#include "merge/modMergeFlowsheets.h"
#include "merge/modMergeRun.h"
#include "merge/modMergeStop.h"
#include "startup/DateConversion.h"

#include <optional>

namespace tavrel {

namespace {

const QString kIVs = QStringLiteral("NrsIVs");
const QString kEntries = QStringLiteral("NrsIVEntries");
const QString kMedications = QStringLiteral("NrsIVMedications");
const QString kLabel = QStringLiteral("IVs:");

// The first and last moment of a set of pump entries.
struct EntryRange {
    QDateTime first;
    QDateTime last;
};

// Closed ranges: touching ends overlap.
bool rangesOverlap(const EntryRange& source, const EntryRange& target) {
    // Tests in turn whether the source starts inside the target, ends inside it, or encloses it; a
    // source lying wholly inside is caught by the first. Against a target of 10:00 to 12:00, a
    // source of 12:00 to 14:00 overlaps by its start and one of 09:00 to 13:00 by enclosing.
    return (target.first <= source.first && source.first <= target.last) ||
           (target.first <= source.last && source.last <= target.last) ||
           (source.first < target.first && source.last > target.last);
}

// The range of the entries the statement selects (their moment as its only
// column, in time order); `empty` when it selects none.
EntryRange readRange(MergeContext& ctx, const QString& sql, const QVariantList& values, const QDateTime& empty) {
    // Relies on the statement's time order: the first row gives the start and the last row the
    // end, with no comparing in between.
    Recordset& rows = ctx.Open(ctx.rsLookup, sql, values);
    if (rows.eof()) return {empty, empty};
    // Read before MoveLast, because the field gives the value of the current row.
    const QVariant first = rows.field(0).Value();
    rows.MoveLast();
    const QVariant last = rows.field(0).Value();
    // An entry without a usable moment stops the merge with an error, since a range with an
    // unknown end cannot be compared.
    if (first.isNull() || last.isNull()) raiseError(err::InvalidUseOfNull);
    return {first.toDateTime(), last.toDateTime()};
}

// Start of an IV as one moment. Both parts are required: a missing date or time raises an error
// and is not taken as midnight.
QDateTime startOf(Recordset& iv) {
    const QVariant date = iv["StartDate"].Value();
    const QVariant time = iv["StartTime"].Value();
    if (date.isNull() || time.isNull()) raiseError(err::InvalidUseOfNull);
    return DataMoment(date, time);
}

double targetStayAt(MergeContext& ctx, Recordset& iv) {
    // Called only for its check: a missing start raises an error before the stay lookup, and the
    // moment itself is not used.
    startOf(iv);
    return GetAdmitIDForDateTime(ctx.TargetPatientID, iv["StartDate"].toDateTime(), iv["StartTime"].toDateTime(),
                                 QString());
}

// Opens the entries of one IV version, revised ones included, so that nothing of it is left
// behind. They are selected by the source patient, so entries already moved to the target are no
// longer found.
Recordset& openEntriesOf(MergeContext& ctx, const QVariant& ivID) {
    return ctx.Open(ctx.rsDetail1,
                    QStringLiteral("select * from NrsIVEntries where OrgID = $1 and PatientID = $2 and NrsIVsID = $3"),
                    {gOrgID, ctx.SourcePatientID, ivID});
}

// Moves one IV version (the current row) to the target stay covering its start, then its entries.
void moveVersion(MergeContext& ctx, Recordset& version) {
    // Each version is placed by its own start, so an earlier version with another start time may
    // go to another target stay. The entries follow their version and are not placed by their own
    // times.
    const double admitID = targetStayAt(ctx, version);
    MoveSourceRow(ctx, version, kIVs, admitID);
    Recordset& entries = openEntriesOf(ctx, version["NrsIVsID"].Value());
    for (; !entries.eof(); entries.MoveNext()) MoveSourceRow(ctx, entries, kEntries, admitID);
}

void dropEntries(MergeContext& ctx, const QVariant& ivID) {
    Recordset& entries = openEntriesOf(ctx, ivID);
    for (; !entries.eof(); entries.MoveNext()) DropSourceRow(ctx, entries, kEntries);
}

// The medications belong to one version alone; left behind they would name an IV that is gone.
void dropMedications(MergeContext& ctx, const QVariant& ivID) {
    // Selected by the IV's key without a patient. Its own slot, rsDetail3, leaves the loop over
    // earlier versions on rsDetail2 where it is.
    Recordset& medications = ctx.Open(
        ctx.rsDetail3, QStringLiteral("select * from NrsIVMedications where OrgID = $1 and NrsIVsID = $2"),
        {gOrgID, ivID});
    for (; !medications.eof(); medications.MoveNext()) DropSourceRow(ctx, medications, kMedications);
}

// Deletes one IV version's entries and component medications, then the version itself.
void deleteVersion(MergeContext& ctx, Recordset& version) {
    // Copied out first, because the entries and medications are looked up by it and the row goes
    // last.
    const QVariant ivID = version["NrsIVsID"].Value();
    dropEntries(ctx, ivID);
    dropMedications(ctx, ivID);
    DropSourceRow(ctx, version, kIVs);
}

// Finds the superseded versions of an IV, which share its EntityID and have Revised set. Without
// an EntityID there is nothing to link them by, so the answer is null and callers must test for
// it.
Recordset* openEarlierVersions(MergeContext& ctx, Recordset& iv) {
    const QVariant entity = iv["EntityID"].Value();
    if (entity.isNull()) return nullptr;
    return &ctx.Open(ctx.rsDetail2,
                     QStringLiteral("select * from NrsIVs where OrgID = $1 and EntityID = $2 and Revised <> 0"),
                     {gOrgID, entity});
}

// Moves the earlier versions of the IV that is current in rsWork. That row must still be
// positioned on the IV, as its EntityID is read here.
void ReassignIVRevisions(MergeContext& ctx) {
    Recordset* versions = openEarlierVersions(ctx, *ctx.rsWork);
    if (!versions) return;
    for (; !versions->eof(); versions->MoveNext()) moveVersion(ctx, *versions);
}

void DeleteIVRevisions(MergeContext& ctx) {
    Recordset* versions = openEarlierVersions(ctx, *ctx.rsWork);
    if (!versions) return;
    for (; !versions->eof(); versions->MoveNext()) deleteVersion(ctx, *versions);
}

// Lists the columns in which two IVs with the same user-assigned ID differ, for the report. Key
// and revision are left out because they say nothing about the IV itself.
QString sameIdDifferences(Recordset& source, Recordset& target) {
    QStringList skip = CommonMergeExclusions() << QStringLiteral("NrsIVsID") << QStringLiteral("Revision");
    for (int i = 0; i < source.FieldCount(); ++i) {
        const QString name = source.field(i).Name();
        // Compared in upper case, so columns whose names begin with Internal are skipped however
        // they are written.
        if (name.toUpper().startsWith(QLatin1String("INTERNAL"))) skip << name;
    }
    return ColumnDifferenceList(source, target, skip);
}

} // namespace

// Moves the IV current in rsWork with its entries, then its earlier versions with theirs.
void ReassignIVData(MergeContext& ctx) {
    RunMergeProcedure(ctx, QStringLiteral("ReassignIVData"), [&] {
        moveVersion(ctx, *ctx.rsWork);
        ReassignIVRevisions(ctx);
    });
}

// Deletes the IV current in rsWork with everything under it. Its own row goes last, because
// DeleteIVRevisions still reads the EntityID from it.
void DeleteIVData(MergeContext& ctx) {
    RunMergeProcedure(ctx, QStringLiteral("DeleteIVData"), [&] {
        Recordset& iv = *ctx.rsWork;
        const QVariant ivID = iv["NrsIVsID"].Value();
        dropEntries(ctx, ivID);
        DeleteIVRevisions(ctx);
        dropMedications(ctx, ivID);
        DropSourceRow(ctx, iv, kIVs);
    });
}

void ProcessMergeIVs(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing IVs ..."));
    // A site without the setting starts its flowsheet day at midnight, as the flowsheet screens read it.
    const QVariant setting = ConfigItem(QStringLiteral("FlowsheetStartTime"));
    // A null setting and one of blanks alone both count as not set, so the time is converted only
    // when there is text to convert.
    const QTime dayStart =
        setting.isNull() || setting.toString().trimmed().isEmpty() ? QTime(0, 0)
                                                                    : ConfigItemTime(QStringLiteral("FlowsheetStartTime"));
    const QString& was = ctx.MergeWording;

    // The order by start is needed twice below: it keeps IVs of one flowsheet day together, so the
    // remembered target range can be reused, and it handles a continued IV after the one it
    // continues, which may itself have just been moved.
    Recordset& source = ctx.Open(ctx.rsWork,
                                 QStringLiteral("select * from NrsIVs where OrgID = $1 and PatientID = $2 and "
                                                "Revised = 0 order by dbo.CombineDateTime(StartDate, StartTime)"),
                                 {gOrgID, ctx.SourcePatientID});
    // The target's entries of a flowsheet day are read once for a run of source IVs of that day.
    std::optional<QDate> rememberedDay;
    // Holds for the remembered day only. It is not read again after a move within that day, so
    // source IVs of the same day are not tested against each other's pump entries.
    EntryRange targetRange;

    for (; !source.eof(); source.MoveNext()) {
        const EntryRange sourceRange = readRange(
            ctx,
            QStringLiteral("select dbo.CombineDateTime(DataDate, DataTime) from NrsIVEntries where OrgID = $1 and "
                           "PatientID = $2 and NrsIVsID = $3 and Revised = 0 "
                           "order by dbo.CombineDateTime(DataDate, DataTime)"),
            {gOrgID, ctx.SourcePatientID, source["NrsIVsID"].Value()}, makeDateTime(QDate(1900, 1, 1)));

        const QDateTime start = startOf(source);
        // A start before the day's opening time belongs to the previous flowsheet day. With a day
        // start of 07:00, an IV begun on March 5 at 03:00 counts for March 4, and its window runs
        // from March 4, 07:00 up to but not including March 5, 07:00. A start at exactly 07:00
        // opens the new day.
        const QDate day = start.time() < dayStart ? start.date().addDays(-1) : start.date();
        const QDateTime dayBegin = makeDateTime(day, dayStart);
        const QDateTime dayEnd = makeDateTime(day.addDays(1), dayStart);
        // An empty optional differs from every date, so the first IV always reads the range.
        if (rememberedDay != day) {
            targetRange = readRange(
                ctx,
                QStringLiteral("select dbo.CombineDateTime(DataDate, DataTime) from NrsIVEntries where OrgID = $1 and "
                               "PatientID = $2 and dbo.CombineDateTime(DataDate, DataTime) >= $3 and "
                               "dbo.CombineDateTime(DataDate, DataTime) < $4 and Revised = 0 "
                               "order by dbo.CombineDateTime(DataDate, DataTime)"),
                {gOrgID, ctx.TargetPatientID, dayBegin, dayEnd}, makeDateTime(QDate(1900, 1, 2)));
            rememberedDay = day;
        }

        const QString header = QStringLiteral("IV, with ID of ") + NullToString(source["IVIDUserAssigned"].Value()) +
                               QStringLiteral(", was found for source with start date/time of  ") +
                               MergeMomentText(source["StartDate"].Value(), source["StartTime"].Value()) +
                               QStringLiteral(".  ");

        // Comes first because overlapping pump times rule out a move whatever the IV's ID is.
        if (rangesOverlap(sourceRange, targetRange)) {
            ctx.WriteReportLine(kLabel, header +
                                            QStringLiteral(" IV pump details for the source IV overlapped with pump "
                                                           "details found for the target. ") +
                                            QStringLiteral("  IV, related pump details, and component medication "
                                                           "records ") +
                                            was + QStringLiteral(" ignored in the merge."));
            DeleteIVData(ctx);
            continue;
        }

        // A missing ID is looked for as the empty text.
        Recordset& sameId = ctx.Open(
            ctx.rsTargetWork,
            QStringLiteral("select * from NrsIVs where OrgID = $1 and PatientID = $2 and "
                           "dbo.CombineDateTime(StartDate, StartTime) >= $3 and "
                           "dbo.CombineDateTime(StartDate, StartTime) < $4 and Revised = 0 and "
                           "IVIDUserAssigned = $5 order by NrsIVsID"),
            {gOrgID, ctx.TargetPatientID, dayBegin, dayEnd, NullToString(source["IVIDUserAssigned"].Value())});
        // Only the first match, the one with the lowest NrsIVsID, is compared in the report; any
        // match is enough to keep the source IV from moving.
        if (!sameId.eof()) {
            ctx.WriteReportLine(kLabel, header +
                                            QStringLiteral(" An IV with the same ID was found for target so the "
                                                           "source cannot be moved to target. ") +
                                            QStringLiteral("  The following values are different between source "
                                                           "and target: ") +
                                            sameIdDifferences(source, sameId) + QStringLiteral(".") +
                                            QStringLiteral("  IV and related pump details and component medication "
                                                           "records ") +
                                            was + QStringLiteral(" ignored in merge."));
            // Deleted only after the report line, which still reads the source row's columns to
            // list the differences.
            DeleteIVData(ctx);
            continue;
        }

        const QString moved = header +
                              QStringLiteral(" No equivalent IVs were found for target.  IV and related pump details "
                                             "and component medication records ") +
                              was + QStringLiteral(" copied to target.");
        const QString continuedFrom = NullToString(source["ContinuedFromID"].Value());
        // No predecessor named, so there is nothing more to test and the IV moves.
        if (continuedFrom.trimmed().isEmpty()) {
            ctx.WriteReportLine(kLabel, moved);
            ReassignIVData(ctx);
            continue;
        }

        // The IV it continues must run on the target on the prior flowsheet day with the same components;
        // an IV this run has just moved there counts.
        const bool continues =
            !ctx.Open(ctx.rsLookup,
                      QStringLiteral("select NrsIVsID from NrsIVs where OrgID = $1 and PatientID = $2 and "
                                     "IVIDUserAssigned = $3 and StopDate is null and ComponentsDescription = $4 and "
                                     "dbo.CombineDateTime(StartDate, StartTime) >= $5 and "
                                     "dbo.CombineDateTime(StartDate, StartTime) < $6"),
                      {gOrgID, ctx.TargetPatientID, continuedFrom,
                       NullToString(source["ComponentsDescription"].Value()), dayBegin.addDays(-1), dayBegin})
                 .eof();
        // The search covered the flowsheet day before this one: for a day beginning March 5 at
        // 07:00, starts from March 4, 07:00 up to but not including March 5, 07:00. The
        // predecessor must also have no stop date, as a stopped IV cannot run on into the next
        // day.
        if (continues) {
            ctx.WriteReportLine(kLabel, moved);
            ReassignIVData(ctx);
        } else {
            ctx.WriteReportLine(kLabel, header + QStringLiteral(" This IV is marked as being a continuation of IV "
                                                                "ID: ") +
                                            continuedFrom + QStringLiteral(" from the prior day.  ") +
                                            QStringLiteral(" However, either that IV was not found on the target "
                                                           "for the prior day or the components do not match. ") +
                                            QStringLiteral(" The source IV and related pump details and component "
                                                           "medication records ") +
                                            was + QStringLiteral(" ignored in merge."));
            DeleteIVData(ctx);
        }
    }
    // The helpers leave their slots open from one IV to the next; all of them are closed here once
    // the loop is done.
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
    CloseRecordset(ctx.rsDetail1);
    CloseRecordset(ctx.rsDetail2);
    CloseRecordset(ctx.rsDetail3);
    CloseRecordset(ctx.rsLookup);
}

void RegisterIVAndFlowsheetMergeSteps() {
    // Adapts a step that takes only the context to the registered form with a second text
    // argument, which is ignored. The function pointer is captured by value, so the registered
    // step does not depend on this function's locals.
    const auto plain = [](void (*step)(MergeContext&)) {
        return [step](MergeContext& ctx, const QString&) { step(ctx); };
    };
    RegisterMergeStep(QStringLiteral("ProcessMergeIVs"), plain(ProcessMergeIVs));
    RegisterMergeStep(QStringLiteral("ProcessMergeFlowsheets"), plain(ProcessMergeFlowsheets));
    RegisterMergeStep(QStringLiteral("ProcessMergeEventFlowsheet"), plain(ProcessMergeEventFlowsheet));
}

} // namespace tavrel
