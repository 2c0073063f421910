#include "OutboundFixture.h"

#include "data/DateTimes.h"
#include "host/InteropHost.h"
#include "startup/modMain.h"

#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The host's chart, opened on the notes, sends a signed note through the
// program's note-send callback.
class ChartNoteSend : public test::OutboundTest {
protected:
    void SetUp() override {
        OutboundTest::SetUp();
        InteropCallbacks callbacks;
        callbacks.SendNoteCallback = &SendNoteCallback;
        InteropHost().RegisterCallbacks(callbacks);
    }
    void TearDown() override {
        InteropHost().RegisterCallbacks({});
        PatientContext().ClosePatient();
        OutboundTest::TearDown();
    }
};

TEST_F(ChartNoteSend, ASignedNoteIsSentFromTheNotesChart) {
    addNote(20, 700, 0, 1, QStringLiteral("DRX"));
    addNote(21, 701, 0, 1, QVariant());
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
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocuments")), 1);
    EXPECT_EQ(notes->item(1, 3)->text(), QStringLiteral("Sent"));

    // A refusal comes back as the callback's text and is shown.
    notes->selectRow(1);
    send->click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("Resending outbound documents is not available in this version."));
}

} // namespace
} // namespace tavrel
