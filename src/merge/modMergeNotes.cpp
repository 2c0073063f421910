/*
 * Moves the source patient's signed notes to the target, with their transmission requests, lines
 * and line comments, and drops unsigned notes and those without a matching target stay. A run
 * first loads the note types for the report labels, then settles the signed notes, then the
 * unsigned ones, and when merging finally updates which target revisions count as current. The
 * class keeps four recordset slots, so that the note being walked stays open in one while its
 * children, transmissions and daily number are read through the others.
 */
#include "merge/modMergeNotes.h"

#include "core/Globals.h"
#include "core/StayLookups.h"
#include "core/modStringFunctions.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeAudit.h"

#include <QHash>

namespace tavrel {

namespace {

const QString kHeading = QStringLiteral("PATIENT NOTES:");
const QString kNotes = QStringLiteral("PatientNotes");
const QString kLines = QStringLiteral("PatientNoteLines");
const QString kLineComments = QStringLiteral("PatientNoteLineComments");
const QString kDocuments = QStringLiteral("InterfaceOutboundDocuments");
const QString kDocumentLines = QStringLiteral("InterfaceOutboundDocumentLines");

// Made for a single run. It holds the context by reference, so the context must outlive it.
class NotesMerge {
public:
    // Only the exact text "report" turns merging off. Note lines, line comments and revision marks
    // are then left alone, while the move and drop calls for notes and transmissions are made in
    // either mode.
    NotesMerge(MergeContext& ctx, const QString& mode) : ctx(ctx), merging(mode != QLatin1String("report")) {}

    void run() {
        ctx.BeginStep(QStringLiteral("Processing patient notes..."));
        // Has to come before the first labelOf call, which looks types up in the hash. It borrows
        // the children slot, which is free until a note is handled.
        readNoteTypes();
        // A note that moveNote or dropNote has dealt with is still the cursor's current row, so
        // the loop simply advances from it.
        for (Recordset& note = openSourceNotes(true); !note.eof(); note.MoveNext()) {
            const QString label = labelOf(note);
            const double admitID = targetStay(note);
            if (admitID != 0)
                moveNote(note, label, admitID);
            else
                dropNote(note, QStringLiteral("No admission record could be found for target which corresponds to "
                                              "the source's patient note data for the ") +
                                   label + QStringLiteral(" and AdmitID ") +
                                   QString::number(NullToLong(note["AdmitID"].Value())) +
                                   QStringLiteral(". Source patient note ") + ctx.MergeWording +
                                   QStringLiteral(" ignored in merge."));
        }
        // The daily number is needed only for moved notes, and the second pass moves none.
        CloseRecordset(daily);
        // Reuses the slot of the signed notes. No stay is looked up here: an unsigned note is
        // dropped even if a target stay covers its moment.
        for (Recordset& note = openSourceNotes(false); !note.eof(); note.MoveNext())
            dropNote(note, labelOf(note) + QStringLiteral(" was not signed. Source patient note ") + ctx.MergeWording +
                               QStringLiteral(" ignored in merge."));
        // Has to wait for both passes, since a dropped source note can leave a lower revision as
        // the highest. If the target has revision 1 marked as superseded and the source's unsigned
        // revision 2 is dropped, revision 1 becomes current again.
        if (merging) makeLatestRevisionsCurrent();
        CloseRecordset(notes);
        CloseRecordset(children);
        CloseRecordset(transmissions);
    }

private:
    MergeContext& ctx;
    const bool merging;
    // Note type descriptions by id; the ids compare without regard to case, as the key column does.
    QHash<QString, QString> noteTypes;
    // Opening a query replaces what its slot held, so nested loops must use different slots. The
    // notes slot stays with the outer loop, and children and transmissions are each reused one
    // query after another inside it.
    RecordsetVar notes, daily, children, transmissions;

    Recordset& open(RecordsetVar& rows, const QString& sql, const QVariantList& values) {
        return ctx.Open(rows, sql, values);
    }

    void readNoteTypes() {
        noteTypes.clear();
        Recordset& types =
            open(children, QStringLiteral("select NoteTypeID, NoteTypeDescription from NoteTypes"), {});
        for (; !types.eof(); types.MoveNext())
            noteTypes.insert(types["NoteTypeID"].toString().toLower(), NullToString(types["NoteTypeDescription"].Value()));
    }

    Recordset& openSourceNotes(bool isSigned) {
        // Signed or unsigned is written into the SQL as text because "is null" and "is not null"
        // cannot be bound as a value. Revision comes after the moment in the sort, so revisions of
        // equal stay and moment are handled from the lowest up.
        return open(notes,
                    QStringLiteral("select * from PatientNotes where OrgID = $1 and SignedByUserID is %1 and "
                                   "PatientID = $2 order by AdmitID nulls first, NoteDate nulls first, "
                                   "NoteTime nulls first, Revision, PatientNoteID")
                        .arg(isSigned ? QStringLiteral("not null") : QStringLiteral("null")),
                    {gOrgID, ctx.SourcePatientID});
    }

    // Builds the description that the report uses for moved and dropped notes alike. A type id
    // without an entry keeps the general words "Patient Note". A note with InterfaceID 812 and
    // Revision 2 ends in "(Document ID: 812 - Rev#2)".
    QString labelOf(Recordset& note) {
        QString label = QStringLiteral("Patient Note");
        const QString typeID = NullToString(note["NoteTypeID"].Value());
        // An empty type id names no type.
        if (!typeID.isEmpty()) {
            const auto found = noteTypes.constFind(typeID.toLower());
            if (found != noteTypes.constEnd()) label = *found;
        }
        QString preparer = NullToString(note["PreparerFirstName"].Value());
        QString signer = NullToString(note["SignerFirstName"].Value());
        label = JoinWithSpace(label, QStringLiteral("Written by ") +
                                         JoinWithSpace(preparer, NullToString(note["PreparerLastName"].Value())) +
                                         QStringLiteral(" (UserID: ") + NullToString(note["CreatedByUserID"].Value()) +
                                         QStringLiteral(")"));
        label = JoinWithSpace(label, QStringLiteral("Signed by ") +
                                         JoinWithSpace(signer, NullToString(note["SignerLastName"].Value())) +
                                         QStringLiteral(" (UserID: ") + NullToString(note["SignedByUserID"].Value()) +
                                         QStringLiteral(")"));
        label = JoinWithSpace(label, QStringLiteral("Dated: ") +
                                         MergeMomentText(note["NoteDate"].Value(), note["NoteTime"].Value()));
        return JoinWithSpace(label, QStringLiteral("(Document ID: ") + NullToString(note["InterfaceID"].Value()) +
                                        QStringLiteral(" - Rev#") + NullToString(note["Revision"].Value()) +
                                        QStringLiteral(")"));
    }

    // The target stay covering the note's moment; 0 when none does, or when the note has no moment.
    double targetStay(Recordset& note) {
        const QVariant date = note["NoteDate"].Value();
        const QVariant time = note["NoteTime"].Value();
        if (date.isNull() || time.isNull()) return 0;
        return GetAdmitIDForDateTime(ctx.TargetPatientID, date.toDateTime(), time.toDateTime(), QString());
    }

    // Adds a sentence on the transmission requests and leaves the message as it is when there are
    // none. A count of 1 reads "Also one Transmission History record", a count of 3 "Also 3
    // Transmission History records".
    QString withTransmissions(QString message, long count, const QString& ending) {
        if (count == 0) return message;
        const QString records = count == 1 ? QStringLiteral("Also one Transmission History record")
                                           : QStringLiteral("Also ") + QString::number(count) +
                                                 QStringLiteral(" Transmission History records");
        return JoinWithSpace(message, records + QStringLiteral(" tied to this patient note record ") +
                                          ctx.MergeWording + ending);
    }

    // The note's transmission requests or its document lines.
    Recordset& openTransmissions(const QString& table, Recordset& note) {
        // Rows are matched by document and revision together, so those of the document's other
        // revisions are not touched. A note whose InterfaceID or Revision is null finds none, as
        // an SQL equality is never true for null. Any table other than the documents one is sorted
        // by the document line id.
        return open(transmissions,
                    QStringLiteral("select * from %1 where DocumentID = $1 and Revision = $2 order by %2")
                        .arg(table, table == kDocuments ? QStringLiteral("InterfaceOutboundDocumentID")
                                                        : QStringLiteral("OutboundDocumentLineID")),
                    {note["InterfaceID"].Value(), note["Revision"].Value()});
    }

    // The note's daily number in the target stay: that of a revision of the same
    // document already there, else the next free one of the stay and note date.
    std::int32_t dailyNumber(Recordset& note, double admitID) {
        // Revisions of one document share one daily number within a stay, so a revision that is
        // already there settles it without counting.
        Recordset& same = open(daily,
                               QStringLiteral("select DailyID as MaxDaily from PatientNotes where OrgID = $1 and "
                                              "PatientID = $2 and AdmitID = $3 and InterfaceID = $4 limit 1"),
                               {gOrgID, ctx.TargetPatientID, admitID, note["InterfaceID"].Value()});
        if (!same.eof()) return NullToLong(same["MaxDaily"].Value());
        // The note date as a date alone: only notes dated at the day's start match it.
        const QDateTime day = makeDateTime(note["NoteDate"].toDateTime().date(), QTime(0, 0));
        // With 4 as the highest number of that day the note gets 5; with no notes that day, max
        // gives null, coalesce turns it into 0, and the note gets 1. The query runs again for each
        // note, so it sees the numbers given to notes moved before.
        Recordset& next = open(daily,
                               QStringLiteral("select coalesce(max(DailyID), 0) + 1 as MaxDaily from PatientNotes "
                                              "where OrgID = $1 and PatientID = $2 and AdmitID = $3 and NoteDate = $4"),
                               {gOrgID, ctx.TargetPatientID, admitID, day});
        // No eof check is needed: an aggregate without grouping returns exactly one row even when
        // nothing matches.
        return NullToLong(next["MaxDaily"].Value());
    }

    void moveNote(Recordset& note, const QString& label, double admitID) {
        // Each transmission request moves with its delete and insert audit rows.
        long sent = 0;
        // Runs before the message is built because the message needs the count. The document lines
        // are not changed here; dropNote is the one that deals with them.
        for (Recordset& requests = openTransmissions(kDocuments, note); !requests.eof(); requests.MoveNext(), ++sent)
            MoveSourceRow(ctx, requests, kDocuments);
        const QString message =
            withTransmissions(label + QStringLiteral(" was found for source.   Note ") + ctx.MergeWording +
                                  QStringLiteral(" copied to target."),
                              sent, QStringLiteral(" moved as well."));
        // Must be asked before the note is moved. Afterwards the first query could find the note
        // itself in the target stay and hand back the number it had in the source.
        const std::int32_t dailyID = dailyNumber(note, admitID);
        ctx.WriteReportLine(kHeading, message);
        // The delete audit keeps the note as the source had it.
        MoveSourceRow(ctx, note, kNotes, admitID, {{QStringLiteral("DailyID"), dailyID}});
        if (!merging) return;
        const QVariant noteID = note["PatientNoteID"].Value();
        // Children are found by the note's id and not by patient, so they can still be found now
        // that the note belongs to the target.
        for (Recordset& lines = openChildren(kLines, noteID); !lines.eof(); lines.MoveNext())
            MoveSourceRow(ctx, lines, kLines, admitID);
        // Line comments carry the stay only.
        for (Recordset& comments = openChildren(kLineComments, noteID); !comments.eof(); comments.MoveNext()) {
            // The audit and update are done here step by step because only the stay changes: first
            // the delete audit with the old stay, then the update, then the insert audit with the
            // new one.
            Audit_Delete(ctx, comments, kLineComments, ctx.SourcePatientID);
            comments["AdmitID"] = admitID;
            comments.Update();
            Audit_Target(ctx, comments, kLineComments, ctx.TargetPatientID, QStringLiteral("insmrg"));
        }
    }

    // Clears away what hangs on the note before the note itself. The message comes from the
    // caller, since the two reasons for dropping a note are worded differently.
    void dropNote(Recordset& note, const QString& message) {
        // Document lines are deleted without being counted; the number in the report is that of
        // the transmission requests alone.
        DropSourceRows(ctx, openTransmissions(kDocumentLines, note), kDocumentLines);
        long sent = 0;
        for (Recordset& requests = openTransmissions(kDocuments, note); !requests.eof(); requests.MoveNext(), ++sent)
            DropSourceRow(ctx, requests, kDocuments);
        ctx.WriteReportLine(kHeading, withTransmissions(message, sent, QStringLiteral(" ignored as well.")));
        if (merging) {
            const QVariant noteID = note["PatientNoteID"].Value();
            // Both tables go through the children slot in turn, the second being opened when the
            // first has been read to its end.
            for (const QString& table : {kLines, kLineComments})
                for (Recordset& rows = openChildren(table, noteID); !rows.eof(); rows.MoveNext())
                    DropSourceRow(ctx, rows, table);
        }
        // A graphical note run's copy of the note's lines goes with it.
        for (Recordset& rows = openChildren(QStringLiteral("ProgressNoteLines"), note["PatientNoteID"].Value());
             !rows.eof(); rows.MoveNext())
            DropSourceRow(ctx, rows, QStringLiteral("ProgressNoteLines"));
        // The note goes last because the steps above read its document id, revision and note id
        // from this row.
        DropSourceRow(ctx, note, kNotes);
    }

    Recordset& openChildren(const QString& table, const QVariant& noteID) {
        return open(children,
                    QStringLiteral("select * from %1 where OrgID = $1 and PatientNoteID = $2").arg(table),
                    {gOrgID, noteID});
    }

    // The target's notes that are the highest remaining revision of their
    // document but still marked superseded become current, each with its change audit.
    // The target's notes are found by the infant, and each one's document by
    // its own index: the site's other notes are never read.
    void makeLatestRevisionsCurrent() {
        // The highest revision is taken over all of the organisation's notes of the document,
        // whoever the patient is. If the target holds revisions 1 and 2, both marked, and no
        // higher one exists, only revision 2 is picked. A note without an InterfaceID matches no
        // document, so its mark stays.
        Recordset& stale = open(
            children,
            QStringLiteral("select PatientNotes.* from PatientNotes where PatientNotes.OrgID = $1 and "
                           "PatientNotes.PatientID = $2 and PatientNotes.Revised = 1 and PatientNotes.Revision = "
                           "(select max(InfantNotes.Revision) from PatientNotes InfantNotes where "
                           "InfantNotes.InterfaceID = PatientNotes.InterfaceID and InfantNotes.OrgID = $1)"),
            {gOrgID, ctx.TargetPatientID});
        for (; !stale.eof(); stale.MoveNext()) {
            stale["Revised"] = 0;
            Audit_Target(ctx, stale, kNotes, ctx.TargetPatientID, QStringLiteral("chgmrg"));
            stale.Update();
        }
    }
};

} // namespace

void ProcessMergeNotes(MergeContext& ctx, const QString& mode) {
    NotesMerge(ctx, mode).run();
}

} // namespace tavrel
