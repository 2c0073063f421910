/*
 * Drives the patient chart and the flowsheet screen the way a user does, selecting rows and
 * pressing buttons, and then reads the database, the audit trail and the scripted message boxes to
 * see what was done. Signing a note gives it an interface id and makes it ready; sending then
 * queues a document with its text lines, and a saved flowsheet day goes the same way. Which of
 * this happens depends on settings and process-wide globals, so each test sets these before it
 * opens a chart or loads a screen. Widgets are found by object name in the chart window, which
 * therefore has to be showing first.
 */
#include "OutboundFixture.h"

#include "core/SiteSettings.h"
#include "data/DateTimes.h"
#include "host/InteropHost.h"
#include "host/InteropSecurityStore.h"
#include "outbound/frmFlowsheetEntry.h"
#include "outbound/modInterfaceMDM.h"
#include "outbound/NoteSigning.h"
#include "platform/WindowPlacement.h"
#include "startup/modMain.h"
#include "support/HeldTransaction.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The interface is on: notes signed on the chart and charted flowsheet days become sendable.
class ChartNoteSigning : public test::OutboundTest {
protected:
    void SetUp() override {
        OutboundTest::SetUp();
        InteropCallbacks callbacks;
        callbacks.SendNoteCallback = &SendNoteCallback;
        callbacks.SendFlowsheetCallback = &SendFlowsheetCallback;
        callbacks.ResendDocumentCallback = &ResendDocumentCallback;
        InteropHost().RegisterCallbacks(callbacks);
        // Globals outlive a single test, so the start time is emptied here rather than taken from
        // whatever ran before.
        gFlowsheetStartTime = QDateTime();
        gAuditTrailOn = true;
        // The admit time is a time of day only: 1899-12-30 is the zero date that carries it, the
        // same form the saved entry's DataTime has in the flowsheet test.
        execute("update InfantAdmits set AdmitTime = '1899-12-30 08:00'");
        execute("update InterfaceDocTypes set Enabled = 1 where NoteTypeID = 'FS'");
        for (const char* key : {"NursingFlowSheetEnabled", "UseCorvantaInterface", "CorvantaMDM", "AuditTrailInsertOn"})
            setting(QString::fromLatin1(key), true);
        // The physician signs.
        gUserID = QStringLiteral("DRX");
    }
    // The callbacks, the globals and the open patient belong to the process, not to this object.
    // They are put back before the base class takes its own part down, and an empty
    // InteropCallbacks replaces the three functions registered in SetUp.
    void TearDown() override {
        gAuditTrailOn = false;
        gCurrentDate = QDateTime();
        InteropHost().RegisterCallbacks({});
        PatientContext().ClosePatient();
        OutboundTest::TearDown();
    }
    template <class W>
    static W* chartChild(const char* name) {
        // The chart must be open, as the window pointer is used at once. findChild gives null when
        // no child has both the name and the type W, which is why callers assert on the result
        // before using it.
        return PatientChartLauncher::chartWindow()->findChild<W*>(QString::fromLatin1(name));
    }
};

TEST_F(ChartNoteSigning, ANoteSignedOnTheChartGetsItsInterfaceIdAndIsQueuedWhenSent) {
    addNote(20, QVariant(), 0, 0, QVariant());
    addNote(21, QVariant(), 0, 0, QVariant());
    // The earlier date fixes the order in the grid: note 20 is row 0 and note 21 is row 1, and the
    // rows chosen below rely on that.
    execute("update PatientNotes set NoteDate = '2026-03-04' where PatientNoteID = 21");
    // With 40 as the last reserved id, the id the note takes at signing is 41.
    execute("insert into InterfaceIDReservation (InterfaceID) values (40)");
    // The plain chart, not only the one opened on the notes, reaches them.
    PatientContext().OpenPatient(7, QStringLiteral("test"));
    PatientChartLauncher().ShowPatientChart(makeDateTime(QDate(2026, 3, 6)));
    ASSERT_NE(PatientChartLauncher::chartWindow(), nullptr);
    auto* notes = chartChild<QTableWidget>("grdNotes");
    auto* sign = chartChild<QPushButton>("cmdSignNote");
    auto* send = chartChild<QPushButton>("cmdSendNote");
    ASSERT_TRUE(notes && sign && send);
    ASSERT_EQ(notes->rowCount(), 2);

    notes->selectRow(0);
    // An unsigned note can be signed but not sent; after the signature the two buttons are the
    // other way round.
    EXPECT_FALSE(send->isEnabled());
    ASSERT_TRUE(sign->isEnabled());
    sign->click();
    EXPECT_EQ(scalar("select SignedByUserID from PatientNotes where PatientNoteID = 20").toString(), QStringLiteral("DRX"));
    EXPECT_EQ(scalar("select InterfaceID from PatientNotes where PatientNoteID = 20").toInt(), 41);
    EXPECT_EQ(scalar("select MDMInterfaceState from PatientNotes where PatientNoteID = 20").toInt(), 1);
    // The signer, the interface id and the state all change, yet the audit trail gets a single
    // change row for the press.
    EXPECT_EQ(scalar("select count(*) from AuditTrail where TableName = 'PatientNotes' and UpdateType = 'Chg' and "
                     "PatientID = 7")
                  .toInt(),
              1);
    // Column 3 shows the interface state in words: state 1, just read from the table, appears as
    // Ready.
    EXPECT_EQ(notes->item(0, 3)->text(), QStringLiteral("Ready"));

    notes->selectRow(0);
    EXPECT_FALSE(sign->isEnabled());
    ASSERT_TRUE(send->isEnabled());
    send->click();
    EXPECT_TRUE(test::scriptedUi().messages.empty());
    // The queued document is keyed by the note's interface id, 41, and not by its PatientNoteID,
    // 20. Status 2 is the one that the resend check answers with "already in queue".
    EXPECT_EQ(scalar("select count(*) from InterfaceOutboundDocuments where DocumentID = 41 and Revision = 0 and "
                     "InterfaceStatus = 2")
                  .toInt(),
              1);
    EXPECT_GT(scalar("select count(*) from InterfaceOutboundDocumentLines where DocumentID = 41").toInt(), 0);
    EXPECT_EQ(notes->item(0, 3)->text(), QStringLiteral("Sent"));

    // With the interface off a signed note is not sendable and takes no id.
    setting(QStringLiteral("CorvantaMDM"), false);
    // The setting was changed while the chart stayed open, so this also shows that signing does
    // not go by the value found when the chart was opened.
    notes->selectRow(1);
    sign->click();
    EXPECT_EQ(scalar("select count(*) from PatientNotes where PatientNoteID = 21 and SignedByUserID = 'DRX' and "
                     "InterfaceID is null and MDMInterfaceState = 0")
                  .toInt(),
              1);
}

// With a PIN or the password required, Sign asks it and signs only when it is
// the signer's own; refused attempts count toward the lockout.
TEST_F(ChartNoteSigning, SignAsksThePINOrPasswordTheSiteRequires) {
    // With the interface off, signing takes no interface id, which leaves only the signature and
    // the failure count to look at.
    setting(QStringLiteral("CorvantaMDM"), false);
    setting(QStringLiteral("SigningPINCaseSensitive"), false);
    // Three failures lock the account. The table below holds two wrong entries, each followed by a
    // right one, so the limit is not reached before the last loop.
    setting(QStringLiteral("LockNFailedAttempts"), 3);
    setting(QStringLiteral("FailedCheckMinutes"), 30);
    setting(QStringLiteral("FailedLockoutMinutes"), 30);
    // The signer's row starts without a PIN, which the first case needs.
    execute("insert into SecurityInfo (MedStaffID, NormalRoleID) values ('DRX', 3)");
    // Six notes are enough for the whole test: two are signed in the table and one with both
    // checks off, so three are still unsigned for the lockout loop.
    for (int id = 20; id <= 25; ++id) addNote(id, QVariant(), 0, 0, QVariant());
    PatientContext().OpenPatient(7, QStringLiteral("test"));
    PatientChartLauncher().ShowPatientChart(makeDateTime(QDate(2026, 3, 6)));
    auto* notes = chartChild<QTableWidget>("grdNotes");
    auto* sign = chartChild<QPushButton>("cmdSignNote");
    ASSERT_TRUE(notes && sign);
    // Selects the first row whose signer column, 2, is blank, so no case has to know which notes
    // earlier cases signed. Without such a row the selection stays as it is.
    const auto chooseUnsigned = [notes] {
        for (int row = 0; row < notes->rowCount(); ++row)
            if (notes->item(row, 2)->text().trimmed().isEmpty()) return notes->selectRow(row);
    };
    const auto signedCount = [this] {
        return scalar("select count(*) from PatientNotes where SignedByUserID = 'DRX'").toInt();
    };

    struct Case {
        const char* name;
        bool pin, password;
        // One entry for each prompt expected, in the order asked; nullopt stands for a cancelled
        // prompt.
        std::vector<std::optional<QString>> typed;
        QString message;   // empty: signed
    };
    // A refusal is the reason followed by this ending, so the expected texts are put together from
    // the shared constants.
    const QString notSigned = QStringLiteral("  The note was not signed.");
    // The order of the cases matters. The first runs before a PIN is stored, and from "cancelled"
    // on both hashes are there. Each wrong entry is followed by a successful signature, which ends
    // the run of failures.
    const Case cases[] = {
        {"no PIN set", true, false, {QStringLiteral("Abc12!")}, kNoSigningPINMessage + notSigned},
        {"cancelled", true, false, {std::nullopt}, {}},
        {"wrong PIN", true, false, {QStringLiteral("Zzz99!")}, kWrongSigningPINMessage + notSigned},
        {"right PIN in another case", true, false, {QStringLiteral("ABC12!")}, {}},
        {"wrong password", false, true, {QStringLiteral("nope")}, kWrongPasswordMessage + notSigned},
        {"PIN and password", true, true, {QStringLiteral("abc12!"), QStringLiteral("Secret1")}, {}},
    };
    int expectedSigned = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (QLatin1String(c.name) == QLatin1String("cancelled"))
            execute("update SecurityInfo set SigningPassword = $1, PasswordHash = $2, PasswordCaseFolded = false "
                    "where MedStaffID = 'DRX'",
                    {HashSecret(QStringLiteral("abc12!")), HashSecret(QStringLiteral("Secret1"))});
        setting(QStringLiteral("SigningPIN"), c.pin);
        setting(QStringLiteral("RequirePasswordAtSigning"), c.password);
        test::scriptedUi().reset();
        // Where both are required the PIN is asked first and the password second, so the answers
        // are lined up in that order.
        for (const auto& answer : c.typed) test::scriptedUi().answerInput(answer);
        chooseUnsigned();
        ASSERT_TRUE(sign->isEnabled());
        sign->click();
        // The number of prompts is checked as well: a PIN is asked even when none is stored, and
        // with only the password required there is just the one prompt.
        EXPECT_EQ(test::scriptedUi().inputPrompts.size(), c.typed.size());
        // A cancelled prompt shows no message either, so an empty message alone does not mean
        // signed. For "cancelled" the last answer is nullopt, signs is false and the expected
        // count stays where it was.
        const bool signs = c.message.isEmpty() && c.typed.back().has_value();
        if (signs) ++expectedSigned;
        EXPECT_EQ(signedCount(), expectedSigned);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(test::scriptedUi().messages.empty());
        } else {
            ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
            EXPECT_EQ(test::scriptedUi().messages[0].text, c.message);
        }
    }
    // The two rows come from the wrong PIN and the wrong password. Being without a PIN and
    // cancelling the prompt do not count as failed attempts.
    EXPECT_EQ(scalar("select count(*) from LoginFailures where UserID = 'DRX'").toInt(), 2);

    // Both off: as before, nothing asked.
    setting(QStringLiteral("SigningPIN"), false);
    setting(QStringLiteral("RequirePasswordAtSigning"), false);
    test::scriptedUi().reset();
    chooseUnsigned();
    sign->click();
    EXPECT_TRUE(test::scriptedUi().inputPrompts.empty());
    // The count goes from 2 to 3 inside the macro, which evaluates each of its arguments once.
    EXPECT_EQ(signedCount(), ++expectedSigned);

    // The right answers above ended each run of wrong ones; three wrong PINs in
    // a row lock the account: then even the right one signs nothing.
    setting(QStringLiteral("SigningPIN"), true);
    for (const char* typed : {"Zzz99!", "Zzz99!", "Zzz99!", "abc12!"}) {
        test::scriptedUi().reset();
        test::scriptedUi().answerInput(QString::fromLatin1(typed));
        chooseUnsigned();
        sign->click();
    }
    // The reset in each round leaves only the last press to read, the one with the right PIN typed
    // after three wrong ones.
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, kLockedOutMessage + notSigned);
    EXPECT_EQ(signedCount(), expectedSigned);
    // The operation itself checks: a caller that asks nothing signs nothing.
    EXPECT_EQ(SignNote(20, {}), kLockedOutMessage + notSigned);
}

// Sign pressed on two workstations at once: the other's signature (or void)
// is committed once this press waits for the note. One signature, no audit
// row of this press; this user is told and the chart stays open.
TEST_F(ChartNoteSigning, ANoteSignedOrVoidedAtAnotherWorkstationMeanwhileIsToldNeverSignedTwice) {
    setting(QStringLiteral("CorvantaMDM"), false);
    // The server process of this connection, by which the helper can tell that the press below is
    // waiting for a lock.
    const qlonglong self = scalar("select pg_backend_pid()").toLongLong();
    const struct {
        const char* other;
        const char* told;
    } cases[] = {
        {"update PatientNotes set SignedByUserID = 'DRY', SignedDate = '2026-03-05 10:00' where PatientNoteID = 20",
         "The note is already signed."},
        {"update PatientNotes set VoidUserID = 'DRY' where PatientNoteID = 20", "The note is voided and cannot be signed."},
    };
    for (const auto& c : cases) {
        // Each case starts from one unsigned note and an empty audit trail, so the checks at the
        // end concern this press alone.
        execute("delete from PatientNotes");
        execute("delete from AuditTrail");
        addNote(20, QVariant(), 0, 0, QVariant());
        test::scriptedUi().reset();
        PatientContext().OpenPatient(7, QStringLiteral("test"));
        PatientChartLauncher().ShowPatientChart(makeDateTime(QDate(2026, 3, 6)));
        auto* notes = chartChild<QTableWidget>("grdNotes");
        auto* sign = chartChild<QPushButton>("cmdSignNote");
        ASSERT_TRUE(notes && sign);
        notes->selectRow(0);
        // The chart was filled before the other workstation acts, so Sign is still enabled; the
        // refusal has to come from reading the note again during the press.
        ASSERT_TRUE(sign->isEnabled());
        // The other session locks the infant's row, then changes the note, and holds both
        // uncommitted. A press that takes the same lock first has to wait, and it sees the
        // signature or the void once that is committed.
        test::HeldTransaction other(mDatabase, QStringLiteral("select 1 from Infants where OrgID = 'ORG1' and "
                                                              "PatientID = 7 for no key update; ") +
                                                   QString::fromLatin1(c.other));
        // This has to be arranged before the click. click() returns only when the press is done,
        // so a commit placed after it would never be reached while the press waits.
        other.commitOnceWaiting(self);
        sign->click();
        EXPECT_TRUE(other.finish()) << "the press did not wait for the other workstation's";
        ASSERT_EQ(test::scriptedUi().messages.size(), 1u) << c.told;
        EXPECT_EQ(test::scriptedUi().messages[0].text, QString::fromLatin1(c.told));
        // A voided note still has no signer, shown as '-', while a signed one keeps DRY. DRX must
        // appear in neither case.
        EXPECT_EQ(scalar("select coalesce(SignedByUserID, '-') from PatientNotes").toString(),
                  QString::fromLatin1(c.told).contains(QStringLiteral("voided")) ? QStringLiteral("-")
                                                                                 : QStringLiteral("DRY"));
        EXPECT_EQ(count(QStringLiteral("AuditTrail")), 0);
        EXPECT_NE(PatientChartLauncher::chartWindow(), nullptr);
        PatientContext().ClosePatient();
    }
}

// Takes one day through its whole course: refused input, a saved entry, the sent document, and a
// change made after sending.
TEST_F(ChartNoteSigning, AChartedFlowsheetDayCanBeSentTheNextDay) {
    // The screen takes the patient, the admission and the day from these globals, so they are set
    // before Form_Load.
    gCurrentPatientID = 7;
    gCurrentAdmitID = 1;
    gCurrentDate = makeDateTime(QDate(2026, 3, 5));
    frmFlowsheetEntry screen;
    screen.Form_Load();
    EXPECT_EQ(screen.dtFlowsheetDate->date(), QDate(2026, 3, 5));
    EXPECT_EQ(screen.grdEntries->rowCount(), 0);

    screen.cmdAddEntry_Click();
    // The columns used are 0 for the time, 1 for the temperature and 2 for the heart rate.
    screen.grdEntries->item(0, 0)->setText(QStringLiteral("10:00"));
    screen.grdEntries->item(0, 2)->setText(QStringLiteral("150"));
    // No measurement is text, nor a number that is not finite.
    for (const char* typed : {"warm", "NaN", "inf", "-Infinity"}) {
        // "NaN", "inf" and "-Infinity" are accepted by many number parsers, so a check that only
        // tries the conversion would let them through. The message repeats the text just as it was
        // typed.
        test::scriptedUi().reset();
        screen.grdEntries->item(0, 1)->setText(QString::fromLatin1(typed));
        screen.cmdSave_Click();
        ASSERT_EQ(test::scriptedUi().messages.size(), 1u) << typed;
        EXPECT_EQ(test::scriptedUi().messages[0].text,
                  QStringLiteral("Entry 1: Temp must be a number, not %1.").arg(QString::fromLatin1(typed)))
            << typed;
    }
    // One bad value holds back the whole save: the valid time and heart rate are not stored, and
    // no flowsheet day is made.
    EXPECT_EQ(count(QStringLiteral("Vitals")), 0);
    EXPECT_EQ(count(QStringLiteral("Flowsheets")), 0);
    test::scriptedUi().reset();

    screen.grdEntries->item(0, 1)->setText(QStringLiteral("36.8"));
    screen.cmdSave_Click();
    EXPECT_EQ(scalar("select count(*) from Vitals where PatientID = 7 and AdmitID = 1 and DataDate = '2026-03-05' and "
                     "DataTime = '1899-12-30 10:00' and HeartRate = 150 and Tempr = 36.8")
                  .toInt(),
              1);
    EXPECT_EQ(scalar("select count(*) from AuditTrail where TableName = 'Vitals' and PatientID = 7").toInt(), 1);
    // Saving an entry also creates the row for its day, at revision 0 and in state 1, ready to
    // send.
    EXPECT_EQ(scalar("select count(*) from Flowsheets where FlowsheetDate = '2026-03-05' and Revised = 0 and "
                     "MDMInterfaceState = 1")
                  .toInt(),
              1);
    // The saved entry is still one row, neither doubled nor gone, and the later edit of row 0
    // depends on that.
    ASSERT_EQ(screen.grdEntries->rowCount(), 1);

    // An empty answer means that the day was sent; there is no refusal to tell.
    EXPECT_EQ(SendFlowsheetAnswer(7, 1, makeDateTime(QDate(2026, 3, 5))), QString());
    EXPECT_EQ(count(QStringLiteral("InterfaceOutboundDocuments")), 1);
    EXPECT_TRUE(documentLines(scalar("select InterfaceID from Flowsheets").toInt(), 0)
                    .filter(QStringLiteral("HR 150"))
                    .size() == 1);

    // A change of the sent day makes a new revision ready to send.
    screen.grdEntries->item(0, 2)->setText(QStringLiteral("155"));
    screen.cmdSave_Click();
    EXPECT_EQ(scalar("select count(*) from AuditTrail where TableName = 'Vitals' and UpdateType = 'Chg'").toInt(), 1);
    // Revised = 0 picks the row that is still current, so this finds revision 1 and not the one
    // already sent.
    EXPECT_EQ(scalar("select count(*) from Flowsheets where Revised = 0 and Revision = 1 and MDMInterfaceState = 1")
                  .toInt(),
              1);
}

TEST_F(ChartNoteSigning, TheFlowsheetOpensShowingItsHeadingsAndKeepsTheUsersSize) {
    gCurrentPatientID = 7;
    gCurrentAdmitID = 1;
    // A fixed area and frame keep the result independent of the real display. The later size of
    // 1000 by 600 takes 1008 by 632 with this frame, so it fits and need not be cut down.
    const QRect area(0, 0, 1366, 738);
    const QMargins frame(4, 28, 4, 4);
    {
        frmFlowsheetEntry screen;
        screen.Form_Load();
        PlaceWithin(screen, area, frame);
        screen.show();
        // The layout is settled by events that follow show(), so they are handled before any width
        // is measured.
        QCoreApplication::processEvents();
        const QHeaderView* header = screen.grdEntries->horizontalHeader();
        for (int col = 0; col < screen.grdEntries->columnCount(); ++col) {
            const QString heading = screen.grdEntries->horizontalHeaderItem(col)->text();
            EXPECT_GE(header->sectionSize(col), header->fontMetrics().horizontalAdvance(heading)) << heading.toStdString();
        }
        EXPECT_TRUE(screen.rect().contains(screen.cmdClose->geometry()));
        // The user makes it larger; it is closed.
        screen.resize(1000, 600);
        screen.cmdClose_Click();
    }
    // A second screen, built after the first is gone, can know the size only from what was kept at
    // closing.
    frmFlowsheetEntry again;
    again.Form_Load();
    PlaceWithin(again, area, frame);
    EXPECT_EQ(again.size(), QSize(1000, 600));
}

} // namespace
} // namespace tavrel
