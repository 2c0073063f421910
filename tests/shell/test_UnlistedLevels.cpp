// A screen opened without a level views only, and every writing road at
// level 1 stores nothing, writes no audit row and says why.
#include "LoadedScreens.h"
#include "ProgramScreens.h"
#include "WrittenTables.h"

#include "core/AccessLevels.h"
#include "core/DataGrid.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/Screen.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "host/PatientContext.h"
#include "reports/rptInfantCodes.h"
#include "shell/MainMenuCommands.h"
#include "shell/frmMain.h"
#include "shell/modCallForms.h"
#include "startup/modDBConfig.h"
#include "startup/modSettings.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMetaObject>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// A screen a subsystem might register tomorrow: its Save writes a row, wired
// as every writing button is, and nothing hands it a level.
class RegisteredTomorrow : public Screen {
public:
    // Both child names set here are what the first test passes to findChild, so renaming either
    // one leaves that test with a null pointer.
    RegisteredTomorrow() {
        setObjectName(QStringLiteral("RegisteredTomorrow"));
        cmdSave = new QPushButton(QStringLiteral("&Save"), this);
        cmdSave->setObjectName(QStringLiteral("cmdSave"));
        // The lambda asks no level itself. Whatever refuses the write at level 1 has to come from
        // ConnectWriting, which is what the test is after.
        ConnectWriting(*cmdSave, *this, [] {
            DE1().CNN1.Execute(QStringLiteral("insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription) "
                                              "values ('TMRW', 'written tomorrow')"));
        });
        // Its menu entry writes too.
        mnuClear = new QAction(QStringLiteral("&Clear"), this);
        mnuClear->setObjectName(QStringLiteral("mnuClear"));
        addAction(mnuClear);
        ConnectWriting(*mnuClear, *this, [] { DE1().CNN1.Execute(QStringLiteral("delete from NoteLineCodes")); });
    }
    // Both children get this dialog as parent and are deleted with it, so these pointers own
    // nothing.
    QPushButton* cmdSave = nullptr;
    QAction* mnuClear = nullptr;
};

// Runs each test against a database and a fake interop whose user views only. The screen registry
// and the globals outlive a test, so SetUp keeps a copy of the registry and TearDown puts it back
// along with the levels, the audit flag and the workstation configuration. The tests raise a level
// through interop->accessLevel or, for one feature, through interop->featureLevels.
class UnlistedLevels : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Taken before registerProgramScreens adds to the registry, so that TearDown restores what
        // was there before this test, RegisteredTomorrow excluded.
        mRegistrations = SaveScreenRegistrations();
        interop = &test::FakeInterop::install();
        interop->accessLevel = kViewLevel;
        gOrgID = QStringLiteral("NICU1");
        gUserID = QStringLiteral("viewer");
        // Auditing is on here and in the Settings row inserted below. With it off, an AuditTrail
        // without new rows would prove nothing.
        gAuditTrailOn = true;
        gLabTransferActive = false;
        // A failure here ends SetUp and skips the test body, but TearDown still runs. The
        // registrations are already saved by then, so it has something to restore.
        ASSERT_TRUE(mProgramFolder.isValid());
        gWorkstationConfig = std::make_unique<WorkstationConfig>();
        gWorkstationConfig->Load(mProgramFolder.path());
        installSettingsStore();
        execute("insert into Settings (Setting, CurrentValue) values ('AuditTrailInsertOn', 'True')");
        registerProgramScreens();
        scriptedUi().reset();
    }
    // The last test leaves its patient open and relies on this to close it. Patient, registry and
    // configuration are dealt with before DbTest::TearDown.
    void TearDown() override {
        PatientContext().ClosePatient();
        RestoreScreenRegistrations(mRegistrations);
        gWorkstationConfig.reset();
        gAuditTrailOn = false;
        gSecurityLevel = 0;
        gSecurityLevel2 = 0;
        scriptedUi().reset();
        DbTest::TearDown();
    }

    // Every row the roads below could write, as one text.
    QString stored() {
        // Each row is cast to text whole, so a change in any column shows, and the rows are
        // sorted, so their physical order does not matter. Rows (A) and (B) give "(A)|(B)"; an
        // empty table gives an empty line through coalesce, which keeps the five tables at fixed
        // places in the text.
        QStringList all;
        for (const char* table : {"SignoutSheetComments", "NoteLineCodes", "AuditTrail", "Infants", "ReportSelections"})
            all << scalar(QStringLiteral("select coalesce(string_agg(t::text, '|' order by t::text), '') from %1 t")
                              .arg(QLatin1String(table)))
                       .toString();
        return all.join(u'\n');
    }
    // Sends the clicked signal itself. QAbstractButton::click() does nothing on a disabled button,
    // so only this way does the connected handler run and get the chance to refuse. On a null
    // button the assertion leaves this helper only; the caller goes on.
    static void press(QAbstractButton* button) {
        ASSERT_TRUE(button);
        QMetaObject::invokeMethod(button, "clicked", Qt::DirectConnection, Q_ARG(bool, false));
    }
    // Reached anyway: the action's signal, as a shortcut or a menu kept open would send it.
    static void press(QAction* action) {
        // QAction::trigger() sends nothing while the action is disabled; invoking the signal
        // directly gets past that to the handler.
        ASSERT_TRUE(action);
        QMetaObject::invokeMethod(action, "triggered", Qt::DirectConnection, Q_ARG(bool, false));
    }

    test::FakeInteropState* interop = nullptr;
    // The folder is removed when the fixture is destroyed, which comes after TearDown has let go
    // of the configuration loaded from it.
    QTemporaryDir mProgramFolder;
    ScreenRegistrations mRegistrations;
};

// Goes through the registry twice over: first each screen that can be built is asked its level and
// has its writing controls inspected, then RegisteredTomorrow alone is opened through
// ShowRegisteredScreen, refused at view level and allowed at maintenance level. The allowed save
// shows that the refusals came from the level and not from a dead button.
TEST_F(UnlistedLevels, EveryRegisteredScreenOpenedWithoutALevelViewsOnly) {
    RegisterScreen(QStringLiteral("RegisteredTomorrow"), [] { return std::make_unique<RegisteredTomorrow>(); });
    QStringList names = SaveScreenRegistrations().keys();
    names.sort();
    // The checks sit inside a loop over the names, so an empty or nearly empty registry would
    // otherwise pass.
    ASSERT_GT(names.size(), 50);
    // An administrator elsewhere: each screen is asked its own feature, and views at it.
    interop->accessLevel = 4;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // The feature's own level is set against a general level of 4. A screen that took the
        // general level would get 4 and fail the comparison below.
        interop->featureLevels.insert(name, kViewLevel);
        std::unique_ptr<QDialog> screen;
        try {
            screen = CreateRegisteredScreen(name);
        } catch (...) {
            // A record editor is built on the record set its opener prepares.
        }
        if (!screen) continue;
        // Cleared right before the question, because the calls are compared as a whole list: one
        // query under the registered name, and nothing else.
        interop->calls.clear();
        EXPECT_EQ(HandedAccessLevel(*screen), kViewLevel);
        EXPECT_EQ(interop->calls, QStringList{QStringLiteral("QueryAccessLevel(%1)").arg(name)});
        if (auto* dispatched = dynamic_cast<DispatchedScreen*>(screen.get())) {
            try {
                // Loading comes after the level is handed, so a load that enables a writing button
                // again is caught by the checks below.
                dispatched->Form_Load();
            } catch (...) {
                // A load that needs a patient or a record still shows its buttons.
            }
        }
        screen->show();
        QApplication::processEvents();
        // findChildren searches the whole tree, so buttons inside frames and tabs are checked too.
        for (QAbstractButton* button : screen->findChildren<QAbstractButton*>())
            if (IsWritingButton(*button)) EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
        for (QAction* action : screen->findChildren<QAction*>())
            if (IsWritingAction(*action)) EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
        screen->hide();
    }

    // Tomorrow's screen, opened by a road that hands no level, writes nothing and says why.
    const QString before = stored();
    // The expectations inside the callback count only if it runs; this flag proves that it did.
    bool shown = false;
    scriptedUi().reset();
    scriptedUi().onShow(QStringLiteral("RegisteredTomorrow"), [&](QDialog& d) {
        shown = true;
        auto* save = d.findChild<QPushButton*>(QStringLiteral("cmdSave"));
        EXPECT_FALSE(save->isEnabled());
        press(save);
        auto* clear = d.findChild<QAction*>(QStringLiteral("mnuClear"));
        EXPECT_FALSE(clear->isEnabled());
        press(clear);
        return int(QDialog::Rejected);
    });
    // Emptied so that the denials can be counted from zero: one for Save and one for Clear make
    // the 2 expected below.
    interop->calls.clear();
    ShowRegisteredScreen(QStringLiteral("RegisteredTomorrow"));
    EXPECT_TRUE(shown);
    // A fatal check, since the next two lines index the list.
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[0].text, kViewOnlyMessage);
    EXPECT_EQ(scriptedUi().messages[1].text, kViewOnlyMessage);
    EXPECT_EQ(interop->calls.count(QStringLiteral("NotifyAccessDenied(RegisteredTomorrow)")), 2);
    EXPECT_EQ(stored(), before);

    // A screen that names no feature views only, whatever the user's levels.
    QDialog nameless;
    // This dialog has no object name, and accessLevel is still 4 here, so the view level cannot
    // have come from the user's general level.
    EXPECT_EQ(HandedAccessLevel(nameless), kViewLevel);

    // At its feature's maintenance level, it writes.
    interop->featureLevels.insert(QStringLiteral("RegisteredTomorrow"), kMaintenanceLevel);
    scriptedUi().onShow(QStringLiteral("RegisteredTomorrow"), [&](QDialog& d) {
        auto* save = d.findChild<QPushButton*>(QStringLiteral("cmdSave"));
        EXPECT_TRUE(save->isEnabled());
        press(save);
        return int(QDialog::Accepted);
    });
    ShowRegisteredScreen(QStringLiteral("RegisteredTomorrow"));
    EXPECT_EQ(scalar("select count(*) from NoteLineCodes where NoteLineCodeID = 'TMRW'").toInt(), 1);
}

// Takes each road in the table at the view level from SetUp and holds it to the same checks:
// stored rows unchanged, one message, the level asked under the road's feature and one denial
// logged. Afterwards two of the roads are taken again at a sufficient level, to show that they do
// work when allowed.
TEST_F(UnlistedLevels, EveryWritingRoadAtLevelOneWritesNothingAndSaysWhy) {
    execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
            "('NICU1', 7, 'M7', 'Jane', 'Doe')");
    execute("insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription, SortSeq) values "
            "('B', 'Breathing', 7), ('A', 'Airway', 3)");
    // The date is the one the sign-out road opens the screen on, so its Save has an existing
    // comment to overwrite.
    execute("insert into SignoutSheetComments (OrgID, PatientID, DataDate, SignoutSheetComments) values "
            "('NICU1', 7, '2026-02-28', 'as it was')");
    // Another user's selection lists, shared by the site.
    execute("insert into ReportSelections (OrgID, ReportType, ReportName, SelectionKey) values "
            "('NICU1', 'InfProb', 'Shared', 'P1'), ('NICU1', 'InfProc', 'Shared', 'X1'), "
            "('NICU1', 'InfMeds', 'Shared', 'M1')");
    frmMain window;
    // A per-patient report's File menu, with the title and one code typed.
    const auto selectionList = [&](const char* screenName, const char* title, const char* entry) {
        return [=] {
            scriptedUi().onShow(QString::fromLatin1(screenName), [&](QDialog& d) {
                auto& report = dynamic_cast<rptInfantCodes&>(d);
                report.optSelect[0]->setChecked(true);
                report.txtReportTitle->setText(QString::fromLatin1(title));
                // Cuts the grid to a single row, which the next lines fill; the grid takes
                // ownership of the items. This is why the stored list further down is exactly
                // NEW1.
                report.Tgrid1->setRowCount(1);
                report.Tgrid1->setItem(0, 0, new QTableWidgetItem(QStringLiteral("NEW1")));
                report.Tgrid1->setItem(0, 1, new QTableWidgetItem(QStringLiteral("a new code")));
                auto* action = d.findChild<QAction*>(QString::fromLatin1(entry));
                EXPECT_TRUE(action && IsWritingAction(*action));
                // Compared with the handed level instead of with false, because the same closure
                // serves the refused roads and the permitted save at the end.
                EXPECT_TRUE(action && action->isEnabled() == WritesAtHandedLevel(d));
                press(action);
                return int(QDialog::Rejected);
            });
            Call_Form(QString::fromLatin1(screenName));
        };
    };
    struct Road {
        const char* name;
        // Also the name expected in the logged denial. It need not be a screen:
        // ResetTopicSortOrders is a command of the main window's menu.
        const char* feature;   // the level asked
        std::function<void()> take;
    };
    const Road roads[] = {
        {"sign-out sheet comments, Save", "frmSignoutSheetComments",
         [&] {
             PatientContext().OpenPatient(7, QStringLiteral("test"));
             scriptedUi().onShow(QStringLiteral("frmSignoutSheetComments"), [&](QDialog& d) {
                 d.findChild<QPlainTextEdit*>(QStringLiteral("txtComments"))->setPlainText(QStringLiteral("typed"));
                 auto* save = d.findChild<QPushButton*>(QStringLiteral("cmdSave"));
                 EXPECT_FALSE(save->isEnabled());
                 press(save);
                 return int(QDialog::Rejected);
             });
             Call_Form(QStringLiteral("frmSignoutSheetComments"), false, QString(),
                       makeDateTime(QDate(2026, 2, 28)));
             // The patient is open for this road only; the report roads after it run without one.
             PatientContext().ClosePatient();
         }},
        {"Reset Outline Topic Sort Orders", "ResetTopicSortOrders",
         [&] { window.menuItem(QStringLiteral("mnuResetTopicSortOrders"))->trigger(); }},
        {"Problems by Patient, Save selection list (a new list)", "rptInfantProblem",
         selectionList("rptInfantProblem", "ViewerList", "mnuSave")},
        {"Problems by Patient, Save selection list (replacing another's)", "rptInfantProblem",
         selectionList("rptInfantProblem", "Shared", "mnuSave")},
        {"Problems by Patient, Delete selection list", "rptInfantProblem",
         selectionList("rptInfantProblem", "Shared", "mnuDelete")},
        {"Procedures by Patient, Save selection list", "rptInfantProcedure",
         selectionList("rptInfantProcedure", "Shared", "mnuSave")},
        {"Procedures by Patient, Delete selection list", "rptInfantProcedure",
         selectionList("rptInfantProcedure", "Shared", "mnuDelete")},
        {"Medications by Patient, Save selection list", "rptInfantMedication",
         selectionList("rptInfantMedication", "Shared", "mnuSave")},
        {"Medications by Patient, Delete selection list", "rptInfantMedication",
         selectionList("rptInfantMedication", "Shared", "mnuDelete")},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Read afresh for each road, so that a row written by one road does not fail those after
        // it.
        const QString before = stored();
        scriptedUi().reset();
        interop->calls.clear();
        // The road sets up its own screen callback, so the reset has to come before this call.
        road.take();
        EXPECT_EQ(stored(), before);
        // Told in words, asked no question first, and written in the access log.
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages.back().text, kViewOnlyMessage);
        // The level may be asked more than once on the way, so presence is enough here, while the
        // denial must be logged exactly once.
        EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(%1)").arg(QLatin1String(road.feature))));
        EXPECT_EQ(interop->calls.count(QStringLiteral("NotifyAccessDenied(%1)").arg(QLatin1String(road.feature))), 1);
    }

    // At the report's maintenance level the list is stored.
    interop->featureLevels.insert(QStringLiteral("rptInfantProblem"), kMaintenanceLevel);
    scriptedUi().reset();
    // The same road that was refused in the table, now built and taken at once.
    selectionList("rptInfantProblem", "ViewerList", "mnuSave")();
    EXPECT_EQ(scalar("select string_agg(SelectionKey, ',') from ReportSelections where ReportName = 'ViewerList'")
                  .toString(),
              QStringLiteral("NEW1"));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Report selections for ViewerList have been saved."));

    EXPECT_FALSE(interop->calls.contains(QStringLiteral("ResetTopicSortOrders")));

    // The reset is an administrator's (level 4), and renumbers then.
    interop->featureLevels.insert(QStringLiteral("ResetTopicSortOrders"), 3);
    scriptedUi().reset();
    window.menuItem(QStringLiteral("mnuResetTopicSortOrders"))->trigger();
    // contains compares whole entries, so the recorded QueryAccessLevel(ResetTopicSortOrders) does
    // not count as the reset having run.
    EXPECT_FALSE(interop->calls.contains(QStringLiteral("ResetTopicSortOrders")));
    interop->featureLevels.insert(QStringLiteral("ResetTopicSortOrders"), 4);
    window.menuItem(QStringLiteral("mnuResetTopicSortOrders"))->trigger();
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("ResetTopicSortOrders")));
}

// Every road a registered screen offers at level 1 (button, menu entry,
// toolbar entry, a grid's double-click, Enter, the screens it opens in turn)
// taken with its boxes typed in and every question answered Yes: nothing in
// the database changes.
TEST_F(UnlistedLevels, EveryActionAndButtonOfEveryRegisteredScreenAtLevelOneStoresNothing) {
    execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
            "('NICU1', 7, 'M7', 'Jane', 'Doe')");
    execute("insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription, SortSeq) values ('A1', 'Airway', 3)");
    // A list under the name every box is typed with, so a delete that does not ask its level finds it.
    execute("insert into ReportSelections (OrgID, ReportType, ReportName, SelectionKey) values "
            "('NICU1', 'InfProb', 'A1', 'P1'), ('NICU1', 'InfProc', 'A1', 'X1'), ('NICU1', 'InfMeds', 'A1', 'M1')");
    PatientContext().OpenPatient(7, QStringLiteral("test"));
    interop->accessLevel = kViewLevel;

    // As the dispatcher leaves them for a screen it opens at level 1.
    gSecurityLevel = kViewLevel;
    gSecurityLevel2 = kViewLevel;
    // Counts how deep the walk is in screens opened by other screens. A registered screen is
    // walked at 0; one it opens is walked while this is 1; one opened from there is rejected at
    // once. Without the limit, two screens that open each other would never finish.
    int depth = 0;
    std::function<void(QWidget&)> pressEverything = [&](QWidget& screen) {
        // Only empty, editable boxes are typed in; values the screen has loaded stay as they are.
        // A1 is also the code of the seeded note line.
        for (QLineEdit* box : screen.findChildren<QLineEdit*>())
            if (box->isEnabled() && !box->isReadOnly() && box->text().isEmpty()) box->setText(QStringLiteral("A1"));
        // Collected before anything is pressed, since a road may add or delete children. A
        // QPointer turns null when its object is deleted, and such roads are skipped.
        QList<QPointer<QObject>> roads;
        for (QAction* action : screen.findChildren<QAction*>())
            if (!action->menu() && !action->isSeparator()) roads << action;
        for (QAbstractButton* button : screen.findChildren<QAbstractButton*>()) roads << button;
        for (const QPointer<QObject>& road : roads) {
            if (!road) continue;
            try {
                if (auto* action = qobject_cast<QAction*>(road.data())) {
                    // The state is read at the moment of the press, because an earlier road may
                    // have changed it. Disabled actions are left alone here, unlike in the tests
                    // above, which force them.
                    if (action->isEnabled()) action->trigger();
                } else if (auto* button = qobject_cast<QAbstractButton*>(road.data())) {
                    // isVisibleTo ignores whether the screen itself is shown, so a road that hides
                    // the screen does not stop the rest from being pressed.
                    if (button->isEnabled() && button->isVisibleTo(&screen)) press(button);
                }
            } catch (...) {
                // A road that needs what this walk does not set up refuses in its own way.
            }
        }
        // A double-click on each grid's first row, then Enter.
        QList<QPointer<QWidget>> grids;
        for (DataGrid* grid : screen.findChildren<DataGrid*>()) grids << grid;
        for (QTableWidget* grid : screen.findChildren<QTableWidget*>()) grids << grid;
        for (const QPointer<QWidget>& grid : grids) {
            try {
                // A grid deleted meanwhile casts to null in both branches and is passed over. The
                // signal is emitted directly, with no mouse event needed.
                if (auto* data = qobject_cast<DataGrid*>(grid.data()); data && data->rowCount() > 0)
                    emit data->rowDoubleClicked(0);
                else if (auto* table = qobject_cast<QTableWidget*>(grid.data()); table && table->rowCount() > 0)
                    emit table->cellDoubleClicked(0, 0);
            } catch (...) {
            }
        }
        try {
            // sendEvent delivers at once and does not take ownership, so the event can live on the
            // stack. It goes to the screen itself, not to the box that has the focus.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(&screen, &enter);
        } catch (...) {
        }
    };
    scriptedUi().reset();
    // A screen a road opens is walked too, one step deep.
    const auto walkOpened = [&](QDialog& opened) {
        if (depth < 1) {
            ++depth;
            pressEverything(opened);
            --depth;
        }
        return int(QDialog::Rejected);
    };
    scriptedUi().onShow(QString(), walkOpened);

    QStringList names = SaveScreenRegistrations().keys();
    names.sort();
    // Started after the seed rows are in, so that they are not reported as writes of the first
    // screen.
    test::noteEveryWrite(cn());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        std::unique_ptr<QDialog> screen = test::loadedRegisteredScreen(name);
        if (!screen) continue;
        screen->show();
        QApplication::processEvents();
        pressEverything(*screen);
        // Destroyed before the check, so that anything written while the screen closes down is
        // held against it as well.
        screen.reset();
        QApplication::processEvents();
        // A road that threw may have left its transaction open; it is ended here so that the next
        // screen does not start inside it.
        if (DE1().CNN1.inTransaction()) DE1().CNN1.RollbackTrans();
        EXPECT_EQ(test::writtenTables(cn()), QStringList()) << name.toStdString() << " wrote at level 1";
    }
}

} // namespace
} // namespace tavrel
