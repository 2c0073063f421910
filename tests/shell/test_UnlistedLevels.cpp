// A screen opened without a level views only, and every writing road at
// level 1 stores nothing, writes no audit row and says why.
#include "ProgramScreens.h"

#include "core/AccessLevels.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/Screen.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "host/PatientContext.h"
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
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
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
    RegisteredTomorrow() {
        setObjectName(QStringLiteral("RegisteredTomorrow"));
        cmdSave = new QPushButton(QStringLiteral("&Save"), this);
        cmdSave->setObjectName(QStringLiteral("cmdSave"));
        ConnectWriting(*cmdSave, *this, [] {
            DE1().CNN1.Execute(QStringLiteral("insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription) "
                                              "values ('TMRW', 'written tomorrow')"));
        });
    }
    QPushButton* cmdSave = nullptr;
};

class UnlistedLevels : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        mRegistrations = SaveScreenRegistrations();
        interop = &test::FakeInterop::install();
        interop->accessLevel = kViewLevel;
        gOrgID = QStringLiteral("NICU1");
        gUserID = QStringLiteral("viewer");
        gAuditTrailOn = true;
        gLabTransferActive = false;
        ASSERT_TRUE(mProgramFolder.isValid());
        gWorkstationConfig = std::make_unique<WorkstationConfig>();
        gWorkstationConfig->Load(mProgramFolder.path());
        installSettingsStore();
        execute("insert into Settings (Setting, CurrentValue) values ('AuditTrailInsertOn', 'True')");
        registerProgramScreens();
        scriptedUi().reset();
    }
    void TearDown() override {
        PatientContext().ClosePatient();
        RestoreScreenRegistrations(mRegistrations);
        gWorkstationConfig.reset();
        gAuditTrailOn = false;
        scriptedUi().reset();
        DbTest::TearDown();
    }

    // Every row the roads below could write, as one text.
    QString stored() {
        QStringList all;
        for (const char* table : {"SignoutSheetComments", "NoteLineCodes", "AuditTrail", "Infants"})
            all << scalar(QStringLiteral("select coalesce(string_agg(t::text, '|' order by t::text), '') from %1 t")
                              .arg(QLatin1String(table)))
                       .toString();
        return all.join(u'\n');
    }
    static void press(QAbstractButton* button) {
        ASSERT_TRUE(button);
        QMetaObject::invokeMethod(button, "clicked", Qt::DirectConnection, Q_ARG(bool, false));
    }

    test::FakeInteropState* interop = nullptr;
    QTemporaryDir mProgramFolder;
    ScreenRegistrations mRegistrations;
};

TEST_F(UnlistedLevels, EveryRegisteredScreenOpenedWithoutALevelViewsOnly) {
    RegisterScreen(QStringLiteral("RegisteredTomorrow"), [] { return std::make_unique<RegisteredTomorrow>(); });
    QStringList names = SaveScreenRegistrations().keys();
    names.sort();
    ASSERT_GT(names.size(), 50);
    // An administrator elsewhere: each screen is asked its own feature, and views at it.
    interop->accessLevel = 4;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        interop->featureLevels.insert(name, kViewLevel);
        std::unique_ptr<QDialog> screen;
        try {
            screen = CreateRegisteredScreen(name);
        } catch (...) {
            // A record editor is built on the record set its opener prepares.
        }
        if (!screen) continue;
        interop->calls.clear();
        EXPECT_EQ(HandedAccessLevel(*screen), kViewLevel);
        EXPECT_EQ(interop->calls, QStringList{QStringLiteral("QueryAccessLevel(%1)").arg(name)});
        if (auto* dispatched = dynamic_cast<DispatchedScreen*>(screen.get())) {
            try {
                dispatched->Form_Load();
            } catch (...) {
                // A load that needs a patient or a record still shows its buttons.
            }
        }
        screen->show();
        QApplication::processEvents();
        for (QAbstractButton* button : screen->findChildren<QAbstractButton*>())
            if (IsWritingButton(*button)) EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
        screen->hide();
    }

    // Tomorrow's screen, opened by a road that hands no level, writes nothing and says why.
    const QString before = stored();
    bool shown = false;
    scriptedUi().reset();
    scriptedUi().onShow(QStringLiteral("RegisteredTomorrow"), [&](QDialog& d) {
        shown = true;
        auto* save = d.findChild<QPushButton*>(QStringLiteral("cmdSave"));
        EXPECT_FALSE(save->isEnabled());
        press(save);
        return int(QDialog::Rejected);
    });
    ShowRegisteredScreen(QStringLiteral("RegisteredTomorrow"));
    EXPECT_TRUE(shown);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kViewOnlyMessage);
    EXPECT_EQ(stored(), before);

    // A screen that names no feature views only, whatever the user's levels.
    QDialog nameless;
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

TEST_F(UnlistedLevels, EveryWritingRoadAtLevelOneWritesNothingAndSaysWhy) {
    execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
            "('NICU1', 7, 'M7', 'Jane', 'Doe')");
    execute("insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription, SortSeq) values "
            "('B', 'Breathing', 7), ('A', 'Airway', 3)");
    execute("insert into SignoutSheetComments (OrgID, PatientID, DataDate, SignoutSheetComments) values "
            "('NICU1', 7, '2026-02-28', 'as it was')");
    frmMain window;
    struct Road {
        const char* name;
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
             PatientContext().ClosePatient();
         }},
        {"Reset Outline Topic Sort Orders", "ResetTopicSortOrders",
         [&] { window.menuItem(QStringLiteral("mnuResetTopicSortOrders"))->trigger(); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString before = stored();
        scriptedUi().reset();
        interop->calls.clear();
        road.take();
        EXPECT_EQ(stored(), before);
        ASSERT_FALSE(scriptedUi().messages.empty());
        EXPECT_EQ(scriptedUi().messages.back().text, kViewOnlyMessage);
        EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(%1)").arg(QLatin1String(road.feature))));
    }

    EXPECT_FALSE(interop->calls.contains(QStringLiteral("ResetTopicSortOrders")));

    // The reset is an administrator's (level 4), and renumbers then.
    interop->featureLevels.insert(QStringLiteral("ResetTopicSortOrders"), 3);
    scriptedUi().reset();
    window.menuItem(QStringLiteral("mnuResetTopicSortOrders"))->trigger();
    EXPECT_FALSE(interop->calls.contains(QStringLiteral("ResetTopicSortOrders")));
    interop->featureLevels.insert(QStringLiteral("ResetTopicSortOrders"), 4);
    window.menuItem(QStringLiteral("mnuResetTopicSortOrders"))->trigger();
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("ResetTopicSortOrders")));
}

} // namespace
} // namespace tavrel
