/*
 * Chooses the main window's menu items one after another and checks what follows: the access
 * question asked, the screen opened, the message shown and the globals left behind. Two plain
 * tests compare the command table with the menu and with a written list of access questions. The
 * others use a fixture that builds a site in the test database, puts the fake host and the
 * scripted UI in place and then creates the window. A choice leaves its traces in interop->calls
 * and in scriptedUi(), both of which pile up, so a test that chooses again clears them wherever an
 * old entry could answer for the new choice. Screens get and return their working values through
 * globals, which is why many checks read those globals from inside a callback while the screen is
 * shown.
 */
#include "records/registerRecords.h"
#include "reports/registerReports.h"
#include "core/AccessLevels.h"
#include "shell/MainMenuCommands.h"
#include "shell/MainMenuTree.h"
#include "shell/frmMain.h"

#include "data/DE1.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "host/HostScreens.h"
#include "host/PatientContext.h"
#include "host/UserAdministration.h"
#include "host/VersionDependencyValidator.h"
#include "data/modDBFunctions.h"
#include "startup/StartSettings.h"
#include "startup/modConnect.h"
#include "startup/modSettings.h"
#include "startup/modSettingsExt.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QAction>
#include <QLabel>
#include <gtest/gtest.h>
#include <set>

namespace tavrel {
namespace {

using test::scriptedUi;

// A screen of this system that the test provides under a name; runs onShow when shown.
class MenuScreenDouble : public QDialog {
public:
    // The object name is all that tells one double from another, for the dialog has no content.
    // What happens while it is shown comes from the callback given to provideScreen, which the
    // scripted UI runs.
    explicit MenuScreenDouble(const QString& name) { setObjectName(name); }
};

// Fixture for the tests that choose items on a real frmMain. The window, the registered screens
// and the globals all outlast a single choice, so a test can choose several items in a row and
// look at their combined effect.
class MainMenuCommandTest : public test::DbTest {
protected:
    // The base class goes first because CreateSite writes through cn(). The window is made last,
    // so its constructor already finds the settings store, the site, the host screens and the
    // globals in place.
    void SetUp() override {
        DbTest::SetUp();
        registerRecords();   // admissions go through the hospital stay record
        interop = &test::FakeInterop::install();
        resetInterop();
        installSettingsStore();
        CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"));
        installHostScreens();
        gOrgID = QStringLiteral("NICU1");
        gUserID = QStringLiteral("jdoe");
        // These globals belong to the process and not to the fixture, so a patient or a flag left
        // by an earlier test would otherwise still be set here.
        gCurrentPatientID = 0;
        gAllUsersMode = false;
        gAdmissionTransferred = false;
        gGoToPatientAfterTransfer = false;
        gSettingsCommitted = false;
        window = std::make_unique<frmMain>();
    }
    // Takes things down in the reverse sense of SetUp: the window goes while the database and the
    // screens still exist, and the base class comes last.
    void TearDown() override {
        window.reset();
        // The screen registry outlives the fixture, so a double left in it would stand in for the
        // real screen, or for a screen meant to be absent, in a later test.
        for (const QString& name : mRegistered) UnregisterScreen(name);
        // An empty function takes out the check a test has set. Such a check may capture the
        // test's local variables by reference, and these are gone by now.
        VersionDependencyValidator::setDependencyCheck({});
        PatientContext().ClosePatient();
        gSettingsCommitted = false;
        resetInterop();
        DbTest::TearDown();
    }

    // Registers a double under the name and, if whileShown is given, runs it at the moment the
    // screen is up. Values that a command sets before opening and drops on return, such as
    // gAllUsersMode, can be seen only there. The factory holds its own copy of the name because it
    // runs later, when the caller's string may be gone.
    void provideScreen(const QString& name, std::function<void()> whileShown = {}) {
        RegisterScreen(name, [name] { return std::make_unique<MenuScreenDouble>(name); });
        // Kept for TearDown. A name provided twice, as rptSignout is by two report items, stands
        // here twice and is unregistered twice.
        mRegistered << name;
        if (whileShown)
            scriptedUi().onShow(name, [whileShown](QDialog&) {
                whileShown();
                return int(QDialog::Accepted);
            });
    }

    // Fires the item's action as a click would. The item must exist in the window, because the
    // result is used at once without a null check. The tests read screens and messages straight
    // after this call, so a command has to finish before trigger() returns.
    void choose(const char* item) { window->menuItem(QString::fromLatin1(item))->trigger(); }

    // Looks for the exact text of the refusal in the whole call log; for MedicationUOF that is
    // NotifyAccessDenied(MedicationUOF). A refusal from an earlier choice also counts until
    // interop->calls is cleared.
    bool denied(const QString& feature) const {
        return interop->calls.contains(QStringLiteral("NotifyAccessDenied(%1)").arg(feature));
    }
    // The texts in the order they were shown, without their titles; a test that cares about a
    // title reads scriptedUi().messages itself.
    QStringList messageTexts() const {
        QStringList texts;
        for (const test::ShownMessage& m : scriptedUi().messages) texts << m.text;
        return texts;
    }

    // Not owned: it points at the state that FakeInterop::install() returns. Tests set levels
    // through it and read the call log from it.
    test::FakeInteropState* interop = nullptr;
    // Held by pointer so that SetUp can create it after the globals and TearDown can destroy it
    // before the database is closed.
    std::unique_ptr<frmMain> window;
    QStringList mRegistered;
};

// ---- the table ----------------------------------------------------------------------------

TEST(MainMenuCommandTable, NamesEveryItemOnceAndOnlyItemsOfTheMenu) {
    // The names of the menu tree are gathered first, so that a command for an item the menu does
    // not have is caught by the lookup below.
    std::set<QString> menuItems;
    for (const MainMenuEntry& entry : mainMenuTree()) menuItems.insert(QString::fromLatin1(entry.name));
    std::set<QString> seen;
    for (const MainMenuCommand& command : mainMenuCommands()) {
        const QString item = QString::fromLatin1(command.item);
        SCOPED_TRACE(item.toStdString());
        EXPECT_TRUE(menuItems.count(item));
        // insert() reports false in second when the item is already in the set, so an item listed
        // twice fails on its second entry.
        EXPECT_TRUE(seen.insert(item).second);
        // Holds in both directions: a command aimed at the window must carry a function, and a
        // command with any other target must not.
        EXPECT_EQ(command.target == MenuTarget::Window, command.command != nullptr);
        if (command.target != MenuTarget::Window) {
            // A target other than the window is reached by name, so an entry without one would
            // have nothing to open.
            EXPECT_NE(command.name, nullptr);
        }
    }
    // The Utilities item is wired elsewhere.
    EXPECT_EQ(findMainMenuCommand(QStringLiteral("mnuUtilities")), nullptr);
}

// Every item that asks an access question, with the feature it asks and the
// level it needs, as the menus are written down.
struct MenuQuestion {
    const char* item;
    // The feature is what the host is asked about and need not be unique: mnuFlowsheetCodes,
    // mnuEyeExamResults and mnuEyeExamOtherFindings all ask for frmMaintainFlowsheetCodes.
    const char* feature;
    // The lowest level at which the item opens. One level below it the item must refuse, so 4
    // means that 3 is still refused.
    int level;
};
// Kept by hand beside the command table, so the two check each other. A command that gains or
// loses its feature fails AsksExactlyTheWrittenQuestions until this list is changed too, and a
// changed level fails the test that tries both sides of it.
const MenuQuestion kMenuQuestions[] = {
        // The menu commands.
        {"mnuPrintsetup", "PrinterSetup", 1},
        {"mnuProblemCodeS", "frmProblem", 1},
        {"mnuProcedureCodes", "frmProcedure", 1},
        {"mnuFlowsheetCodes", "frmMaintainFlowsheetCodes", 1},
        {"mnuMedicationCodes", "frmMedication", 1},
        {"mnuGenMedCodes", "frmMedicationCodesGen", 1},
        {"mnuGeneralTaskCodes", "GeneralTaskCodes", 1},
        {"mnuFHHProblemCodes", "FHHProblemList", 1},
        {"mnuCommentsForMe", "NoteOutlineCommentsMe", 1},
        {"mnuCommentsForAll", "NoteOutlineCommentsAll", 1},
        {"mnuNoteTemplatesForMe", "NoteTemplatesMe", 1},
        {"mnuNoteTemplatesforAll", "NoteTemplatesAll", 1},
        {"mnuCommentGroupsForMe", "NoteCommentGroupsMe", 1},
        {"mnuCommentGroupsForAll", "NoteCommentGroupsAll", 1},
        {"mnuTextCommentTemplatesforMe", "frmTextCommentTemplateMaintain", 1},
        {"mnuTextCommentTemplatesforAll", "TextCommentTemplateMaintainAll", 1},
        {"mnuMaintainStaffCategory", "frmMaintainStaffCategory", 1},
        {"mnuMeasuresReport", "MeasuresReport", 4},
        {"mnuTasksReport", "TasksReport", 1},
        {"mnuAuditTrail", "rptAuditTrail", 1},
        {"mnuReminderGenerationRules", "ReminderGenRules", 1},
        {"mnuPtEdResourceRules", "PatientResources", 1},
        {"mnuEventFlowsheetSetup", "frmEventGridDesigner", 4},
        {"mnuHashTool", "HashTool", 1},
        {"mnuSecureTransfer", "SecureFileTransfer", 1},
        {"mnuEventLog", "frmEventLog", 1},
        {"mnuDataExtracts", "DataExtract", 1},
        {"mnuSettingsNew", "frmSettings", 1},
        // The code tables.
        {"mnuInterval", "MedicationIntervalsMaintain", 1},
        {"mnuForms", "MedicationFormsMaintain", 1},
        {"mnuUOM", "MedicationUOF", 1},
        {"mnuMedicationAllergyReactions", "MedicationAllergyReactionList", 1},
        {"mnuMedicationAllergySeverity", "MedicationAllergySeverityList", 1},
        {"mnuBloodDrawnReason", "BloodDrawnCodes", 1},
        {"mnuBloodScreenCodes", "BloodScreenCodes", 1},
        {"mnuBiliRiskCodes", "TcBiliRiskCodes", 1},
        {"mnuImmunizationCodes", "ImmunizationCodes", 1},
        {"mnuFHHRelatives", "FHHRelativeList", 1},
        {"mnuFHHStatuses", "FHHStatusList", 1},
        {"mnuFHHProblemStatus", "FHHProblemStatusList", 1},
        {"mnuNoteTypes", "NoteTypes", 1},
        {"mnuOccupations", "OccupationInformation", 1},
        {"mnuIndustries", "IndustryInformation", 1},
        {"mnuReligions", "ReligionInformation", 1},
        {"mnuLanguages", "LanguageInformation", 1},
        {"mnuCountries", "CountryInformation", 1},
        {"mnuMaritalStatuses", "MaritalStatuses", 1},
        {"mnuMedicalGroupTypes", "MedicalGroupTypes", 1},
        {"mnuSpecialties", "frmSpecialties", 1},
        {"mnuPayerTypes", "PayerTypes", 1},
        {"mnuLocations1", "Locations1", 1},
        {"mnuLocations2", "Locations2", 1},
        {"mnuEyeExamResults", "frmMaintainFlowsheetCodes", 1},
        {"mnuEyeExamOtherFindings", "frmMaintainFlowsheetCodes", 1},
        {"mnuLineTypes", "LineTypes", 1},
        // The Interface menu.
        {"mnuInterfaceAdmissions", "frmInterfaceAdmissions", 1},
        {"mnuInterfaceLabs", "frmInterfaceTransfer", 1},
        {"mnuPatientDocumentLog", "frmPatientDocumentLog", 4},
        {"mnuInterfaceLog", "frmInterfaceLog", 1},
        {"mnuInterfaceStatus", "frmInterfaceStatus", 1},
        // Changes to other users' data ask the level of data maintenance.
        {"mnuResetUserPassword", "frmResetUserPassword", 2},
        {"mnuCopyUserSelections", "frmCopyUserSelections", 2},
};

TEST(MainMenuCommandTable, AsksExactlyTheWrittenQuestions) {
    std::set<QString> written;
    for (const MenuQuestion& q : kMenuQuestions) written.insert(QString::fromLatin1(q.item));
    for (const MainMenuCommand& command : mainMenuCommands()) {
        const QString item = QString::fromLatin1(command.item);
        SCOPED_TRACE(item.toStdString());
        // Compares two yes-or-no answers: the command has a feature, and the item is written in
        // the list. A command that asks without being written down fails just as one that is
        // written down but asks nothing.
        EXPECT_EQ(command.feature != nullptr, written.count(item) == 1);
    }
}

// Runs every row twice, just below its level and exactly at it. For mnuResetUserPassword with
// level 2 that means a refusal at 1 and an opening at 2, so a level set too high or too low in the
// command table fails on one of the two passes.
TEST_F(MainMenuCommandTest, EveryQuestionRefusesBelowItsLevelAndOpensAtIt) {
    for (const MenuQuestion& q : kMenuQuestions) {
        const QString feature = QString::fromLatin1(q.feature);
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(q.item), feature).toStdString());

        scriptedUi().reset();
        interop->calls.clear();
        interop->accessLevel = q.level - 1;
        choose(q.item);
        EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(%1)").arg(feature)));
        EXPECT_TRUE(denied(feature));
        EXPECT_TRUE(scriptedUi().shownScreens.empty());
        // A level that opens but does not reach the command's is told in words.
        if (q.level - 1 >= kViewLevel) {
            // A fatal check, because the next line reads messages[0], which does not exist when
            // nothing was shown.
            ASSERT_EQ(scriptedUi().messages.size(), 1u);
            EXPECT_EQ(scriptedUi().messages[0].text, kViewOnlyMessage);
        } else {
            // Below the view level the host's own refusal notice is enough, and the program adds
            // no message of its own.
            EXPECT_TRUE(scriptedUi().messages.empty());
        }

        // The refusal just recorded would make the check for no refusal fail, so both records
        // start empty again for the second pass.
        scriptedUi().reset();
        interop->calls.clear();
        interop->accessLevel = q.level;
        choose(q.item);
        EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(%1)").arg(feature)));
        EXPECT_FALSE(denied(feature));
        // It opened its screen or said that the screen is not in this version.
        EXPECT_FALSE(scriptedUi().shownScreens.empty() && scriptedUi().messages.empty());
    }
}

TEST_F(MainMenuCommandTest, ReportsNeedTheirOwnLevels) {
    interop->accessLevel = 3;
    choose("mnuMeasuresReport");
    EXPECT_TRUE(denied(QStringLiteral("MeasuresReport")));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());

    interop->accessLevel = 4;
    choose("mnuMeasuresReport");
    // Lowered again before the second report, to show that the tasks report opens at 1 and does
    // not share the level 4 of the measures report.
    interop->accessLevel = 1;
    choose("mnuTasksReport");
    // Two entries in this order also confirm that the refused first choice left no screen behind.
    EXPECT_EQ(scriptedUi().shownScreens, (std::vector<QString>{"frmMeasuresReport", "rptGeneralTasks"}));
}

TEST_F(MainMenuCommandTest, ItemsThatChangeOtherUsersDataNeedDataMaintenance) {
    const std::pair<const char*, const char*> items[] = {{"mnuResetUserPassword", "frmResetUserPassword"},
                                                         {"mnuCopyUserSelections", "frmCopyUserSelections"}};
    for (const auto& [item, feature] : items) {
        SCOPED_TRACE(item);
        scriptedUi().reset();
        interop->calls.clear();
        interop->accessLevel = 1;
        choose(item);
        EXPECT_TRUE(denied(QString::fromLatin1(feature)));
        EXPECT_TRUE(scriptedUi().shownScreens.empty());
        // Without this the refusal at level 1 would still be in the log and denied() would report
        // it for the choice at level 2.
        interop->calls.clear();
        interop->accessLevel = 2;
        choose(item);
        EXPECT_FALSE(denied(QString::fromLatin1(feature)));
    }
}

// Patient 12 is current and the user has no access at all, yet the patient must be gone
// afterwards. Clearing the patient therefore may not depend on the answer to the access question.
TEST_F(MainMenuCommandTest, TheAuditTrailLeavesNoCurrentPatientEvenWhenRefused) {
    gCurrentPatientID = 12;
    interop->accessLevel = 0;
    choose("mnuAuditTrail");
    EXPECT_EQ(gCurrentPatientID, 0);
    EXPECT_TRUE(denied(QStringLiteral("rptAuditTrail")));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

// ---- host screens -------------------------------------------------------------------------

TEST_F(MainMenuCommandTest, HostScreensOpenWithTheirOperationAndArguments) {
    struct Case {
        const char* item;
        const char* screen;
        const char* operation;
        QVariantList arguments;
    };
    // Several items share a screen and differ only in what they hand it: frmMedicalGroup gets D
    // from one item and P from another. An empty argument list is checked as well, so an argument
    // too many fails.
    const Case cases[] = {
        {"mnuMedicalGroups", "frmMedicalGroup", "ShowFrm", {QStringLiteral("D")}},
        {"mnuEmployementAgencies", "frmMedicalGroup", "ShowFrm", {QStringLiteral("P")}},
        {"mnuDeviceUsageReport", "frmDeviceUsageReport", "ShowFrm", {QStringLiteral("DEVICE USAGE REPORT 2")}},
        {"mnuPatientsOnLinesReport", "frmDeviceUsageReport", "ShowFrm", {QStringLiteral("PATIENTS ON LINES REPORT")}},
        {"mnuAncillaryServicesStaff", "frmMedStaff", "Open", {QStringLiteral("AncillaryStaff")}},
        {"mnuTextCommentTemplatesforAll", "frmTextCommentTemplateMaintain", "Open", {false, true, QString()}},
        {"mnuO2DeliveryModesProd", "frmO2DeliveryModes", "Open", {false}},
        {"mnuFlowsheet", "frmPatientDocumentation", "OpenSecond", {}},
        {"mnuUserPreferences", "frmUserPreferences", "ShowFrm", {QStringLiteral("jdoe")}},
        {"mnuDemoLock", "frmDemographicsLock", "ShowFrm", {}},
    };
    // The highest level that kMenuQuestions asks for, so no case here stops at an access question.
    interop->accessLevel = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Declared inside the loop so that both start empty for each case. If the screen is not
        // shown, the handler never fills them and the comparison with the expected operation
        // fails.
        QString operation;
        QVariantList arguments;
        scriptedUi().onShow(QString::fromLatin1(c.screen), [&](QDialog& d) {
            // The static_cast relies on these names being served by installHostScreens().
            // Providing a MenuScreenDouble under one of them in this test would make the cast
            // invalid.
            auto& host = static_cast<HostScreen&>(d);
            operation = host.operation();
            arguments = host.arguments();
            return int(QDialog::Accepted);
        });
        choose(c.item);
        EXPECT_EQ(operation, QLatin1String(c.operation));
        EXPECT_EQ(arguments, c.arguments);
    }
}

TEST_F(MainMenuCommandTest, TheFeedingScreensTellTheHostTheCodesChanged) {
    provideScreen(QStringLiteral("frmCodesHeader"));
    choose("mnuFormulas");
    choose("mnuFeedingMethods");
    choose("mnuIVLipids");
    // Three items are chosen and two notices are expected in all. Only the total is checked, so a
    // command that starts or stops telling the host shows up as a different count.
    EXPECT_EQ(interop->calls.count(QStringLiteral("FeedingCodesChanged")), 2);
}

// ---- code tables --------------------------------------------------------------------------

TEST_F(MainMenuCommandTest, CodeTablesAreOpenedByTheirTableName) {
    struct Case {
        const char* item;
        const char* feature;   // nullptr: asks nothing
        const char* caption;
    };
    // The caption is where the opened table can be seen, and its name may differ from the item's:
    // mnuPayerTypes opens PayorTypes, and mnuBiliRiskCodes drops the prefix its feature has.
    const Case cases[] = {
        {"mnuBiliRiskCodes", "TcBiliRiskCodes", "Code Table: BiliRiskCodes"},
        {"mnuMedicalGroupTypes", "MedicalGroupTypes", "Code Table: DoctorGroupTypes"},
        {"mnuSpecialties", "frmSpecialties", "Code Table: Specialties"},
        {"mnuPayerTypes", "PayerTypes", "Code Table: PayorTypes"},
        {"mnuPayers", nullptr, "Code Table: Payors"},
        {"mnuEyeExamResults", "frmMaintainFlowsheetCodes", "Code Table Details: EyeExamDetails"},
        {"mnuEyeExamOtherFindings", "frmMaintainFlowsheetCodes", "Code Table Details: EyeExamFindings"},
        {"mnuHeadCircMale", nullptr, "Growth Reference Table: headcirc, male"},
        {"mnuLengthBoth", nullptr, "Growth Reference Table: length, both"},
    };
    interop->accessLevel = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        interop->calls.clear();
        QString caption;
        // Installed anew for each case because the handler writes to this round's caption by
        // reference, and that variable ends with the round.
        scriptedUi().onShow(QStringLiteral("CodeTableLauncher"), [&](QDialog& d) {
            caption = d.windowTitle();
            return int(QDialog::Accepted);
        });
        choose(c.item);
        EXPECT_EQ(caption, QLatin1String(c.caption));
        // With a null feature the text looked for is QueryAccessLevel() with nothing between the
        // brackets, which must be absent; the stricter check below then demands that the host was
        // not called at all.
        EXPECT_EQ(interop->calls.contains(QStringLiteral("QueryAccessLevel(%1)").arg(QLatin1String(c.feature))),
                  c.feature != nullptr);
        if (!c.feature) {
            EXPECT_TRUE(interop->calls.isEmpty());
        }
    }
}

TEST_F(MainMenuCommandTest, ARefusedCodeTableOpensNothing) {
    interop->accessLevel = 0;
    choose("mnuUOM");
    EXPECT_TRUE(denied(QStringLiteral("MedicationUOF")));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

TEST_F(MainMenuCommandTest, TheSystemsCodeTablesOpenItsCodeTableEditor) {
    const std::pair<const char*, const char*> cases[] = {
        {"mnuRoutes", "medicationroutes"},      {"mnuToxicologyScreenCodes", "toxscreencodes"},
        {"mnuPathogenCodes", "pathogens"},      {"mnuFormulas", "formulas"},
        {"mnuFeedingMethods", "feedingmethods"}, {"mnuCodeClassifiers", "codeclassifiers"},
        {"mnuMaternalScreenResults", "matscreenresults"}, {"mnuEthnics", "ethnics"},
        {"mnuRaces", "races"},                  {"mnuCounties", "countycodes"},
        {"mnuSupportServices", "supportservices"}, {"mnuWorkloadPoints", "Workloadsrt"},
        {"mnuGeneralTaskCodes", "taskcodes"},
    };
    // Lives outside the loop because the screen is provided once for all cases and its callback
    // keeps a reference to it. It is cleared before each choice, so a screen that fails to open
    // cannot pass on the key of the case before.
    QString key;
    provideScreen(QStringLiteral("frmCodesHeader"), [&] { key = gCodeTableKey; });
    for (const auto& [item, tableKey] : cases) {
        SCOPED_TRACE(item);
        key.clear();
        scriptedUi().shownScreens.clear();
        choose(item);
        EXPECT_EQ(key, QString::fromLatin1(tableKey));
        EXPECT_EQ(scriptedUi().shownScreens, (std::vector<QString>{"frmCodesHeader"}));
    }
}

TEST_F(MainMenuCommandTest, LineTypesOpenTheSystemsOwnEditor) {
    QString key;
    provideScreen(QStringLiteral("frmCodesHeader"), [&] { key = gCodeTableKey; });
    interop->accessLevel = 1;
    choose("mnuLineTypes");
    EXPECT_EQ(key, QStringLiteral("linetypes"));
}

TEST_F(MainMenuCommandTest, LanguagesOpenTheThreeFieldEditorOnTheLanguagesTable) {
    QStringList globals;
    // The editor learns its table entirely from these globals, so they are copied while it is
    // open, in the order of the expected list below.
    provideScreen(QStringLiteral("FrmThreeFieldsExtended"), [&] {
        globals = {gCodeTableName,        gCodeTableIDColumn, gCodeTableDescColumn,
                   gCodeTableIDCaption,   gCodeTableDescCaption, gCodeTableFormCaption,
                   gCodeTableTitle,       gCodeTableHeading,  gCodeTableKey,
                   QString::number(gSecurityLevel)};
    });
    interop->accessLevel = 3;
    choose("mnuLanguages");
    // The leading spaces in the title and the heading are part of the values. The last entry is
    // the user's level, 3, passed on to the editor through gSecurityLevel.
    EXPECT_EQ(globals, (QStringList{"Languages", "LanguageID", "Description", "Language ID", "Language Description",
                                    "Maintain Language Information", "    Languages", "   LANGUAGES", "a Language",
                                    "3"}));
}

// ---- templates, pickers, departments ------------------------------------------------------

TEST_F(MainMenuCommandTest, TemplateScreensWorkOnAllUsersOnlyWhileOpenedForAll) {
    std::vector<bool> modes;
    provideScreen(QStringLiteral("frmTemplatesFind"), [&] {
        modes.push_back(gAllUsersMode);
        EXPECT_FALSE(gTemplateApplyMode);
    });
    // Set to true beforehand so that the check inside the screen proves the command clears it,
    // rather than finding a value that was already false.
    gTemplateApplyMode = true;
    choose("mnuNoteTemplatesforAll");
    EXPECT_FALSE(gAllUsersMode);
    choose("mnuNoteTemplatesForMe");
    // The same screen was opened twice, first for all users and then for the user alone. The mode
    // was true only during the first showing, and it was already back to false when that command
    // returned.
    EXPECT_EQ(modes, (std::vector<bool>{true, false}));

    bool groupsForAll = false;
    scriptedUi().onShow(QStringLiteral("frmGroupNoteComments"), [&](QDialog&) {
        groupsForAll = gAllUsersMode;
        return int(QDialog::Accepted);
    });
    choose("mnuCommentGroupsForAll");
    EXPECT_TRUE(groupsForAll);
    EXPECT_FALSE(gAllUsersMode);
    // The dispatcher asks again, for the same feature.
    EXPECT_EQ(interop->calls.count(QStringLiteral("QueryAccessLevel(NoteCommentGroupsAll)")), 2);

    interop->accessLevel = 0;
    choose("mnuCommentGroupsForAll");
    EXPECT_TRUE(denied(QStringLiteral("NoteCommentGroupsAll")));
}

TEST_F(MainMenuCommandTest, TheReminderRulePickerAlwaysTellsTheHost) {
    QStringList picker;
    provideScreen(QStringLiteral("frmComboEditNew"),
                  [&] { picker = {gComboEditCaption, gComboEditDescColumn, gComboEditIDColumn, gComboEditTable}; });
    choose("mnuReminderGenerationRules");
    EXPECT_EQ(picker, (QStringList{"Reminder Generation Rules", "RuleDescription", "TaskReminderRuleID",
                                   "TaskReminderRules"}));
    // The double changes no rule and the notice is sent all the same, so it depends on the visit
    // and not on an edit.
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("ReminderRulesChanged")));

    // The notice from the first picker would otherwise still be in the log and fail the check that
    // the second picker sends none.
    interop->calls.clear();
    choose("mnuPtEdResourceRules");
    EXPECT_EQ(picker, (QStringList{"Patient Education Resource", "ResourceDescription", "PatientResourceRuleID",
                                   "PatientResources"}));
    EXPECT_FALSE(interop->calls.contains(QStringLiteral("ReminderRulesChanged")));

    choose("mnuDataExtracts");
    EXPECT_EQ(picker, (QStringList{"Data Extract", "ExtractDescription", "DataExtractID", "DataExtracts"}));
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(DataExtract)")));
}

TEST_F(MainMenuCommandTest, ReportItemsOpenTheProgramsReportScreens) {
    struct Case {
        const char* item;
        const char* screen;
        const char* signoutMode;   // nullptr: the item leaves the mode alone
    };
    const Case cases[] = {
        {"mnuSignoutSheet", "rptSignout", "signout"},
        {"mnuDischargePlanning", "rptSignout", "discharge"},
        {"mnuCensus", "rptAvgDailyCensus", nullptr},
        {"mnuDischargeDispositions", "rptPatientDispo", nullptr},
        {"mnuLogins", "rptLogins", nullptr},
        {"mnuDataFieldLimits", "frmDataRanges", nullptr},
        {"mnuRTWorkloadPoints", "frmWorkloadPoints", nullptr},
        {"mnuSystemTaskCodes", "frmTaskCodesForSystem", nullptr},
    };
    interop->accessLevel = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const QString screen = QString::fromLatin1(c.screen);
        QString mode;
        provideScreen(screen, [&] { mode = gSignoutMode; });
        // A marker no command sets. It separates an item that leaves the mode alone, which must
        // still read unset, from one that writes a mode of its own.
        gSignoutMode = QStringLiteral("unset");
        scriptedUi().shownScreens.clear();
        interop->calls.clear();
        choose(c.item);
        EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{screen});
        // Through the dispatcher, which asks the level of the screen's name.
        EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(%1)").arg(screen)));
        EXPECT_EQ(mode, c.signoutMode ? QString::fromLatin1(c.signoutMode) : QStringLiteral("unset"));
    }
}

TEST_F(MainMenuCommandTest, ALockedSiteCannotModifyItsDepartments) {
    // The entries differ on purpose in spacing and case: MERCY2 with blanks around it must match
    // the site Mercy2, so the comparison has to trim and to ignore case.
    qputenv("TAVREL_DEPARTMENT_LOCKED_SITES", "north1, MERCY2 ,south3");
    gOrgID = QStringLiteral("Mercy2");
    choose("mnuDepartments");
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("The department list at this facility cannot be modified."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Warning Message"));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());

    scriptedUi().reset();
    provideScreen(QStringLiteral("frmCodesHeader"));
    gOrgID = QStringLiteral("NICU1");
    choose("mnuDepartments");
    EXPECT_TRUE(scriptedUi().messages.empty());
    // The environment belongs to the process, so the list is removed as soon as the last choice is
    // made and does not lock a site for later tests.
    qunsetenv("TAVREL_DEPARTMENT_LOCKED_SITES");
    EXPECT_EQ(scriptedUi().shownScreens, (std::vector<QString>{"frmCodesHeader"}));
    EXPECT_EQ(gCodeTableKey, QStringLiteral("departments"));
}

TEST_F(MainMenuCommandTest, TheCodeFindersAreTheSystemsOwnScreens) {
    for (const char* name : {"frmProblemFindID", "frmProcedureFindID"}) provideScreen(QString::fromLatin1(name));
    interop->accessLevel = 1;
    choose("mnuProblemCodeS");
    choose("mnuProcedureCodes");
    EXPECT_EQ(scriptedUi().shownScreens, (std::vector<QString>{"frmProblemFindID", "frmProcedureFindID"}));
    // A finder that was not registered would announce itself here as a screen missing from this
    // version.
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(MainMenuCommandTest, ThePerPatientReportItemsOpenTheirReportScreens) {
    registerReports();
    const std::pair<const char*, const char*> items[] = {{"mnuInfantProblem", "Diagnoses by Infant Report"},
                                                         {"mnuInfantProcedure", "Procedures by Infant Report"},
                                                         {"mnuInfantMedicine", "Infants and Medications Report"},
                                                         {"mnuPatientsOnService", "Patients on Service"},
                                                         {"mnuInfantClassifications", "Infant Classifications"}};
    // Runs parallel to items: the screen at an index belongs to the item at the same index, so
    // both lists must be extended together and in the same order.
    const QString screens[] = {"rptInfantProblem", "rptInfantProcedure", "rptInfantMedication", "rptPatientsOnService",
                               "rptInfantClassification"};
    // registerReports() registers the real screens and bypasses provideScreen, so their names are
    // added by hand for TearDown to unregister.
    for (const QString& screen : screens) mRegistered << screen;
    for (size_t i = 0; i < std::size(items); ++i) {
        SCOPED_TRACE(items[i].first);
        scriptedUi().reset();
        interop->calls.clear();
        QString caption;
        scriptedUi().onShow(screens[i], [&](QDialog& shown) {
            // The screen itself, not a host stand-in.
            EXPECT_EQ(dynamic_cast<HostScreen*>(&shown), nullptr);
            caption = shown.windowTitle();
            return int(QDialog::Accepted);
        });
        interop->accessLevel = 1;
        choose(items[i].first);
        EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{screens[i]});
        // Only the beginning is compared, since a report window may carry more text after its
        // name.
        EXPECT_TRUE(caption.startsWith(QLatin1String(items[i].second))) << caption.toStdString();
        EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(%1)").arg(screens[i])));
        EXPECT_TRUE(messageTexts().isEmpty());

        // A user without access to the screen's name gets nothing shown.
        scriptedUi().reset();
        interop->accessLevel = 0;
        choose(items[i].first);
        EXPECT_TRUE(scriptedUi().shownScreens.empty());
        EXPECT_TRUE(denied(screens[i]));
    }
}

TEST_F(MainMenuCommandTest, AScreenNotInThisVersionIsReported) {
    choose("mnuServerDateTime");   // built: shows
    scriptedUi().reset();
    // Level 4 rules out an access refusal, so the message can come only from the screen being
    // unregistered. The next test provides a double under this same name.
    interop->accessLevel = 4;
    choose("mnuInterfaceLog");
    EXPECT_EQ(messageTexts(), (QStringList{"The screen frmInterfaceLog is not available in this version."}));
}

// ---- the interface menu -------------------------------------------------------------------

TEST_F(MainMenuCommandTest, InvalidDependencesOpenNothing) {
    // With full access and both screens provided, the dependency check is the one thing left that
    // can keep them from opening.
    interop->accessLevel = 4;
    provideScreen(QStringLiteral("frmInterfaceAdmissions"));
    provideScreen(QStringLiteral("frmInterfaceLog"));
    QString connection;
    // The check reports failure and fills in a text, which must appear after the word Error and a
    // line break. The later check fails without touching the text, and then each item falls back
    // to its own fixed message, compared letter for letter.
    VersionDependencyValidator::setDependencyCheck(
        [&](std::int32_t application, std::int32_t component, const QString& cs, QString& text) {
            EXPECT_EQ(application, 2);
            EXPECT_EQ(component, 3);
            connection = cs;
            text = QStringLiteral("abc");
            return false;
        });
    gDBPasswordClause = QStringLiteral(";password=secret");
    choose("mnuInterfaceAdmissions");
    // Shows that the password clause is joined to the end of the connection string before the
    // check receives it.
    EXPECT_TRUE(connection.endsWith(QStringLiteral(";password=secret")));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Error: \r\nabc"));
    EXPECT_EQ(scriptedUi().messages[0].title, QString());
    EXPECT_TRUE(scriptedUi().shownScreens.empty());

    scriptedUi().reset();
    VersionDependencyValidator::setDependencyCheck([](std::int32_t, std::int32_t, const QString&, QString&) { return false; });
    choose("mnuInterfaceAdmissions");
    choose("mnuInterfaceLog");
    EXPECT_EQ(messageTexts(),
              (QStringList{"Could not validate version dependences.  This should not have happened, please contact "
                           "Corvanta for support.",
                           "Could not validate version dependences.  This should not have happend, please contact "
                           "Corvanta for support."}));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
    // The fixture does not reset this global, so the test has to clear it itself.
    gDBPasswordClause.clear();
}

TEST_F(MainMenuCommandTest, TheDocumentsLogNeedsLevelFour) {
    interop->accessLevel = 3;
    choose("mnuPatientDocumentLog");
    EXPECT_TRUE(denied(QStringLiteral("frmPatientDocumentLog")));
    interop->accessLevel = 4;
    choose("mnuPatientDocumentLog");
    EXPECT_EQ(scriptedUi().shownScreens, (std::vector<QString>{"frmPatientDocumentLog"}));
}

TEST_F(MainMenuCommandTest, AnAdmissionTransferredWithGoToPatientOpensItsChart) {
    interop->accessLevel = 1;
    // Captured by reference, so one double can play both visits: the first transfers an admission,
    // the second returns without doing anything.
    bool transfer = true;
    provideScreen(QStringLiteral("frmInterfaceAdmissions"), [&] {
        // The command has to clear the flag before it opens the screen. The second visit puts this
        // to the test, because the flag is set to true just before that choice.
        EXPECT_FALSE(gAdmissionTransferred);
        if (!transfer) return;
        gCurrentPatientID = 41;
        gAdmissionTransferred = true;
        gGoToPatientAfterTransfer = true;
    });
    choose("mnuInterfaceAdmissions");
    EXPECT_EQ(PatientContext::currentPatientID(), 41);
    EXPECT_EQ(PatientContext::openedBy(), QStringLiteral("frmInitialEntry.Load_Patient_Info"));
    EXPECT_NE(PatientChartLauncher::chartWindow(), nullptr);
    // Only the dates are compared, because the two clock readings are taken at different moments.
    EXPECT_EQ(gCurrentDate.date(), GetServerDate().date());

    // A later visit without a transfer opens nobody, though the box stayed ticked.
    PatientContext().ClosePatient();
    transfer = false;
    gAdmissionTransferred = true;
    choose("mnuInterfaceAdmissions");
    EXPECT_EQ(PatientContext::currentPatientID(), 0);
}

// ---- lock resets --------------------------------------------------------------------------

TEST_F(MainMenuCommandTest, LockResetsNameTheirScreenAndShowOnlyAFailure) {
    const std::pair<const char*, const char*> locks[] = {
        {"mnuResetMotherLinkLock", "frmMotherLink"},     {"mnuQASetupLock", "frmQXVQuickAdmitSetup"},
        {"mnuFSTabSetupLock", "frmFlowsheetTabSetup"},   {"mnuO2ViewSetupLock", "frmO2ViewDesigner"},
        {"mnuQuickViewSetupLock", "frmQuickViewDesigner"}, {"mnuO2DeliveryModesLock", "frmO2DeliveryModes"},
        {"mnuEventFlowsheetLock", "frmEventGridDesigner"}, {"mnuResetLockCDM", "frmClinicalDataMenuSetup"},
    };
    // Collects the calls in the order of the choices and is compared with the whole log, so an
    // extra call fails too. The eight lock items add one entry each, with no access question, and
    // the topic reset adds a question and a reset, ten in all.
    QStringList expected;
    for (const auto& [item, screen] : locks) {
        choose(item);
        expected << QStringLiteral("ResetScreenLock(%1)").arg(QLatin1String(screen));
    }
    // Renumbering every topic is a reset: level 4.
    interop->featureLevels.insert(QStringLiteral("ResetTopicSortOrders"), 4);
    choose("mnuResetTopicSortOrders");
    expected << QStringLiteral("QueryAccessLevel(ResetTopicSortOrders)") << QStringLiteral("ResetTopicSortOrders");
    EXPECT_EQ(interop->calls, expected);
    EXPECT_TRUE(scriptedUi().messages.empty());

    interop->resetSucceeds = false;
    // An empty reason must still produce a message box titled Failed; the failure itself decides
    // whether the user is told, not the text that comes with it.
    interop->resetMessage = QString();
    choose("mnuQASetupLock");
    interop->resetMessage = QStringLiteral("In use by jdoe");
    choose("mnuResetTopicSortOrders");
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[0].text, QString());
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Failed"));
    EXPECT_EQ(scriptedUi().messages[1].text, QStringLiteral("In use by jdoe"));
    EXPECT_EQ(scriptedUi().messages[1].title, QStringLiteral("Failed"));
}

// ---- settings -----------------------------------------------------------------------------

class MainMenuSettingsTest : public MainMenuCommandTest {
protected:
    // The settings go in after the base class has set up the store and the site, and are then
    // reloaded so that the program works with them. Both users start with the login message
    // switched off, which makes usersNotShown() 2 at the start.
    void SetUp() override {
        MainMenuCommandTest::SetUp();
        test::putStartSetting(cn(), QStringLiteral("LoginMessage"), QStringLiteral("A"));
        test::putStartSetting(cn(), QStringLiteral("DisableNewPatientForm"), QStringLiteral("False"));
        ReloadSettingsRecordset();
        execute(QStringLiteral("insert into UserPreferences (UserID, DontShowLoginMsg) values ('jdoe', 1), ('ann', 1)"));
        interop->accessLevel = 1;
    }
    // Counts the users who will not see the login message: 2 after SetUp, and 0 once the flag has
    // been cleared for everyone.
    int usersNotShown() { return scalar(QStringLiteral("select count(*) from UserPreferences where DontShowLoginMsg <> 0")).toInt(); }
};

TEST_F(MainMenuSettingsTest, AChangedLoginMessageIsShownToEveryUserAgain) {
    // The message changes from A to B while the screen is open, so the command can notice it only
    // by comparing the value from before the screen with the one after. The reload is needed
    // because the update goes straight to the table.
    provideScreen(QStringLiteral("frmSettings"), [this] {
        execute(QStringLiteral("update Settings set CurrentValue = 'B' where Setting = 'LoginMessage'"));
        ReloadSettingsRecordset();
    });
    choose("mnuSettingsNew");
    EXPECT_EQ(usersNotShown(), 0);
}

TEST_F(MainMenuSettingsTest, AnUnchangedLoginMessageUpdatesNothingAndNothingSavedChangesNoMenu) {
    provideScreen(QStringLiteral("frmSettings"));
    window->cmdNewPatient->setEnabled(true);
    // Written to the table alone, with no reload and no SaveConfig, so nothing counts as saved.
    // The button must stay enabled although the stored value would disable it.
    execute(QStringLiteral("update Settings set CurrentValue = 'True' where Setting = 'DisableNewPatientForm'"));
    choose("mnuSettingsNew");
    EXPECT_EQ(usersNotShown(), 2);
    EXPECT_TRUE(window->cmdNewPatient->isEnabled());
}

TEST_F(MainMenuSettingsTest, SavedSettingsTakeEffectOnReturn) {
    provideScreen(QStringLiteral("frmSettings"), [] {
        SaveConfig(QStringLiteral("DisableNewPatientForm"), QStringLiteral("True"), true);
        SaveConfig(QStringLiteral("ReminderGenerationEnabled"), QStringLiteral("False"), true);
    });
    // The controls are first put into the opposite of the expected state, so that the checks
    // cannot pass on what the window happened to start with.
    window->cmdNewPatient->setEnabled(true);
    window->cmdQuickAdmit->setEnabled(true);
    window->mnuReminderGenerationRules->setVisible(true);
    gVonModuleEnabled = false;
    choose("mnuSettingsNew");
    EXPECT_TRUE(gSettingsCommitted);
    EXPECT_FALSE(window->cmdNewPatient->isEnabled());
    EXPECT_FALSE(window->cmdQuickAdmit->isEnabled());
    EXPECT_FALSE(window->mnuReminderGenerationRules->isVisible());
    EXPECT_FALSE(window->mnuVermontOxford->isEnabled());
    // The login message was not among the saved settings, so both users keep their choice not to
    // see it.
    EXPECT_EQ(usersNotShown(), 2);
}

TEST_F(MainMenuSettingsTest, ARefusedUserDoesNotReachTheSettings) {
    // The double is there so that a refusal that failed to stop the command would show up as an
    // opened screen.
    provideScreen(QStringLiteral("frmSettings"));
    interop->accessLevel = 0;
    choose("mnuSettingsNew");
    EXPECT_TRUE(denied(QStringLiteral("frmSettings")));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

} // namespace
} // namespace tavrel
