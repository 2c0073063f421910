/*
 * Checks what happens when a document that already went to the interface is sent again: when this
 * is refused, what a plain resend copies, and when changed patient identifiers lead to a new
 * revision instead. ResendDocumentCallback is the way in; it returns the refusal as text, or an
 * empty text, and puts its questions through the scripted message boxes. ResendDenormDataCheck
 * compares the identifiers kept with the note to the current ones, and ResendMDM and
 * NewRevForResend write the new rows. The tests store the rows of a past transmission directly,
 * then look at what was added.
 */
#include "OutboundFixture.h"

#include "data/DE1.h"
#include "data/modDBFunctions.h"
#include "outbound/modInterfaceMDM.h"
#include "startup/modMain.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The answers are compared character by character, so the double spaces and line breaks in these
// texts count.
const QString kInQueue = QStringLiteral("This document is already in queue to be processed by the interface.  Please "
                                        "check to make sure the interface is active before attempting to resend this "
                                        "message.");
const QString kInvalidState =
    QStringLiteral("This document is not in a valid state to be resent.  Only messages that were Cancelled, Sucessfully "
                   "Sent, or Errored can be resent.\r\nPlease check the transmission history for more information "
                   "about this message.");
const QString kResendQuestion =
    QStringLiteral("This document was already sent to the interface.  Would you like to resend this message?");

// Builds the past by inserting rows instead of sending, which lets a test choose the status, the
// moment and the revision of each transmission freely.
class DocumentResend : public test::OutboundTest {
protected:
    // A transmission request of the document, stamped at the minute given.
    int request(int documentId, int revision, int status, const QString& stamp, const QString& completion = "F") {
        // Apart from the parameters the values are fixed, so that the copy can be compared with
        // them column by column. MSG1 is there to show that a copy does not take over the control
        // id. The returned id tells later rows from earlier ones.
        return scalar("insert into InterfaceOutboundDocuments (PatientID, DocumentID, Revision, DocumentType, "
                      "DocumentTypeInternal, DocumentCompletionStatus, InterfaceStatus, Recipient, "
                      "LastTransmittedByUserName, LastTransmittedByUserNameDateTime, TranscriptionistID, DepartmentID, "
                      "ServiceDateTime, TranscriptionDateTime, DictationDateTime, MessageControlID) values "
                      "(7, $1, $2, 'PRGN', 'PN', $3, $4, 'HIS', 'DRX', $5::timestamp, 'T1', 'NICU', "
                      "'2026-03-05 08:30', '2026-03-05 09:20', '2026-03-05 08:30', 'MSG1') "
                      "returning InterfaceOutboundDocumentID",
                      {documentId, revision, completion, status, stamp})
            .toInt();
    }
    // A sent note: revision rows with their document lines "old line 1".."old line n".
    void sentNote(int noteId, int documentId, int revision, int lines) {
        addNote(noteId, documentId, revision, 2, QStringLiteral("DRX"));
        // The identifiers as they were at sending: 0007, A1 and no secondary one. Tests make a
        // difference by changing the infant or the admission afterwards.
        execute("update PatientNotes set MedRecId = '0007', AccountNum = 'A1', SecondaryID = null where PatientNoteID = $1",
                {noteId});
        for (int i = 1; i <= lines; ++i)
            execute("insert into InterfaceOutboundDocumentLines (DocumentID, Revision, SortOrder, LineText) values "
                    "($1, $2, $3, $4)",
                    {documentId, revision, i, QStringLiteral("old line %1").arg(i)});
    }
    // Both settings go together: with only the corrections to signed notes allowed, the
    // identifiers are not even read.
    void allowIdentifierChange() {
        setting(QStringLiteral("MDMAllowNewIDChange"), true);
        setting(QStringLiteral("AllowCorrectionsToSignedNotes"), true);
    }
};

TEST_F(DocumentResend, RefusalsNameTheReasonAndWriteNothing) {
    // Document 500 has two transmitted revisions, so 1 is its last. Documents 502 to 504 have
    // requests but no note, as their refusals come from the state of the request alone.
    sentNote(10, 500, 0, 1);
    request(500, 0, 5, "2026-03-05 09:20");
    request(500, 1, 5, "2026-03-05 10:00");
    sentNote(11, 501, 0, 1);
    request(501, 0, 2, "2026-03-05 09:20");
    // Equal moments: the later row decides.
    request(502, 0, 5, "2026-03-05 09:20");
    // Status 5 could be resent and status 3 cannot. The refusal expected for 502 therefore shows
    // that the second of the two rows was the one used.
    request(502, 0, 3, "2026-03-05 09:20");
    request(503, 0, 7, "2026-03-05 09:20");
    request(504, 0, 13, "2026-03-05 09:20");
    struct Case {
        const char* what;
        int documentId, revision;
        bool allowOriginal;
        QString answer;
    };
    // The wording depends on allowOriginal. When it is off only the last revision, 1, is offered;
    // when it is on the first, 0, is named too, and revision 2 is still refused.
    const Case cases[] = {
        {"nothing sent", 499, 0, false,
         "There are no revisions sent for this document.  Send a document through the interface first before "
         "attempting to resend."},
        {"the first revision", 500, 0, false,
         "You are only allowed to resend the last transmitted revision (1) for this document (Document ID 500)."},
        {"neither first nor last", 500, 2, true,
         "You are only allowed to resend the first transmitted revision (0) or the last transmitted revision (1) for "
         "this document (Document ID 500)."},
        {"still queued", 501, 0, false, kInQueue},
        {"equal moments", 502, 0, false, kInvalidState},
        {"state 7", 503, 0, false, kInvalidState},
        {"state 13", 504, 0, false, kInvalidState},
    };
    for (const Case& c : cases) {
        setting(QStringLiteral("MDMAllowResendOfOriginal"), c.allowOriginal);
        EXPECT_EQ(ResendDocumentCallback(c.documentId, c.revision), c.answer) << c.what;
    }
    // Below level 4 the refusal is written in the access log too, once.
    interop->featureLevels.insert(QStringLiteral("SendOutboundDocument"), 3);
    // Revision 1 of document 500 is the last one and has status 5, so only the feature level can
    // be what stops this call. The list of calls is cleared so that the count below starts from
    // nothing.
    interop->calls.clear();
    EXPECT_EQ(ResendDocumentCallback(500, 1),
              QStringLiteral("You are not authorized to use the outbound documents feature.\r\n\r\nPlease contact your "
                             "administrator for assistance."));
    EXPECT_EQ(interop->calls.count(QStringLiteral("NotifyAccessDenied(SendOutboundDocument)")), 1);
    // Refusals are handed back as text for the caller to show; no message box opens here.
    EXPECT_TRUE(test::scriptedUi().messages.empty());
    // Seven is the number of requests stored above: two each for 500 and 502, and one each for
    // 501, 503 and 504.
    EXPECT_EQ(count("InterfaceOutboundDocuments"), 7);
}

TEST_F(DocumentResend, YesQueuesACopyOfTheLatestTransmission) {
    sentNote(10, 500, 0, 2);
    // The two requests differ in completion status, F and then C, so the copy shows which of them
    // it was made from. Status 12 can be resent just like 5.
    request(500, 0, 5, "2026-03-05 09:20", "F");
    const int latest = request(500, 0, 12, "2026-03-06 09:20", "C");
    gUserID = QStringLiteral("RN2");

    // No is not an error: the answer is empty, as after a resend, and the count of requests stays
    // at two.
    test::scriptedUi().answer(vbNo);
    EXPECT_EQ(ResendDocumentCallback(500, 0), QString());
    EXPECT_EQ(count("InterfaceOutboundDocuments"), 2);

    // No answer is scripted this time, and the question is taken as answered with Yes. The
    // messages were not reset, so the two counted below include the one answered with No.
    EXPECT_EQ(ResendDocumentCallback(500, 0), QString());
    ASSERT_EQ(test::scriptedUi().messages.size(), 2u);
    EXPECT_EQ(test::scriptedUi().messages.back().text, kResendQuestion);
    const PgResult copy = cn().exec(
        QStringLiteral("select PatientID, DocumentID, Revision, DocumentType, DocumentTypeInternal, "
                       "DocumentCompletionStatus, InterfaceStatus, Recipient, LastTransmittedByUserName, "
                       "LastTransmittedByUserNameDateTime > localtimestamp - interval '1 minute', TranscriptionistID, DepartmentID, "
                       "ServiceDateTime, TranscriptionDateTime, MessageControlID from InterfaceOutboundDocuments "
                       "where InterfaceOutboundDocumentID > $1"),
        {latest});
    ASSERT_EQ(copy.rows(), 1);
    // C comes from the latest request. The copy is queued with status 2, under the user who
    // resends, RN2, and with the present time. The service and transcription times stay as they
    // were, and the control id is empty.
    const QStringList expected{"7", "500", "0", "PRGN", "PN", "C", "2", "HIS", "RN2", "t", "T1", "NICU",
                               "2026-03-05 08:30:00", "2026-03-05 09:20:00", ""};
    for (int col = 0; col < expected.size(); ++col) EXPECT_EQ(copy.text(0, col), expected.at(col)) << col;
    // Now the latest request is the queued copy.
    EXPECT_EQ(ResendDocumentCallback(500, 0), kInQueue);
}

// ResendMDM is called directly with the id of a request, so these refusals come from the function
// itself and do not depend on the checks in the callback.
TEST_F(DocumentResend, TheCopyIsMadeOnlyFromTheLatestOrWhereAllowedTheFirstTransmission) {
    const int first = request(500, 0, 5, "2026-03-05 09:20");
    const int middle = request(500, 0, 5, "2026-03-06 09:20");
    const int latest = request(500, 0, 5, "2026-03-07 09:20");
    setting(QStringLiteral("MDMAllowResendOfOriginal"), false);
    EXPECT_FALSE(ResendMDM(first));
    EXPECT_FALSE(ResendMDM(middle));
    EXPECT_TRUE(ResendMDM(latest));
    setting(QStringLiteral("MDMAllowResendOfOriginal"), true);
    // The copy made just before is now the latest request, and the first one is still allowed
    // because the setting is on. The middle one is neither.
    EXPECT_TRUE(ResendMDM(first));
    EXPECT_FALSE(ResendMDM(middle));
    // Three stored requests and the two copies that were allowed, of the latest and of the first.
    EXPECT_EQ(count("InterfaceOutboundDocuments"), 5);
}

TEST_F(DocumentResend, WithoutIdentifierChangesTheIdentifiersAreNeverRead) {
    sentNote(10, 500, 0, 1);
    // The current record number differs from the note's 0007, so any comparison that took it into
    // account would raise a question. The account number is made equal to keep this the only
    // difference.
    execute("update Infants set MedicalRecordNumber = '9999'");
    execute("update InfantAdmits set AccountNumber = 'A1'");
    RecordsetVar identifiers;
    setting(QStringLiteral("AllowCorrectionsToSignedNotes"), true);
    EXPECT_EQ(ResendDenormDataCheck(500, 0, identifiers), vbNo);
    // The recordset is still null: the check answered No before it read any identifiers.
    EXPECT_EQ(identifiers, nullptr);
    allowIdentifierChange();
    // Now the identifiers are read, but a new record number may not be used. The only difference
    // does not count, so the answer is No without a question.
    setting(QStringLiteral("MDMAllowNewMRN"), false);
    EXPECT_EQ(ResendDenormDataCheck(500, 0, identifiers), vbNo);
    EXPECT_NE(identifiers, nullptr);
    EXPECT_TRUE(test::scriptedUi().messages.empty());
}

TEST_F(DocumentResend, TheQuestionListsEachChangedIdentifierAndTheOlderRevisionOnlyGoesAsItWas) {
    allowIdentifierChange();
    sentNote(10, 500, 0, 1);
    sentNote(11, 500, 1, 1);
    // Both revisions get the same old values. The empty secondary id has to show as (BLANK), and
    // a1 against A1 tests that a difference in case alone is listed as a change.
    execute("update PatientNotes set MedRecId = '0007', SecondaryID = '', AccountNum = 'a1'");
    execute("update Infants set MedicalRecordNumber = '0008', AlternateID = 'ALT'");
    execute("update InfantAdmits set AccountNumber = 'A1'");
    const QString changes = QStringLiteral("Since this document was originally sent:\r\n\r\n"
                                           "The Med Rec ID has changed from 0007 to 0008.\r\n"
                                           "The Alternative ID has changed from (BLANK) to ALT.\r\n"
                                           "The Account Number has changed from a1 to A1.\r\n\r\n");
    RecordsetVar identifiers;
    test::scriptedUi().answer(vbCancel);
    // For the older revision there is nothing to choose but going on with the original values or
    // stopping, so the box has OK and Cancel only.
    EXPECT_EQ(ResendDenormDataCheck(500, 0, identifiers), vbCancel);
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages.at(0).text,
              changes + "Because this note is not the latest revision, this transmission will be sent with the "
                        "original value(s). If you wish to transmit the document with the most current identifiers you "
                        "must resend the most recent transmission.\r\n");
    EXPECT_EQ(test::scriptedUi().messages.at(0).title, QStringLiteral("Resend Document"));
    EXPECT_EQ(test::scriptedUi().messages.at(0).buttons, int(vbOKCancel));

    test::scriptedUi().answer(vbNo);
    // Revision 1 is the latest, so the new identifiers can be used and the box offers Yes, No and
    // Cancel. No means sending with the old values.
    EXPECT_EQ(ResendDenormDataCheck(500, 1, identifiers), vbNo);
    EXPECT_EQ(test::scriptedUi().messages.at(1).text,
              changes + "Would you like to use the new identifier(s) when sending this document now?\r\n");
    EXPECT_EQ(test::scriptedUi().messages.at(1).buttons, int(vbYesNoCancel));

    // Another workstation writes revision 2 while the question is open.
    test::scriptedUi().onMessage = [this](const test::ShownMessage& m) {
        // The hook runs while the question is showing, so the new revision is there before the Yes
        // is handled. The check has to look at the latest revision again after the answer.
        if (m.buttons == vbYesNoCancel) sentNote(12, 500, 2, 1);
    };
    // Two boxes follow: Yes answers the question and OK closes the notice. The result is still No,
    // because revision 1 is no longer the latest.
    test::scriptedUi().answer(vbYes);
    test::scriptedUi().answer(vbOK);
    EXPECT_EQ(ResendDenormDataCheck(500, 1, identifiers), vbNo);
    EXPECT_EQ(test::scriptedUi().messages.back().text,
              QStringLiteral("Someone else has created a new revision for this document.  The document will be sent "
                             "with the original value(s)."));
    // The hook holds a pointer to this test object, while the scripted UI is shared with other
    // tests, so it is taken out again.
    test::scriptedUi().onMessage = {};
}

TEST_F(DocumentResend, ANewRevisionCarriesTheBannerTheOldTextTheNoteAndItsComments) {
    allowIdentifierChange();
    sentNote(10, 500, 0, 40);
    request(500, 0, 5, "2026-03-05 09:20");
    addTopic(10, 101, 1, QStringLiteral("Respiratory"));
    addTopic(10, 102, 2, QStringLiteral("Feeding"));
    // The second argument is the topic line a comment belongs to. Here 0 and 999999999 match no
    // topic; they mark the comments before the first and after the last topic.
    addComment(10, 0, 1001, 1, QStringLiteral("before"));
    addComment(10, 101, 1002, 1, QStringLiteral("on CPAP"));
    addComment(10, 102, 1003, 1, QStringLiteral("full feeds"));
    addComment(10, 999999999, 1004, 1, QStringLiteral("after"));
    execute("update Infants set MedicalRecordNumber = '0008'");
    // The account number equals the note's, so the record number is the only change the banner has
    // to tell.
    execute("update InfantAdmits set AccountNumber = 'A1'");

    EXPECT_EQ(ResendDocumentCallback(500, 0), QString());  // Yes, and Yes to the new identifiers

    const PgResult notes = cn().exec(QStringLiteral(
        "select PatientNoteID, Revision, Revised, MDMInterfaceState, MedRecId, AccountNum, ASCIIPrintNotEqual, "
        "UpdatedBy, CreationTime::time::text from PatientNotes order by Revision"));
    ASSERT_EQ(notes.rows(), 2);
    // Row 0 is the revision sent first. It is kept, and is now marked as revised.
    EXPECT_EQ(notes.text(0, 2), "1");
    // The new note has the next id, 11, and the next revision, 1. It is current, already in the
    // sent state, carries the new record number 0008, and names the user who resent it.
    const QStringList fresh{"11", "1", "0", "2", "0008", "A1", "1", "NURSE1"};
    for (int col = 0; col < fresh.size(); ++col) EXPECT_EQ(notes.text(1, col), fresh.at(col)) << col;
    // Made just now (a time of day): the clock may have passed a second since.
    EXPECT_TRUE(scalar("select (extract(epoch from dbo.CVTGetDate()::time - CreationTime::time) + 86400) % 86400 "
                       "between 0 and 5 from PatientNotes order by Revision desc limit 1")
                    .toBool());

    const PgResult queued = cn().exec(QStringLiteral(
        "select InterfaceStatus, DocumentCompletionStatus, LastTransmittedByUserName, DocumentType, ServiceDateTime "
        "from InterfaceOutboundDocuments where Revision = 1"));
    ASSERT_EQ(queued.rows(), 1);
    // A new revision is stored with status 13, not with the 2 of a plain copy, and its completion
    // status is C although the request before it had F. The document type and the service time are
    // carried over.
    const QStringList request{"13", "C", "NURSE1", "PRGN", "2026-03-05 08:30:00"};
    for (int col = 0; col < request.size(); ++col) EXPECT_EQ(queued.text(0, col), request.at(col)) << col;

    // The banner, then the old text from line 12 on.
    const QStringList lines = documentLines(500, 1);
    // The banner with its one change takes 11 lines and the old text 40, together 51. The first
    // old line is therefore at index 11 and the last at 11 + 39 = 50.
    ASSERT_EQ(lines.size(), 51);
    EXPECT_EQ(lines.at(0), QString(70, u'*'));
    EXPECT_TRUE(lines.at(1).startsWith("WARNING : When this document was retransmitted at (")) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(1).endsWith(") the following")) << lines.at(1).toStdString();
    EXPECT_EQ(lines.at(2), "patient identifiers were different from when the document was last transmitted.");
    EXPECT_EQ(lines.at(3), " ");
    EXPECT_EQ(lines.at(4), "The Med Rec ID was changed from 0007 to 0008.");
    EXPECT_EQ(lines.at(5), " ");
    EXPECT_EQ(lines.at(6), "This change is NOT reflected in the document content.");
    EXPECT_EQ(lines.at(7), QString(70, u'*'));
    EXPECT_EQ(lines.at(11), "old line 1");
    EXPECT_EQ(lines.at(50), "old line 40");

    // The topics under new consecutive ids, each comment once under its own topic, the markers kept.
    const PgResult copied = cn().exec(QStringLiteral(
        "select c.PatientNoteLineID, l.ProblemNumber, c.PatientNoteComment, c.PatientNoteLineCommentID > 1004 "
        "from PatientNoteLineComments c left join PatientNoteLines l on l.PatientNoteLineID = c.PatientNoteLineID "
        "where c.PatientNoteID = 11 order by c.PatientNoteLineCommentID"));
    ASSERT_EQ(copied.rows(), 4);
    // Topics 101 and 102 become 103 and 104, and their comments follow them. The two markers keep
    // their line ids, and as no topic matches them their problem number is empty. The t says that
    // the comment itself got an id above 1004.
    const QStringList comments{"0||before|t", "103|1|on CPAP|t", "104|2|full feeds|t", "999999999||after|t"};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(QStringList({copied.text(row, 0), copied.text(row, 1), copied.text(row, 2), copied.text(row, 3)})
                      .join('|'),
                  comments.at(row));
    // The four comments of the old revision are still there beside their four copies.
    EXPECT_EQ(count("PatientNoteLineComments"), 8);
}

TEST_F(DocumentResend, ACollidingRevisionMovesOnAndTheAttemptLimitLeavesNothing) {
    allowIdentifierChange();
    sentNote(10, 500, 0, 2);
    request(500, 0, 5, "2026-03-05 09:20");
    execute("update Infants set MedicalRecordNumber = '0008'");
    execute("update InfantAdmits set AccountNumber = 'A1'");
    // Another workstation stores revision 1 first, once; later the key is always taken.
    execute("create sequence collide_once");
    // A sequence is not rolled back with a failed transaction. The first insert draws 1 and fails,
    // and the retry draws 2 and goes through, so the collision happens once. The message is worded
    // like the one the server gives for a duplicate key.
    execute("create function collide() returns trigger language plpgsql as $$ begin "
            "if nextval('collide_once') = 1 then "
            "raise unique_violation using message = "
            "'duplicate key value violates unique constraint \"uc_patientnote\"'; end if; return new; end $$");
    // The trigger is created after the sent note is stored; otherwise that insert would use up the
    // value 1 and no resend would collide.
    execute("create trigger collide before insert on PatientNotes for each row execute function collide()");

    EXPECT_EQ(ResendDocumentCallback(500, 0), QString());
    // Revision 1 was refused, so the retry took 2, and the request and the document lines must
    // carry the same number.
    EXPECT_EQ(scalar("select max(Revision) from PatientNotes").toInt(), 2);
    EXPECT_EQ(scalar("select Revision from InterfaceOutboundDocuments where InterfaceStatus = 13").toInt(), 2);
    // Eleven banner lines and the two old ones.
    EXPECT_EQ(documentLines(500, 2).size(), 13);

    // The trigger calls the function by its new body, so from here on no insert into PatientNotes
    // succeeds, whatever revision is tried.
    execute("create or replace function collide() returns trigger language plpgsql as $$ begin "
            "raise unique_violation using message = 'duplicate key value violates unique constraint \"x\"'; end $$");
    const long requests = count("InterfaceOutboundDocuments");
    const long lines = count("InterfaceOutboundDocumentLines");
    // The successful resend marked revision 0 as revised. It is set back so that the last check
    // can tell an undone update from one that stayed.
    execute("update PatientNotes set Revised = 0 where Revision = 0");
    // NewRevForResend is called without the questions, so the row of old and current identifiers
    // is made by hand, again with the record number as the only difference.
    RecordsetVar identifiers = OpenReadOnly(QStringLiteral(
        "select 'PN'::text as DocTypeID, 10 as InternalDocID, 500 as DocumentID, 0 as Revision, '0007' as DocMRN, "
        "'0008' as CurMRN, null as DocSecondaryID, null as CurSecondaryID, 'A1' as DocAccountNum, "
        "'A1' as CurAccountNum"));
    EXPECT_FALSE(NewRevForResend(*identifiers));
    EXPECT_EQ(test::scriptedUi().messages.back().text,
              QStringLiteral("Your changes were not made.\r\n\r\nOver 1000 attempts were made to update the database "
                             "without success"));
    EXPECT_EQ(test::scriptedUi().messages.back().title, QStringLiteral("Error Message"));
    // The requests, the lines and the flag on the old revision are all as before: a resend that
    // gives up leaves no part of its work behind.
    EXPECT_EQ(count("InterfaceOutboundDocuments"), requests);
    EXPECT_EQ(count("InterfaceOutboundDocumentLines"), lines);
    EXPECT_EQ(scalar("select Revised from PatientNotes where Revision = 0").toInt(), 0);
}

} // namespace
} // namespace tavrel
