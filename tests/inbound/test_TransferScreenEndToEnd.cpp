/*
 * Drives the transfer screen as a user would, from staged laboratory rows to the infant's CBC
 * record and the history read back from it. Building the screen fills its grid with pending
 * specimens and shows the report of the chosen one; Transfer and Delete act on that row after a
 * question, then the list is refilled. Prompts run inside the button call, so their answers are
 * queued on the scripted user interface before the click. The later tests route the connection
 * through a server that can be stopped or a relay that can cut it, to see what the user is told
 * and what remains stored.
 */
#include "LabTransferFixture.h"

#include "core/DataGrid.h"
#include "inbound/frmInterfaceTransfer.h"
#include "inbound/modInterfaceLabs.h"

#include "support/SilentRelay.h"

#include <QPlainTextEdit>

namespace tavrel {
namespace {

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class TransferScreenEndToEnd : public test::LabTransferFixture {};

TEST_F(TransferScreenEndToEnd, TransferPutsTheSpecimenIntoTheLabRecordAndItsHistoryShowsIt) {
    const QDateTime lab = at(2026, 3, 1, 10, 5);
    stage(QStringLiteral("S1"), QStringLiteral("hgb"), QStringLiteral("frmCBC"), QStringLiteral("13.4"), lab);
    stage(QStringLiteral("S1"), QStringLiteral("wbc"), QStringLiteral("frmCBC"), QStringLiteral("9.2"), lab);
    stageSupplemental(QStringLiteral("S1"));
    // Set before the screen is built. The tests that transfer or delete all do this; the one that
    // only refreshes does not.
    gSecurityLevel = 2;

    frmInterfaceTransfer screen;
    // Two staged rows but one line: the grid lists specimens, not single results.
    ASSERT_EQ(screen.grdResults->rowCount(), 1);
    EXPECT_TRUE(screen.txtReport->toPlainText().contains(QStringLiteral("Doe, Baby F")));
    // Drops whatever building the screen may have shown, so the count below covers the transfer
    // alone.
    test::scriptedUi().messages.clear();
    test::scriptedUi().answer(vbYes);
    screen.btnTransfer_Click();

    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);   // only the question
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("You are about to transfer this lab result.\r\nDo you wish to proceed?"));
    // The flag is down again once the click has returned; the test with the lost server checks the
    // same after a failure.
    EXPECT_FALSE(gLabTransferActive);
    // The two staged rows become one CBC entry, each code in its own column, and the entry keeps
    // the session number that leads back to them.
    EXPECT_EQ(text("select concat_ws('|', Hgb, WBC, HL7SessionNum) from CBC where PatientID = 7"),
              QStringLiteral("13.4|9.2|S1"));
    // The staged rows are kept: they are marked 2 and carry the infant they went to, which is what
    // the history below reads.
    EXPECT_EQ(count("select count(*) from LabData where Reviewed = 2 and PatientID = 7"), 2);
    EXPECT_EQ(screen.grdResults->rowCount(), 0);   // the refill drops it from the pending list

    // GenerateReport needs the current patient and admission as well as the patient passed to it.
    gCurrentPatientID = kPatient;
    gCurrentAdmitID = kAdmit;
    const QString history = GenerateReport(QStringLiteral("S1"), QStringLiteral("CBC"), makeDateTime(lab.date()),
                                           timeOnZeroDate(lab.time()), kPatient, true);
    EXPECT_TRUE(history.contains(QStringLiteral("13.4"))) << history.toStdString();
    EXPECT_TRUE(history.contains(QStringLiteral("ACC70")));
}

// A staged record number with blanks around it is listed under its infant, and
// transfers to that infant: the transfer selects the rows the list matched.
TEST_F(TransferScreenEndToEnd, AStagedRecordNumberWithBlanksTransfersToTheInfantItIsListedUnder) {
    const QDateTime lab = at(2026, 3, 1, 10, 5);
    // A tab before and a blank after, a blank before lower case letters, and a line end after.
    // Letter case must therefore be ignored along with the blanks.
    const QString staged[] = {QStringLiteral("\tMRN7 "), QStringLiteral(" mrn7"), QStringLiteral("MRN7\r\n")};
    int n = 0;
    for (const QString& mrn : staged) {
        SCOPED_TRACE(mrn.toStdString());
        const QString session = QStringLiteral("S%1").arg(++n);
        // The counter keeps the rounds apart: the first is S1 with 13.1 at 11:05, the second S2
        // with 13.2 at 12:05, so each makes its own CBC entry.
        stage(session, QStringLiteral("hgb"), QStringLiteral("frmCBC"), QStringLiteral("13.%1").arg(n),
              lab.addSecs(3600 * n), 1, {}, mrn);
        stageSupplemental(session);
        gSecurityLevel = 2;

        // A new screen each round. It lists one specimen because those of the earlier rounds have
        // been transferred and are no longer pending.
        frmInterfaceTransfer screen;
        ASSERT_EQ(screen.grdResults->rowCount(), 1);
        EXPECT_TRUE(screen.txtReport->toPlainText().contains(QStringLiteral("Doe, Baby F")));
        EXPECT_FALSE(screen.txtReport->toPlainText().contains(QStringLiteral("UNMATCHED")));
        test::scriptedUi().messages.clear();
        test::scriptedUi().answer(vbYes);
        screen.btnTransfer_Click();

        ASSERT_EQ(test::scriptedUi().messages.size(), 1u) << test::scriptedUi().messages.back().text.toStdString();
        // Asked for by patient and session together, so an entry from an earlier round cannot
        // satisfy the check.
        EXPECT_EQ(text(QStringLiteral("select Hgb from CBC where PatientID = 7 and HL7SessionNum = '%1'").arg(session)),
                  QStringLiteral("13.%1").arg(n));
        EXPECT_EQ(count(QStringLiteral("select count(*) from LabData where Reviewed = 2 and PatientID = 7 and "
                                       "SessionNum = '%1'")
                            .arg(session)),
                  1);
        EXPECT_EQ(screen.grdResults->rowCount(), 0);
    }
}

// A staged hospital code is its translation's code whatever blanks surround it
// and in any letter case: listed, transferred and in its history as one
// without. A code stored twice by that key (a database from before it) still
// translates each staged row once.
TEST_F(TransferScreenEndToEnd, AStagedLabCodeWithBlanksOrInAnotherCaseTransfersAsItsCode) {
    // Once blanks and case are ignored this is the same key as wbc. Its own description, "White
    // count", shows whether this second translation was used.
    execute("insert into LabNames (LabType, LabName, LabTable, LabDescr, SpecType) values "
            "(' WBC', 'WBC', 'frmCBC', 'White count', 'CBC')");
    const QDateTime lab = at(2026, 3, 1, 10, 5);
    // The first code is the plain form, for comparison; the others add a blank before, a blank
    // after, a tab, or upper case.
    const QString codes[] = {QStringLiteral("hgb"), QStringLiteral(" hgb"), QStringLiteral("hgb "),
                             QStringLiteral("\thgb"), QStringLiteral("HGB")};
    gSecurityLevel = 2;
    gCurrentPatientID = kPatient;
    gCurrentAdmitID = kAdmit;
    int n = 0;
    for (const QString& code : codes) {
        SCOPED_TRACE(code.toStdString());
        const QString session = QStringLiteral("S%1").arg(++n);
        const QDateTime moment = lab.addSecs(3600 * n);
        stage(session, code, QStringLiteral("frmCBC"), QStringLiteral("13.%1").arg(n), moment);
        // Every round also stages the code that is stored twice, here with a line end behind it,
        // so both difficulties meet in one row.
        stage(session, QStringLiteral("wbc\r\n"), QStringLiteral("frmCBC"), QStringLiteral("9.%1").arg(n), moment);
        stageSupplemental(session);

        frmInterfaceTransfer screen;
        ASSERT_EQ(screen.grdResults->rowCount(), 1);
        // Counted rather than merely looked for: a row joined to both translations would print its
        // result twice.
        EXPECT_EQ(screen.txtReport->toPlainText().count(QStringLiteral("13.%1").arg(n)), 1);
        EXPECT_EQ(screen.txtReport->toPlainText().count(QStringLiteral("9.%1").arg(n)), 1);
        EXPECT_FALSE(screen.txtReport->toPlainText().contains(QStringLiteral("White count")));
        test::scriptedUi().messages.clear();
        test::scriptedUi().answer(vbYes);
        screen.btnTransfer_Click();

        ASSERT_EQ(test::scriptedUi().messages.size(), 1u) << test::scriptedUi().messages.back().text.toStdString();
        EXPECT_EQ(text(QStringLiteral("select concat_ws('|', Hgb, WBC) from CBC where PatientID = 7 and "
                                      "HL7SessionNum = '%1'")
                           .arg(session)),
                  QStringLiteral("13.%1|9.%1").arg(n));
        // One row for the varied code and one for wbc, both marked by the same transfer.
        EXPECT_EQ(count(QStringLiteral("select count(*) from LabData where Reviewed = 2 and SessionNum = '%1'").arg(session)),
                  2);
        EXPECT_EQ(screen.grdResults->rowCount(), 0);
        // The history must translate the codes by the same rule as the screen, otherwise a
        // transferred result would be absent here or appear twice.
        const QString history = GenerateReport(session, QStringLiteral("CBC"), makeDateTime(moment.date()),
                                               timeOnZeroDate(moment.time()), kPatient, true);
        EXPECT_EQ(history.count(QStringLiteral("13.%1").arg(n)), 1) << history.toStdString();
        EXPECT_EQ(history.count(QStringLiteral("9.%1").arg(n)), 1) << history.toStdString();
    }
}

TEST_F(TransferScreenEndToEnd, MidnightSpecimenIsShownTransferredDeletedAndItsHistoryFound) {
    // Midnight makes the time part zero, a value easily taken for "no time given". Every step
    // below has to treat it as a real time.
    const QDateTime midnight = at(2026, 3, 1, 0, 0, 0);
    stage(QStringLiteral("S1"), QStringLiteral("hgb"), QStringLiteral("frmCBC"), QStringLiteral("13.4"), midnight);
    stage(QStringLiteral("S1"), QStringLiteral("wbc"), QStringLiteral("frmCBC"), QStringLiteral("9.2"), midnight);
    stageSupplemental(QStringLiteral("S1"));
    // Same infant, kind and moment as S1, so only the session number keeps the two specimens
    // apart.
    stage(QStringLiteral("S2"), QStringLiteral("hgb"), QStringLiteral("frmCBC"), QStringLiteral("11.8"), midnight);
    gSecurityLevel = 2;

    frmInterfaceTransfer screen;
    ASSERT_EQ(screen.grdResults->rowCount(), 2);
    // The screen opens without complaint about the time. This also leaves the message list empty,
    // so the transfer's question is the only one counted below.
    EXPECT_TRUE(test::scriptedUi().messages.empty()) << test::scriptedUi().messages[0].text.toStdString();
    EXPECT_TRUE(screen.txtReport->toPlainText().contains(QStringLiteral("13.4")));

    test::scriptedUi().answer(vbYes);
    screen.btnTransfer_Click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u) << test::scriptedUi().messages.back().text.toStdString();
    // The entry is stored at 00:00:00 itself, not at some replacement time.
    EXPECT_EQ(text("select concat_ws('|', Hgb, WBC, HL7SessionNum, DataTime::time) from CBC where PatientID = 7"),
              QStringLiteral("13.4|9.2|S1|00:00:00"));
    // Only S1 has left the list. The refill also moves the report on to S2, which makes S2 the
    // specimen that Delete takes next.
    ASSERT_EQ(screen.grdResults->rowCount(), 1);
    EXPECT_TRUE(screen.txtReport->toPlainText().contains(QStringLiteral("11.8")));

    test::scriptedUi().answer(vbYes);
    screen.btnDelete_Click();
    // Delete keeps the staged row and marks it 3; that alone takes it off the pending list.
    EXPECT_EQ(text("select Reviewed from LabData where SessionNum = 'S2'"), QStringLiteral("3"));
    EXPECT_EQ(screen.grdResults->rowCount(), 0);

    // The CBC entry's history finds the specimen at its stored moment.
    gCurrentPatientID = kPatient;
    gCurrentAdmitID = kAdmit;
    // The time passed is the entry's full DataTime, with its real date instead of the zero date.
    // The history is still found, so only the time of day counts in that argument.
    const QString history = GenerateReport(QStringLiteral("S1"), QStringLiteral("CBC"), makeDateTime(midnight.date()),
                                           scalar(QStringLiteral("select DataTime from CBC")).toDateTime(), kPatient,
                                           true);
    EXPECT_TRUE(history.contains(QStringLiteral("13.4"))) << history.toStdString();
}

} // namespace
} // namespace tavrel

namespace tavrel {
namespace {

// The server goes away once the user has said Yes to the transfer: the screen
// tells it as every screen does, the program keeps running, nothing of the
// specimen is stored, and the same transfer works once the server is back.
TEST_F(TransferScreenEndToEnd, ALostServerDuringATransferIsToldAndTheTransferWorksOnceItIsBack) {
    const QDateTime lab = at(2026, 3, 1, 10, 5);
    stage(QStringLiteral("S1"), QStringLiteral("hgb"), QStringLiteral("frmCBC"), QStringLiteral("13.4"), lab);
    stageSupplemental(QStringLiteral("S1"));
    gSecurityLevel = 2;
    test::SwitchableServer server;
    // Reopened through the switchable server, so that stopping it breaks the connection the screen
    // uses.
    cn().Close();
    cn().Open(server.params(mDatabase));

    frmInterfaceTransfer screen;
    ASSERT_EQ(screen.grdResults->rowCount(), 1);
    test::scriptedUi().messages.clear();
    // Stops the server at the moment the question is shown: the list and the report have been read
    // by then, and the transfer has not yet stored anything.
    test::scriptedUi().onMessage = [&](const test::ShownMessage& m) {
        if (m.text.startsWith(QStringLiteral("You are about to transfer"))) server.stop(mDatabase);
    };
    // The click must deal with the failure itself; an exception leaving it would go on into the
    // caller.
    EXPECT_NO_THROW(screen.btnTransfer_Click());
    // Removed before the second transfer, whose question starts with the same words and would stop
    // the server again.
    test::scriptedUi().onMessage = nullptr;
    // The question and the notice about the server, nothing more: one failure is told once.
    ASSERT_EQ(test::scriptedUi().messages.size(), 2u);
    EXPECT_TRUE(test::scriptedUi().messages[1].text.endsWith(
        QStringLiteral("Please try again when the database server is available.")))
        << test::scriptedUi().messages[1].text.toStdString();
    // Lowered after a failed transfer too; the second attempt below starts from the same state as
    // the first.
    EXPECT_FALSE(gLabTransferActive);

    server.start();
    EXPECT_EQ(count("select count(*) from CBC"), 0);
    test::scriptedUi().messages.clear();
    // Fills the list again over the restored server. The specimen is still in it, because the
    // failed attempt marked nothing.
    screen.fill_grdResults();
    ASSERT_EQ(screen.grdResults->rowCount(), 1);
    screen.btnTransfer_Click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u) << test::scriptedUi().messages.back().text.toStdString();
    EXPECT_EQ(text("select concat_ws('|', Hgb, HL7SessionNum) from CBC where PatientID = 7"), QStringLiteral("13.4|S1"));
}

// Another specimen clicked while the server is away: its report cannot be
// read, so the row of the report shown stays chosen, and Transfer, once the
// server is back, takes that specimen.
TEST_F(TransferScreenEndToEnd, ASpecimenClickedWhileTheServerIsAwayLeavesTheShownOneChosenAndTransferred) {
    stage(QStringLiteral("S1"), QStringLiteral("hgb"), QStringLiteral("frmCBC"), QStringLiteral("13.4"),
          at(2026, 3, 1, 10, 5));
    // An hour later than S1, so it is the second line; its 11.0 tells its report from the 13.4 of
    // S1.
    stage(QStringLiteral("S2"), QStringLiteral("hgb"), QStringLiteral("frmCBC"), QStringLiteral("11.0"),
          at(2026, 3, 1, 11, 5));
    stageSupplemental(QStringLiteral("S1"));
    stageSupplemental(QStringLiteral("S2"));
    gSecurityLevel = 2;
    test::SwitchableServer server;
    cn().Close();
    cn().Open(server.params(mDatabase));
    frmInterfaceTransfer screen;
    ASSERT_EQ(screen.grdResults->rowCount(), 2);
    ASSERT_EQ(screen.grdResults->currentRow(), 0);
    // Kept to compare the whole text later: after the failed click the report must be unchanged,
    // not merely still contain 13.4.
    const QString report = screen.txtReport->toPlainText();
    ASSERT_TRUE(report.contains(QStringLiteral("13.4"))) << report.toStdString();

    server.stop(mDatabase);
    test::scriptedUi().messages.clear();
    // Changing the current row stands for the user's click and makes the screen read the report of
    // S2, which fails inside this call.
    EXPECT_NO_THROW(screen.grdResults->setCurrentRow(1));
    // Exactly one message: putting the selection back to the first row does not tell the failure a
    // second time.
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(test::scriptedUi().messages[0].text.endsWith(
        QStringLiteral("Please try again when the database server is available.")));
    EXPECT_EQ(screen.grdResults->currentRow(), 0);
    EXPECT_EQ(screen.txtReport->toPlainText(), report);

    server.start();
    test::scriptedUi().messages.clear();
    test::scriptedUi().answer(vbYes);
    // Takes the chosen row. Had the selection stayed on the second line, S2 would be stored while
    // the user was looking at the report of S1.
    screen.btnTransfer_Click();
    // Joins all CBC entries of the infant into one text, so a wrongly transferred S2 would appear
    // beside S1.
    EXPECT_EQ(text("select string_agg(concat_ws('|', Hgb, HL7SessionNum), ',') from CBC where PatientID = 7"),
              QStringLiteral("13.4|S1"));
    EXPECT_EQ(count("select count(*) from LabData where SessionNum = 'S2' and Reviewed = 1"), 1);
}

// Refresh lost midway, a save undone with it: the user, who changed nothing,
// hears that the list was not refreshed, never "The change was not stored ...
// It can be saved again."
TEST_F(TransferScreenEndToEnd, ARefreshWhoseViewedStampIsLostIsNotToldAsAChangeNotStored) {
    const QDateTime lab = at(2026, 3, 1, 10, 5);
    stage(QStringLiteral("S1"), QStringLiteral("hgb"), QStringLiteral("frmCBC"), QStringLiteral("13.4"), lab);
    stageSupplemental(QStringLiteral("S1"));
    test::SilentRelay relay;
    // Reopened through the relay, since only a connection that runs through it can be cut.
    cn().Close();
    cn().Open(relay.params(mDatabase));
    frmInterfaceTransfer screen;
    ASSERT_EQ(screen.grdResults->rowCount(), 1);
    // Building the screen has already shown the row. With the viewing stamp cleared, the refresh
    // has one to write again, and so a commit to lose.
    execute("update LabData set FirstViewedDate = null, FirstViewedTime = null");
    test::scriptedUi().messages.clear();
    // Armed only now, so that building the screen and clearing the stamp pass undisturbed. The cut
    // comes at the commit, when the stamp has been written but is not yet final.
    relay.cutOnStatement(QStringLiteral("commit"), test::SilentRelay::Delivery::Withhold,
                         test::SilentRelay::Afterwards::ListenOn);
    screen.btnRefresh_Click();
    // Settled by the list's own read, the lost stamp is said nothing of;
    // settled by a refused refresh, the list is told as not refreshed.
    ASSERT_LE(test::scriptedUi().messages.size(), 1u);
    if (!test::scriptedUi().messages.empty())
        EXPECT_EQ(test::scriptedUi().messages[0].text,
                  QStringLiteral("The list was not refreshed: the connection to the database server broke meanwhile.  "
                                 "Press Refresh to show it again."));
    // Pressed again, the list shows and its row is stamped.
    test::scriptedUi().messages.clear();
    // Nothing has been reopened by the test: the screen gets over the cut by itself, refreshes
    // without a message and writes the stamp that was lost.
    screen.btnRefresh_Click();
    EXPECT_TRUE(test::scriptedUi().messages.empty());
    EXPECT_EQ(count("select count(*) from LabData where FirstViewedDate is not null"), 1);
    EXPECT_EQ(screen.grdResults->rowCount(), 1);
}

} // namespace
} // namespace tavrel
