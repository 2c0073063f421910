// The whole program registered as it starts, its menus chosen as a user would.
#include "support/BuildPaths.h"
#include "ProgramScreens.h"

#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/SiteSettings.h"
#include "core/ScreenRegistry.h"
#include "data/DateTimes.h"
#include "extract/frmDataExtract.h"
#include "host/HostScreens.h"
#include "host/PatientContext.h"
#include "host/UserAdministration.h"
#include "host/reports/ReportEngine.h"
#include "reports/rptAvgDailyCensus.h"
#include "reports/rptSignout.h"
#include "shell/MainMenuCommands.h"
#include "shell/MainMenuTree.h"
#include "shell/frmComboEditNew.h"
#include "shell/frmMain.h"
#include "startup/modDBConfig.h"
#include "startup/modSettings.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/PdfText.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

namespace tavrel {
namespace {

using test::scriptedUi;

// What one menu item did.
struct ItemOutcome {
    // Filled by the catch-all handler in choose with each dialog's objectName, so the later checks
    // compare names rather than types.
    QStringList screens;        // every screen shown, in order
    // A subset of screens: a dialog lands here when its dynamic type is HostScreen, whatever its
    // name.
    QStringList placeholders;   // those that were the host's plain window
    QStringList messages;
    // Set in two ways: the frmErrorDisplay screen was shown, or the command threw ProgramEnded.
    bool criticalError = false;
    // Empty when nothing went wrong. It holds the exception's text, or "no such item" when the
    // window has no action of that name.
    QString exception;
};

// The program's state lives in process-wide globals and registries, so SetUp brings them to known
// values and TearDown puts back what would leak into the next test. A test prepares its rows,
// settings and globals first, then calls openWindow, and after that either uses choose or scripts
// its own screens and triggers the item directly.
class MenuWalkTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Must come before registerProgramScreens below: the saved copy is what TearDown restores,
        // and taken later it would already hold the program's screens.
        mRegistrations = SaveScreenRegistrations();
        interop = &test::FakeInterop::install();
        resetInterop();
        interop->accessLevel = 4;
        // NICU1 is the site that the rows inserted by the tests belong to; a different value here
        // would leave those rows outside the current site.
        gOrgID = QStringLiteral("NICU1");
        gUserID = QStringLiteral("jdoe");
        // Zero means no patient and no stay yet, so a nonzero id seen later in a test was put
        // there by the code under test.
        gCurrentPatientID = 0;
        gCurrentAdmitID = 0;
        gFindMode.clear();
        gAllUsersMode = false;
        gSignoutMode.clear();
        gOpenedByDispatcher.clear();
        gNursingFlowsheetEnabled = false;
        gDataExtractID = 0;
        registerProgramScreens();
        installReportRunner();
    }
    void TearDown() override {
        // The window goes first, while the screen registrations, the configuration and the
        // database that its code may use are still in place; the base class is torn down last for
        // the same reason.
        window.reset();
        PatientContext().ClosePatient();
        RestoreScreenRegistrations(mRegistrations);
        // Just the full walk creates a configuration; for the other tests this reset has nothing
        // to release.
        gWorkstationConfig.reset();
        setReportRunnerFactory({});
        resetInterop();
        DbTest::TearDown();
    }

    // Kept out of SetUp so that a test can insert rows and change settings or globals before the
    // main window is built.
    void openWindow() { window = std::make_unique<frmMain>(); }

    // Chooses a menu item as the user does; every screen it opens is closed at once.
    ItemOutcome choose(const QString& item) {
        // Needs openWindow to have been called, since window is null until then.
        ItemOutcome outcome;
        // Clears the handlers and messages of the previous choice, so the messages copied at the
        // end belong to this item alone.
        scriptedUi().reset();
        // An empty name registers the handler for any screen that has no handler of its own.
        scriptedUi().onShow(QString(), [&](QDialog& shown) {
            outcome.screens << shown.objectName();
            if (dynamic_cast<HostScreen*>(&shown)) outcome.placeholders << shown.objectName();
            if (shown.objectName() == QLatin1String("frmErrorDisplay")) outcome.criticalError = true;
            // Rejected tells the opening code that the user cancelled, so an item that asks for a
            // choice first goes no further than that screen.
            return int(QDialog::Rejected);
        });
        // A missing action is reported through the outcome instead of being dereferenced, so a
        // walk over many items goes on and names the one that failed.
        QAction* action = window->menuItem(item);
        if (!action) {
            outcome.exception = QStringLiteral("no such item");
            return outcome;
        }
        // The walk reaches every item, whatever the settings and the login would show.
        action->setEnabled(true);
        // The action's slot runs inside trigger, so what the command throws arrives here.
        // ProgramEnded is caught first to count as a critical error and not as an ordinary
        // exception, whichever base class it has.
        try {
            action->trigger();
        } catch (const test::ProgramEnded&) {
            outcome.criticalError = true;
        } catch (const std::exception& e) {
            outcome.exception = QString::fromLocal8Bit(e.what());
        }
        // Runs after a caught exception too, so messages shown before the failure are still
        // reported.
        for (const test::ShownMessage& m : scriptedUi().messages) outcome.messages << m.text;
        return outcome;
    }

    // Points at the fake's own state, which the fixture does not own; SetUp assigns it before a
    // test body runs.
    test::FakeInteropState* interop = nullptr;
    // Null until openWindow; TearDown destroys it explicitly, ahead of the other cleanup.
    std::unique_ptr<frmMain> window;
    ScreenRegistrations mRegistrations;
};

// Items whose screen the program builds, with the screen each opens first.
const std::pair<const char*, const char*> kProgramScreens[] = {
    {"mnuSetSigningPIN", "frmSetSigningPIN"},
    {"mnuProblemCodeS", "frmProblemFindID"},
    {"mnuProcedureCodes", "frmProcedureFindID"},
    {"mnuRoutes", "frmCodesHeader"},
    {"mnuGeneralTaskCodes", "frmCodesHeader"},
    {"mnuToxicologyScreenCodes", "frmCodesHeader"},
    {"mnuPathogenCodes", "frmCodesHeader"},
    {"mnuFormulas", "frmCodesHeader"},
    {"mnuFeedingMethods", "frmCodesHeader"},
    {"mnuLineTypes", "frmCodesHeader"},
    {"mnuCodeClassifiers", "frmCodesHeader"},
    {"mnuNoteTemplatesForMe", "frmTemplatesFind"},
    {"mnuNoteTemplatesforAll", "frmTemplatesFind"},
    // The exam item is chosen first; its comment list opens after the choice.
    {"mnuPhysicalExamCommentsForMe", "frmComboSelect"},
    {"mnuSignatureBlock", "frmNoteMiscLines"},
    {"mnuMaternalScreenResults", "frmCodesHeader"},
    {"mnuLanguages", "FrmThreeFieldsExtended"},
    {"mnuEthnics", "frmCodesHeader"},
    {"mnuRaces", "frmCodesHeader"},
    {"mnuCounties", "frmCodesHeader"},
    {"mnuSupportServices", "frmCodesHeader"},
    {"mnuDepartments", "frmCodesHeader"},
    {"mnuWorkloadPoints", "frmCodesHeader"},
    {"mnuRTWorkloadPoints", "frmWorkloadPoints"},
    {"mnuSignoutSheet", "rptSignout"},
    {"mnuReminders", "rptReminders"},
    {"mnuDischargePlanning", "rptSignout"},
    {"mnuWorkload", "rptWorkload"},
    {"mnuBillingReport", "rptDeptBilling"},
    {"mnuPatientsOnService", "rptPatientsOnService"},
    {"mnuInfantProblem", "rptInfantProblem"},
    {"mnuInfantProcedure", "rptInfantProcedure"},
    {"mnuInfantMedicine", "rptInfantMedication"},
    {"mnuCensus", "rptAvgDailyCensus"},
    {"mnuDischargeDispositions", "rptPatientDispo"},
    {"mnuInfantClassifications", "rptInfantClassification"},
    {"mnuSettingsNew", "frmSettings"},
    {"mnuReferenceSources", "frmReferencesList"},
    {"mnuSystemTaskCodes", "frmTaskCodesForSystem"},
    {"mnuReminderGenerationRules", "frmComboEditNew"},
    {"mnuPtEdResourceRules", "frmComboEditNew"},
    {"mnuDataFieldLimits", "frmDataRanges"},
    {"mnuMerge", "frmMergeChoose"},
    {"mnuLogins", "rptLogins"},
    {"mnuDataExtracts", "frmComboEditNew"},
    {"mnuNutritionCalculations", "frmNutritionCalculationsSetup"},
    {"mnuReportDesigner", "frmReportDesigner"},
    {"mnuAbout", "frmAbout"},
};

// Screens of the outside host that no part of the program builds: their items
// open the host's plain window. Each is named with what it would keep.
const std::map<QString, const char*> kHostOnlyScreens = {
    {"frmMaintainFlowsheetCodes", "flowsheet code maintenance"},
    {"frmMedicationFindID", "medication code maintenance"},
    {"frmMedicationCodesGen", "general medication codes"},
    {"frmSpecialExamCodes", "special lab and exam codes"},
    {"frmO2DeliveryModes", "O2 delivery modes"},
    {"frmIVLipids", "IV lipids"},
    {"frmFHHProblemCodes", "family health history problem codes"},
    {"frmNoteLineCodes", "note outline topics"},
    {"frmNoteLineComments", "note outline topic comments"},
    {"frmGroupNoteComments", "note comment groups"},
    {"frmTextCommentTemplateMaintain", "text comment templates"},
    {"frmPhysicalExamComments", "physical exam comments for all users"},
    {"frmIVSolutionsTemplates", "IV solution templates"},
    {"frmMaternalComp", "maternal complications"},
    {"frmMaternalMeds", "maternal medications"},
    {"frmMaternalRisk", "maternal risk factors"},
    {"frmMaternalScreen", "maternal screens"},
    {"frmResuscitations", "resuscitation procedures"},
    {"frmMedStaff", "staff lists"},
    {"frmMaintainStaffCategory", "staff categories"},
    {"frmResetUserPassword", "password reset"},
    {"frmMedicalGroup", "medical groups and personnel agencies"},
    {"frmSigningAuthorities", "signing authorities"},
    {"frmHospital", "hospitals"},
    {"frmLongTermProviders", "referral organizations"},
    {"frmOtherAgencies", "other agencies"},
    {"frmUserPreferences", "user preferences"},
    {"frmCopyUserSelections", "copying user selections"},
    {"frmReminders", "the reminders list"},
    {"frmPatientDocumentation", "patient documentation (notes, flowsheets)"},
    {"frmUnsignedNotes", "unsigned notes"},
    {"frmMeasuresReport", "meaningful use measures"},
    {"rptGeneralTasks", "general tasks report"},
    {"frmPrintClassifications", "classification printing"},
    {"rptAuditTrail", "audit trail report"},
    {"frmDeviceUsageReport", "device usage reports"},
    {"frmUserReports", "user-defined reports"},
    {"frmPatientDocumentLog", "documents log"},
    {"frmQXVQuickAdmitSetup", "quick admission setup"},
    {"frmFlowsheetTabSetup", "flowsheet tab setup"},
    {"frmQuickViewDesigner", "quick view setup"},
    {"frmO2ViewDesigner", "O2 view setup"},
    {"frmEventGridDesigner", "event flowsheet setup"},
    {"frmClinicalDataMenuSetup", "clinical data menu setup"},
    {"frmUserRoleSelect", "user roles"},
    {"frmDemographicsLock", "demographics lock"},
    {"frmAuditTrailIntegrity", "audit trail integrity"},
    {"frmFileHash", "file hash"},
    {"frmSecureFileTransfer", "secure file transfer"},
    {"frmEventLog", "event log"},
    {"frmCriticalErrorLog", "critical error log"},
    {"frmDatabaseUpdateHistory", "database update history"},
    {"frmVermontOxford", "Vermont Oxford data"},
    {"frmSQLProcessor", "SQL processor"},
    {"CodeTableLauncher", "the host's generic code tables and growth reference tables"},
};

// Works in two passes. The first chooses each item and records its outcome, checking for errors
// and unexpected placeholders; the second compares the recorded outcomes with kProgramScreens. The
// first pass uses EXPECT checks, so one bad item does not hide the others.
TEST_F(MenuWalkTest, EveryItemOpensTheProgramsScreenAndNoneEndsInAnError) {
    // The workstation's configuration file, as the program's start loads it.
    QTemporaryDir programFolder;
    ASSERT_TRUE(programFolder.isValid());
    gWorkstationConfig = std::make_unique<WorkstationConfig>();
    // The folder has just been created and is empty, so no real workstation's configuration can
    // influence the walk.
    gWorkstationConfig->Load(programFolder.path());
    installSettingsStore();
    // The site's id has to equal gOrgID from SetUp.
    CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"));
    // The user's security row, whose signing PIN the File menu sets.
    execute(QStringLiteral("insert into SecurityInfo (MedStaffID) values ('jdoe')"));
    openWindow();

    // Keyed by item name, which also makes the list printed at the end come out sorted by name.
    std::map<QString, ItemOutcome> outcomes;
    // Items are taken from the menu tree itself, so an entry added there is walked without a
    // change here. In the skip condition & binds tighter than ||, so it reads as "is a submenu, or
    // is Exit".
    for (const MainMenuEntry& entry : mainMenuTree()) {
        const QString item = QString::fromLatin1(entry.name);
        // Exit ends the program by design; a menu holding items has no command of its own.
        if (entry.flags & MainMenuEntry::SubMenu || item == QLatin1String("mnuExit")) continue;
        SCOPED_TRACE(item.toStdString());
        const ItemOutcome outcome = choose(item);
        outcomes[item] = outcome;
        // On failure the screens are printed in the order shown, which tells how far the command
        // got before the error.
        EXPECT_FALSE(outcome.criticalError) << outcome.screens.join(u',').toStdString();
        EXPECT_TRUE(outcome.exception.isEmpty()) << outcome.exception.toStdString();
        for (const QString& text : outcome.messages)
            EXPECT_FALSE(text.contains(QLatin1String("not available in this version"))) << text.toStdString();
        // A plain host window is accepted only under a name listed in kHostOnlyScreens. If a
        // screen the program builds loses its registration and falls back to the host's window,
        // its name is not in that list and the check fails.
        for (const QString& placeholder : outcome.placeholders)
            EXPECT_TRUE(kHostOnlyScreens.count(placeholder)) << "a placeholder for " << placeholder.toStdString();
    }

    // Stricter than the first pass: these items must show the named screen first and no
    // placeholder at all.
    for (const auto& [item, screen] : kProgramScreens) {
        SCOPED_TRACE(item);
        // The index operator adds an empty outcome for an unknown key, so a misspelt item name in
        // the table fails the next check instead of reading a missing entry.
        const ItemOutcome& outcome = outcomes[QString::fromLatin1(item)];
        // An ASSERT, because first() below needs a non-empty list; it ends the test at the item
        // named by the trace.
        ASSERT_FALSE(outcome.screens.isEmpty());
        // Later screens are not compared. For mnuPhysicalExamCommentsForMe, for example, the first
        // is frmComboSelect, and rejecting it is enough for this check.
        EXPECT_EQ(outcome.screens.first(), QLatin1String(screen));
        EXPECT_TRUE(outcome.placeholders.isEmpty());
    }

    // The items that still open the host's plain window, and why.
    std::cout << "Items that open the interop host's plain window:\n";
    // An unlisted placeholder fails its EXPECT above but does not stop the test, so it can still
    // arrive here; the count check prints "?" for it, where at() alone would throw.
    for (const auto& [item, outcome] : outcomes)
        for (const QString& placeholder : outcome.placeholders)
            std::cout << "  " << item.toStdString() << " -> " << placeholder.toStdString() << " ("
                      << (kHostOnlyScreens.count(placeholder) ? kHostOnlyScreens.at(placeholder) : "?") << ")\n";
}

// Checks the registry from both sides: a name that the program and the host share must yield the
// program's screen, and a name only the host knows must still yield a window.
TEST_F(MenuWalkTest, TheHostsNamesOfTheProgramsScreensOpenThoseScreens) {
    // Both are host screen names as well; the program's own screens hold them.
    openWindow();
    for (const char* name : {"rptReminders", "frmNutritionCalculationsSetup"}) {
        SCOPED_TRACE(name);
        // The screen is created but not shown, so this part tests the lookup by name without any
        // menu command.
        std::unique_ptr<QDialog> screen = CreateRegisteredScreen(QString::fromLatin1(name));
        // Must precede the cast: dynamic_cast of a null pointer is null too, so a screen that was
        // never created would pass the next check.
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(dynamic_cast<HostScreen*>(screen.get()), nullptr);
    }
    ItemOutcome reminders = choose(QStringLiteral("mnuReminders"));
    // Compares the whole list, so an extra screen opened before or after the report fails as well.
    EXPECT_EQ(reminders.screens, QStringList{"rptReminders"});
    EXPECT_TRUE(reminders.messages.isEmpty());
    // A host name no layer builds still opens the plain window.
    ItemOutcome hospitals = choose(QStringLiteral("mnuHospitals"));
    EXPECT_EQ(hospitals.placeholders, QStringList{"frmHospital"});
}

TEST_F(MenuWalkTest, GeneralTaskCodesOpenTheCodeTableEditorOnTheTaskCodes) {
    openWindow();
    QString key;
    QString caption;
    scriptedUi().reset();
    // The key is read while the editor is open, since gCodeTableKey is a global that other code
    // may change once the screen has closed.
    scriptedUi().onShow(QStringLiteral("frmCodesHeader"), [&](QDialog& shown) {
        key = gCodeTableKey;
        caption = shown.windowTitle();
        return int(QDialog::Rejected);
    });
    // Triggered directly because choose would replace the handler above. Nothing forces the item
    // enabled here, and QAction ignores a trigger on an explicitly disabled action, so the item
    // must be enabled for this login.
    window->menuItem(QStringLiteral("mnuGeneralTaskCodes"))->trigger();
    // If the editor never opened, key is still empty and this fails.
    EXPECT_EQ(key, QStringLiteral("taskcodes"));
    EXPECT_TRUE(caption.contains(QLatin1String("General Task Codes"))) << caption.toStdString();
    // The fake records calls as text, so this proves that the command asked for the access level
    // under this exact name.
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(GeneralTaskCodes)")));
}

TEST_F(MenuWalkTest, TheCensusStatisticsOpenTheirGraph) {
    openWindow();
    QStringList shown;
    scriptedUi().reset();
    // The catch-all takes the graph window; the handler registered below by name takes the report
    // screen. Each adds to the same list, which gives the order of opening.
    scriptedUi().onShow(QString(), [&](QDialog& d) {
        shown << d.objectName();
        return int(QDialog::Rejected);
    });
    scriptedUi().onShow(QStringLiteral("rptAvgDailyCensus"), [&](QDialog& d) {
        shown << d.objectName();
        auto& census = static_cast<rptAvgDailyCensus&>(d);
        // Both ends are set to fixed dates, 1 to 7 March 2024, so the result does not depend on
        // the day the test runs.
        census.dtDateStarted->setDate(QDate(2024, 3, 1));
        census.dtDateEnded->setDate(QDate(2024, 3, 7));
        census.cmdStart_Click();
        // Checked separately because calling cmdGraph_Click directly works even on a disabled
        // button, which a user could not press.
        EXPECT_TRUE(census.cmdGraph->isEnabled());
        // Opens the graph while this handler is still running, so the catch-all handler is entered
        // from inside this one.
        census.cmdGraph_Click();
        return int(QDialog::Rejected);
    });
    window->menuItem(QStringLiteral("mnuCensus"))->trigger();
    EXPECT_EQ(shown, (QStringList{"rptAvgDailyCensus", "frmCensusGraph"}));
}

// ---- the patient chart ------------------------------------------------------------------------

TEST_F(MenuWalkTest, TheChartsAdmissionButtonsOpenTheirScreensOnTheCurrentStay) {
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, FirstName) values ('NICU1', 5, 'Adams', 'Amy')"));
    // The day comes from AdmitDate; AdmitTime carries a full timestamp whose date part,
    // 1899-12-30, is the same filler in all these tests.
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                           "('NICU1', 51, 5, '2024-03-01', '1899-12-30 08:00')"));
    // The patient is opened before the chart is shown. The test names patient 5 but never stay 51,
    // so the id checked at the end has to be found by the program.
    PatientContext().OpenPatient(5, QStringLiteral("test"));
    // 2 March 2024 is the day after the admission, so the chart opens at a moment within stay 51.
    PatientChartLauncher().ShowPatientChart(makeDateTime(QDate(2024, 3, 2)));
    QWidget* chart = PatientChartLauncher::chartWindow();
    ASSERT_NE(chart, nullptr);

    for (const char* name : {"frmAdmissionChange", "frmAdmissionDelete"}) {
        SCOPED_TRACE(name);
        // The chart names these buttons "cmd" plus the full screen name, for example
        // cmdfrmAdmissionChange.
        auto* button = chart->findChild<QPushButton*>(QStringLiteral("cmd") + QLatin1String(name));
        ASSERT_NE(button, nullptr);
        QString admission;
        // Starts as true so that the check below fails if the handler never runs.
        bool placeholder = true;
        scriptedUi().reset();
        scriptedUi().onShow(QString::fromLatin1(name), [&](QDialog& d) {
            placeholder = dynamic_cast<HostScreen*>(&d) != nullptr;
            // A missing label leaves admission empty, so it fails the same check as a screen that
            // loaded no stay.
            if (auto* label = d.findChild<QLabel*>(QStringLiteral("lblAdmission"))) admission = label->text();
            return int(QDialog::Rejected);
        });
        // QPushButton ignores click while disabled, so this also requires the button to be
        // enabled.
        button->click();
        // The whole list is compared: one click must show this one screen and nothing else.
        EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QString::fromLatin1(name)});
        EXPECT_FALSE(placeholder);
        EXPECT_FALSE(admission.isEmpty()) << "the screen loaded the chart's stay";
        EXPECT_EQ(gCurrentAdmitID, 51);
    }
}

// ---- the sign-out sheet -----------------------------------------------------------------------

TEST_F(MenuWalkTest, TheSignoutSheetFromTheMenuPrintsTheInfantsOnService) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto& settings = test::installFakeSettings();
    // Asserted because the report prints from this copy; without the template the later failures
    // would say little about their cause.
    ASSERT_TRUE(QFile::copy(tavrel::test::reportsDir() + QStringLiteral("/Signout Sheet.rpt"),
                            dir.filePath(QStringLiteral("Signout Sheet.rpt"))));
    // The folder part has Qt's forward slashes and the last separator is a backslash, so the
    // report code has to cope with a path that mixes both.
    settings[QStringLiteral("SignoutSheetFileName")] = dir.path() + QStringLiteral("\\Signout Sheet.rpt");
    settings[QStringLiteral("DeptLabel")] = QStringLiteral("Room");
    settings[QStringLiteral("AgeDisplay")] = QStringLiteral("Day of Life");
    settings[QStringLiteral("FlowsheetStartTime")] = QStringLiteral("07:00");
    // Two sites that collide on purpose: NICU1 and B both have a department NICU and a patient 1.
    // Only OrgID tells Amy Adams from Fay Other, so a query or join that leaves it out brings Fay
    // onto the sheet.
    const char* const fixture[] = {
        "insert into Departments (OrgID, DepartmentID, DeptName, OurService) values ('NICU1','NICU','Neonatal ICU',1), "
        "('B','NICU','B unit',1)",
        "insert into Infants (OrgID, PatientID, LastName, FirstName) values ('NICU1',1,'Adams','Amy'), "
        "('NICU1',2,'Baker','Ben'), ('B',1,'Other','Fay')",
        "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values"
        " ('NICU1',11,1,'2024-02-20','1899-12-30 08:00'), ('NICU1',12,2,'2024-03-05','1899-12-30 01:00'),"
        " ('B',21,1,'2024-03-01','1899-12-30 08:00')",
        "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
        "DateStarted, TimeStarted) values ('NICU1',101,1,11,'NICU','2024-02-20','1899-12-30 08:00'),"
        " ('NICU1',102,2,12,'NICU','2024-03-05','1899-12-30 01:00'), ('B',201,1,21,'NICU','2024-03-01','1899-12-30 08:00')",
        "insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthWeight) values ('NICU1',1,'2024-02-20',800),"
        " ('NICU1',2,'2024-03-05',950)",
    };
    for (const char* sql : fixture) execute(QString::fromLatin1(sql));
    // Discharge planning chosen first must not leave its mode to the sign-out sheet.
    gSignoutMode = QStringLiteral("discharge");
    openWindow();

    const QString pdf = dir.filePath(QStringLiteral("signout.pdf"));
    QString caption;
    scriptedUi().reset();
    scriptedUi().onShow(QStringLiteral("rptSignout"), [&](QDialog& d) {
        auto& sheet = static_cast<rptSignout&>(d);
        caption = sheet.windowTitle();
        // The period runs from 4 March 12:01 to 5 March 12:00. Amy, admitted on 20 February, is
        // there throughout; Ben, admitted on 5 March at 01:00, arrives inside it, so both belong
        // on the sheet.
        sheet.dtStartDate->setDate(QDate(2024, 3, 4));
        sheet.dtStartTime->setTime(QTime(12, 1));
        sheet.dtEndDate->setDate(QDate(2024, 3, 5));
        sheet.dtEndTime->setTime(QTime(12, 0));
        sheet.cmdOK_Click();
        return int(QDialog::Accepted);
    });
    // Stands in for the user at the preview: the report is printed to the PDF file, whose text the
    // checks at the end read.
    scriptedUi().onShow(QStringLiteral("ReportPreview"), [&](QDialog& dialog) {
        return test::printPreviewTo(dialog, pdf);
    });
    window->menuItem(QStringLiteral("mnuSignoutSheet"))->trigger();

    EXPECT_TRUE(caption.startsWith(QLatin1String("Signout Sheet"))) << caption.toStdString();
    // The mode was "discharge" before the window opened, so this shows that the menu command sets
    // it itself.
    EXPECT_EQ(gSignoutMode, QStringLiteral("signout"));
    // Stops here if nothing was printed, since there would be no text to read; the number of
    // screens shown hints at where the flow ended.
    ASSERT_TRUE(QFileInfo::exists(pdf)) << scriptedUi().shownScreens.size();
    const QString text = test::pdfText(pdf);
    for (const char* shown : {"Signout Sheet", "Adams, Amy", "Baker, Ben"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Other, Fay"))) << "another site's infant";
    EXPECT_FALSE(text.contains(QLatin1String("Discharge Planning")));
}

// ---- data extracts ----------------------------------------------------------------------------

TEST_F(MenuWalkTest, AnExtractMadeFromTheMenuRunsAndWritesItsFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::installFakeSettings()[QStringLiteral("AuditViewCopyPrint")] = false;
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, FirstName) values ('NICU1', 1, 'Able', 'Ann')"));
    execute(QStringLiteral("insert into InfantLiveBirths (OrgID, PatientID, BirthDate) values ('NICU1', 1, '2026-03-01')"));
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                           "('NICU1', 11, 1, '2026-03-01', '1899-12-30 08:00')"));
    openWindow();
    const QString file = dir.filePath(QStringLiteral("weekly.xml"));

    QStringList modes;
    QString defaultFile;
    QString progress;
    scriptedUi().reset();
    // Runs twice, and gFindMode tells the visits apart: the first creates and saves the extract,
    // the second opens the saved one and runs it.
    scriptedUi().onShow(QStringLiteral("frmDataExtract"), [&](QDialog& d) {
        auto& screen = static_cast<frmDataExtract&>(d);
        modes << gFindMode;
        if (gFindMode != QLatin1String("edit")) {
            // Read before the name is overwritten below, because the proposed default is checked
            // after the walk.
            defaultFile = screen.txtFileName->text();
            screen.txtExtractName->setText(QStringLiteral("Weekly"));
            screen.txtFileName->setText(file);
            // Saving has to come before the insert that follows: the data point row refers to the
            // new extract through gDataExtractID, which SetUp had set to 0.
            screen.cmdOK_Click();
            // The extract's one data point, as its data point screen keeps it.
            execute(QStringLiteral("insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, "
                                   "DataPointCodeID, AltAbbreviation, SortSeq) values (1, $1, 'LastName', 'Surname', 1)"),
                    {gDataExtractID});
        } else {
            // Shows that the name was saved and loaded again, since this is a later showing of the
            // screen.
            EXPECT_EQ(screen.txtExtractName->text(), QStringLiteral("Weekly"));
            screen.cmdRun_Click();
            // Taken after the run and before Cancel, while the label still shows the run's final
            // text.
            progress = screen.lblProgress->text();
            screen.cmdCancel_Click();
        }
        return int(QDialog::Accepted);
    });
    QString pickerCaption;
    scriptedUi().onShow(QStringLiteral("frmComboEditNew"), [&](QDialog& d) {
        auto& picker = static_cast<frmComboEditNew&>(d);
        pickerCaption = picker.windowTitle();
        EXPECT_TRUE(picker.cmdNew->isEnabled());
        // Opens frmDataExtract in add mode from inside this handler, so the extract is saved by
        // the time the next line looks for it.
        picker.cmdNew_Click();
        // findText gives -1 when the picker did not refresh its list after the add; the selection
        // would then be cleared and the edit visit would not find Weekly.
        picker.cmbSelect->setCurrentIndex(picker.cmbSelect->findText(QStringLiteral("Weekly")));
        picker.cmdOK_Click();
        return int(QDialog::Accepted);
    });
    window->menuItem(QStringLiteral("mnuDataExtracts"))->trigger();

    EXPECT_EQ(pickerCaption, QStringLiteral("Data Extract Maintenance"));
    // Proves both visits and their order; a missing second visit would also mean that no file was
    // written.
    EXPECT_EQ(modes, (QStringList{"add", "edit"}));
    // A new extract's file lies in a folder that exists on this machine.
    EXPECT_TRUE(QFileInfo(QDir::fromNativeSeparators(defaultFile)).dir().exists()) << defaultFile.toStdString();
    // One infant with one admission is in the database, hence the count of 1; the plural is part
    // of the program's fixed wording.
    EXPECT_EQ(progress, QStringLiteral("Data for 1 infants was extracted."));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QDomDocument document;
    // The explicit bool suits both forms of setContent in Qt, the one returning bool and the one
    // returning a result object.
    ASSERT_TRUE(bool(document.setContent(&written)));
    const QDomElement infant = document.documentElement().firstChildElement(QStringLiteral("Infant"));
    ASSERT_FALSE(infant.isNull());
    // The element is named after the data point's AltAbbreviation, Surname, while its value comes
    // from the LastName field, so the path is root, Infant, Surname with the text Able.
    EXPECT_EQ(infant.firstChildElement(QStringLiteral("Surname")).text(), QStringLiteral("Able"));
}

} // namespace
} // namespace tavrel
