/*
 * Follows a note from SendNoteCallback to its rows in InterfaceOutboundDocumentLines and
 * InterfaceOutboundDocuments, and covers the ways it can stop before that. A send first checks the
 * note, then selects it as a batch, and finally stores the lines, the request and the note's new
 * state together. MDMInterfaceState shows how far a note got: 1 while it is ready, 2 once it is
 * queued. Refusals of the first check come back as the answer, while later failures show a message
 * or an access notice and leave the answer empty. Make_One_Note, GenerateNotes and
 * Make_One_Flowsheet are also called directly for previews, cache runs and batch selection.
 */
#include "OutboundFixture.h"

#include "data/DateTimes.h"
#include "outbound/GenerateNotes.h"
#include "outbound/modDocuments.h"
#include "outbound/modInterfaceMDM.h"
#include "startup/modMain.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class NoteSendRoad : public test::OutboundTest {
protected:
    // A ready, signed note with one topic and one comment.
    void addReadyNote(int noteId, int interfaceId, int revision) {
        // IDs are built from the note's own: note 20 gets topic 201 and comment 2001. Notes of one
        // test therefore stay apart, and a test can add to topic 201 by number.
        addNote(noteId, interfaceId, revision, 1, QStringLiteral("DRX"));
        addTopic(noteId, noteId * 10 + 1, 1, QStringLiteral("Respiratory"));
        addComment(noteId, noteId * 10 + 1, noteId * 100 + 1, 1, QStringLiteral("Off CPAP since yesterday."));
    }
    void queue(int documentId, int revision) {
        // Status 2 is also what the request of a sent note carries, so this row stands for a
        // revision that has already gone out.
        execute("insert into InterfaceOutboundDocuments (PatientID, DocumentID, Revision, InterfaceStatus) "
                "values (7, $1, $2, 2)",
                {documentId, revision});
    }
};

TEST_F(NoteSendRoad, RefusalsAreAnsweredWithTheirText) {
    struct Case {
        const char* what;
        QVariant signer, voidUser;
        QVariant interfaceId;
        int revision, state;
        bool dischargeRule;
        QString answer;
    };
    const QString unsigned_ = QStringLiteral("The note must be signed before you can send it through the interface.");
    const QString voided = QStringLiteral("You can not send this note because it was voided.");
    // The rows also fix the order of the checks. The first is both unsigned and voided and gets
    // the signature text; the third is voided with its stay still open under the discharge rule
    // and gets the void text. A null signer and an empty one count the same.
    const Case cases[] = {
        {"unsigned and voided", QVariant(), QStringLiteral("DRX"), 601, 0, 1, true, unsigned_},
        {"empty signer", QString(), QVariant(), 602, 0, 1, false, unsigned_},
        {"signed and voided", QStringLiteral("DRX"), QStringLiteral("DRX"), 603, 0, 1, true, voided},
        {"open stay under the discharge rule", QStringLiteral("DRX"), QVariant(), 604, 0, 1, true,
         QStringLiteral("The patient must be discharged before you can send the note through the interface.")},
        {"not in ListDocuments", QStringLiteral("DRX"), QVariant(), QVariant(), 0, 1, false,
         QStringLiteral("This note is currently unsendable because it was created before the interface was enabled.  "
                        "You must create a new revision before you can send this note.")},
        {"made before the interface", QStringLiteral("DRX"), QVariant(), 606, 0, 0, false,
         QStringLiteral("This note is currently unsendable because it was created before the interface was enabled.  "
                        "You must create a new revision before you can send this note.")},
        {"an older revision than one queued", QStringLiteral("DRX"), QVariant(), 600, 1, 1, false,
         QStringLiteral("You cannot send Revision #1 for Document ID 600 because a more recent revision (#2) was "
                        "already sent through the interface.")},
    };
    // Revision 2 of document 600 makes revision 1 in the last row too old. It is the sole request
    // in the table, so the count of 1 at the end proves that no refusal added another.
    queue(600, 2);
    int noteId = 10;
    for (const Case& c : cases) {
        // The setting outlasts a row of the table, so every row writes its own value, false as
        // well as true.
        SaveConfig(QStringLiteral("MDMBatchSendAtDischarge"), c.dischargeRule, true);
        // The number goes up before use, so the seven cases get notes 11 to 17 and none meets the
        // leftovers of another.
        addNote(++noteId, c.interfaceId, c.revision, c.state, c.signer, c.voidUser);
        EXPECT_EQ(SendNoteCallback(noteId), c.answer) << c.what;
    }
    EXPECT_EQ(SendNoteCallback(999), QStringLiteral("Could not find the note with the PatientNoteID of 999.  This should "
                                                    "not have happened.  Please contact Corvanta for support."));
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocumentLines")), 0);
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocuments")), 1);
    // These refusals travel in the return value alone; no message box may appear besides.
    EXPECT_TRUE(test::scriptedUi().messages.empty());
}

// Another site has an infant 7 in a stay 1 as well, a department stay over the
// note's moment and a ready, signed note of its own: none of it is this site's.
TEST_F(NoteSendRoad, AnotherSitesNoteStayAndDepartmentAreNotThisSitesQueue) {
    execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
            "('ORG2', 7, '0007', 'Zed', 'Other');"
            "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('ORG2', 1, 7, '2026-03-01');"
            "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
            "DateStarted, TimeStarted) values ('ORG2', 1, 7, 1, 'NICU2', '2026-03-01', '1899-12-30 00:00');"
            "insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID, NoteTypeID, NoteDate, NoteTime, "
            "SignedByUserID, SignedDate, InterfaceID, Revision, MDMInterfaceState) values "
            "(90, 'ORG2', 7, 1, 'PN', '2026-03-05', '1899-12-30 08:30', 'DRX', '2026-03-05 09:15', 900, 0, 1)");
    addReadyNote(20, 700, 0);
    struct Case {
        const char* what;
        int noteId;
        bool dischargeRule;
        const char* dischargedSite;
        QString answer;
    };
    // The order matters: note 20 has to be refused while it is still unsent, and the last row
    // turns the discharge rule off again so that it can go. The discharge stored for the second
    // row belongs to ORG2, so this site's stay still counts as open.
    const Case cases[] = {
        {"the other site's note", 90, false, nullptr,
         QStringLiteral("Could not find the note with the PatientNoteID of 90.  This should not have happened.  Please "
                        "contact Corvanta for support.")},
        {"only the other site's stay is discharged", 20, true, "ORG2",
         QStringLiteral("The patient must be discharged before you can send the note through the interface.")},
        {"this site's note", 20, false, nullptr, QString()},
    };
    for (const Case& c : cases) {
        SaveConfig(QStringLiteral("MDMBatchSendAtDischarge"), c.dischargeRule, true);
        if (c.dischargedSite)
            execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
                    "($1, 1, 7, '2026-03-10', '1899-12-30 12:00')",
                    {QString::fromLatin1(c.dischargedSite)});
        EXPECT_EQ(SendNoteCallback(c.noteId), c.answer) << c.what;
    }
    // Only this site's note is queued, without the other site's department.
    const PgResult requests =
        cn().exec(QStringLiteral("select DocumentID, DepartmentID from InterfaceOutboundDocuments order by 1"));
    ASSERT_EQ(requests.rows(), 1);
    EXPECT_EQ(requests.value(0, 0).toInt(), 700);
    // The ORG2 stay in NICU2 starts on 2026-03-01 and is given no end, so it spans the note's
    // date. A lookup by patient and stay number alone would have put NICU2 here.
    EXPECT_TRUE(requests.isNull(0, 1));
    EXPECT_EQ(scalar("select count(*) from InterfaceOutboundDocumentLines where DocumentID <> 700").toInt(), 0);
    // Note 90 was signed and ready too, so a state change made without regard to the site would
    // show up here.
    EXPECT_EQ(scalar("select MDMInterfaceState from PatientNotes where PatientNoteID = 90").toInt(), 1);
    EXPECT_EQ(scalar("select MDMInterfaceState from PatientNotes where PatientNoteID = 20").toInt(), 2);
}

TEST_F(NoteSendRoad, AReadySignedNoteIsQueuedWithItsLinesInOneGo) {
    addReadyNote(20, 700, 0);
    // A comment without text still takes up a line: it is the blank one between the other comment
    // and the signature.
    addComment(20, 201, 2002, 2, QString());
    EXPECT_EQ(SendNoteCallback(20), QString());

    // The outline is framed by a title with the revision and a closing signer line. Topics are set
    // in by 5 and comments by 10, and an empty line is stored as a single blank, whereas the
    // preview text keeps its five.
    EXPECT_EQ(documentLines(700, 0),
              (QStringList{QStringLiteral("Progress Note Rev 0"), QStringLiteral("Progress Note"),
                           QStringLiteral("Date of Service: 03/05/2026 08:30"), QStringLiteral(" "),
                           QStringLiteral("     Respiratory"), QStringLiteral("          Off CPAP since yesterday."),
                           QStringLiteral(" "),
                           QStringLiteral("          SIGNED ELECTRONICALLY ON 03/05/2026 09:15 BY Xena Doe"),
                           QStringLiteral("Signed by Xena Doe")}));
    const PgResult request = cn().exec(QStringLiteral(
        "select InterfaceStatus, DocumentCompletionStatus, DocumentType, DocumentTypeInternal, PatientID, Revision, "
        "LastTransmittedByUserName, DepartmentID, ServiceDateTime, DictationDateTime, TranscriptionDateTime, "
        "LastTransmittedByUserNameDateTime, TranscriptionistID from InterfaceOutboundDocuments where DocumentID = 700"));
    ASSERT_EQ(request.rows(), 1);
    EXPECT_EQ(request.value(0, 0).toInt(), 2);
    // F marks a document of which no earlier revision was sent; the next test gets C for a later
    // one.
    EXPECT_EQ(request.text(0, 1), QStringLiteral("F"));
    EXPECT_EQ(request.text(0, 2), QStringLiteral("PRGN"));
    EXPECT_EQ(request.text(0, 3), QStringLiteral("PN"));
    EXPECT_EQ(request.value(0, 4).toInt(), 7);
    EXPECT_EQ(request.value(0, 5).toInt(), 0);
    EXPECT_EQ(request.text(0, 6), QStringLiteral("NURSE1"));
    EXPECT_TRUE(request.isNull(0, 7));   // no department stay covers the note
    EXPECT_EQ(request.text(0, 8), QStringLiteral("2026-03-05 08:30:00"));
    // Dictation time repeats the service time, which is the note's date and time, not the moment
    // of sending.
    EXPECT_EQ(request.text(0, 9), request.text(0, 8));
    EXPECT_FALSE(request.isNull(0, 10));
    EXPECT_FALSE(request.isNull(0, 11));
    // A null and an empty QString compare equal, so this check does not tell the two apart.
    EXPECT_EQ(request.text(0, 12), QString());
    EXPECT_EQ(scalar("select MDMInterfaceState from PatientNotes where PatientNoteID = 20").toInt(), 2);
    EXPECT_TRUE(test::scriptedUi().messages.empty());
}

TEST_F(NoteSendRoad, ARevisionSentAfterAnEarlierOneIsACorrection) {
    addReadyNote(20, 700, 0);
    ASSERT_EQ(SendNoteCallback(20), QString());
    execute("update PatientNotes set Revised = 1 where PatientNoteID = 20");
    // Carries interface ID 700 like note 20, which makes the two notes revisions of one document.
    addReadyNote(21, 700, 1);
    EXPECT_EQ(SendNoteCallback(21), QString());
    EXPECT_EQ(scalar("select DocumentCompletionStatus from InterfaceOutboundDocuments where Revision = 1").toString(),
              QStringLiteral("C"));
    EXPECT_EQ(documentLines(700, 1).first(), QStringLiteral("Progress Note Rev 1"));
    EXPECT_TRUE(Has_Earlier_Sent_Revision(700, 1));
    // The document's own revision does not count as an earlier one: revision 0 is queued, yet
    // asking for 0 gives false while asking for 1 gives true.
    EXPECT_FALSE(Has_Earlier_Sent_Revision(700, 0));
}

TEST_F(NoteSendRoad, WithoutTheSendLevelNothingIsWritten) {
    interop->featureLevels.insert(QStringLiteral("SendOutboundDocument"), 3);
    addReadyNote(20, 700, 0);
    // An empty answer means that no check refused the note, not that it was sent. Here the denial
    // shows up only as a call on interop, so callers cannot take the answer as proof of success.
    EXPECT_EQ(SendNoteCallback(20), QString());
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(SendOutboundDocument)")));
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocumentLines")), 0);
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocuments")), 0);
    EXPECT_EQ(scalar("select MDMInterfaceState from PatientNotes where PatientNoteID = 20").toInt(), 1);
}

TEST_F(NoteSendRoad, ANoteOfADisabledTypeIsNotSelected) {
    execute("update InterfaceDocTypes set Enabled = 0 where NoteTypeID = 'PN'");
    addReadyNote(20, 700, 0);
    // The checks on the note itself pass, and the disabled type takes effect later, when the batch
    // is selected and comes up empty. That is why the user gets a message while the answer stays
    // empty.
    EXPECT_EQ(SendNoteCallback(20), QString());
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("There are no signed notes that meet the search criteria that are ready to be sent."));
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("No Notes Found"));
    EXPECT_FALSE(Doc_Type_Can_Send(QStringLiteral("PN")));
    EXPECT_FALSE(Doc_Type_Can_Send(QStringLiteral("XX")));
}

TEST_F(NoteSendRoad, AFailedSaveLeavesNoLinesNoRequestAndTheNoteReady) {
    // Makes the database refuse the request row with a unique violation, the error that a second
    // user queuing the same revision would cause. The send reports it as a conflict with someone
    // else's change.
    execute("create function refuse_request() returns trigger language plpgsql as $$ begin "
            "raise exception 'taken' using errcode = 'unique_violation'; end $$");
    execute("create trigger refuse before insert on InterfaceOutboundDocuments for each row execute function refuse_request()");
    addReadyNote(20, 700, 0);
    EXPECT_EQ(SendNoteCallback(20), QString());
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("Someone else has made changes to the same note "
                                                                   "record; requiring your changes to be cancelled."));
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Note Batch Error"));
    // Lines, request and state are saved as one unit, so a refused request may leave neither lines
    // behind nor a note in state 2 that was never queued.
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocumentLines")), 0);
    EXPECT_EQ(scalar("select MDMInterfaceState from PatientNotes where PatientNoteID = 20").toInt(), 1);
    // PostgreSQL rejects further statements in a failed transaction until it is rolled back, so
    // one left open would block whatever uses this connection next.
    EXPECT_FALSE(cn().inTransaction());
}

TEST_F(NoteSendRoad, StoredLinesAreQueuedAgainWithoutNewLines) {
    addReadyNote(20, 700, 0);
    ASSERT_TRUE(Make_One_Note(20, 3, false, true));   // a cache run stores the lines only
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocuments")), 0);
    EXPECT_EQ(scalar("select MDMInterfaceState from PatientNotes where PatientNoteID = 20").toInt(), 1);
    const long lines = count(QStringLiteral("InterfaceOutboundDocumentLines"));
    // With no lines stored, the comparison of counts after the send would prove nothing.
    ASSERT_GT(lines, 0);

    // Finds the lines of the cache run and adds just the request and the new state. Writing the
    // lines again would double the count.
    EXPECT_EQ(SendNoteCallback(20), QString());
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocumentLines")), lines);
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocuments")), 1);
    EXPECT_EQ(scalar("select MDMInterfaceState from PatientNotes where PatientNoteID = 20").toInt(), 2);
}

TEST_F(NoteSendRoad, APreviewRendersAnUnsignedNoteAndWritesNothing) {
    addNote(20, 700, 0, 1, QVariant());
    addTopic(20, 201, 1, QStringLiteral("Respiratory"));
    gPreviewContentText = QStringLiteral("old");
    // The third argument asks for a preview. Without it the unsigned note is refused, and a
    // refused run must leave the preview text of an earlier one alone.
    ASSERT_TRUE(Make_One_Note(20, 3, false, false) == false);
    EXPECT_EQ(gPreviewContentText, QStringLiteral("old"));
    // Drops whatever the refused run reported, so that the check at the end sees the preview's
    // messages only.
    test::scriptedUi().reset();

    ASSERT_TRUE(Make_One_Note(20, 3, true, false));
    // An unsigned note can be previewed: NOT SIGNED takes the place of the signature line, and the
    // closing line ends after "Signed by" because there is no name to add.
    EXPECT_EQ(gPreviewContentText, QStringLiteral("Progress Note Rev 0\r\nProgress Note\r\nDate of Service: 03/05/2026 "
                                                  "08:30\r\n     \r\n     Respiratory\r\n          NOT SIGNED\r\n"
                                                  "Signed by"));
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocumentLines")), 0);
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocuments")), 0);
    EXPECT_TRUE(test::scriptedUi().messages.empty());
}

TEST_F(NoteSendRoad, ANotesLogCannotBeSent) {
    GenerateNotes notes;
    notes.OutputType = 3;
    notes.CreateAsNotesLog = true;
    EXPECT_FALSE(notes.Initialize_Batch());
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("You cannot send a notes log through the interface"));
    // The refusal comes before the access check, so no level was asked for. The filter matches
    // parts of the recorded calls, whatever feature they name.
    EXPECT_TRUE(interop->calls.filter(QStringLiteral("QueryAccessLevel")).isEmpty());
}

TEST_F(NoteSendRoad, BatchValuesAreBoundAndAnOrderListNamesColumnsOnly) {
    // The apostrophe would end a quoted SQL literal early, so the note is found only if the ID
    // reaches the query as a bound value.
    addNote(20, 700, 0, 1, QStringLiteral("O'NEIL"));
    addNote(21, 701, 0, 1, QStringLiteral("DRX"));
    GenerateNotes notes;
    notes.OutputType = 3;
    notes.Preview = true;
    notes.BatchType = 2;
    notes.BatchStartDate = makeDateTime(QDate(2026, 3, 5));
    notes.ForOnlyAttendingID = QStringLiteral("O'NEIL");
    notes.OrderBy = QStringLiteral("PatientNotes.PatientNoteID DESC");
    ASSERT_TRUE(notes.Initialize_Batch());
    // Both notes are stored, but the attending filter leaves note 20 alone in the batch.
    EXPECT_EQ(notes.TotalNotes(), 1);
    EXPECT_EQ(notes.CurrentNoteFields()->field(QStringLiteral("PatientNoteID")).toInt(), 20);
    EXPECT_TRUE(notes.Finalize());
    EXPECT_TRUE(notes.AtEOF());

    GenerateNotes injected;
    injected.OutputType = 3;
    injected.Preview = true;
    injected.OrderBy = QStringLiteral("1; delete from PatientNotes");
    // A sort list cannot be bound like a value, so its text has to be checked before it joins the
    // query. A column with DESC passed above; anything beyond column names ends the run, which
    // surfaces here as ProgramEnded.
    EXPECT_THROW(injected.Initialize_Batch(), test::ProgramEnded);
    // Both notes are still there, so the second statement in the sort text never ran.
    EXPECT_EQ(count(QStringLiteral("PatientNotes")), 2);
}

TEST_F(NoteSendRoad, TheFlowsheetBuilderRefusesADayWithoutAReadyRevision) {
    QString message;
    // No flowsheet revision was stored for patient 7 on this day. The reason comes back through
    // the last argument together with false, and the message may be shown by the caller.
    EXPECT_FALSE(Make_One_Flowsheet(3, makeDateTime(QDate(2026, 3, 5)), 7, 1, false, message));
    EXPECT_EQ(message, QStringLiteral("There is no flowsheet ready to be sent for this day."));
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocuments")), 0);
}

} // namespace
} // namespace tavrel
