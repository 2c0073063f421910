/*
 * Presses the send and resend buttons of the chart's notes panel and checks what lands in
 * InterfaceOutboundDocuments and what the user is told. The fixture registers the program's
 * callbacks with the host, so a press travels from the chart through the host to the real sending
 * code, and a refusal comes back the same way as text to show. Each test stores its notes before
 * it opens the chart, because the grid is filled from the database. The last test steps in while a
 * question is on screen, to show that no lock is held during it.
 */
#include "OutboundFixture.h"

#include "core/BoxesAsRead.h"
#include "data/DateTimes.h"
#include "data/TransactionScope.h"
#include "host/InteropHost.h"
#include "startup/modMain.h"

#include "core/DateBox.h"
#include <QLineEdit>
#include <QDateEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The host's chart, opened on the notes, sends a signed note through the
// program's note-send callback.
class ChartNoteSend : public test::OutboundTest {
protected:
    // The callbacks must be registered before a button is pressed; they are the only link between
    // the host's chart and the sending code.
    void SetUp() override {
        OutboundTest::SetUp();
        InteropCallbacks callbacks;
        callbacks.SendNoteCallback = &SendNoteCallback;
        callbacks.SendFlowsheetCallback = &SendFlowsheetCallback;
        callbacks.ResendDocumentCallback = &ResendDocumentCallback;
        InteropHost().RegisterCallbacks(callbacks);
    }
    void TearDown() override {
        // The registration belongs to the host and not to this fixture, so an empty set is put
        // back before the patient is closed.
        InteropHost().RegisterCallbacks({});
        PatientContext().ClosePatient();
        OutboundTest::TearDown();
    }
};

TEST_F(ChartNoteSend, ASignedNoteIsSentFromTheNotesChart) {
    // Note 20 is signed and note 21, with a null signer, is not. They carry documents 700 and 701;
    // the outbound queue knows a note by that document number.
    addNote(20, 700, 0, 1, QStringLiteral("DRX"));
    addNote(21, 701, 0, 1, QVariant());
    // Makes the unsigned note the newer one, so it takes row 0 and note 20 row 1.
    execute("update PatientNotes set NoteDate = '2026-03-06' where PatientNoteID = 21");
    PatientContext().OpenPatient(7, QStringLiteral("test"));
    PatientChartLauncher().ShowPatientChartForNotes(makeDateTime(QDate(2026, 3, 6)));
    QWidget* chart = PatientChartLauncher::chartWindow();
    ASSERT_NE(chart, nullptr);
    auto* notes = chart->findChild<QTableWidget*>(QStringLiteral("grdNotes"));
    auto* send = chart->findChild<QPushButton*>(QStringLiteral("cmdSendNote"));
    ASSERT_TRUE(notes && send);
    ASSERT_EQ(notes->rowCount(), 2);
    EXPECT_EQ(notes->horizontalHeaderItem(3)->text(), QStringLiteral("Interface"));

    notes->selectRow(0);   // the newer, unsigned note
    EXPECT_FALSE(send->isEnabled());
    notes->selectRow(1);
    ASSERT_TRUE(send->isEnabled());
    send->click();
    // The press is judged twice: one document is queued, and the grid row shows the new state
    // without the chart being opened again.
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocuments")), 1);
    EXPECT_EQ(notes->item(1, 3)->text(), QStringLiteral("Sent"));

    // A refusal comes back as the callback's text and is shown.
    notes->selectRow(1);
    // The document queued by the first press has not been processed, so a second send of it is
    // refused.
    send->click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("This document is already in queue to be processed by the interface.  Please check to make "
                             "sure the interface is active before attempting to resend this message."));
}

TEST_F(ChartNoteSend, TheChartSendsADaysFlowsheetAndResendsASentNote) {
    // Here the state argument is 2, not 1 as in the send test, and a document row already exists;
    // with both in place the chart offers the note for resending.
    addNote(20, 700, 0, 2, QStringLiteral("DRX"));
    execute("insert into InterfaceOutboundDocuments (PatientID, DocumentID, Revision, InterfaceStatus, "
            "LastTransmittedByUserNameDateTime) values (7, 700, 0, 5, '2026-03-05 10:00')");
    PatientContext().OpenPatient(7, QStringLiteral("test"));
    PatientChartLauncher().ShowPatientChartForNotes(makeDateTime(QDate(2026, 3, 6)));
    QWidget* chart = PatientChartLauncher::chartWindow();
    ASSERT_NE(chart, nullptr);
    auto* notes = chart->findChild<QTableWidget*>(QStringLiteral("grdNotes"));
    auto* resend = chart->findChild<QPushButton*>(QStringLiteral("cmdResendNote"));
    auto* day = chart->findChild<DateBox*>(QStringLiteral("dtFlowsheetDate"));
    auto* sendFlowsheet = chart->findChild<QPushButton*>(QStringLiteral("cmdSendFlowsheet"));
    ASSERT_TRUE(notes && resend && day && sendFlowsheet);

    notes->selectRow(0);
    ASSERT_TRUE(resend->isEnabled());
    resend->click();  // Yes to the question
    // The row stored above has status 5, so a single row with status 2 can only come from the
    // resend.
    EXPECT_EQ(scalar("select count(*) from InterfaceOutboundDocuments where InterfaceStatus = 2").toInt(), 1);

    // The stay is open and has no flowsheet row: the road's refusal is shown.
    day->setDate(QDate(2026, 3, 5));
    sendFlowsheet->click();
    EXPECT_TRUE(test::scriptedUi().messages.back().text.startsWith(
        QStringLiteral("This flowsheet is currently unsendable.")));

    // A day typed that is no date is named, and nothing is sent.
    const int queued = scalar("select count(*) from InterfaceOutboundDocuments").toInt();
    // Typed into the line edit because setDate could not carry it: neither month 13 nor day 45
    // exists. The text must still be there afterwards for the user to correct.
    day->lineEdit()->setText(QStringLiteral("13/45/2026"));
    sendFlowsheet->click();
    EXPECT_EQ(test::scriptedUi().messages.back().text,
              QStringLiteral("\"13/45/2026\" is not a valid date.  Please enter a date such as 03/08/2026."));
    EXPECT_EQ(day->text(), QStringLiteral("13/45/2026"));
    EXPECT_EQ(scalar("select count(*) from InterfaceOutboundDocuments").toInt(), queued);
}


// Resend's question left open holds nothing: meanwhile another workstation's
// writer of the infant (a flowsheet Save holds it so) stores at once, and the
// resend, answered, is queued once.
TEST_F(ChartNoteSend, ResendsQuestionLeftOpenHoldsNothing) {
    addNote(20, 700, 0, 2, QStringLiteral("DRX"));
    execute("insert into InterfaceOutboundDocuments (PatientID, DocumentID, Revision, InterfaceStatus, "
            "LastTransmittedByUserNameDateTime) values (7, 700, 0, 5, '2026-03-05 10:00')");
    PatientContext().OpenPatient(7, QStringLiteral("test"));
    PatientChartLauncher().ShowPatientChartForNotes(makeDateTime(QDate(2026, 3, 6)));
    QWidget* chart = PatientChartLauncher::chartWindow();
    ASSERT_NE(chart, nullptr);
    auto* notes = chart->findChild<QTableWidget*>(QStringLiteral("grdNotes"));
    auto* resend = chart->findChild<QPushButton*>(QStringLiteral("cmdResendNote"));
    ASSERT_TRUE(notes && resend);

    bool storedElsewhere = false;
    // Runs while the message is on screen, inside the resend press. Other messages are passed
    // over, so storedElsewhere becomes true only if the question itself was shown.
    test::scriptedUi().onMessage = [&](const test::ShownMessage& shown) {
        if (!shown.text.startsWith(QStringLiteral("This document was already sent"))) return;
        const std::unique_ptr<Connection> other = otherWorkstation();
        TransactionScope save(*other, QStringLiteral("flowsheet_save"));
        // The press cannot go on until this handler returns, so a lock held by it would never be
        // released and both would hang. The timeout turns that into an error after one second;
        // "local" limits it to this transaction.
        other->exec(QStringLiteral("set local lock_timeout = '1s'"));
        LockInfantRows(*other, gOrgID, 7);
        // Sets the name to itself: the row is really written, and so needs its lock, but the data
        // stays as it was.
        other->exec(QStringLiteral("update Infants set LastName = LastName where OrgID = $1 and PatientID = 7"), {gOrgID});
        save.commit();
        // Reached only when the lock, the update and the commit have all gone through.
        storedElsewhere = true;
    };
    notes->selectRow(0);
    resend->click();   // Yes to the question
    EXPECT_TRUE(storedElsewhere);
    // The one message is the question, so the resend went on without a refusal after the other
    // workstation's write.
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scalar("select count(*) from InterfaceOutboundDocuments where InterfaceStatus = 2").toInt(), 1);
}

} // namespace
} // namespace tavrel
