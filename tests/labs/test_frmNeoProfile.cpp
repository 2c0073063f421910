/*
 * Drives the frmNeoProfile lab screen through its click and focus handlers and checks what reaches
 * the NeoProfile table, the audit rows, the messages and the controls. A typical test seeds rows,
 * opens the screen with openForUser or newEntry, or unseen with startHidden, calls handlers in the
 * order a user or a transfer would, and reads the table back. The expected ids, codes and list
 * orders come from the glucose methods that SetUp stores. Answers to questions and show handlers
 * are given to scriptedUi() before the call that needs them.
 */
#include "labs/LabTableFixture.h"
#include "labs/frmNeoProfile.h"

#include "data/Recordset.h"

#include <QKeyEvent>
#include <QLineEdit>

using namespace tavrel;
using namespace tavrel::test;

namespace {

class NeoProfileScreenTest : public LabTableFixture<frmNeoProfile> {
protected:
    // The first name is the screen as the dispatcher knows it, the second the table that the tests
    // also query directly.
    NeoProfileScreenTest() : LabTableFixture("frmNeoProfile", "NeoProfile") {}

    void SetUp() override {
        // The base goes first because the inserts below run through its execute().
        LabTableFixture::SetUp();
        // Methods in SortSequence order; "Meter" is no longer offered for new entries.
        addMethod(31, QStringLiteral("Lab"), QStringLiteral("Laboratory"), 1, 2);
        // The sort numbers differ from the id order on purpose: by id the list would begin with
        // Laboratory (31), by SortSequence it begins with Accucheck (32). The list test can
        // therefore tell the two orders apart.
        addMethod(32, QStringLiteral("Acc"), QStringLiteral("Accucheck"), 1, 1);
        addMethod(33, QStringLiteral("Mtr"), QStringLiteral("Meter"), 0, 3);
        execute(QStringLiteral("insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, "
                               "CodeDescription, Active, SortSequence) values (11, 'BloodGasType', 'ART', "
                               "'Arterial', 1, 0)"));
    }

    void addMethod(int id, const QString& code, const QString& description, int active, int sort) {
        // CodeType is fixed here, so each row becomes a glucose method. SetUp also stores an
        // active BloodGasType row with SortSequence 0, which would head the method list if the
        // screen did not filter by type.
        execute(QStringLiteral("insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, "
                               "CodeDescription, Active, SortSequence) values ($1, 'GlucoseMethod', $2, $3, $4, $5)"),
                {id, code, description, active, sort});
    }

    // Reads the items in display order, so one comparison checks both which methods are offered
    // and their sequence.
    static QStringList listed(const DataCombo* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
        return texts;
    }

    // A screen in add mode with a moment the checks accept.
    std::unique_ptr<frmNeoProfile> newEntry(int minute = 0) {
        // The screen is returned in add mode with nothing stored yet. Date and time are two
        // controls with two values, the time sitting on a zero date. newEntry(3) stands at 10
        // February 2026, 08:03; a test that saves several entries passes different minutes to keep
        // their moments apart.
        auto screen = openForUser();
        screen->cmdAdd_Click();
        screen->dtDate->setValue(at(2026, 2, 10));
        screen->dtTime->setValue(timeOnZeroDate(QTime(8, minute)));
        return screen;
    }
};

// ---- the glucose method ----------------------------------------------------------------------

TEST_F(NeoProfileScreenTest, LeavingTheGlucoseInputChoosesTheDefaultMethodOnlyForAValueWithoutOne) {
    // methodAfter is the text shown after the glucose input is left; an empty string means that no
    // method is chosen.
    struct Case {
        const char* name;
        const char* glucose;
        QVariant chosenBefore;
        QString methodAfter;
    };
    // The default may fill a gap but not replace a choice: 85 without a method gets Accucheck, 85
    // with id 31 stays Laboratory, and an empty glucose leaves the method empty.
    const Case cases[] = {
        {"a value without a method", "85", QVariant(), QStringLiteral("Accucheck")},
        {"a value with its method", "85", 31, QStringLiteral("Laboratory")},
        {"no value", "", QVariant(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = newEntry();
        screen->txtGlucose->setText(QString::fromLatin1(c.glucose));
        // A null variant here means no method is chosen before the handler runs.
        screen->cmbType->setBoundText(c.chosenBefore);
        screen->txtGlucose_LostFocus();
        EXPECT_EQ(screen->cmbType->text(), c.methodAfter);
        // Cancelling drops the new entry, which the count of 0 at the end of the test relies on.
        screen->cmdCancel_Click();
    }

    // Without an active "Acc" method the method stays empty, and the glucose rule refuses the save.
    execute(QStringLiteral("update NursingFlowSheetCodes set Active = 0 where Code = 'Acc'"));
    // Opened after the update, so this screen meets a table in which the default method is
    // inactive.
    auto screen = newEntry();
    screen->txtGlucose->setText(QStringLiteral("85"));
    screen->txtGlucose_LostFocus();
    EXPECT_EQ(screen->cmbType->currentIndex(), -1);
    screen->cmdApply_Click();
    // ASSERT rather than EXPECT, because the next lines index into the list of messages.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Both value and method for glucose must be entered."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_EQ(entries(), 0);
}

// Covers the four combinations of value and method. One without the other is refused with a single
// message; both or neither can be saved.
TEST_F(NeoProfileScreenTest, GlucoseAndItsMethodGoTogether) {
    struct Case {
        const char* name;
        const char* glucose;
        QVariant method;
        bool refused;
    };
    const Case cases[] = {
        {"value only", "85", QVariant(), true},
        {"method only", "", 31, true},
        {"neither", "", QVariant(), false},
        {"both", "85", 31, false},
    };
    // Counts up before each entry, so the cases stand at 08:01 to 08:04. The last one, with both
    // values, is thus the latest row, which the query ordered by DataTime picks out below.
    int minute = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the messages of the previous case; otherwise the count of 0 or 1 per case would
        // not hold.
        scriptedUi().reset();
        auto screen = newEntry(++minute);
        screen->txtGlucose->setText(QString::fromLatin1(c.glucose));
        screen->cmbType->setBoundText(c.method);
        screen->cmdOK_Click();
        EXPECT_EQ(screen->mSaveRefused, c.refused);
        EXPECT_EQ(scriptedUi().messages.size(), c.refused ? 1u : 0u);
        // A refused OK leaves the screen loaded and it has to be cancelled; after a successful
        // save it is already unloaded.
        if (!screen->Unloaded()) screen->cmdCancel_Click();
    }
    // Two of the four cases were saved: "neither" and "both".
    EXPECT_EQ(entries(), 2);
    // The chosen method is stored as its id and its code; none stores neither.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', Glucose, InternalGlucoseMethodID, GlucoseMethodID) "
                                    "from NeoProfile order by DataTime desc limit 1"))
                  .toString(),
              QStringLiteral("85|31|Lab"));
    // concat_ws skips nulls, so the joined text above cannot show an empty method. The row of the
    // "neither" case is counted by explicit null tests instead.
    EXPECT_EQ(count(QStringLiteral("select count(*) from NeoProfile where InternalGlucoseMethodID is null and "
                                   "GlucoseMethodID is null")),
              1);
}

// Method 33 is inactive, yet an entry that already uses it must still show its name. The list
// therefore depends on the entry on display.
TEST_F(NeoProfileScreenTest, TheMethodListOffersActiveMethodsAndTheShownEntrysOwn) {
    addEntry(at(2026, 2, 10, 8, 0), {{QStringLiteral("Glucose"), 60.0}, {QStringLiteral("InternalGlucoseMethodID"), 33},
                                     {QStringLiteral("GlucoseMethodID"), QStringLiteral("Mtr")}});
    auto screen = openForUser();
    EXPECT_EQ(listed(screen->cmbType),
              (QStringList{QStringLiteral("Accucheck"), QStringLiteral("Laboratory"), QStringLiteral("Meter")}));
    EXPECT_EQ(screen->cmbType->text(), QStringLiteral("Meter"));
    // txtSaveType carries the id of the chosen method as text, next to the name in the list.
    EXPECT_EQ(screen->txtSaveType->text(), QStringLiteral("33"));
    EXPECT_FALSE(screen->cmbType->isEnabled());

    screen->cmdAdd_Click();
    // A new entry has no method of its own, so Meter drops out and the two active methods remain.
    EXPECT_EQ(listed(screen->cmbType), (QStringList{QStringLiteral("Accucheck"), QStringLiteral("Laboratory")}));
    EXPECT_EQ(screen->cmbType->currentIndex(), -1);
    EXPECT_TRUE(screen->cmbType->isEnabled());
    // With no method chosen the text is a single space, not an empty string.
    EXPECT_EQ(screen->txtSaveType->text(), QStringLiteral(" "));
}

// Checks that Delete clears the choice while Backspace leaves it, and that the cleared method
// reaches both stored columns.
TEST_F(NeoProfileScreenTest, DeleteInTheMethodListEmptiesTheMethod) {
    addEntry(at(2026, 2, 10, 8, 0), {{QStringLiteral("InternalGlucoseMethodID"), 31},
                                     {QStringLiteral("GlucoseMethodID"), QStringLiteral("Lab")}});
    auto screen = openForUser();
    screen->cmdEdit_Click();
    // The events can live on the stack: sendEvent delivers them before it returns and does not
    // take ownership.
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(screen->cmbType, &backspace);
    EXPECT_EQ(screen->cmbType->text(), QStringLiteral("Laboratory"));
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(screen->cmbType, &del);
    EXPECT_EQ(screen->cmbType->currentIndex(), -1);
    // The entry has no glucose value, so clearing the method leaves the allowed "neither" state
    // and no message appears.
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_TRUE(stored(QStringLiteral("InternalGlucoseMethodID")).isNull());
    EXPECT_TRUE(stored(QStringLiteral("GlucoseMethodID")).isNull());
}

TEST_F(NeoProfileScreenTest, CancellingAChangedMethodAndClosingInViewModeWriteNothing) {
    // UpdatedBy is "other" while the session user is jdoe, so a stray write would show in that
    // column even if the method stayed the same.
    addEntry(at(2026, 2, 10, 8, 0), {{QStringLiteral("Glucose"), 60.0}, {QStringLiteral("InternalGlucoseMethodID"), 31},
                                     {QStringLiteral("GlucoseMethodID"), QStringLiteral("Lab")},
                                     {QStringLiteral("UpdatedBy"), QStringLiteral("other")}});
    auto screen = openForUser();
    screen->cmdEdit_Click();
    screen->cmbType->setBoundText(32);
    // This cancel keeps the screen open and must bring back the stored method; the later
    // cmdCancel_Click covers the cancel that also closes.
    screen->cmdCancelAndStay_Click();
    EXPECT_EQ(screen->cmbType->text(), QStringLiteral("Laboratory"));
    screen->cmdEdit_Click();
    screen->cmbType->setBoundText(32);
    screen->cmdCancel_Click();

    // A second screen starts from the stored row, so closing it is a close without a preceding
    // edit.
    auto again = openForUser();
    again->cmdCancel_Click();   // Close in view mode
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', InternalGlucoseMethodID, GlucoseMethodID, UpdatedBy) "
                                    "from NeoProfile"))
                  .toString(),
              QStringLiteral("31|Lab|other"));
    // No audit row either, so neither the two cancels nor the close counted as a change.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// ---- the screen's own differences from the frame ------------------------------------------------

TEST_F(NeoProfileScreenTest, AMissingTimeSendsTheFocusToTheDate) {
    auto screen = newEntry();
    screen->show();
    // Only the time is emptied. The date stays valid, so the message concerns the time although
    // the focus goes to the date.
    screen->dtTime->setValue(QVariant());
    screen->cmdApply_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("The exam time must be entered."));
    // focusWidget() names the child of this window that was last given the focus, which does not
    // depend on the window being active.
    EXPECT_EQ(screen->focusWidget(), screen->dtDate);
    screen->cmdCancel_Click();
}

TEST_F(NeoProfileScreenTest, AStoredEntryKeepsItsAdmissionAndAnEmptyEntryIsSavedWithoutAQuestion) {
    auto screen = newEntry();
    // Nothing but the moment is filled in. The glucose rule accepts this as "neither", and no
    // question is asked.
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(stored(QStringLiteral("AdmitID")).toInt(), kAdmit);

    screen->cmdEdit_Click();
    // The current admission changes to 71 while the stored entry is being edited. Saving must keep
    // the entry's own AdmitID, not take over the global.
    gCurrentAdmitID = 71;
    screen->txtNa->setText(QStringLiteral("138"));
    screen->cmdApply_Click();
    EXPECT_EQ(stored(QStringLiteral("Na")).toDouble(), 138);
    EXPECT_EQ(stored(QStringLiteral("AdmitID")).toInt(), kAdmit);
}

TEST_F(NeoProfileScreenTest, DeletingTheLastEntryEmptiesTheScreenAndDecliningKeepsTheEntry) {
    addEntry(at(2026, 2, 10, 8, 0), {{QStringLiteral("Na"), 140.0}, {QStringLiteral("InternalGlucoseMethodID"), 31}});
    auto screen = openForUser();
    // The answer is queued before the click, because the question is asked and answered inside the
    // handler.
    scriptedUi().answer(vbNo);
    screen->cmdDelete_Click();
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(screen->txtNa->text(), QStringLiteral("140"));

    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    EXPECT_EQ(entries(), 0);
    // One row for the two clicks: the declined delete left no audit entry.
    EXPECT_EQ(auditRows(QStringLiteral("Del")), 1);
    EXPECT_EQ(screen->txtNa->text(), QString());
    EXPECT_EQ(screen->cmbType->text(), QString());
    // With no entry left there is nothing to edit, delete or step through, so only New remains
    // enabled.
    EXPECT_EQ(enabledNames(*screen), QStringList{QStringLiteral("cmdAdd")});
}

TEST_F(NeoProfileScreenTest, HiddenAddAndEditStoreExactlyTheValuesSet) {
    frmNeoProfile* screen = startHidden();
    ASSERT_NE(screen, nullptr);
    // Keyed by column name, not by control, since the values are set through setByColumn. The
    // decimals differ in length, so a rounding on the way to the table would change the joined
    // text.
    const QList<QPair<QString, QString>> values{
        {"Na", "138"},        {"K", "4.5"},           {"Cl", "101"}, {"HCO3", "22.5"},       {"Ca", "9.12"},
        {"IonizedCa", "1.21"}, {"Mg", "2.1"},          {"Glucose", "85"}, {"Triglyceride", "120"}, {"Bun", "12.5"},
        {"Creatinine", "0.6"}, {"CReactiveProtein", "0.125"}, {"BloodTaken", "0.3"}};
    setByColumn(*screen, QStringLiteral("DataDate"), at(2026, 2, 10));
    setByColumn(*screen, QStringLiteral("DataTime"), timeOnZeroDate(QTime(14, 35)));
    for (const auto& [column, value] : values) setByColumn(*screen, column, value);
    setByColumn(*screen, QStringLiteral("InternalGlucoseMethodID"), QStringLiteral("32"));
    screen->txtLabText->setText(QStringLiteral("from the lab"));
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    // The same query serves both halves of the test. concat_ws leaves out nulls, so a value that
    // was not stored shortens the text and fails the comparison.
    const QString row = QStringLiteral(
        "select concat_ws('|', Na, K, Cl, HCO3, Ca, IonizedCa, Mg, Glucose, Triglyceride, Bun, Creatinine, "
        "CReactiveProtein, BloodTaken, InternalGlucoseMethodID, GlucoseMethodID, LabText, UpdatedBy, AdmitID) "
        "from NeoProfile");
    // The test sets only method id 32; the code Acc beside it is filled in by the screen, as are
    // the user and admission 70.
    EXPECT_EQ(scalar(row).toString(),
              QStringLiteral("138|4.5|101|22.5|9.12|1.21|2.1|85|120|12.5|0.6|0.125|0.3|32|Acc|from the lab|jdoe|70"));
    endTransfer();

    // The stored entry is found again by its moment, 10 February 14:35.
    screen = startHidden(QStringLiteral("edit"), at(2026, 2, 10, 14, 35));
    ASSERT_NE(screen, nullptr);
    setByColumn(*screen, QStringLiteral("K"), QStringLiteral("4.9"));
    setByColumn(*screen, QStringLiteral("Glucose"), QStringLiteral("90"));
    setByColumn(*screen, QStringLiteral("InternalGlucoseMethodID"), QStringLiteral("31"));
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    // Changed are K, Glucose and the method, whose code follows from Acc to Lab. The other values
    // must survive the edit untouched.
    EXPECT_EQ(scalar(row).toString(),
              QStringLiteral("138|4.9|101|22.5|9.12|1.21|2.1|90|120|12.5|0.6|0.125|0.3|31|Lab|from the lab|jdoe|70"));
    EXPECT_EQ(entries(), 1);
}

TEST_F(NeoProfileScreenTest, ADuplicateOnStoreDuringATransferClosesTheScreen) {
    // One entry per day is unique here, so the store itself meets the duplicate.
    execute(QStringLiteral("create unique index neo_one_per_day on NeoProfile (OrgID, PatientID, AdmitID, DataDate)"));
    // The stored entry is at 08:00 and the new one at 09:00, so the moments differ and only the
    // index on the day collides.
    addEntry(at(2026, 2, 10, 8, 0));
    frmNeoProfile* screen = startHidden();
    ASSERT_NE(screen, nullptr);
    setByColumn(*screen, QStringLiteral("DataDate"), at(2026, 2, 10));
    setByColumn(*screen, QStringLiteral("DataTime"), timeOnZeroDate(QTime(9, 0)));
    screen->cmdOK_Click();
    // The database's refusal is reported in the transfer's error text, and the screen closes with
    // mErrorOccurred set instead of waiting for a correction.
    EXPECT_EQ(gInterfaceErrorText, QStringLiteral("The date/time you entered is a duplicate of an existing record."));
    EXPECT_TRUE(screen->mErrorOccurred);
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(entries(), 1);
}

TEST_F(NeoProfileScreenTest, TheDispatcherShowsTheRealScreenAndItsScreenshot) {
    addEntry(at(2026, 2, 3, 14, 35),
             {{QStringLiteral("Na"), 138.0}, {QStringLiteral("K"), 4.5}, {QStringLiteral("Cl"), 101.0},
              {QStringLiteral("HCO3"), 22.5}, {QStringLiteral("Ca"), 9.1}, {QStringLiteral("IonizedCa"), 1.21},
              {QStringLiteral("Mg"), 2.1}, {QStringLiteral("Glucose"), 85.0},
              {QStringLiteral("InternalGlucoseMethodID"), 32}, {QStringLiteral("GlucoseMethodID"), QStringLiteral("Acc")},
              {QStringLiteral("Triglyceride"), 120.0}, {QStringLiteral("Bun"), 12.5},
              {QStringLiteral("Creatinine"), 0.6}, {QStringLiteral("CReactiveProtein"), 0.125},
              {QStringLiteral("BloodTaken"), 0.3}, {QStringLiteral("LabText"), QStringLiteral("Routine profile")},
              {QStringLiteral("UpdatedBy"), QStringLiteral("jdoe")}, {QStringLiteral("UpdatedOn"), at(2026, 2, 3, 15, 2)}});
    gSecurityLevel2 = 0;
    QString caption, method;
    // Registered before Call_Form, which shows the screen. Caption and method are copied out
    // inside the handler, while the screen is certain to exist.
    scriptedUi().onShow(QStringLiteral("frmNeoProfile"), [&](QDialog& shown) {
        // A cast to a reference throws when another dialog is shown, so the test cannot pass on
        // the wrong screen.
        auto& screen = dynamic_cast<frmNeoProfile&>(shown);
        caption = screen.windowTitle();
        method = screen.cmbType->text();
        screenshot(screen, QStringLiteral("frmNeoProfile.png"));
        screen.cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    Call_Form(QStringLiteral("frmNeoProfile"));
    EXPECT_EQ(caption, QStringLiteral("Neo Profile  -       -  LOGGED IN USERID: jdoe"));
    EXPECT_EQ(method, QStringLiteral("Accucheck"));
    // Once the dispatcher has returned, the recordset behind the screen must be closed again.
    EXPECT_FALSE(DE1().rs(QStringLiteral("NeoProfile")).isOpen());
}

} // namespace
