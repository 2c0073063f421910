/*
 * Drives a nursing flowsheet day from its row in Flowsheets to its queued document, using patient
 * 7, admit 1 and 5 March 2026. Update_Flowsheet_Record makes, touches or supersedes the day's row,
 * and SendFlowsheetCallback then queues it in InterfaceOutboundDocuments, answering with an empty
 * string on success or with the text that tells the user why not. A day therefore needs upkeep
 * before it can be sent. The tests change stays, settings and the server clock between these calls
 * and then read the tables back.
 */
#include "OutboundFixture.h"

#include "core/SiteSettings.h"
#include "core/frmCustomMsgBox.h"
#include "data/ConnectionWatch.h"
#include "data/DateTimes.h"
#include "outbound/FlowsheetDocument.h"
#include "outbound/modInterfaceMDM.h"
#include "startup/modMain.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The date names the flowsheet day by its start. With the 07:00 start time set in SetUp, entries
// from 07:00 on 5 March up to 07:00 on 6 March belong to it.
const QDateTime kDay = makeDateTime(QDate(2026, 3, 5));
const QString kCancelled = QStringLiteral("Resending of the flowsheet was cancelled.");
const QString kNoRow = QStringLiteral(
    "This flowsheet is currently unsendable.\r\n\r\nThis is because there are no flowsheet entries created for this "
    "patient on this day or the flowsheet data currently listed was entered before the interface was "
    "enabled.\r\n\r\nYou must create a new entry or revise an existing entry to initiate the creation of a flowsheet "
    "document.");

class FlowsheetSend : public test::OutboundTest {
protected:
    // The base class goes first because the statements below update rows instead of inserting
    // them. An update that matches no row raises no error, so a missing admission would only show
    // later as a missing flowsheet.
    void SetUp() override {
        OutboundTest::SetUp();
        gFlowsheetStartTime = timeOnZeroDate(QTime(7, 0));
        // The admission at 08:00 falls an hour into the flowsheet day, which began at 07:00. Times
        // are stored on the zero date 1899-12-30, so only their clock part carries meaning.
        execute("update InfantAdmits set AdmitTime = '1899-12-30 08:00', AccountNumber = 'ACC1'");
        execute("update InterfaceDocTypes set Enabled = 1 where NoteTypeID = 'FS'");
        for (const char* key : {"NursingFlowSheetEnabled", "UseCorvantaInterface", "CorvantaMDM"})
            setting(QString::fromLatin1(key), true);
        // Four days after kDay, so by default the day has long ended and a send is not held back
        // as still running. Tests about an open day set their own clock.
        serverClock("2026-03-09 12:00:00");
    }
    void TearDown() override {
        // The start time is a global that outlives the test object, so it is emptied here to keep
        // 07:00 from leaking into other tests.
        gFlowsheetStartTime = QDateTime();
        OutboundTest::TearDown();
    }
    void upkeep(const QDateTime& day = kDay) {
        std::int32_t patientId = 7;
        double admitId = 1;
        Update_Flowsheet_Record(day, patientId, admitId);
    }
    // Gives one string for each flowsheet row in the order the rows were created, with the cells
    // joined by a bar. "41|0|0|1|Baby|0007|ACC1|RN1" reads as interface id 41, revision 0, not
    // revised, state 1, then the name, record number, account and last user.
    QStringList rows() {
        QStringList out;
        const PgResult r = cn().exec(QStringLiteral(
            "select InterfaceID, Revision, Revised, MDMInterfaceState, LastName, MedRecId, AccountNum, UpdatedBy "
            "from Flowsheets order by FlowsheetID"));
        for (int i = 0; i < r.rows(); ++i) {
            QStringList cells;
            for (int c = 0; c < r.columns(); ++c) cells << r.text(i, c);
            out << cells.join(u'|');
        }
        return out;
    }
    // The day's revision 0 queued and answered by the engine with the status.
    void sentDay(int status) {
        // Upkeep has to come first, since a send without a flowsheet row answers with kNoRow. The
        // ASSERT leaves only this helper on failure; the calling test carries on.
        upkeep();
        ASSERT_EQ(SendFlowsheetCallback(7, 1, kDay), QString());
        execute("update InterfaceOutboundDocuments set InterfaceStatus = $1", {status});
    }
};

// No upkeep runs here, so no flowsheet row exists. The kNoRow answer thus proves that a send got
// past the waiting check: at 06:59:59 the day is still open, at 07:00:00 it has ended, and a
// discharge at 07:30 lets it through at 08:00 on the same day.
TEST_F(FlowsheetSend, AnOpenStaysDayWaitsUntilItHasEnded) {
    struct Case {
        const char* clock;
        bool discharged;
        QString answer;
    };
    const QString waiting = QStringLiteral("Today's flowsheets cannot be sent until the day has ended.");
    const Case cases[] = {
        {"2026-03-06 06:59:59", false, waiting},
        {"2026-03-06 07:00:00", false, kNoRow},
        {"2026-03-05 08:00:00", true, kNoRow},
    };
    for (const Case& c : cases) {
        serverClock(QString::fromLatin1(c.clock));
        // Each case starts without a discharge, so that only the cases that ask for one have it.
        execute("delete from InfantDischarges");
        if (c.discharged)
            execute("insert into InfantDischarges (OrgID, PatientID, AdmitID, DischargeDate, DischargeTime) values "
                    "('ORG1', 7, 1, '2026-03-05', '1899-12-30 07:30')");
        EXPECT_EQ(SendFlowsheetCallback(7, 1, kDay), c.answer) << c.clock;
    }
    // With this setting on, an ended day is no longer enough. The clock is moved well past the day
    // and the last case's discharge is removed, which leaves the missing discharge as the reason
    // for the refusal.
    setting(QStringLiteral("MDMBatchSendAtDischarge"), true);
    serverClock("2026-03-09 12:00:00");
    execute("delete from InfantDischarges");
    EXPECT_EQ(SendFlowsheetCallback(7, 1, kDay),
              QStringLiteral("The patient must be discharged before you can send the flowsheet through the interface."));
}

TEST_F(FlowsheetSend, UpkeepStartsTouchesAndSupersedesTheDaysRevision) {
    // The highest reserved id decides the next one, so a reservation of 40 makes the new flowsheet
    // 41. The new id is itself reserved, as the maximum read below shows.
    execute("insert into InterfaceIDReservation (InterfaceID) values (40)");
    gUserID = QStringLiteral("RN1");
    upkeep();
    EXPECT_EQ(rows(), QStringList{"41|0|0|1|Baby|0007|ACC1|RN1"});
    EXPECT_EQ(scalar("select max(InterfaceID) from InterfaceIDReservation").toInt(), 41);

    // A ready revision is only touched: the names stay as they were.
    execute("update Infants set LastName = 'Smith'");
    gUserID = QStringLiteral("RN2");
    upkeep();
    EXPECT_EQ(rows(), QStringList{"41|0|0|1|Baby|0007|ACC1|RN2"});

    // State 2 is what a row holds once its document is queued. Upkeep must not alter such a row
    // beyond marking it revised: it adds revision 1 under the same interface id 41, and this new
    // row takes the current name, Smith, while revision 0 keeps Baby.
    execute("update Flowsheets set MDMInterfaceState = 2");
    upkeep();
    EXPECT_EQ(rows(), (QStringList{"41|0|1|2|Baby|0007|ACC1|RN2", "41|1|0|1|Smith|0007|ACC1|RN2"}));
}

// Supersedes a sent day from two connections at once. The one that comes second must notice that
// its mark hit nothing, read the day again and go on with the row it finds, or the day would have
// two current revisions.
TEST_F(FlowsheetSend, AWorkstationThatLosesTheRaceToSupersedeTheDayReadsItAgain) {
    sentDay(5);
    gUserID = QStringLiteral("RN1");
    auto other = otherWorkstation();
    bool raced = false;
    // Between our read of the sent revision and our mark of it, another workstation supersedes it.
    setStatementObserver(cn(), [&](const QString& sql, const QVariantList&) {
        // Acts on the first matching statement only. The flag is raised before the other
        // connection does its work, so a repeated mark by our side would not insert a second
        // competing revision.
        if (raced || !sql.startsWith(QStringLiteral("UPDATE Flowsheets SET Revised = 1"))) return;
        raced = true;
        other->Execute(QStringLiteral("UPDATE Flowsheets SET Revised = 1 WHERE Revised = 0"));
        other->Execute(QStringLiteral("INSERT INTO Flowsheets (OrgID, PatientID, AdmitID, FlowsheetDate, InterfaceID, "
                                      "Revision, LastName, MDMInterfaceState, UpdatedBy) SELECT OrgID, PatientID, AdmitID, "
                                      "FlowsheetDate, InterfaceID, 1, 'Other', 1, 'RN9' FROM Flowsheets WHERE Revision = 0"));
    });
    upkeep();
    // The observer holds references to locals of this test and would also see the later
    // statements, so it is removed as soon as the race is over.
    setStatementObserver(cn(), {});
    ASSERT_TRUE(raced);
    // Their revision stands, touched by us; ours was never made.
    const QStringList now = rows();
    // An ASSERT, because the lines below read the second row and would run past the end of a
    // shorter list.
    ASSERT_EQ(now.size(), 2) << now.join(u'\n').toStdString();
    // Sections count from 0, so 1 to 4 are Revision, Revised, MDMInterfaceState and LastName. The
    // name Other proves that the row is the one the other workstation inserted, and the ending RN1
    // that our upkeep went on to touch it.
    EXPECT_EQ(now[1].section(u'|', 1, 4), QStringLiteral("1|0|1|Other")) << now[1].toStdString();
    EXPECT_TRUE(now[1].endsWith(QStringLiteral("|RN1"))) << now[1].toStdString();

    // Both workstations then queue the day: the revision goes out once.
    for (int workstation = 0; workstation < 2; ++workstation) {
        QString message, preview;
        bool result = false;
        BuildFlowsheetDocument(gOrgID, 3, kDay, 7, 1, false, message, preview, result);
    }
    // The second build finds the day already queued and must not add another request for revision
    // 1.
    EXPECT_EQ(scalar("select count(*) from InterfaceOutboundDocuments where Revision = 1").toInt(), 1);
}

TEST_F(FlowsheetSend, UpkeepActsOnlyWhenSwitchedOnAndForADayOfTheStay) {
    setting(QStringLiteral("CorvantaMDM"), false);
    // Upkeep runs once with the setting off and once with the document type disabled. The single
    // check after both calls is enough, since either one making a row would leave the table
    // filled.
    upkeep();
    setting(QStringLiteral("CorvantaMDM"), true);
    execute("update InterfaceDocTypes set Enabled = 0 where NoteTypeID = 'FS'");
    upkeep();
    EXPECT_TRUE(rows().isEmpty());
    execute("update InterfaceDocTypes set Enabled = 1 where NoteTypeID = 'FS'");

    // The day D begins at 07:00 and, for this test, ends at D+1 06:59.
    execute("update InfantAdmits set AdmitDate = '2026-03-06', AdmitTime = '1899-12-30 06:59:01'");
    // Admitted at 06:59:01 on 6 March, the infant arrives one second after the end of the day of 5
    // March, so no row is made. At 06:59:00 the stay touches the day's last moment and counts.
    upkeep();
    EXPECT_TRUE(rows().isEmpty());
    execute("update InfantAdmits set AdmitTime = '1899-12-30 06:59:00'");
    upkeep();
    EXPECT_EQ(rows().size(), 1);

    execute("insert into InfantDischarges (OrgID, PatientID, AdmitID, DischargeDate, DischargeTime) values "
            "('ORG1', 7, 1, '2026-03-07', '1899-12-30 06:59:59')");
    // The other edge: a discharge at 06:59:59 on 7 March comes one second before that day begins
    // at 07:00, so the row count stays at 1. A discharge at exactly 07:00:00 still belongs to the
    // day and brings the second row.
    upkeep(makeDateTime(QDate(2026, 3, 7)));
    EXPECT_EQ(rows().size(), 1);
    execute("update InfantDischarges set DischargeTime = '1899-12-30 07:00:00'");
    upkeep(makeDateTime(QDate(2026, 3, 7)));
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(FlowsheetSend, AReadyDayIsQueuedWithItsEntriesAsLines) {
    // The first two entries lie inside the day. The third, at 07:00 on 6 March, is the first
    // moment of the next day, so its weight of 1.3 must be absent from the lines below.
    execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Weight, HeartRate, O2Sat) values "
            "('ORG1', 7, 1, '2026-03-05', '1899-12-30 09:00', 1.25, 150, null), "
            "('ORG1', 7, 1, '2026-03-06', '1899-12-30 06:30', null, 148, 97), "
            "('ORG1', 7, 1, '2026-03-06', '1899-12-30 07:00', 1.3, null, null)");
    execute("update InterfaceDocTypes set HeaderTemplate = '%DocType% Rev %DocRev%', FooterEnabled = 1, "
            "FooterTemplate = 'End of %PTName%' where NoteTypeID = 'FS'");
    upkeep();
    // The flowsheet's interface id is also the id its document lines are stored under, together
    // with the revision.
    const int documentId = scalar("select InterfaceID from Flowsheets").toInt();
    EXPECT_EQ(SendFlowsheetCallback(7, 1, kDay), QString());

    // A null value drops its whole label: the 09:00 line has no SpO2 and the 06:30 line no Wt. The
    // header and footer come from the templates set above, and an empty line is stored as one
    // blank.
    EXPECT_EQ(documentLines(documentId, 0),
              (QStringList{"Nursing Flowsheet Rev 0", "Nursing Flowsheet: Baby, Ann",
                           "Med Rec ID: 0007  Account Number: ACC1",
                           "Flowsheet day: 03/05/2026 07:00 to 03/06/2026 07:00", " ", "09:00  Wt 1.25  HR 150",
                           "06:30  HR 148  SpO2 97", " ", "End of Baby, Ann"}));
    // A first revision goes out with completion status F, where the next test finds C for revision
    // 1. The service time is the start of the flowsheet day, not the time of the admission or of
    // the first entry.
    const PgResult request = cn().exec(QStringLiteral(
        "select InterfaceStatus, DocumentType, DocumentTypeInternal, DocumentCompletionStatus, ServiceDateTime "
        "from InterfaceOutboundDocuments"));
    ASSERT_EQ(request.rows(), 1);
    EXPECT_EQ(request.text(0, 0), "2");
    EXPECT_EQ(request.text(0, 1), "FS");
    EXPECT_EQ(request.text(0, 2), "FS");
    EXPECT_EQ(request.text(0, 3), "F");
    EXPECT_EQ(request.text(0, 4), "2026-03-05 07:00:00");
    EXPECT_EQ(scalar("select MDMInterfaceState from Flowsheets").toInt(), 2);
}

TEST_F(FlowsheetSend, ASentDayOffersResendNewRevisionOrCancelAndRestoresTheCurrentPatient) {
    sentDay(5);
    // Values that differ from the patient 7 and admit 1 being sent, so a send that leaves its own
    // patient behind in these globals is caught.
    gCurrentPatientID = 99;
    gCurrentAdmitID = 3;
    setting(QStringLiteral("NursingDefaultPrintRev"), QStringLiteral("PROMPT"));
    QStringList captions;
    QString title;
    int pressed = 2;  // Cancel
    // The handler reads the pressed variable by reference each time the box opens, so changing
    // that variable later in the test changes the answer without registering again. The number is
    // the index into btnAction.
    test::scriptedUi().onShow(QStringLiteral("frmCustomMsgBox"), [&](QDialog& d) {
        auto& box = static_cast<frmCustomMsgBox&>(d);
        title = box.windowTitle();
        captions.clear();
        // A button that is neither visible nor captioned is not offered to the user, so it is left
        // out of the comparison.
        for (QPushButton* b : box.btnAction)
            if (b->isVisible() || !b->text().isEmpty()) captions << b->text();
        box.btnAction_Click(pressed);
        return 0;
    });
    EXPECT_EQ(SendFlowsheetCallback(7, 1, kDay), kCancelled);
    EXPECT_EQ(title, QStringLiteral("Resend Flowsheet"));
    EXPECT_EQ(captions, (QStringList{"Resend Latest Transmission", "Send a New Revision", "Cancel"}));
    EXPECT_EQ(gCurrentPatientID, 99);
    EXPECT_EQ(gCurrentAdmitID, 3);

    pressed = 1;  // a new revision, built and queued
    EXPECT_EQ(SendFlowsheetCallback(7, 1, kDay), QString());
    // The superseded revision stays in the table beside the new one, and the one send both created
    // and queued revision 1.
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(scalar("select count(*) from InterfaceOutboundDocuments where Revision = 1 and InterfaceStatus = 2 "
                     "and DocumentCompletionStatus = 'C'")
                  .toInt(),
              1);
    EXPECT_EQ(scalar("select MDMInterfaceState from Flowsheets where Revised = 0").toInt(), 2);
    EXPECT_EQ(gCurrentPatientID, 99);
    EXPECT_EQ(gCurrentAdmitID, 3);
}

// Any value other than PROMPT seen here leads to a plain question without the choice of a new
// revision. Status 12 counts as already sent, just as 5 does in the test above.
TEST_F(FlowsheetSend, WithoutThePromptTheResendIsAYesNoQuestion) {
    sentDay(12);
    setting(QStringLiteral("NursingDefaultPrintRev"), QStringLiteral("latest"));
    test::scriptedUi().answer(vbNo);
    EXPECT_EQ(SendFlowsheetCallback(7, 1, kDay), kCancelled);
    // Only one answer was scripted, and the No above used it up. This send takes the default
    // answer, which agrees, and revision 0 is back at status 2.
    EXPECT_EQ(SendFlowsheetCallback(7, 1, kDay), QString());
    EXPECT_EQ(scalar("select count(*) from InterfaceOutboundDocuments where Revision = 0 and InterfaceStatus = 2")
                  .toInt(),
              1);
    EXPECT_EQ(test::scriptedUi().messages.back().text,
              QStringLiteral("This document was already sent to the interface.  Would you like to resend this message?"));
    interop->featureLevels.insert(QStringLiteral("SendOutboundDocument"), 3);
    // Emptied so that the count below sees only the notification of the refused send.
    interop->calls.clear();
    EXPECT_EQ(SendFlowsheetCallback(7, 1, kDay),
              QStringLiteral("You are not authorized to use the Outbound Documents feature.\r\n\r\nPlease contact your "
                             "administrator for assistance."));
    EXPECT_EQ(interop->calls.count(QStringLiteral("NotifyAccessDenied(SendOutboundDocument)")), 1);
}

} // namespace
} // namespace tavrel
