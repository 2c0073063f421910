// Patient notes: signed notes move into the target's stays with a daily
// number, their transmission history and their lines; the others are dropped
// with all of these; a merge makes the latest remaining revisions current.
#include "MergeFixture.h"

#include "merge/modMergeNotes.h"

namespace tavrel::test {
namespace {

// Drives the notes step over small sets of seeded notes and checks the report lines, the rows left
// behind and the audit entries. The helpers write source patient 101 with stay 501 and target
// patient 102 with stay 502. Document 50 ties the source's note revisions to their transmission
// rows by document and revision, while note lines and line comments hang on the note's own key. A
// test seeds first, runs the step through runNotes, runStep or the whole run, and then reads the
// database and the report.
class NotesMergeTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        // The note helper sets no NoteTypeID, and the report then says "Patient Note"; a test that
        // wants this description has to set the type itself.
        execute(QStringLiteral("insert into NoteTypes (NoteTypeID, NoteTypeDescription) values ('PN', 'Progress Note')"));
    }
    // A note of document 50 in the source's stay; null signer = unsigned.
    void note(int id, int revision, int revised, const char* date, const char* time, const char* signer,
              int patient = kSource, int dailyID = 3) {
        // The three texts are filled in by one arg call, between the numbers, because arg replaces
        // the lowest markers still open: %7 to %9 there, %10 last. NoteTime holds the time on the
        // fixed day 1899-12-30 and NoteDate holds the day; the report joins them as 11/04/26
        // 09:15. The default DailyID of 3 differs from the number a moved note is expected to get,
        // so a number left unchanged would show.
        execute(QStringLiteral("insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID, InterfaceID, "
                               "Revision, Revised, NoteDate, NoteTime, SignedByUserID, DailyID) values "
                               "(%1, 'ORG1', %2, %3, %4, %5, %6, '%7', '1899-12-30 %8', %9, %10)")
                    .arg(id)
                    .arg(patient)
                    .arg(patient == kSource ? 501 : 502)
                    .arg(patient == kSource ? 50 : 80)
                    .arg(revision)
                    .arg(revised)
                    .arg(QString::fromLatin1(date), QString::fromLatin1(time),
                         signer ? QStringLiteral("'%1'").arg(QString::fromLatin1(signer)) : QStringLiteral("null"))
                    .arg(dailyID));
    }
    // Transmission requests and document lines of a revision of document 50.
    void transmissions(int revision, int requests, int documentLines) {
        // Requests name the patient, so a move is visible in them as 101 turning into 102.
        for (int i = 0; i < requests; ++i)
            execute(QStringLiteral("insert into InterfaceOutboundDocuments (PatientID, DocumentID, Revision) values "
                                   "(101, 50, $1)"),
                    {revision});
        // Document lines carry no patient, just document, revision and order; after a move a test
        // can therefore check no more than that they are still there.
        for (int i = 0; i < documentLines; ++i)
            execute(QStringLiteral("insert into InterfaceOutboundDocumentLines (DocumentID, Revision, SortOrder) "
                                   "values (50, $1, $2)"),
                    {revision, i});
    }
    // Note lines and line comments of a note, in the source's stay.
    void children(int noteID, int lineCount, int commentCount) {
        // The key is the note's number times ten plus the index: two lines of note 1 get 10 and
        // 11, one line of note 2 gets 20. More than ten lines would run into the next note's keys.
        for (int i = 0; i < lineCount; ++i)
            execute(QStringLiteral("insert into PatientNoteLines (PatientNoteLineID, OrgID, PatientNoteID, PatientID, "
                                   "AdmitID) values ($1, 'ORG1', $2, 101, 501)"),
                    {noteID * 10 + i, noteID});
        // Comments use the same key formula in their own table and name the stay but no patient,
        // so AdmitID is where their move shows.
        for (int i = 0; i < commentCount; ++i)
            execute(QStringLiteral("insert into PatientNoteLineComments (PatientNoteLineCommentID, OrgID, PatientNoteID, "
                                   "AdmitID) values ($1, 'ORG1', $2, 501)"),
                    {noteID * 10 + i, noteID});
    }
    // string_agg over no rows gives Null, which arrives here as an empty string, so an emptied
    // table compares as "" and not as an error.
    QString rows(const QString& sql) { return scalar(sql).toString(); }
    // Counts over the whole trail, whichever note or patient an entry belongs to. A moved row
    // counts once under DelMrg and once under InsMrg, a dropped one under DelMrg alone.
    long audits(const char* type, const char* table) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1 and TableName = $2"),
                     {QString::fromLatin1(type), QString::fromLatin1(table)});
    }
    // The mode is needed twice: by runStep and by the step itself. A failing ASSERT returns from
    // this helper only, so the calling test still runs its own checks afterwards.
    void runNotes(const QString& mode) {
        runStep(mode, [mode](MergeContext& c) { ProcessMergeNotes(c, mode); });
        ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();
    }
};

// Two signed revisions of one document arrive with daily number 3. Number 1 of 11/04 is taken by
// the target's note 900, so revision 1 gets 2, and revision 2 gets 2 as well although it is dated
// 11/05.
TEST_F(NotesMergeTest, RevisionsInOneTargetStayShareADailyNumberAndTakeTheirHistoryAndLines) {
    // The target's own note takes number 1 of 11/04 in its stay.
    note(900, 0, 0, "2026-11-04", "07:00", "drB", kTarget, 1);
    // Superseded revision, marked Revised = 1; the mark must survive the move because revision 2
    // moves too and stays the current one.
    note(1, 1, 1, "2026-11-04", "09:15", "drA");
    note(2, 2, 0, "2026-11-05", "07:00", "drA");
    // The type is in lower case and the first name ends in a space: the report must still find
    // "Progress Note" and print "Jo Lee" with a single space.
    execute(QStringLiteral("update PatientNotes set NoteTypeID = 'pn', PreparerFirstName = 'Jo ', PreparerLastName = "
                           "'Lee', SignerFirstName = 'Max', SignerLastName = 'Roe', CreatedByUserID = 'nurse1' "
                           "where PatientNoteID = 1"));
    // No NoteTypes row has this type, so the report falls back to "Patient Note". The names stay
    // unset, which leaves two spaces after "Written by" in the expected text.
    execute(QStringLiteral("update PatientNotes set NoteTypeID = 'XX' where PatientNoteID = 2"));
    // Just revision 1 gets history, so the sentence about Transmission History belongs in the
    // first report line and must be missing from the second.
    transmissions(1, 2, 3);
    children(1, 2, 1);
    children(2, 1, 0);
    runNotes(QStringLiteral("merge"));

    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing patient notes..."));
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"PATIENT NOTES:",
                            "Progress Note Written by Jo Lee (UserID: nurse1) Signed by Max Roe (UserID: drA) Dated: "
                            "11/04/26 09:15 (Document ID: 50 - Rev#1) was found for source.   Note was copied to "
                            "target. Also 2 Transmission History records tied to this patient note record was moved "
                            "as well."},
                           {"PATIENT NOTES:",
                            "Patient Note Written by  (UserID: ) Signed by  (UserID: drA) Dated: 11/05/26 07:00 "
                            "(Document ID: 50 - Rev#2) was found for source.   Note was copied to target."}}));
    // Each entry reads note:patient/stay#daily number, then r and the Revised mark. Note 900 must
    // come out as it went in.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(PatientNoteID || ':' || PatientID || '/' || AdmitID || '#' || "
                                  "DailyID || 'r' || Revised, ',' order by PatientNoteID) from PatientNotes")),
              QStringLiteral("1:102/502#2r1,2:102/502#2r0,900:102/502#1r0"));
    // No order is given to string_agg here or for the lines below, which works because the
    // aggregated values are expected to be equal.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(PatientID::text, ',') from InterfaceOutboundDocuments")),
              QStringLiteral("102,102"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceOutboundDocumentLines")), 3);
    // Two lines come from note 1 and one from note 2; both patient and stay have to follow the
    // note.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(PatientID || '/' || AdmitID, ',') from PatientNoteLines")),
              QStringLiteral("102/502,102/502,102/502"));
    EXPECT_EQ(rows(QStringLiteral("select string_agg(AdmitID::text, ',') from PatientNoteLineComments")),
              QStringLiteral("502"));
    // The moves of notes 1 and 2 are audited as a delete and an insert each; the target's note 900
    // adds nothing to either count.
    EXPECT_EQ(audits("DelMrg", "PatientNotes"), 2);
    EXPECT_EQ(audits("InsMrg", "PatientNotes"), 2);
    // Each moved transmission request is audited as it leaves and as it arrives.
    EXPECT_EQ(audits("DelMrg", "InterfaceOutboundDocuments"), 2);
    EXPECT_EQ(audits("InsMrg", "InterfaceOutboundDocuments"), 2);
    EXPECT_EQ(audits("InsMrg", "PatientNoteLines"), 3);
    EXPECT_EQ(audits("DelMrg", "PatientNoteLineComments"), 1);
    // The delete audit keeps the note as the source had it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'DelMrg' and TableName = "
                                   "'PatientNotes' and PatientID = 101 and listchanges like '%PatientID' || chr(181) "
                                   "|| '101' || chr(181) || '%AdmitID' || chr(181) || '501' || chr(181) || '%DailyID' "
                                   "|| chr(181) || '3' || chr(181) || '%'")),
              2);
}

// Revision 1 signed in the target's stay, revision 2 unsigned with one request.
class SupersededRevision : public NotesMergeTest {
protected:
    // The base SetUp has to run first, since it prepares the fixture and the note type before any
    // note is written.
    void SetUp() override {
        NotesMergeTest::SetUp();
        // Dated inside the target's stay and signed, so this revision moves; its mark of 1 says
        // that a later revision replaced it.
        note(1, 1, 1, "2026-11-04", "09:15", "drA");
        // The null signer makes this the revision to drop, although it is the current one. Without
        // it, revision 1 would be left marked as replaced by nothing.
        note(2, 2, 0, "2026-11-05", "07:00", nullptr);
        transmissions(2, 1, 2);
        children(2, 1, 1);
    }
    // The text is kept in a static because the caller gets a bare pointer into it; a second call
    // replaces what an earlier pointer showed. The marker %1 stands twice in the text, and the
    // single arg call fills both places.
    const char* dropped(const char* wording) {
        static QByteArray text;
        text = QStringLiteral("Patient Note Written by  (UserID: ) Signed by  (UserID: ) Dated: 11/05/26 07:00 "
                              "(Document ID: 50 - Rev#2) was not signed. Source patient note %1 ignored in merge. Also "
                              "one Transmission History record tied to this patient note record %1 ignored as well.")
                   .arg(QString::fromLatin1(wording))
                   .toUtf8();
        return text.constData();
    }
};

// Note 2 goes with its request, document lines, note line and comment. Note 1 moves to patient 102
// and its Revised mark turns from 1 to 0, as nothing later is left.
TEST_F(SupersededRevision, AMergeDropsTheUnsignedRevisionAndMakesTheEarlierOneCurrent) {
    runNotes(QStringLiteral("merge"));
    // Checks the last line alone; the note that moves has a report line of its own.
    EXPECT_EQ(lines().back(), (ReportLine{"PATIENT NOTES:", dropped("was")}));
    EXPECT_EQ(rows(QStringLiteral("select string_agg(PatientNoteID || ':' || PatientID || 'r' || Revised, ',') from "
                                  "PatientNotes")),
              QStringLiteral("1:102r0"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceOutboundDocuments")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceOutboundDocumentLines")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNoteLines")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNoteLineComments")), 0);
    EXPECT_EQ(audits("DelMrg", "PatientNoteLines"), 1);
    EXPECT_EQ(audits("DelMrg", "PatientNoteLineComments"), 1);
    // This one change entry stands for the Revised mark of note 1; the move itself is audited as a
    // delete and an insert.
    EXPECT_EQ(audits("ChgMrg", "PatientNotes"), 1);
}

TEST_F(SupersededRevision, AReportRunLeavesLinesAndRevisionMarksAlone) {
    // What the step leaves is seen before the rollback that ends every report run.
    const QString mode = QStringLiteral("report");
    // The checks sit inside the step's lambda, with the transaction still open. There the notes
    // have already moved or gone and the request is deleted, but the note line and comment keep
    // stay 501 and note 1 keeps its mark of 1.
    runStep(mode, [&](MergeContext& c) {
        ProcessMergeNotes(c, mode);
        EXPECT_EQ(rows(QStringLiteral("select string_agg(PatientNoteID || ':' || PatientID || 'r' || Revised, ',') "
                                      "from PatientNotes where OrgID = 'ORG1'")),
                  QStringLiteral("1:102r1"));
        EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceOutboundDocuments")), 0);
        EXPECT_EQ(rows(QStringLiteral("select string_agg(PatientID || '/' || AdmitID, ',') from PatientNoteLines where OrgID = 'ORG1'")),
                  QStringLiteral("101/501"));
        EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNoteLineComments where OrgID = 'ORG1'")), 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
        // Must stay after the last query: once the work is undone, the rows would read as they
        // were seeded and the checks above would test nothing.
        DE1().CNN1.RollbackTrans();
    });
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();
    // The report line outlasts the rollback and says "will be" where a merge says "was".
    EXPECT_EQ(lines().back(), (ReportLine{"PATIENT NOTES:", dropped("will be")}));
}

// The note is signed, so the missing stay alone causes the drop; the stay named in the report is
// the source's 501.
TEST_F(NotesMergeTest, ASignedNoteOutsideEveryTargetStayIsDroppedWithEverythingTiedToIt) {
    note(1, 0, 0, "2026-11-02", "12:00", "drA");
    execute(QStringLiteral("update PatientNotes set NoteTypeID = 'PN' where PatientNoteID = 1"));
    // The history belongs to revision 0, the same revision the note carries, so all of it has to
    // go: three requests and two document lines.
    transmissions(0, 3, 2);
    children(1, 2, 1);
    // Another revision's history stays.
    transmissions(4, 1, 1);
    runNotes(QStringLiteral("merge"));
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"PATIENT NOTES:",
                            "No admission record could be found for target which corresponds to the source's patient "
                            "note data for the Progress Note Written by  (UserID: ) Signed by  (UserID: drA) Dated: "
                            "11/02/26 12:00 (Document ID: 50 - Rev#0) and AdmitID 501. Source patient note was "
                            "ignored in merge. Also 3 Transmission History records tied to this patient note record "
                            "was ignored as well."}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNotes")), 0);
    // One remaining row, of revision 4, shows that the delete goes by document and revision
    // together and not by document 50 alone.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(Revision::text, ',') from InterfaceOutboundDocuments")),
              QStringLiteral("4"));
    EXPECT_EQ(rows(QStringLiteral("select string_agg(Revision::text, ',') from InterfaceOutboundDocumentLines")),
              QStringLiteral("4"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNoteLines")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNoteLineComments")), 0);
    EXPECT_EQ(audits("DelMrg", "PatientNotes"), 1);
    EXPECT_EQ(audits("DelMrg", "PatientNoteLines"), 2);
    EXPECT_EQ(audits("DelMrg", "PatientNoteLineComments"), 1);
    EXPECT_EQ(audits("DelMrg", "InterfaceOutboundDocuments"), 3);
    // Dropped document lines are audited as well, one entry for each of the two.
    EXPECT_EQ(audits("DelMrg", "InterfaceOutboundDocumentLines"), 2);
    // No insert entry at all: nothing of this note reached the target, not even for a moment.
    EXPECT_EQ(audits("InsMrg", "PatientNotes"), 0);
}

TEST_F(NotesMergeTest, ASignedNoteWithoutATimeLiesInNoStayAndIsDropped) {
    note(1, 0, 0, "2026-11-04", "09:15", "drA");
    // With the time gone, the date alone places the note in no stay, although 11/04 09:15 would
    // lie in the target's. The report then prints no date either: "Dated: " is followed directly
    // by the document.
    execute(QStringLiteral("update PatientNotes set NoteTime = null"));
    runNotes(QStringLiteral("merge"));
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"PATIENT NOTES:",
                            "No admission record could be found for target which corresponds to the source's patient "
                            "note data for the Patient Note Written by  (UserID: ) Signed by  (UserID: drA) Dated: "
                            "(Document ID: 50 - Rev#0) and AdmitID 501. Source patient note was ignored in merge."}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNotes")), 0);
}

TEST_F(NotesMergeTest, AReportRunOfTheWholeMergeLeavesNotesProceduresAndDiagnosesAsTheyWere) {
    note(1, 1, 1, "2026-11-04", "09:15", "drA");
    // Dated 11/02, outside the target's stay, so the run meets a note to drop as well as one to
    // move.
    note(2, 2, 0, "2026-11-02", "07:00", "drA");
    transmissions(1, 1, 1);
    children(1, 1, 1);
    execute(QStringLiteral("insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, AdmitID, "
                           "ProcedureCodeID, DateStarted, TimeStarted) values "
                           "('ORG1', 41, 101, 501, 'PICC', '2026-11-04', '1899-12-30 09:00')"));
    execute(QStringLiteral("insert into InfantProblems (OrgID, InfantProblemID, PatientID, AdmitID, ProblemCodeID, "
                           "DateIdentified, TimeIdentified) values ('ORG1', 1, 101, 501, 'RDS', '2026-11-04', "
                           "'1899-12-30 08:30')"));
    // Turns each table into one text, with every row cast whole so that a change in any column
    // shows. The sort makes the text independent of row order, and coalesce keeps an empty table
    // from giving Null. Table names cannot be bound as parameters, hence arg.
    const auto snapshot = [this] {
        QString all;
        for (const char* table : {"PatientNotes", "PatientNoteLines", "PatientNoteLineComments",
                                  "InterfaceOutboundDocuments", "InterfaceOutboundDocumentLines", "InfantProcedures",
                                  "InfantProblems", "AuditTrail"})
            all += rows(QStringLiteral("select coalesce(string_agg(t::text, '|' order by t::text), '') from %1 t")
                            .arg(QString::fromLatin1(table))) +
                   u'\n';
        return all;
    };
    const QString before = snapshot();
    run(QStringLiteral("report"));
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();
    // AuditTrail is among the tables, so audit entries left over from the report run would fail
    // this as well.
    EXPECT_EQ(snapshot(), before);
    for (const char* heading : {"PATIENT NOTES:", "PROCEDURES:", "DIAGNOSES:"}) {
        const auto written = lines(QString::fromLatin1(heading));
        // Needed before the inner loop, which would pass without checking anything if a heading
        // had no lines.
        EXPECT_FALSE(written.empty()) << heading;
        for (const ReportLine& line : written)
            EXPECT_TRUE(line.message.contains(QStringLiteral(" will be "))) << line.message.toStdString();
    }
}

} // namespace
} // namespace tavrel::test
