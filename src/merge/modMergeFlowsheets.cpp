/*
 * Reads the source patient's flowsheet revisions into memory, then places them stay by stay,
 * latest source admission first. For a stay with documents it loads the overlapping target stays
 * and the days the target already has, groups the documents by day, and moves or drops all
 * revisions of one document together. A revision's outbound queue rows are handled first, then its
 * report line is written, then its own row follows. The recordset slots of the context are shared:
 * rsLookup is reopened for one lookup after another, so each result is copied into a vector or set
 * before the next opening.
 */
#include "merge/modMergeFlowsheets.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/modStringFunctions.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeStop.h"
#include "outbound/modInterfaceMDM.h"
#include "platform/UiSeam.h"

#include <set>
#include <utility>
#include <vector>

namespace tavrel {

namespace {

// Table names as the row helpers take them; kLabel opens the report lines of this step.
const QString kTable = QStringLiteral("Flowsheets");
const QString kQueue = QStringLiteral("InterfaceOutboundDocuments");
const QString kLabel = QStringLiteral("MDM FLOWSHEETS:");

// One revision of a source flowsheet document.
struct SourceRevision {
    QVariant flowsheetID;
    double admitID = 0;
    QDateTime flowsheetDate;
    // Matched against DocumentID in the outbound tables; together with the revision it finds the
    // transmissions of this one revision.
    QVariant interfaceID;
    QVariant revision;
};

// A target stay cut down to whole days, because documents are matched by day and not by clock
// time. The last day is the discharge date, or the end of the walk while the stay is open.
struct TargetStay {
    double admitID = 0;
    QDate admitDate;
    QDate lastDay;
};

// The reason only picks the wording of the report line; the rows deleted are the same for both.
enum class Drop { SameDay, Ambiguous };

// Day as the report prints it, with two digits for each part: March 5, 2024 becomes 03/05/24.
QString dayText(const QDate& day) {
    return day.toString(QStringLiteral("MM/dd/yy"));
}

// Null date or time parts count as zero, as the stay lookups read them.
QDateTime stayMoment(const QVariant& date, const QVariant& time) {
    // The date part comes from one column and the clock part from the other. A discharge on March
    // 5 without a time therefore reads as March 5, 00:00, the first moment of that day.
    return makeDateTime(NullToDate(date).date(), time.isNull() ? QTime(0, 0) : NullToDate(time).time());
}

// Adds a sentence about the transmission rows to a report message, singular for one and with the
// number for more. With a count of zero the suffix stays empty, so nothing is said about
// transmissions.
QString withTransmissions(const MergeContext& ctx, QString message, long count, bool moved) {
    const QString ending = moved ? QStringLiteral(" moved as well.") : QStringLiteral(" ignored as well.");
    QString suffix;
    if (count == 1)
        suffix = QStringLiteral("Also one Transmission History record tied to this MDM Flowsheet record ") +
                 ctx.MergeWording + ending;
    else if (count > 1)
        suffix = QStringLiteral("Also ") + QString::number(count) +
                 QStringLiteral(" Transmission History records tied to this MDM Flowsheet record ") + ctx.MergeWording +
                 ending;
    return JoinWithSpace(message, suffix);
}

// Fetches the full row again by its key, because SourceRevision holds only the columns needed to
// decide and the move or delete works on a whole record.
Recordset& openRevisionRow(MergeContext& ctx, const SourceRevision& doc) {
    Recordset& row = ctx.Open(ctx.rsDetail1, QStringLiteral("select * from Flowsheets where OrgID = $1 and FlowsheetID = $2"),
                              {gOrgID, doc.flowsheetID});
    // A row that has vanished since the documents were read ends in an error here, before a
    // recordset without a current row reaches a move or delete.
    if (row.eof()) raiseError(err::BofOrEof);
    return row;
}

// Deletes one source revision from the inside out: document lines, queue rows, then the flowsheet
// row. The lines and the queue rows are found by InterfaceID and revision, so other revisions of
// the same document keep theirs.
void dropRevision(MergeContext& ctx, const SourceRevision& doc, Drop why) {
    DropSourceRows(ctx,
                   ctx.Open(ctx.rsDetail2,
                            QStringLiteral("select * from InterfaceOutboundDocumentLines where DocumentID = $1 and "
                                           "Revision = $2 order by OutboundDocumentLineID"),
                            {doc.interfaceID, doc.revision}),
                   QStringLiteral("InterfaceOutboundDocumentLines"));
    // The queue rows are the patient's transmission history: each goes with its delete audit.
    Recordset& queue = ctx.Open(
        ctx.rsDetail2, QStringLiteral("select * from InterfaceOutboundDocuments where DocumentID = $1 and Revision = $2"),
        {doc.interfaceID, doc.revision});
    // Counted before the loop deletes the rows, since the report line below needs the number that
    // were there.
    const long sent = queue.RecordCount();
    for (; !queue.eof(); queue.MoveNext()) DropSourceRow(ctx, queue, kQueue);

    const QString day = dayText(doc.flowsheetDate.date());
    const QString id = NullToString(doc.interfaceID);
    const QString rev = NullToString(doc.revision);
    const QString message =
        why == Drop::SameDay
            ? QStringLiteral("Source record found for ") + day + QStringLiteral(" (InterfaceID: ") + id +
                  QStringLiteral(" - rev#") + rev +
                  QStringLiteral(") has the same date as one found for target.  Source record ") + ctx.MergeWording +
                  QStringLiteral(" ignored in merge.")
            : QStringLiteral("Two or more hospital stays exists for the target on the same day as the source MDM "
                             "Flowsheet record found for ") +
                  day + QStringLiteral(" (InterfaceID: ") + id + QStringLiteral(" - rev#") + rev +
                  QStringLiteral(").  Because the target hospital stay record is ambigious, the source record ") +
                  ctx.MergeWording + QStringLiteral(" ignored in merge.");
    // Written from the values held in memory, so the text does not depend on rows that are already
    // deleted.
    ctx.WriteReportLine(kLabel, withTransmissions(ctx, message, sent, false));
    DropSourceRow(ctx, openRevisionRow(ctx, doc), kTable);
}

// Moves one source revision to the given target stay. The queue rows move without a stay; only the
// flowsheet row is handed the new AdmitID.
void moveRevision(MergeContext& ctx, const SourceRevision& doc, double admitID) {
    // Each transmission request moves with its delete and insert audit rows.
    Recordset& queue = ctx.Open(ctx.rsDetail2,
                                QStringLiteral("select * from InterfaceOutboundDocuments where DocumentID = $1 and "
                                               "Revision = $2 order by InterfaceOutboundDocumentID"),
                                {doc.interfaceID, doc.revision});
    // Taken before the loop, which leaves the recordset at its end.
    const long sent = queue.RecordCount();
    for (; !queue.eof(); queue.MoveNext()) MoveSourceRow(ctx, queue, kQueue);
    const QString message = QStringLiteral("Source record found for ") + dayText(doc.flowsheetDate.date()) +
                            QStringLiteral(" (Document ID: ") + NullToString(doc.interfaceID) +
                            QStringLiteral(" - rev#") + NullToString(doc.revision) +
                            QStringLiteral(")  but no target record found.  Source record ") + ctx.MergeWording +
                            QStringLiteral(" moved to target.");
    ctx.WriteReportLine(kLabel, withTransmissions(ctx, message, sent, true));
    MoveSourceRow(ctx, openRevisionRow(ctx, doc), kTable, admitID);
}

// Copies the source's documents out of the recordset, because rsLookup is reused for the target
// lookups and the rows themselves are moved or deleted during the walk. The sort order matters:
// the grouping by day and by document in ProcessMergeFlowsheets only compares neighbours, so equal
// dates and equal InterfaceIDs must be adjacent.
std::vector<SourceRevision> readSourceDocuments(MergeContext& ctx) {
    std::vector<SourceRevision> docs;
    Recordset& rs = ctx.Open(ctx.rsLookup,
                             QStringLiteral("select FlowsheetID, AdmitID, FlowsheetDate, InterfaceID, Revision from "
                                            "Flowsheets where OrgID = $1 and PatientID = $2 "
                                            "order by AdmitID, FlowsheetDate, InterfaceID, Revision"),
                             {gOrgID, ctx.SourcePatientID});
    for (; !rs.eof(); rs.MoveNext())
        docs.push_back({rs["FlowsheetID"].Value(), rs["AdmitID"].toDouble(), rs["FlowsheetDate"].toDateTime(),
                        rs["InterfaceID"].Value(), rs["Revision"].Value()});
    return docs;
}

// The target's stays that overlap the source stay, in admission order; an open
// one runs to `lastDay` of the walk.
std::vector<TargetStay> readTargetStays(MergeContext& ctx, const QDateTime& admitted, const QVariant& discharged,
                                        const QDate& lastDay) {
    // $3 stands in for a missing discharge date, which gives an open target stay the last day of
    // the walk as its end.
    const QString select = QStringLiteral(
        "select AdmitID, AdmitDate, coalesce(DischargeDate, $3) as LastDay from ListInfantHospitalStays "
        "where OrgID = $1 and PatientID = $2 and ");
    const QString order = QStringLiteral(" order by dbo.CombineDateTime(AdmitDate, AdmitTime)");
    // The order fixes the placeholders: organization, patient, last day as $3, admission as $4.
    // The discharge is appended as $5 only for the closed source stay, whose statement alone uses
    // it. With an open source stay, a target stay counts if it contains the admission, begins at
    // or after it, or is open itself. With a closed one, the two stays must share at least a
    // moment, ends included.
    const QVariantList values{gOrgID, ctx.TargetPatientID, makeDateTime(lastDay), admitted};
    Recordset& rs =
        discharged.isNull()
            ? ctx.Open(ctx.rsLookup,
                       select +
                           QStringLiteral("((dbo.CombineDateTime(AdmitDate, AdmitTime) <= $4 and "
                                          "dbo.CombineDateTime(DischargeDate, DischargeTime) >= $4) or "
                                          "dbo.CombineDateTime(AdmitDate, AdmitTime) >= $4 or DischargeDate is null)") +
                           order,
                       values)
            : ctx.Open(ctx.rsLookup,
                       select +
                           QStringLiteral("dbo.CombineDateTime(AdmitDate, AdmitTime) <= $5 and "
                                          "(dbo.CombineDateTime(DischargeDate, DischargeTime) >= $4 or "
                                          "DischargeDate is null)") +
                           order,
                       QVariantList(values) << discharged);
    std::vector<TargetStay> stays;
    for (; !rs.eof(); rs.MoveNext())
        stays.push_back({rs["AdmitID"].toDouble(), rs["AdmitDate"].toDateTime().date(), rs["LastDay"].toDateTime().date()});
    return stays;
}

// Collects the days that already have a flowsheet on the target, each paired with its stay, so
// that a flowsheet of the same day under another stay does not block a move.
std::set<std::pair<double, QDate>> readTargetDays(MergeContext& ctx) {
    std::set<std::pair<double, QDate>> days;
    Recordset& rs = ctx.Open(ctx.rsLookup,
                             QStringLiteral("select distinct AdmitID, FlowsheetDate from Flowsheets where OrgID = $1 "
                                            "and PatientID = $2"),
                             {gOrgID, ctx.TargetPatientID});
    for (; !rs.eof(); rs.MoveNext()) {
        const QDateTime date = rs["FlowsheetDate"].toDateTime();
        // Only a day's own midnight is that day's flowsheet.
        if (date.time() == QTime(0, 0)) days.insert({rs["AdmitID"].toDouble(), date.date()});
    }
    return days;
}

// Refreshes the target's flowsheet of one day and stay. The call gets local copies, so the patient
// ID in the context is out of its reach.
void touchTargetFlowsheet(MergeContext& ctx, const QDate& day, double admitID) {
    std::int32_t patientID = ctx.TargetPatientID;
    double stay = admitID;
    Update_Flowsheet_Record(makeDateTime(day), patientID, stay);
}

} // namespace

void ProcessMergeFlowsheets(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing MDM Flowsheets..."));
    const std::vector<SourceRevision> docs = readSourceDocuments(ctx);
    CloseRecordset(ctx.rsLookup);
    if (docs.empty()) return;
    // Without documents a source without stays has nothing to place; with them the walk needs the stays.
    if (!HasRecords(ctx.SourceStaysCache))
        StopMergeWithMessage(ctx,
                             QStringLiteral("Could not find the Source Hospital Stays cache for MDM Flowsheet.  This "
                                            "is a serious problem.  Please contact technical support and report this "
                                            "error."),
                             vbOKOnly | vbCritical, QStringLiteral("Critical Error"));

    // The cache is dereferenced from here on, so the code counts on the stop above not returning.
    Recordset& sourceStays = *ctx.SourceStaysCache;
    // Newest admission first decides who wins a day: if two source stays have a document for a day
    // covered by the same target stay, the later admission places its document, and the earlier
    // one then finds the day taken.
    sourceStays.setSort(QStringLiteral("AdmitDate DESC, AdmitTime DESC"));
    for (sourceStays.MoveFirst(); !sourceStays.eof(); sourceStays.MoveNext()) {
        const double sourceStay = sourceStays["AdmitID"].toDouble();
        std::vector<const SourceRevision*> stayDocs;
        for (const SourceRevision& doc : docs)
            if (doc.admitID == sourceStay) stayDocs.push_back(&doc);
        if (stayDocs.empty()) continue;

        const QDate firstDay = NullToDate(sourceStays["AdmitDate"].Value()).date();
        const QVariant dischargeDate = sourceStays["DischargeDate"].Value();
        QDate lastDay;
        if (!dischargeDate.isNull()) {
            lastDay = NullToDate(dischargeDate).date();
        } else {
            // An open stay has no end of its own, so the walk runs a configured number of days
            // past today. With a setting of 3 and a server date of March 10 it ends on March 13,
            // that day included.
            lastDay = GetServerDate().date().addDays(ConfigItemNumber(QStringLiteral("NoteDateRangeDays")));
        }
        const QDateTime admitted = stayMoment(sourceStays["AdmitDate"].Value(), sourceStays["AdmitTime"].Value());
        const QVariant discharged =
            dischargeDate.isNull()
                ? QVariant()
                : QVariant(stayMoment(dischargeDate, sourceStays["DischargeTime"].Value()));

        // Compared with date and time, while the later match of a document to a stay uses whole
        // days only.
        const std::vector<TargetStay> targetStays = readTargetStays(ctx, admitted, discharged, lastDay);
        if (targetStays.empty())
            StopMergeWithMessage(ctx,
                                 QStringLiteral("Could not find Target Hospital Stays that match Source Hospital Stays "
                                                "for MDM Flowsheet.  This is a serious problem.  Please contact "
                                                "technical support and report this error."),
                                 vbOKOnly | vbCritical, QStringLiteral("Critical Error"));
        // Read once per source stay, before its documents are placed. Revisions moved below
        // therefore do not make the day look taken for the next revision of the same document, yet
        // the next source stay does see them.
        const std::set<std::pair<double, QDate>> targetDays = readTargetDays(ctx);
        CloseRecordset(ctx.rsLookup);

        // The days of the walk that have a document, in order: the first document of the day is handled
        // with its revisions; a second document of the same day stays with the source.
        for (std::size_t i = 0; i < stayDocs.size();) {
            const SourceRevision& first = *stayDocs[i];
            const QDate day = first.flowsheetDate.date();
            // Passes over every document with the same date, while the revisions collected below
            // belong to the first InterfaceID only. For rows A rev 1, A rev 2 and B rev 1 of one
            // day, next ends three further on, A's two revisions are handled and B is left alone.
            std::size_t next = i;
            while (next < stayDocs.size() && stayDocs[next]->flowsheetDate == first.flowsheetDate) ++next;
            // A document dated off midnight or outside the stay's days is not on the walk and
            // stays with the source unreported.
            const bool onWalk = first.flowsheetDate.time() == QTime(0, 0) && day >= firstDay && day <= lastDay;
            std::vector<const SourceRevision*> revisions;
            for (std::size_t r = i; r < next && stayDocs[r]->interfaceID == first.interfaceID; ++r)
                revisions.push_back(stayDocs[r]);
            // Advanced before the skip below; otherwise a document off the walk would be looked at
            // forever.
            i = next;
            if (!onWalk) continue;

            std::vector<const TargetStay*> covering;
            // Both ends count as covered. If one target stay ends on March 5 and the next begins
            // on March 5, both cover that day and the document is ambiguous.
            for (const TargetStay& stay : targetStays)
                if (stay.admitDate <= day && stay.lastDay >= day) covering.push_back(&stay);
            if (covering.empty())
                StopMergeWithMessage(ctx,
                                     QStringLiteral("Could not find a Target Hospital Stays for the date of ") +
                                         dayText(day) +
                                         QStringLiteral(" for MDM Flowsheet.  This should not have happened.  Please "
                                                        "contact technical support and report this error."),
                                     vbOKOnly | vbCritical, QStringLiteral("Critical Error"));

            if (covering.size() == 1) {
                const double stay = covering.front()->admitID;
                // Asked once for the day, so that the revisions share one fate and a document is
                // not split between source and target.
                const bool targetHasDay = targetDays.count({stay, day}) > 0;
                for (const SourceRevision* revision : revisions) {
                    if (targetHasDay)
                        dropRevision(ctx, *revision, Drop::SameDay);
                    else
                        moveRevision(ctx, *revision, stay);
                }
                // Runs once after the last revision, whether they were moved or dropped, so the
                // target's flowsheet is refreshed with the day's final rows in place.
                touchTargetFlowsheet(ctx, day, stay);
            } else {
                for (const SourceRevision* revision : revisions) dropRevision(ctx, *revision, Drop::Ambiguous);
                // No stay can be preferred here, so the flowsheet of the day is refreshed for each
                // stay that covers it.
                for (const TargetStay* stay : covering) touchTargetFlowsheet(ctx, day, stay->admitID);
            }
        }
    }
    CloseRecordset(ctx.rsDetail1);
    CloseRecordset(ctx.rsDetail2);
}

} // namespace tavrel
