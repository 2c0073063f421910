// The first sign-out comment of a day typed on two workstations at once: the
// other workstation's comment is written and committed once this save waits
// for the infant (the server holds it, not the clock). Its comment is kept;
// this user hears the screen's own refusal, the typing kept, never the
// critical-error display.
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/HeldTransaction.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "data/DateTimes.h"
#include "host/PatientContext.h"
#include "reports/frmSignoutSheetComments.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace tavrel {
namespace {

// Fixture with one infant, opened as the current patient under user B. The other workstation's
// comment is entered as user A, so the two writers differ.
class SignoutCommentsRace : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        test::installFakeSettings();
        test::FakeInterop::install();
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("B");
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
                               "('A', 1, 'M1', 'Ann', 'Doe')"));
        // The infant's row is inserted before this call, which opens it by its PatientID. TearDown
        // closes the patient again before the base class cleans up.
        PatientContext().OpenPatient(1, QStringLiteral("test"));
    }
    void TearDown() override {
        PatientContext().ClosePatient();
        DbTest::TearDown();
    }
};

TEST_F(SignoutCommentsRace, TwoFirstCommentsOfADayShowTheOtherBesideTheTypingAndTheNextSaveStoresIt) {
    // The server process of the test's own connection, on which the screen's save is expected to
    // wait. The held transaction watches for this process to be blocked.
    const qlonglong self = scalar(QStringLiteral("select pg_backend_pid()")).toLongLong();
    // Declared outside the handler because the transaction is still needed after the dialog has
    // closed, when finish() is called.
    std::unique_ptr<test::HeldTransaction> other;
    QString store, left, beside, kept;
    test::scriptedUi().onShow(QStringLiteral("frmSignoutSheetComments"), [&](QDialog& d) {
        auto& s = static_cast<frmSignoutSheetComments&>(d);
        store = s.CommentsStore();
        // The second connection locks the infant's row and inserts its comment for the same day,
        // but leaves both uncommitted. The table's name comes from the screen, so both write to
        // the same place.
        other = std::make_unique<test::HeldTransaction>(
            mDatabase, QStringLiteral("select 1 from Infants where OrgID = 'A' and PatientID = 1 for no key update; "
                                      "insert into %1 (OrgID, PatientID, DataDate, SignoutSheetComments, UpdatedBy) "
                                      "values ('A', 1, '2024-03-06', 'Eye exam due Friday', 'A')")
                           .arg(store));
        // Must be arranged before the click: the save blocks this thread, so nothing after it
        // could run to release the lock.
        other->commitOnceWaiting(self);
        s.txtComments->setPlainText(QStringLiteral("Head scan today"));
        s.cmdSave_Click();
        left = s.txtComments->toPlainText();
        // isVisibleTo asks whether the label would show if the screen were shown, so the answer
        // does not depend on the dialog really being on display.
        beside = s.lblStoredMeanwhile->isVisibleTo(&s) ? s.lblStoredMeanwhile->text() : QString();
        // Read between the two saves. string_agg joins all rows of the table, so a second comment
        // would appear after a bar.
        kept = scalar(QStringLiteral("select string_agg(SignoutSheetComments, '|') from %1").arg(store)).toString();
        // Pressed again, the typing is stored over the other's comment.
        s.cmdSave_Click();
        return 0;
    });
    frmSignoutSheetComments screen;
    screen.Open({makeDateTime(QDate(2024, 3, 6))});
    // Fails if the handler never ran, before the pointer is used.
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->finish()) << "the save did not wait for the other workstation's";
    // Two saves but one message: the second goes through without a refusal.
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages.back().text,
              QStringLiteral("Another workstation has stored a comment for this day meanwhile:\r\n\r\nEye exam due "
                             "Friday\r\n\r\nYour text was not saved; it is still on the screen beside that comment, "
                             "and Save stores it over that comment."));
    EXPECT_EQ(left, QStringLiteral("Head scan today"));
    EXPECT_EQ(beside, QStringLiteral("Stored meanwhile at another workstation:\nEye exam due Friday"));
    EXPECT_EQ(kept, QStringLiteral("Eye exam due Friday"));
    // A single text without a bar shows that the second save replaced the stored row and added
    // none.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(SignoutSheetComments, '|') from %1 where OrgID = 'A' and "
                                    "PatientID = 1 and DataDate = '2024-03-06'")
                         .arg(store))
                  .toString(),
              QStringLiteral("Head scan today"));
}

} // namespace
} // namespace tavrel
