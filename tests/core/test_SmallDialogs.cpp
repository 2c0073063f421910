/*
 * Drives the small dialogs through their own buttons and slots and checks what they leave behind:
 * globals such as gComboSelectValue, gCurrentDate and gTextEntryText, rows in the database, and
 * messages caught by scriptedUi(). For a modal showing, a test first registers a handler with
 * onShow under the screen's name; ShowModal or ShowDialog then runs it in the user's place, so
 * registering must come before showing. Other tests call show() and press the buttons directly.
 * Several globals are given a telltale value beforehand, so that a screen which fails to set them
 * is noticed.
 */
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "core/DialogGlobals.h"
#include "core/Globals.h"
#include "core/frmComboSelect.h"
#include "core/frmDateSelect.h"
#include "core/frmDisclaimer.h"
#include "core/frmDisplayInTextbox.h"
#include "core/frmLabText.h"
#include "core/frmServerDateTime.h"
#include "core/frmTextEntry.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include "core/NullableDateBox.h"
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>

namespace tavrel {
namespace {

using test::scriptedUi;

// Compared word for word with what a dialog says when its window frame is refused.
const QString kCloseButtonMessage = QStringLiteral("Please use the 'Close' or 'Cancel and Close' button to leave this screen.");

// Base of the fixtures below that need the database. The tests without one use the suite name
// SmallDialogs, since GoogleTest does not allow TEST and TEST_F to share a suite.
class SmallDialogsTest : public test::DbTest {};

// ---- the help button, F1 and the window frame on every dialog ----

struct DialogCase {
    // Both the trace label and the object name the screen must carry.
    const char* name;
    // Builds a fresh screen for the row, so nothing ticked or typed in one pass reaches another.
    std::function<std::unique_ptr<Screen>()> make;
    // True where closing by the frame hides the window; false where it is refused with
    // kCloseButtonMessage.
    bool frameCloses;
};

// The rows hold factories and not screens because this table is initialised before main runs, and
// Qt widgets cannot be built until the application object exists.
const DialogCase kDialogs[] = {
    {"frmDisplayInTextbox", [] { return std::make_unique<frmDisplayInTextbox>(); }, false},
    {"frmComboSelect", [] { return std::make_unique<frmComboSelect>(); }, true},
    {"frmDateSelect", [] { return std::make_unique<frmDateSelect>(); }, false},
    {"frmLabText", [] { return std::make_unique<frmLabText>(); }, false},
    {"frmTextEntry", [] { return std::make_unique<frmTextEntry>(); }, true},
    {"frmDisclaimer", [] { return std::make_unique<frmDisclaimer>(); }, true},
    {"frmServerDateTime", [] { return std::make_unique<frmServerDateTime>(); }, false},
};

// A new dialog joins these checks by getting a row in kDialogs.
TEST(SmallDialogs, HelpButtonF1AndTheWindowFrame) {
    for (const DialogCase& c : kDialogs) {
        SCOPED_TRACE(c.name);
        scriptedUi().reset();
        // Installed again for each dialog: the exact two-entry list expected below can hold on
        // each pass only if the recorded calls start out empty.
        auto& interop = test::FakeInterop::install();
        auto screen = c.make();
        EXPECT_EQ(screen->objectName(), QString::fromLatin1(c.name));
        // Asserted and not merely expected, because the following lines dereference the button.
        ASSERT_NE(screen->cmdHelp, nullptr);
        EXPECT_EQ(screen->cmdHelp->text(), QStringLiteral("?"));
        EXPECT_EQ(screen->cmdHelp->toolTip(), QStringLiteral("Help"));
        screen->cmdHelp->click();
        // Sent straight to the screen, so the check does not depend on keyboard focus or on the
        // window being shown. sendEvent returns after delivery, which lets the event live on the
        // stack.
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QCoreApplication::sendEvent(screen.get(), &f1);
        EXPECT_EQ(interop.calls, QStringList({QStringLiteral("DisplayHelp(NoHelp.htm)"),
                                              QStringLiteral("DisplayHelp(NoHelp.htm)")}));

        // The screen has to be visible first; otherwise isVisible() would be false after close()
        // whether or not the frame was refused.
        screen->show();
        screen->close();
        EXPECT_EQ(screen->isVisible(), !c.frameCloses);
        if (c.frameCloses) {
            EXPECT_TRUE(scriptedUi().messages.empty());
        } else {
            // An assert, so that a missing message ends the test here instead of indexing an empty
            // list.
            ASSERT_EQ(scriptedUi().messages.size(), 1u);
            EXPECT_EQ(scriptedUi().messages[0].text, kCloseButtonMessage);
            EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Status Message"));
        }
        // Escape never closes a dialog.
        if (!c.frameCloses) {
            // Checked just for the screens that refused the frame, as the others are already
            // hidden by now. The message count was compared earlier, so anything Escape might say
            // is not looked at.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(screen.get(), &escape);
            EXPECT_TRUE(screen->isVisible());
        }
        // hide() does not go through the close event, so it also puts away a dialog that refuses
        // close().
        screen->hide();
    }
}

// The screens are built here without Form_Load, so these captions and the timer interval have to
// be in place after construction alone.
TEST(SmallDialogs, FixedCaptions) {
    frmDisplayInTextbox display;
    EXPECT_EQ(display.chkDontDisplayAgain->text(), QStringLiteral("Do Not Display This Message Again"));
    EXPECT_EQ(display.cmdClose->text(), QStringLiteral("Close"));
    frmComboSelect combo;
    EXPECT_EQ(combo.cmdCancel->text(), QStringLiteral("Cancel and Close"));
    frmDateSelect date;
    EXPECT_EQ(date.cmdCancel->text(), QStringLiteral("Cancel and Close"));
    frmTextEntry entry;
    EXPECT_EQ(entry.windowTitle(), QStringLiteral("Tavrel"));
    EXPECT_EQ(entry.cmdCancel->text(), QStringLiteral("Cancel and Close"));
    frmDisclaimer disclaimer;
    EXPECT_EQ(disclaimer.windowTitle(), QStringLiteral("Disclaimer"));
    EXPECT_EQ(disclaimer.cmdOK->text(), QStringLiteral("I Agree!"));
    EXPECT_EQ(disclaimer.cmdCancel->text(), QStringLiteral("Cancel"));
    frmServerDateTime clock;
    EXPECT_EQ(clock.windowTitle(), QStringLiteral("Database Server Date and Time"));
    // In milliseconds: about three ticks for each second the label can show.
    EXPECT_EQ(clock.tmrTick->interval(), 333);
}

// ---- frmDisplayInTextbox ----

class DisplayInTextboxTest : public SmallDialogsTest {
protected:
    // Two users start with the flag at 0, so an update that forgot its user condition would show
    // up on smith. The doubled quote is SQL for o'neil, an ID that breaks a statement built by
    // pasting it in unescaped.
    void SetUp() override {
        SmallDialogsTest::SetUp();
        execute(QStringLiteral("insert into UserPreferences values ('o''neil', 0), ('smith', 0)"));
        gUserID = QStringLiteral("o'neil");
    }
    // The user is passed as a parameter, so o'neil needs no doubled quote here.
    int flag(const char* user) {
        return scalar(QStringLiteral("select DontShowLoginMsg from UserPreferences where Userid = $1"),
                      {QString::fromLatin1(user)}).toInt();
    }
};

TEST_F(DisplayInTextboxTest, TickedBoxTurnsTheMessageOffForTheLoggedInUserOnly) {
    // The opener prepares the shared instance before the showing; ShowModal has to present this
    // same object with its text and tick intact.
    auto& screen = frmDisplayInTextbox::instance();
    screen.txtDisplay->setPlainText(QStringLiteral("Welcome"));
    screen.chkDontDisplayAgain->setChecked(true);
    scriptedUi().onShow(QStringLiteral("frmDisplayInTextbox"), [](QDialog& d) {
        static_cast<frmDisplayInTextbox&>(d).cmdClose->click();
        return 0;
    });
    // Runs the handler above, whose click on Close does the writing, so the flags can be read
    // straight afterwards.
    screen.ShowModal();
    EXPECT_EQ(flag("o'neil"), 1);
    EXPECT_EQ(flag("smith"), 0);
    // The close released the shared instance: the next showing starts afresh.
    auto& next = frmDisplayInTextbox::instance();
    EXPECT_NE(&next, &screen);
    EXPECT_FALSE(next.chkDontDisplayAgain->isChecked());
    EXPECT_TRUE(next.txtDisplay->toPlainText().isEmpty());
}

// Calls the slot directly on a screen of its own, without the shared instance or a modal showing.
TEST_F(DisplayInTextboxTest, UntickedBoxWritesNothing) {
    frmDisplayInTextbox screen;
    screen.show();
    screen.cmdClose_Click();
    EXPECT_FALSE(screen.isVisible());
    EXPECT_EQ(flag("o'neil"), 0);
    EXPECT_TRUE(scriptedUi().messages.empty());
}

// ---- frmComboSelect ----

class ComboSelectTest : public SmallDialogsTest {
protected:
    // The order matters: the command's text is replaced before Execute opens its rows, and the
    // rows are bound before Form_Load. The values list gives the combo three known rows, one of
    // them with a description of blanks. The cancelled flag starts as true so that the first test
    // can see it cleared.
    void SetUp() override {
        SmallDialogsTest::SetUp();
        DE1().Commands(QStringLiteral("ComboSelects")).CommandText =
            QStringLiteral("select * from (values (10, 'Alpha'), (20, '   '), (30, 'Gamma')) as t(Code, Description)");
        DE1().Execute(QStringLiteral("ComboSelects"));
        // Description supplies the texts in the list, Code the value handed back: choosing Gamma
        // answers 30.
        screen.BindComboSelects(QStringLiteral("Description"), QStringLiteral("Code"));
        gComboSelectValue = QVariant();
        gComboSelectText.clear();
        gComboSelectCancelled = true;
        screen.Form_Load();
        screen.show();
    }
    frmComboSelect screen;
};

// Selecting by the bound code 30 lands on the third row, index 2, and OK then puts both the code
// and its text into the globals.
TEST_F(ComboSelectTest, ListsTheCommandsRowsAndAnswersTheBoundValue) {
    EXPECT_FALSE(gComboSelectCancelled);
    ASSERT_EQ(screen.cmbSelect->count(), 3);
    EXPECT_EQ(screen.cmbSelect->itemText(2), QStringLiteral("Gamma"));
    screen.setBoundText(30);
    screen.cmdOK->click();
    EXPECT_FALSE(screen.isVisible());
    EXPECT_EQ(gComboSelectValue.toInt(), 30);
    EXPECT_EQ(gComboSelectText, QStringLiteral("Gamma"));
    EXPECT_FALSE(gComboSelectCancelled);
}

// Index -1 is no selection at all; index 1 is the row with code 20, whose description is three
// blanks. Having a code is not enough: a blank text is refused too.
TEST_F(ComboSelectTest, EmptyOrBlankChoiceIsRefusedAndTheScreenStays) {
    for (int index : {-1, 1}) {
        scriptedUi().reset();
        screen.cmbSelect->setCurrentIndex(index);
        screen.cmdOK_Click();
        EXPECT_TRUE(screen.isVisible());
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Please make a selection."));
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    }
    // Still the invalid value from SetUp, so neither refusal wrote an answer.
    EXPECT_FALSE(gComboSelectValue.isValid());
}

TEST_F(ComboSelectTest, CancelAndTheWindowFrameLeaveWithoutAChoice) {
    screen.cmbSelect->setCurrentIndex(0);
    screen.cmdCancel->click();
    EXPECT_FALSE(screen.isVisible());
    EXPECT_TRUE(gComboSelectCancelled);

    // Loading and showing again turns the flag back to false. Without this the second half would
    // merely find the true left by the Cancel click.
    screen.Form_Load();
    screen.show();
    screen.close();
    EXPECT_FALSE(screen.isVisible());
    EXPECT_TRUE(gComboSelectCancelled);
    EXPECT_FALSE(gComboSelectValue.isValid());
}

// 99 is not among the codes 10, 20 and 30. The combo ends at index -1, the same state that OK
// refuses in the test above.
TEST_F(ComboSelectTest, UnknownBoundValueChoosesNothing) {
    screen.setBoundText(99);
    EXPECT_EQ(screen.cmbSelect->currentIndex(), -1);
    EXPECT_FALSE(screen.BoundText().isValid());
}

// ---- frmDateSelect and IsBeyondNoteDateRange ----

class DateSelectTest : public SmallDialogsTest {
protected:
    // The settings are kept by pointer so that a test can change or remove one between two calls
    // of the code under test.
    void SetUp() override {
        SmallDialogsTest::SetUp();
        settings = &test::installFakeSettings();
        today = serverToday();
    }
    // The cast to date drops the time of day, giving midnight of the server's day. The range is
    // counted from the server's clock, so the workstation's date could differ from it.
    QDateTime serverToday() {
        return makeDateTime(scalar(QStringLiteral("select dbo.CVTGetDate()::date")).toDate());
    }
    // Points into the installed fake and is not owned here; null until SetUp has run.
    QHash<QString, QVariant>* settings = nullptr;
    QDateTime today;
};

// With a setting of 3 the limit is midnight three days ahead: that moment passes, while one second
// later or a day later is beyond it. The limit is also handed out through latest when the date is
// within range.
TEST_F(DateSelectTest, LatestAllowedDateIsTheServersDatePlusTheSetting) {
    (*settings)[QStringLiteral("NoteDateRangeDays")] = QStringLiteral("3");
    QDateTime latest;
    EXPECT_FALSE(IsBeyondNoteDateRange(today.addDays(3), latest));
    EXPECT_EQ(latest, today.addDays(3));
    EXPECT_TRUE(IsBeyondNoteDateRange(today.addDays(4), latest));
    EXPECT_TRUE(IsBeyondNoteDateRange(today.addDays(3).addSecs(1), latest));
    // Without the setting, its built-in day past the server's date, as the settings store gives it.
    settings->remove(QStringLiteral("NoteDateRangeDays"));
    EXPECT_FALSE(IsBeyondNoteDateRange(today, latest));
    EXPECT_EQ(latest, today.addDays(1));
}

// A setting of 0 makes today the last allowed day, so tomorrow is refused and today is taken.
TEST_F(DateSelectTest, CheckedDatePastTheRangeIsRefusedNamingTheLatestDate) {
    (*settings)[QStringLiteral("NoteDateRangeDays")] = QStringLiteral("0");
    frmDateSelect screen;
    screen.CheckForMaxDate = true;
    // Set to true so that the clearing by Form_Load can be seen.
    gDateSelectCancelled = true;
    screen.Form_Load();
    EXPECT_FALSE(gDateSelectCancelled);
    screen.show();

    screen.dtDateSelection->setDate(today.date().addDays(1));
    screen.cmdOK_Click();
    EXPECT_TRUE(screen.isVisible());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("You cannot set the working date past ") +
                                                 today.date().toString(QStringLiteral("M/d/yyyy")) + QStringLiteral("."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Working Date Outside Allowable Range"));
    // The refused date must not have reached the working date.
    EXPECT_FALSE(gCurrentDate.isValid());

    screen.dtDateSelection->setDate(today.date());
    screen.cmdOK->click();
    EXPECT_FALSE(screen.isVisible());
    EXPECT_EQ(gCurrentDate, today);
    // Still the one message from the refusal; the accepted date added none.
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
}

// CheckForMaxDate is left as the constructor sets it, so this also fixes its default as off.
TEST_F(DateSelectTest, UncheckedAnyDateIsTaken) {
    frmDateSelect screen;
    screen.show();
    screen.dtDateSelection->setDate(today.date().addYears(2));
    screen.cmdOK_Click();
    EXPECT_FALSE(screen.isVisible());
    EXPECT_EQ(gCurrentDate, today.addYears(2));
    EXPECT_TRUE(scriptedUi().messages.empty());
}

// clear() empties the date box. The refusal keeps the screen open, and the Cancel that follows
// sets the flag without touching gCurrentDate.
TEST_F(DateSelectTest, NoDateIsRefusedAndCancelLeavesTheWorkingDate) {
    frmDateSelect screen;
    screen.show();
    screen.dtDateSelection->clear();
    screen.cmdOK_Click();
    EXPECT_TRUE(screen.isVisible());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Please make a date selection."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));

    screen.cmdCancel->click();
    EXPECT_FALSE(screen.isVisible());
    EXPECT_TRUE(gDateSelectCancelled);
    EXPECT_FALSE(gCurrentDate.isValid());
}

TEST_F(DateSelectTest, OpenerRoadThroughTheSharedInstance) {
    auto& screen = frmDateSelect::instance();
    screen.lblDateLabel->setText(QStringLiteral("Working Date"));
    screen.dtDateSelection->setDate(today.date());
    screen.CheckForMaxDate = true;
    // The opener presets true, yet the handler must find false: ShowModal has to load the screen
    // before it is presented.
    gDateSelectCancelled = true;
    scriptedUi().onShow(QStringLiteral("frmDateSelect"), [](QDialog& d) {
        EXPECT_FALSE(gDateSelectCancelled);
        static_cast<frmDateSelect&>(d).cmdOK_Click();
        return 0;
    });
    screen.ShowModal();
    // This instance is kept after OK, as the last line checks, unlike those of frmDisplayInTextbox
    // and frmLabText. A range check left on would therefore apply to the next opener as well.
    screen.CheckForMaxDate = false;
    EXPECT_FALSE(gDateSelectCancelled);
    EXPECT_EQ(gCurrentDate, today);
    EXPECT_EQ(&frmDateSelect::instance(), &screen);
}

// ---- frmTextEntry ----

TEST(TextEntry, ResultsInTheSharedText) {
    // One row per way of leaving: what is typed, how the screen is left, and what gTextEntryText
    // must hold afterwards.
    struct Case {
        const char* name;
        QString typed;
        std::function<void(frmTextEntry&)> leave;
        QString expected;
    };
    // Cancel stores a four-character marker, two bars and two backslashes, so a caller can tell it
    // from an empty entry given with OK. The frame writes nothing, so the caller's preset stays.
    const Case cases[] = {
        {"OK takes the typed text", QStringLiteral("s3cret"), [](frmTextEntry& s) { s.cmdOK->click(); }, QStringLiteral("s3cret")},
        {"OK with an empty box", QString(), [](frmTextEntry& s) { s.cmdOK->click(); }, QString()},
        {"Cancel leaves the marker", QStringLiteral("typed"), [](frmTextEntry& s) { s.cmdCancel->click(); },
         QStringLiteral("||\\\\")},
        {"the frame leaves the preset", QStringLiteral("typed"), [](frmTextEntry& s) { s.close(); }, QStringLiteral("preset")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Doubles as the box's starting text, which the handler checks before typing.
        gTextEntryText = QStringLiteral("preset");
        auto& screen = frmTextEntry::instance();
        screen.lblText->setText(QStringLiteral("Please enter password for database settings screen."));
        screen.txtText->setEchoMode(QLineEdit::Password);
        // The row is captured by reference, which works because ShowModal runs the handler within
        // this same pass of the loop.
        scriptedUi().onShow(QStringLiteral("frmTextEntry"), [&c](QDialog& d) {
            auto& entry = static_cast<frmTextEntry&>(d);
            EXPECT_EQ(entry.txtText->text(), QStringLiteral("preset"));
            // Shown explicitly so that the later check for a hidden window proves the way out
            // really closed it.
            entry.show();
            entry.txtText->setText(c.typed);
            c.leave(entry);
            EXPECT_FALSE(entry.isVisible());
            return 0;
        });
        screen.ShowModal();
        EXPECT_EQ(gTextEntryText, c.expected);
        // Nothing typed outlives the entry.
        EXPECT_TRUE(screen.txtText->text().isEmpty());
        // The opener switched to masked input; on a shared screen that would carry over to the
        // next, ordinary entry.
        EXPECT_EQ(screen.txtText->echoMode(), QLineEdit::Normal);
    }
    EXPECT_EQ(kTextEntryCancelled.size(), 4);
}

// ---- frmDisclaimer ----

TEST(Disclaimer, ShowDialogAnswersByTheWayOut) {
    // Agreement alone answers 1. Cancel answers 2, so a caller that merely tests for non-zero
    // would take a refusal for consent; closing by the frame gives 0.
    const struct {
        const char* name;
        std::function<void(frmDisclaimer&)> leave;
        std::int32_t answer;
    } cases[] = {
        {"I Agree!", [](frmDisclaimer& s) { s.cmdOK->click(); }, 1},
        {"Cancel", [](frmDisclaimer& s) { s.cmdCancel->click(); }, 2},
        {"window frame", [](frmDisclaimer& s) { s.close(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frmDisclaimer screen;
        // Must be set before ShowDialog, as the label already has to carry it when the handler
        // runs.
        screen.DisclaimerText = QStringLiteral("This tool is for reference only.");
        scriptedUi().onShow(QStringLiteral("frmDisclaimer"), [&c](QDialog& d) {
            auto& disclaimer = static_cast<frmDisclaimer&>(d);
            EXPECT_EQ(disclaimer.lblDisclaimer->text(), QStringLiteral("This tool is for reference only."));
            disclaimer.show();
            c.leave(disclaimer);
            EXPECT_FALSE(disclaimer.isVisible());
            return 0;
        });
        EXPECT_EQ(screen.ShowDialog(), c.answer);
    }
}

// ---- frmLabText ----

TEST_F(SmallDialogsTest, LabTextShowsTheBoundColumnAndCloses) {
    // The record set is built by hand, with no query behind it: the field is defined before Open,
    // and the added row stays current after Update for the screen to show.
    Recordset& rs = DE1().rs(QStringLiteral("BloodCulture"));
    rs.AppendField(QStringLiteral("LabText"), adVarWChar, 200);
    rs.Open();
    rs.AddNew();
    rs[QStringLiteral("LabText")] = QStringLiteral("NO GROWTH AT 48 HOURS");
    rs.Update();

    auto& screen = frmLabText::instance();
    scriptedUi().onShow(QStringLiteral("frmLabText"), [](QDialog& d) {
        auto& lab = static_cast<frmLabText&>(d);
        EXPECT_EQ(lab.txtLabText->toPlainText(), QStringLiteral("NO GROWTH AT 48 HOURS"));
        EXPECT_TRUE(lab.txtLabText->isReadOnly());
        lab.show();
        lab.cmdClose->click();
        EXPECT_FALSE(lab.isVisible());
        return 0;
    });
    screen.ShowModal();
    // Exactly one entry, so no second showing and no error screen came up on the way.
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmLabText")});
    // Closing released the shared instance, so an opener has to fetch it anew for each showing.
    EXPECT_NE(&frmLabText::instance(), &screen);
}

// ---- frmServerDateTime ----

TEST_F(SmallDialogsTest, ServerDateTimeShowsTheServersClockAndKeepsItCurrent) {
    // A server clock far from the workstation's shows which clock is read.
    execute(QStringLiteral("CREATE OR REPLACE FUNCTION dbo.CVTGetDate() RETURNS timestamp(3) LANGUAGE sql "
                           "AS $$ SELECT (clock_timestamp() - interval '400 days')::timestamp(3) $$"));
    // Read before the screen loads, to serve as the lower bound for the time shown.
    const QDateTime before = scalar(QStringLiteral("select dbo.CVTGetDate()")).toDateTime();
    frmServerDateTime screen;
    screen.Form_Load();
    const QString first = screen.lblDateTime->text();
    const QString prefix = QStringLiteral("Database Server Date and Time: ");
    ASSERT_TRUE(first.startsWith(prefix)) << first.toStdString();
    // The label carries no fraction of a second, so the parsed time is cut to whole seconds.
    const QDateTime shown = QDateTime::fromString(first.mid(prefix.size()), QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    ASSERT_TRUE(shown.isValid()) << first.toStdString();
    const QDateTime server = scalar(QStringLiteral("select dbo.CVTGetDate()")).toDateTime();
    // Shown between two readings of the server's clock, to the second.
    const QDateTime from(before.date(), QTime(before.time().hour(), before.time().minute(), before.time().second()));
    // If the first reading was 10:00:05.700, the label may rightly say 10:00:05, which lies before
    // it; hence the lower bound without milliseconds. The upper bound needs no cut, because
    // dropping a fraction only makes the shown time earlier.
    EXPECT_GE(shown, from) << first.toStdString();
    EXPECT_LE(shown, QDateTime(server.date(), server.time())) << first.toStdString();
    EXPECT_TRUE(screen.tmrTick->isActive());

    // Timer events are delivered only while events are processed, so the loop pumps them instead
    // of sleeping and stops at the first change of the label.
    QElapsedTimer waited;
    waited.start();
    // The clock ticks every second; the bound only keeps a broken timer from hanging the run.
    while (screen.lblDateTime->text() == first && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Fails if the loop ended by its time limit.
    EXPECT_NE(screen.lblDateTime->text(), first);

    // Form_Load alone had started the timer. The screen is shown now so that Close has something
    // to hide, and closing must stop the ticking too.
    screen.show();
    screen.cmdClose->click();
    EXPECT_FALSE(screen.isVisible());
    EXPECT_FALSE(screen.tmrTick->isActive());
}

} // namespace
} // namespace tavrel
