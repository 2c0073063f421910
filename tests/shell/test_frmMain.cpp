/*
 * Drives the program's main window through its menu actions, key presses and mouse events, then
 * checks what it offers, what it shows and what it writes to the database. One fixture puts fakes
 * in place of settings and interop to test the window before a login; the other builds a site in a
 * test database and logs in through the real login screen. Dialogs are answered by handlers given
 * to scriptedUi() before the action that opens them, and scriptedUi() also records the screens and
 * messages shown. Much of the state is process-wide (connection flags, settings, user, idle
 * clock), so tests set it before they build a frmMain and call Form_Load(), and it has to be put
 * back afterwards.
 */
#include "shell/frmMain.h"
#include "shell/MainMenuTree.h"

#include "core/DataGrid.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "core/SiteSettingKinds.h"
#include "core/SiteSettings.h"
#include "core/frmDisplayInTextbox.h"
#include "core/modRegistryFunctions.h"
#include "host/IdleWatch.h"
#include "host/InteropHost.h"
#include "host/InteropSecurityStore.h"
#include "host/UserAdministration.h"
#include "host/WorkstationConfig.h"
#include "startup/frmBreakGlass.h"
#include "startup/frmLogin.h"
#include "startup/frmSetSigningPIN.h"
#include "startup/modConnect.h"
#include "startup/modLogin.h"
#include "startup/modDBConfig.h"
#include "startup/modSettings.h"
#include "startup/modSiteSettings.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/HeldClose.h"
#include "support/LoggedLines.h"
#include "support/ScriptedUi.h"
#include "support/PdfText.h"
#include "support/TestDb.h"
#include "startup/StartSettings.h"

#include <QAction>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QApplication>
#include <QWindow>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// An item can be chosen when it and every menu above it are visible and enabled.
bool usable(const frmMain& window, const QString& name) {
    // The tree stores a parent by its name, so the check climbs by calling itself. For
    // mnuSQLProcessor it tests that item and then mnuSA above it; an entry without a parent ends
    // the climb.
    for (const MainMenuEntry& entry : mainMenuTree()) {
        if (QString::fromLatin1(entry.name) != name) continue;
        // A flagged entry is unusable whatever state its action reports, and through the recursion
        // so is everything beneath it.
        if (entry.flags & MainMenuEntry::NeverShown) return false;
        // The action is used without a null test, so an entry that gets this far must have an
        // action in the window.
        const QAction* action = window.menuItem(name);
        if (!action->isVisible() || !action->isEnabled()) return false;
        return !entry.parent || usable(window, QString::fromLatin1(entry.parent));
    }
    // A name that is not in the tree counts as unusable instead of failing the test, so names used
    // in EXPECT_FALSE checks must match the tree exactly.
    return false;
}

// Gathers the complete set, so that comparing it with an expected set catches an item offered by
// mistake as well as one that is absent.
std::set<QString> usableMenuItems(const frmMain& window) {
    std::set<QString> names;
    for (const MainMenuEntry& entry : mainMenuTree())
        if (usable(window, QString::fromLatin1(entry.name))) names.insert(QString::fromLatin1(entry.name));
    return names;
}

// Looks at the enabled state alone; whether a label is visible has to be tested separately, as is
// done for cmdReports. The result holds object names, so the labels' object names must equal their
// member names.
std::set<QString> enabledLabels(const frmMain& window) {
    std::set<QString> names;
    for (const QLabel* label : {window.cmdLogin, window.cmdViewPatientList, window.cmdNewPatient, window.cmdQuickAdmit,
                                window.cmdReAdmitPatient, window.cmdReminders, window.cmdLogoff, window.cmdReports})
        if (label->isEnabled()) names.insert(label->objectName());
    return names;
}

// Builds an expected set from plain literals. Because it is a set, the order in which a test lists
// the names does not matter.
std::set<QString> names(std::initializer_list<const char*> list) {
    std::set<QString> result;
    for (const char* name : list) result.insert(QString::fromLatin1(name));
    return result;
}

// ---- the window before a login --------------------------------------------------------

TEST(frmMainMenuBar, CarriesTheMenusInOrderWithTheirNamesAndCaptions) {
    // Form_Load() is left out on purpose: names, captions and order must already be right when the
    // constructor returns.
    frmMain window;
    QStringList topLevel;
    for (const QAction* action : window.menuBar()->actions()) topLevel << action->objectName();
    // "&Patients" and "Action  &List" are never shown.
    EXPECT_EQ(topLevel, (QStringList{"mnuFile", "mnuSetup", "mnuReminders1", "mnuReports", "mnuInterface", "mnuSA",
                                     "mnuHelp"}));

    // Separators are written as "-" so that their positions are compared together with the
    // captions. Ampersands and double spaces belong to the expected text.
    QStringList file;
    for (const QAction* action : window.subMenu(QStringLiteral("mnuFile"))->actions())
        file << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(file, (QStringList{"&Login", "Set &Signing PIN", "-", "&Print Setup", "-", "&Database Connection File", "-",
                                 "Database &Configuration  Settings", "-", "E&xit"}));

    // A null menu means that the item's place is not checked in this table.
    struct Item {
        const char* name;
        const char* caption;
        const char* menu;
    };
    const Item items[] = {
        {"mnuNotesList", "Action  &List", nullptr},
        {"mnuReminders1", "Re&minders", nullptr},
        {"mnuSA", "System &Administration", nullptr},
        {"mnuO2DeliveryModesProd", "O2 Delivery Mode Classifications ", "mnuSetup"},
        {"mnuLineTypes", "&Line Types", "mnuSetup"},
        {"mnuTextCommentTemplatesforMe", "Text Comment Templates for &Me", "mnuTextCommentTemplates"},
        {"mnuCommentGroupsForAll", "Note Comment Groups for &All", "mnuNoteCommentGroups"},
        {"mnuPatientDocumentLog", "&Documents Log", "mnuInterface"},
        {"mnuDemoLock", "Demographics/OBhx", "mnuFeatureLock"},
        {"mnuSecureTransfer", "&Secure File Transfer", "mnuSecurityTools"},
        {"mnuSQLProcessor", "SQL Processor", "mnuSA"},
        {"mnuHelpBreakGlass", "Initiate &BreakGlass Privileges", "mnuHelp"},
        {"mnuReferenceS", "&References", "mnuHelp"},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
        QAction* action = window.menuItem(QString::fromLatin1(item.name));
        // Stops the test here, because the next line dereferences the action.
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromLatin1(item.caption));
        // The lookup by object name and the window's own menuItem() must lead to the same action
        // object, not to two with one name.
        EXPECT_EQ(window.findChild<QAction*>(QString::fromLatin1(item.name)), action);
        if (item.menu) {
            EXPECT_TRUE(window.subMenu(QString::fromLatin1(item.menu))->actions().contains(action));
        }
    }

    // Every name is given once.
    std::set<QString> seen;
    // insert() reports false in its second member for a name already present. Uniqueness matters
    // to usable(), which returns at the first entry with a matching name and would not look at a
    // later one.
    for (const MainMenuEntry& entry : mainMenuTree())
        EXPECT_TRUE(seen.insert(QString::fromLatin1(entry.name)).second) << entry.name;
}

// Works without a database. The connection is represented just by the flags gDBConnected and
// gDBUpdateFailed, so a test that wants another state sets them first and then builds its window
// and calls Form_Load().
class frmMainLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        scriptedUi().reset();
        mSettings = &test::installFakeSettings();
        mInterop = &test::FakeInterop::install();
        // A fatal failure in SetUp() makes the test framework skip the test body, so no test runs
        // with an unusable picture folder.
        ASSERT_TRUE(mPictures.isValid());
        // The folder is new and empty, so the window has no background picture unless a test saves
        // one at SplashScreenPath().
        setSplashScreenFolder(mPictures.path());
        test::resetGlobals();
        // Set after resetGlobals(), so that these three values are what the test starts with
        // whatever the reset assigns.
        gDBConnected = true;
        gDBUpdateFailed = false;
        gNursingFlowsheetEnabled = false;
    }
    // Restores process-wide state for the next test in the same program. The picture path must be
    // cleared as well, because the temporary folder is deleted with the fixture.
    void TearDown() override {
        setSplashScreenFolder(QString());
        gDBConnected = false;
        gDBUpdateFailed = false;
        resetInterop();
    }

    QTemporaryDir mPictures;
    // This and the next pointer hold addresses of objects that the install functions return by
    // reference. The fixture does not own them, and they are null until SetUp() has run.
    QHash<QString, QVariant>* mSettings = nullptr;
    test::FakeInteropState* mInterop = nullptr;
};

TEST_F(frmMainLoadTest, TheConnectionDecidesWhatIsOffered) {
    // The part that stays usable in all three states; a case lists just what comes on top. With
    // the login barred that makes these eight names plus mnuPrintsetup, nine in all.
    const std::set<QString> fileAndHelp = names({"mnuFile", "mnuDatabaseConnect", "mnuDatabaseConfigurationSettings",
                                                 "mnuExit", "mnuHelp", "mnuThisScreen", "mnuContents", "mnuAbout"});
    struct Case {
        const char* name;
        bool connected;
        bool updateFailed;
        std::set<QString> extraItems;
        std::set<QString> labels;
    };
    const Case cases[] = {
        {"waiting for login", true, false, names({"mnuSelectHospital", "mnuPrintsetup"}), names({"cmdLogin"})},
        {"login barred", true, true, names({"mnuPrintsetup"}), {}},
        // Login stays, to connect once the server is up.
        {"no connection", false, false, {}, names({"cmdLogin"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both flags are set before the window exists, so construction and Form_Load() see the
        // same state.
        gDBConnected = c.connected;
        gDBUpdateFailed = c.updateFailed;
        frmMain window;
        window.Form_Load();
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Tavrel"));
        std::set<QString> expected = fileAndHelp;
        expected.insert(c.extraItems.begin(), c.extraItems.end());
        EXPECT_EQ(usableMenuItems(window), expected);
        EXPECT_EQ(enabledLabels(window), c.labels);
        // The window is not on the screen here, so isVisible() would be false for any label.
        // isVisibleTo() asks instead whether the label would appear if the window were shown.
        EXPECT_FALSE(window.cmdReports->isVisibleTo(&window));
    }
}

TEST_F(frmMainLoadTest, LineTypesAreOfferedOnlyWithoutTheNursingFlowsheet) {
    for (const bool flowsheet : {false, true}) {
        // Set before the window is built, and a new window is made for each value, so nothing
        // carries over from the first pass to the second.
        gNursingFlowsheetEnabled = flowsheet;
        frmMain window;
        window.Form_Load();
        EXPECT_EQ(window.mnuLineTypes->isVisible(), !flowsheet);
    }
}

TEST_F(frmMainLoadTest, TheFileMenuOpensTheConnectionScreens) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Points the machine part of the registry at a file in the temporary folder, which keeps the
    // test away from the settings of the computer it runs on.
    setRegistryFile(HKEY_LOCAL_MACHINE, folder.filePath(QStringLiteral("machine.ini")));
    // Loaded from the still empty folder, so there is no configuration file for the settings
    // screen to find.
    gWorkstationConfig = std::make_unique<WorkstationConfig>();
    gWorkstationConfig->Load(folder.path());
    gDBConnected = false;
    frmMain window;
    window.Form_Load();

    window.mnuDatabaseConnect->trigger();
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmDatabaseSettingsFile")});

    // Without a configuration file the settings screen closes itself while it loads.
    window.mnuDatabaseConfigurationSettings->trigger();
    EXPECT_FALSE(scriptedUi().messages.empty());
    // The one screen counted is the connection file screen from before. The settings screen gives
    // a message and must not be recorded as shown.
    EXPECT_EQ(scriptedUi().shownScreens.size(), 1u);
    // Both are process-wide and TearDown() in this fixture does not touch them. The registry path
    // also leads into a folder that is deleted when the test returns.
    gWorkstationConfig.reset();
    setRegistryFile(HKEY_LOCAL_MACHINE, QString());
}

TEST_F(frmMainLoadTest, PrintSetupChoosesThePrinterOfEveryLaterPrint) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pdf = folder.filePath(QStringLiteral("setup.pdf"));
    frmMain window;
    window.Form_Load();
    // Plays the user in the setup dialog: selects PDF output into a known file and accepts. The
    // cast relies on the dialog under this name being a QPrintDialog.
    scriptedUi().onShow(QStringLiteral("CommonDialog1"), [&](QDialog& d) {
        QPrinter* printer = static_cast<QPrintDialog&>(d).printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
    window.mnuPrintsetup->trigger();

    // A later print offers that choice and prints there when it is kept.
    DataGrid grid;
    DataGrid::Column name;
    name.caption = QStringLiteral("Name");
    grid.setColumns({name});
    grid.setRows({{QStringLiteral("Fenwick, Ada")}});
    scriptedUi().answerPrinter(QString());
    EXPECT_TRUE(grid.Print(QStringLiteral("Setup")));
    EXPECT_EQ(scriptedUi().printDialogs, 1);
    // The grid was never given a file name, so its text can be in this file only if the printer
    // chosen in Print Setup was used for the grid as well.
    EXPECT_TRUE(test::pdfText(pdf).contains(QStringLiteral("Fenwick, Ada")));
}

TEST_F(frmMainLoadTest, EnterAndSpaceLogInBeforeALoginAndF1ShowsHelp) {
    frmMain window;
    window.Form_Load();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        // Cleared in each pass, so that the second key has to open the login screen itself. No
        // handler is registered for frmLogin in this test, so the screen appears but nobody gets
        // logged in.
        scriptedUi().shownScreens.clear();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent() delivers the event before it returns, so the result can be checked on the
        // next line without running an event loop.
        QCoreApplication::sendEvent(&window, &press);
        EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmLogin")});
    }
    // Nobody logged in: the menus stay closed and the login can be tried again.
    EXPECT_FALSE(usable(window, QStringLiteral("mnuSetup")));
    EXPECT_TRUE(window.cmdLogin->isEnabled());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tavrel"));

    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &f1);
    window.mnuContents->trigger();
    // The list is compared in order: F1 asks for the page of this screen, the Contents item for
    // the general one.
    EXPECT_EQ(mInterop->calls,
              (QStringList{QStringLiteral("DisplayHelp(Main_QXL_Screen.htm)"), QStringLiteral("DisplayHelp(QXLOverview.htm)")}));

    // With the login barred the keys do nothing.
    gDBUpdateFailed = true;
    // A new window is needed because the flag has just changed; the window above was loaded with
    // the login allowed.
    frmMain barred;
    barred.Form_Load();
    scriptedUi().shownScreens.clear();
    // 13 is the key code of Enter. The handler is called directly, so this shows that the handler
    // itself refuses, whatever happens to key events on their way to it.
    barred.Form_KeyDown(13, 0);
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

TEST_F(frmMainLoadTest, TheMouseHighlightsOneEnabledLabelAtATime) {
    frmMain window;
    window.Form_Load();
    window.cmdNewPatient->setEnabled(true);   // as after a login
    const auto colour = [](QLabel* label) { return frmMain::LabelColor(label); };
    const auto hover = [](QLabel* label) {
        // Sends the enter event straight to the label, so the test does not depend on a real
        // pointer or on the window being on the screen.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(label, &enter);
    };

    hover(window.cmdLogin);
    EXPECT_EQ(colour(window.cmdLogin), frmMain::kLabelHighlightColor);
    EXPECT_EQ(frmMain::kLabelHighlightColor, QColor(0x96, 0xB6, 0xF1));

    hover(window.cmdNewPatient);
    // Entering a second label has to put the first one back, as no leave event is sent in this
    // test.
    EXPECT_EQ(colour(window.cmdLogin), frmMain::kLabelNormalColor);
    EXPECT_EQ(colour(window.cmdNewPatient), frmMain::kLabelHighlightColor);

    // A disabled label is neither highlighted nor reset.
    hover(window.cmdQuickAdmit);
    EXPECT_EQ(colour(window.cmdQuickAdmit), frmMain::kLabelNormalColor);
    EXPECT_EQ(colour(window.cmdNewPatient), frmMain::kLabelHighlightColor);
    // Disabled while highlighted, the label keeps its colour through ResetLabelColors(), which
    // passes over disabled labels. It is enabled again below so that the move over the picture can
    // clear it.
    window.cmdNewPatient->setEnabled(false);
    window.ResetLabelColors();
    EXPECT_EQ(colour(window.cmdNewPatient), frmMain::kLabelHighlightColor);
    window.cmdNewPatient->setEnabled(true);

    // A move over the background picture is how the window notices that the pointer has left the
    // labels, so the highlight must be gone afterwards.
    QMouseEvent overPicture(QEvent::MouseMove, QPointF(900, 600), QPointF(900, 600), Qt::NoButton, Qt::NoButton,
                            Qt::NoModifier);
    QCoreApplication::sendEvent(window.Image1, &overPicture);
    EXPECT_EQ(colour(window.cmdNewPatient), frmMain::kLabelNormalColor);
    EXPECT_EQ(colour(window.cmdLogin), frmMain::kLabelNormalColor);
    EXPECT_EQ(frmMain::kLabelNormalColor, QColor(0x3E, 0x3A, 0x96));
}

TEST_F(frmMainLoadTest, TheLoginLabelRunsTheLogin) {
    frmMain window;
    window.Form_Load();
    // The release alone starts the login; no press is sent before it. As in a real release, the
    // left button is the one that changed and no button is still held.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window.cmdLogin, &release);
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmLogin")});
}

TEST_F(frmMainLoadTest, TheWindowWorksWithoutItsPicture) {
    frmMain window;
    window.Form_Load();
    // Both loading and resizing look for the picture. With the folder empty neither may give a
    // message.
    window.Form_Resize();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_TRUE(window.Image1->pixmap().isNull());

    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // The format is named explicitly, so it does not depend on the file name's ending. The 320 by
    // 200 picture must then appear after a resize alone, without a second Form_Load().
    ASSERT_TRUE(picture.save(frmMain::SplashScreenPath(), "BMP"));
    window.Form_Resize();
    EXPECT_EQ(window.Image1->pixmap().size(), QSize(320, 200)) << "shown at its own size";

    // A damaged picture is dropped, not fatal.
    QFile damaged(frmMain::SplashScreenPath());
    // Overwrites the good picture that the window is showing at this moment. The next load must
    // clear it, not leave the old one on display, and must do so without a message.
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a picture");
    damaged.close();
    window.LoadSplashScreen();
    EXPECT_TRUE(window.Image1->pixmap().isNull());
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(frmMainLoadTest, AnUnreadablePictureIsReportedAndSkipped) {
    // File permissions do not stop the superuser from reading, so under that account the error
    // this test expects could not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(frmMain::SplashScreenPath(), "BMP"));
    // Leaves write permission only: the file exists but cannot be opened for reading, which has to
    // be told to the user, unlike an absent or a damaged picture.
    QFile::setPermissions(frmMain::SplashScreenPath(), QFileDevice::WriteOwner);
    frmMain window;
    window.Form_Load();
    window.Form_Resize();
    // Fatal on purpose, since the lines below index into the list of messages.
    ASSERT_EQ(scriptedUi().messages.size(), 2u) << "at load and at the resize";
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("There was a problem loading the splash screen image.  Tavrel received a Permission "
                             "Denied message when it tried to copy the file from the server to your computer."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Permission Denied"));
    EXPECT_EQ(scriptedUi().messages[0].buttons, vbCritical);
    EXPECT_TRUE(window.Image1->pixmap().isNull());
}

// ---- login, menus by settings and role, emergency access, closing ---------------------------

// A site made the way the admin tool makes one, with an administrator and a nurse
// who may take emergency access.
class frmMainLoginTest : public test::DbTest {
protected:
    // The order matters: the base class opens the database, the stores are installed, the site,
    // roles and users are written, and only then does Read_Config_Settings() fill globals such as
    // gHospitalName from those rows. The window comes last, so that it loads against a finished
    // site.
    void SetUp() override {
        test::DbTest::SetUp();
        InteropHost::resetState();
        installInteropHost();
        installInteropSecurityStore();
        installSettingsStore();
        CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"));
        CreateRole(cn(), {1, QStringLiteral("Administrator"), 4, {}});
        CreateRole(cn(), {2, QStringLiteral("Clinician"), 2, {}});
        // Serves as the emergency role: jdoe works under role 2 and changes to 9 while emergency
        // access is active.
        CreateRole(cn(), {9, QStringLiteral("Emergency"), 4, {}});
        addUser(QStringLiteral("Admin"), QStringLiteral("System"), QStringLiteral("Administrator"),
                QStringLiteral("Admin"), 1, std::nullopt);
        addUser(QStringLiteral("jdoe"), QStringLiteral("Jane"), QStringLiteral("Doe"), QStringLiteral("Nurse"), 2, 9);
        // A key without a built-in default: every site keeps a row for it.
        test::putStartSetting(cn(), QStringLiteral("DisableNewPatientForm"), QStringLiteral("False"));
        Read_Config_Settings();
        ASSERT_EQ(gHospitalName, QStringLiteral("General Hospital"));
        gDBConnected = true;
        gDBUpdateFailed = false;
        gDatabaseType = QStringLiteral("SQLServer");
        ASSERT_TRUE(mPictures.isValid());
        setSplashScreenFolder(mPictures.path());
        mWindow = std::make_unique<frmMain>();
        mWindow->Form_Load();
    }
    // The idle watch is stopped and its clock replaced first, because the clock a test installs
    // refers to a local variable of that test, which no longer exists here. The window is
    // destroyed before the host state and the database beneath it go.
    void TearDown() override {
        IdleWatch::instance().stop();
        IdleWatch::setClock({});
        mWindow.reset();
        setSplashScreenFolder(QString());
        gDBConnected = false;
        InteropHost::resetState();
        resetInterop();
        test::DbTest::TearDown();
    }

    // The staff type serves both as id and as description, and every user made here gets the same
    // password. An empty emergencyRole means that the user cannot take emergency access.
    void addUser(const QString& id, const QString& first, const QString& last, const QString& staffType, int role,
                 std::optional<int> emergencyRole) {
        UserDefinition user;
        user.userId = id;
        user.firstName = first;
        user.lastName = last;
        user.staffTypeId = staffType;
        user.staffTypeDescription = staffType;
        user.staffCategory = QStringLiteral("Staff");
        user.normalRoleId = role;
        user.breakGlassRoleId = emergencyRole;
        CreateUser(cn(), user, kPassword);
    }

    // Writes the row and then reloads the settings recordset. Globals that Read_Config_Settings()
    // fills, such as gAutoLogoutSeconds, are another matter: tests that depend on them call that
    // function afterwards.
    void setSetting(const QString& key, const QVariant& value) {
        test::putStartSetting(cn(), key, value);
        ReloadSettingsRecordset();
    }

    // Logs in through the login screen, as a user would.
    void logIn(const QString& userId, frmMain* window = nullptr) {
        // Registered before the menu item is triggered, because the login screen runs inside the
        // trigger. The user id is captured by value, as the handler stays registered after this
        // function has returned.
        scriptedUi().onShow(QStringLiteral("frmLogin"), [userId](QDialog& d) {
            auto& login = static_cast<frmLogin&>(d);
            login.txtUserID->setText(userId);
            login.txtPassword->setText(kPassword);
            // The real OK handler does the login, so the user, role and menu state that tests
            // check come from the program's own code and not from the test.
            login.cmdOK_Click();
            return int(QDialog::Accepted);
        });
        (window ? window : mWindow.get())->mnuSelectHospital->trigger();
    }

    // Only prepares the answer; a test triggers mnuHelpBreakGlass afterwards. The tests show that
    // "YES" and "yes" both confirm while "no" leaves everything as it was.
    void answerBreakGlass(const QString& word) {
        scriptedUi().onShow(QStringLiteral("frmBreakGlass"), [word](QDialog& d) {
            auto& screen = static_cast<frmBreakGlass&>(d);
            screen.txtInitiateBreakGlass->setText(word);
            screen.txtReason->setText(QStringLiteral("code blue"));
            screen.cmdOK_Click();
            return int(QDialog::Accepted);
        });
    }

    // Exit closes the window, and its close ends the program.
    bool closingEnds() {
        // Must exist before Exit is triggered, so that it catches the close and can report whether
        // it was asked for and whether it would end the program, while the test itself runs on.
        test::HeldClose close(*mWindow);
        mWindow->mnuExit->trigger();
        EXPECT_TRUE(close.asked()) << "Exit closes the main window";
        return close.endsTheProgram();
    }

    // Counts rows where both the text and the code match, so an entry with the right text under
    // another code is not counted.
    int activityRows(const QString& activity, int code) {
        return scalar(QStringLiteral("select count(*) from SystemUserActivityLog where UserSystemActivity = $1 "
                                     "and UserSystemActivityCode = $2"),
                      {activity, code})
            .toInt();
    }

    // Being static, it can be used in the handlers without a capture. The signing PIN test depends
    // on it too: its second attempt is this same text and has to be refused.
    static inline const QString kPassword = QStringLiteral("Tr1cky!pw");
    QTemporaryDir mPictures;
    std::unique_ptr<frmMain> mWindow;
};

TEST_F(frmMainLoginTest, ALoginOpensTheWindowToTheUser) {
    logIn(QStringLiteral("jdoe"));
    // Stops at once if the login failed, because the checks that follow would then fail without
    // telling why.
    ASSERT_EQ(gUserID, QStringLiteral("jdoe"));

    EXPECT_EQ(mWindow->windowTitle(), QStringLiteral("Tavrel - General Hospital - Jane Doe - PostgreSQL Database"));
    EXPECT_FALSE(mWindow->cmdLogin->isEnabled());
    EXPECT_FALSE(mWindow->mnuSelectHospital->isEnabled());
    EXPECT_TRUE(usable(*mWindow, QStringLiteral("mnuSetSigningPIN")));
    EXPECT_EQ(enabledLabels(*mWindow), names({"cmdViewPatientList", "cmdNewPatient", "cmdQuickAdmit", "cmdReAdmitPatient",
                                              "cmdReminders", "cmdLogoff", "cmdReports"}));
    for (const char* menu : {"mnuSetup", "mnuReports", "mnuReminders1", "mnuSA", "mnuFile", "mnuHelp"})
        EXPECT_TRUE(usable(*mWindow, QString::fromLatin1(menu))) << menu;
    EXPECT_TRUE(mWindow->mnuPatients->isEnabled());
    EXPECT_TRUE(mWindow->mnuNotesList->isEnabled());
    // These two menus are enabled by the login and yet stay out of the menu bar, so their enabled
    // state alone does not mean that a user can reach them.
    EXPECT_FALSE(mWindow->menuBar()->actions().contains(mWindow->mnuPatients));
    EXPECT_FALSE(mWindow->menuBar()->actions().contains(mWindow->mnuNotesList));

    // The first login makes the user's preferences row.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws(',', UserID, PrintName, PrintTimeOnNote, BillingEnabled) "
                                    "from UserPreferences"))
                  .toString(),
              QStringLiteral("jdoe,f,t,f"));

    // A second login in the run is not offered.
    scriptedUi().shownScreens.clear();
    mWindow->Form_KeyDown(13, 0);
    // The login action is disabled by now, and Qt does not emit triggered() for a disabled action,
    // so the login screen must not open for the second user either.
    logIn(QStringLiteral("Admin"));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

TEST_F(frmMainLoginTest, SetSigningPINSetsTheLoggedInUsersOwnPIN) {
    logIn(QStringLiteral("jdoe"));
    // Another user's id is put here first, to show that opening the screen replaces it with the
    // logged in user's id and restores it afterwards.
    gSigningPINStaffID = QStringLiteral("Admin");
    // The site's rules as a new site has them: 5 to 9 characters, a letter, a number and a special character.
    const struct {
        // Each attempt gives exactly one message, in this order. "JDOE" matches the user id jdoe
        // although the case differs, and that is reported even though its four characters are also
        // too few. "abcdef1" has a valid length, letters and a number, so the special character is
        // all it lacks. "Sign2!it", with eight characters, meets every rule.
        const char* pin;
        const char* message;
    } tries[] = {
        {"JDOE", "Your PIN cannot be the same as your UserID."},
        {"Tr1cky!pw", "Your new PIN cannot be the same as your existing password."},
        {"abcdef1", "PIN must contain at least one of the following special characters:\r\n!@#$%^&*()_+-=<>?[]\\"},
        {"Sign2!it", "PIN successfully changed."},
    };
    QString caption;
    QString staffWhileOpen;
    bool closed = false;
    scriptedUi().onShow(QStringLiteral("frmSetSigningPIN"), [&](QDialog& d) {
        auto& screen = static_cast<frmSetSigningPIN&>(d);
        caption = screen.windowTitle();
        // Read while the screen is open, since the opener puts the earlier value back as soon as
        // the screen closes.
        staffWhileOpen = gSigningPINStaffID;
        for (const auto& attempt : tries) {
            screen.txtPassword->setText(QString::fromLatin1(attempt.pin));
            screen.txtConfirmPassword->setText(QString::fromLatin1(attempt.pin));
            screen.cmdOK_Click();
        }
        // Read after the last attempt, where the accepted PIN must have made the screen close
        // itself.
        closed = !screen.isVisible();
        return int(d.result());
    });
    // Drops messages from the login, so that the list compared below holds just those of the four
    // attempts.
    scriptedUi().messages.clear();
    mWindow->mnuSetSigningPIN->trigger();

    EXPECT_EQ(caption, QStringLiteral("New signing PIN for jdoe   -  LOGGED IN USERID: jdoe"));
    EXPECT_EQ(staffWhileOpen, QStringLiteral("jdoe"));
    EXPECT_EQ(gSigningPINStaffID, QStringLiteral("Admin")) << "the opener puts the staff id back";
    EXPECT_TRUE(closed);
    std::vector<QString> messages;
    for (const test::ShownMessage& m : scriptedUi().messages) messages.push_back(m.text);
    std::vector<QString> expected;
    for (const auto& attempt : tries) expected.push_back(QString::fromLatin1(attempt.message));
    EXPECT_EQ(messages, expected);
    // Only the user's own row holds the PIN, and never as typed.
    const QString stored =
        scalar(QStringLiteral("select SigningPassword from SecurityInfo where MedStaffID = 'jdoe'")).toString();
    EXPECT_FALSE(stored.contains(QStringLiteral("Sign2!it")));
    // The stored form is not the typed text, so it can be tested only through VerifySecret() and
    // not by comparing strings.
    EXPECT_TRUE(VerifySecret(stored, QStringLiteral("Sign2!it")));
    // The id set at the start was Admin's, so an empty column in that row proves that the PIN was
    // not written under the old id.
    EXPECT_TRUE(scalar(QStringLiteral("select SigningPassword from SecurityInfo where MedStaffID = 'Admin'")).isNull());
    gSigningPINStaffID.clear();
}

TEST_F(frmMainLoginTest, TheAdministratorRoleOpensTheAdministratorMenus) {
    struct Case {
        const char* user;
        bool administrator;
    };
    for (const Case c : {Case{"Admin", true}, Case{"jdoe", false}}) {
        SCOPED_TRACE(c.user);
        // A new window for each user, because a login disables the login item of its own window.
        frmMain window;
        window.Form_Load();
        logIn(QString::fromLatin1(c.user), &window);
        // Checks the item's own visibility apart from the whole path to it. The three checks below
        // go through usable() and would also fail if a menu above the item were closed.
        EXPECT_EQ(window.mnuSQLProcessor->isVisible(), c.administrator);
        EXPECT_EQ(usable(window, QStringLiteral("mnuSQLProcessor")), c.administrator);
        EXPECT_EQ(usable(window, QStringLiteral("mnuFeatureLock")), c.administrator);
        EXPECT_EQ(usable(window, QStringLiteral("mnuUtilities")), c.administrator);
    }
}

// A site whose unit's clock no administrator has chosen (one upgraded from
// before sites had a zone): every administrator's login says so, another
// user's does not; once the zone is set, nobody is told.
TEST_F(frmMainLoginTest, EveryAdministratorsLoginTellsOfAUnitClockNotYetChosen) {
    // Recognises the message by its title and the beginning of its text, and counts it, so that
    // telling twice in one login would fail as well.
    const auto toldOfTheZone = [] {
        int told = 0;
        for (const auto& m : scriptedUi().messages)
            if (m.title == QLatin1String("Time Zone") &&
                m.text.startsWith(QLatin1String("The unit's time zone has not been set")))
                ++told;
        return told;
    };
    // Without this row the site is in the state of one that has never stored a time zone.
    execute("delete from Settings where Setting = 'UnitTimeZone'");
    struct Case {
        const char* user;
        int told;
    };
    // Admin comes twice on purpose: having told an administrator once must not silence the message
    // at the next login.
    for (const Case c : {Case{"Admin", 1}, Case{"jdoe", 0}, Case{"Admin", 1}}) {
        SCOPED_TRACE(c.user);
        // Clears the messages of the previous pass so that the count belongs to this login alone.
        // It has to come before logIn(), which registers its handler with scriptedUi().
        scriptedUi().reset();
        frmMain window;
        window.Form_Load();
        logIn(QString::fromLatin1(c.user), &window);
        EXPECT_EQ(toldOfTheZone(), c.told);
    }
    // Written by plain SQL and not through setSetting(), so this test does not itself reload the
    // settings before the login that must notice the row.
    execute("insert into Settings (Setting, CurrentValue) values ('UnitTimeZone', 'America/New_York')");
    scriptedUi().reset();
    frmMain window;
    window.Form_Load();
    logIn(QStringLiteral("Admin"), &window);
    EXPECT_EQ(toldOfTheZone(), 0);
}

TEST_F(frmMainLoginTest, ACancelledLoginLeavesTheWindowWaiting) {
    scriptedUi().onShow(QStringLiteral("frmLogin"), [](QDialog& d) {
        static_cast<frmLogin&>(d).cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    mWindow->mnuSelectHospital->trigger();
    EXPECT_EQ(mWindow->windowTitle(), QStringLiteral("Tavrel"));
    EXPECT_EQ(enabledLabels(*mWindow), names({"cmdLogin"}));
    EXPECT_TRUE(usable(*mWindow, QStringLiteral("mnuSelectHospital")));
    // Looked up one by one because mnuNotesList and mnuPatients do not appear in the menu bar at
    // all.
    for (const char* menu : {"mnuSetup", "mnuReports", "mnuNotesList", "mnuPatients", "mnuInterface", "mnuSA"})
        EXPECT_FALSE(mWindow->menuItem(QString::fromLatin1(menu))->isEnabled()) << menu;
    // The preferences row belongs to a completed login; cancelling must not leave one behind.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from UserPreferences")).toInt(), 0);
}

TEST_F(frmMainLoginTest, SettingsDecideTheMenusAtLogin) {
    // Items that follow their setting one to one.
    const std::pair<const char*, const char*> itemSettings[] = {
        {"mnuNoteTemplatesforAll", "AllowGlobalTemplates"},
        {"mnuNoteTemplatesForMe", "AllowPersonalTemplates"},
        {"mnuCommentsForAll", "AllowGlobalNoteLineComments"},
        {"mnuCommentGroupsForAll", "AllowGlobalNoteLineComments"},
        {"mnuCommentsForMe", "AllowPersonalNoteLineComments"},
        {"mnuCommentGroupsForMe", "AllowPersonalNoteLineComments"},
        {"mnuPhysicalExamCommentsForAll", "AllowGlobalPhysicalExamComments"},
        {"mnuPhysicalExamCommentsForMe", "AllowPersonalPhysicalExamComments"},
        {"mnuAuditIntegrity", "AuditIntegrity"},
        {"mnuSecureTransfer", "SecureTransferEnabled"},
        {"mnuTextCommentTemplatesforAll", "AllowGlobalTextCommentTemplates"},
        {"mnuTextCommentTemplatesforMe", "AllowPersonalTextCommentTemplates"},
        {"mnuVermontOxford", "UseVonModule"},
    };
    // Two passes show that an item follows its setting in both directions; an item fixed at either
    // state would fail one of them.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "settings on" : "settings off");
        const QString value = on ? QStringLiteral("True") : QStringLiteral("False");
        for (const auto& [item, setting] : itemSettings) setSetting(QString::fromLatin1(setting), value);
        // These do not map one to one onto an enabled item: some take a label away when on, some
        // show or hide items, and some act together on the interface menu. Their effects are
        // checked singly below.
        for (const char* setting : {"DisableNewPatientForm", "FeatureLockfrmQuickEntry", "UseCorvantaInterface",
                                    "CorvantaADT", "CorvantaMDM", "NursingFlowsheetEnabled",
                                    "ReminderGenerationEnabled"})
            setSetting(QString::fromLatin1(setting), value);
        // Set against the other settings, so that with the interface on the Labs item must be
        // disabled while its neighbours are enabled. An item that merely followed the interface's
        // main switch would be caught.
        setSetting(QStringLiteral("CorvantaLabs"), on ? QStringLiteral("False") : QStringLiteral("True"));
        // Refills the globals from the changed rows before the window is built, since part of the
        // menu state is decided from globals.
        Read_Config_Settings();
        frmMain window;
        window.Form_Load();
        logIn(QStringLiteral("Admin"), &window);

        for (const auto& [item, setting] : itemSettings)
            EXPECT_EQ(window.menuItem(QString::fromLatin1(item))->isEnabled(), on) << item;
        EXPECT_EQ(gVonModuleEnabled, on);
        // The sense is reversed here: these settings remove something when they are True, so both
        // labels are offered in the pass with the settings off. Readmission is offered in both
        // passes.
        EXPECT_EQ(window.cmdNewPatient->isEnabled(), !on);
        EXPECT_EQ(window.cmdQuickAdmit->isEnabled(), !on);
        EXPECT_TRUE(window.cmdReAdmitPatient->isEnabled());
        EXPECT_EQ(window.mnuDemoLock->isVisible(), on);
        for (QAction* nursing : {window.mnuNutritionCalculations, window.mnufrmFlowsheetTabSetup,
                                 window.mnuO2DeliveryModesDraft, window.mnuO2ViewSetup})
            EXPECT_EQ(nursing->isVisible(), on) << nursing->objectName().toStdString();
        EXPECT_EQ(window.mnuReminderGenerationRules->isVisible(), on);
        // The interface menu: off whatever its items say, or each item by its own setting.
        EXPECT_EQ(window.mnuInterface->isEnabled(), on);
        // In the other pass the disabled menu above closes its items whatever their own state, so
        // they are not checked there.
        if (on) {
            EXPECT_TRUE(window.mnuInterfaceAdmissions->isEnabled());
            EXPECT_FALSE(window.mnuInterfaceLabs->isEnabled());
            EXPECT_TRUE(window.mnuPatientDocumentLog->isEnabled());
            EXPECT_TRUE(window.mnuInterfaceLog->isEnabled());
            EXPECT_TRUE(window.mnuInterfaceStatus->isEnabled());
        }
    }
}

TEST_F(frmMainLoginTest, ThePersonalItemsNameTheUser) {
    logIn(QStringLiteral("jdoe"));
    // The login replaces the whole caption, not just the last word: "Text Comment Templates for
    // &Me" becomes "Text &Comment Templates for Jane Doe", with the shortcut letter moved.
    // Captions for all users stay free of the name.
    EXPECT_EQ(mWindow->mnuNoteTemplatesForMe->text(), QStringLiteral("Note Templates for Jane Doe"));
    EXPECT_EQ(mWindow->mnuCommentsForMe->text(), QStringLiteral("Note Outline Topic Comments for Jane Doe"));
    EXPECT_EQ(mWindow->mnuCommentGroupsForMe->text(), QStringLiteral("Note Comment Groups for Jane Doe"));
    EXPECT_EQ(mWindow->mnuPhysicalExamCommentsForMe->text(), QStringLiteral("Physical Exam Comments for Jane Doe"));
    EXPECT_EQ(mWindow->mnuTextCommentTemplatesforMe->text(), QStringLiteral("Text &Comment Templates for Jane Doe"));
    EXPECT_EQ(mWindow->mnuNoteTemplatesforAll->text(), QStringLiteral("Note Templates for All"));
}

TEST_F(frmMainLoginTest, TheDarFormatStaysOnlyForNurses) {
    // The same role as jdoe, but the staff type is "nurse" in lower case. That the format is lost
    // for this user shows that the comparison with "Nurse" respects case.
    addUser(QStringLiteral("lower"), QStringLiteral("Lou"), QStringLiteral("Case"), QStringLiteral("nurse"), 2,
            std::nullopt);
    struct Case {
        const char* user;
        bool dar;
    };
    for (const Case c : {Case{"jdoe", true}, Case{"lower", false}, Case{"Admin", false}}) {
        SCOPED_TRACE(c.user);
        // Switched on again before each login, because the previous pass may have cleared it and
        // the test asks whether the login leaves it on.
        gNursingDARFormat = true;
        frmMain window;
        window.Form_Load();
        logIn(QString::fromLatin1(c.user), &window);
        EXPECT_EQ(gNursingDARFormat, c.dar);
    }
}

TEST_F(frmMainLoginTest, TheLoginMessageIsShownUnlessTheUserTurnedItOff) {
    // For the message with only line breaks and blanks nothing is left after trimming, so no
    // screen is expected although the setting is not empty. allowDontDisplay decides about the
    // tick box, not about the message.
    struct Case {
        const char* name;
        int dontShow;
        QString message;
        const char* allowDontDisplay;
        bool shown;
    };
    const Case cases[] = {
        {"two lines", 0, QStringLiteral("  Rounds at 9.\r\nBring badges.  "), "True", true},
        {"without the tick box", 0, QStringLiteral("Rounds at 9."), "False", true},
        {"only line breaks and blanks", 0, QStringLiteral(" \r\n  \r\n "), "True", false},
        {"turned off by the user", 1, QStringLiteral("Rounds at 9."), "True", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each pass with a known row. PrintName is stored as true while a row made by the
        // login has false, so finding true at the end proves that the login neither replaced nor
        // reset the row.
        execute(QStringLiteral("delete from UserPreferences"));
        execute(QStringLiteral("insert into UserPreferences (UserID, DontShowLoginMsg, PrintName) values ('jdoe', $1, true)"),
                {c.dontShow});
        setSetting(QStringLiteral("LoginMessage"), c.message);
        setSetting(QStringLiteral("AllowDontDisplayMessage"), QString::fromLatin1(c.allowDontDisplay));
        QString text;
        bool tickBox = false;
        scriptedUi().shownScreens.clear();
        scriptedUi().onShow(QStringLiteral("frmDisplayInTextbox"), [&](QDialog& d) {
            auto& box = static_cast<frmDisplayInTextbox&>(d);
            text = box.txtDisplay->toPlainText();
            // isHidden() tells whether the box was hidden explicitly, independent of whether the
            // dialog around it is on the screen.
            tickBox = !box.chkDontDisplayAgain->isHidden();
            box.cmdClose_Click();
            return int(QDialog::Accepted);
        });
        frmMain window;
        window.Form_Load();
        logIn(QStringLiteral("jdoe"), &window);
        ASSERT_EQ(gUserID, QStringLiteral("jdoe"));
        // Comparing with exactly one means that a message shown twice in a login does not count as
        // shown properly.
        const bool shown = std::count(scriptedUi().shownScreens.begin(), scriptedUi().shownScreens.end(),
                                      QStringLiteral("frmDisplayInTextbox")) == 1;
        EXPECT_EQ(shown, c.shown);
        if (c.shown) {
            // The expected text starts with two line feeds, then the trimmed message with each
            // line end as a single line feed, which is how a text box returns it. "  Rounds at
            // 9.\r\nBring badges.  " thus becomes "\n\nRounds at 9.\nBring badges."
            EXPECT_EQ(text, QStringLiteral("\n\n") + QString(c.message).trimmed().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            EXPECT_EQ(tickBox, QString::fromLatin1(c.allowDontDisplay) == QLatin1String("True"));
        }
        // An existing row is left as it was.
        EXPECT_TRUE(scalar(QStringLiteral("select PrintName from UserPreferences where UserID = 'jdoe'")).toBool());
    }
}

TEST_F(frmMainLoginTest, EmergencyAccessSwitchesTheRoleAndBack) {
    setSetting(QStringLiteral("BreakGlassAllowed"), QStringLiteral("True"));
    mWindow->Form_Activate();
    EXPECT_FALSE(mWindow->mnuHelpBreakGlass->isVisible()) << "nobody is logged in yet";
    logIn(QStringLiteral("jdoe"));
    ASSERT_EQ(gUserRoleID, 2);
    ASSERT_TRUE(usable(*mWindow, QStringLiteral("mnuHelpBreakGlass")));
    // Kept to show later that a refused start leaves the caption alone and that ending the access
    // restores it exactly.
    const QString loginCaption = mWindow->windowTitle();

    // Not confirmed: nothing changes.
    answerBreakGlass(QStringLiteral("no"));
    mWindow->mnuHelpBreakGlass->trigger();
    EXPECT_FALSE(gBreakGlassActive);
    EXPECT_EQ(gUserRoleID, 2);
    EXPECT_EQ(mWindow->windowTitle(), loginCaption);
    // The host keeps its own flag next to gBreakGlassActive, and both have to change together, so
    // each step checks the two of them.
    EXPECT_FALSE(InteropHost::breakGlassActive());

    answerBreakGlass(QStringLiteral("YES"));
    mWindow->mnuHelpBreakGlass->trigger();
    EXPECT_TRUE(gBreakGlassActive);
    EXPECT_EQ(gUserRoleID, 9);
    EXPECT_EQ(mWindow->windowTitle(),
              QStringLiteral("Tavrel - General Hospital - Jane Doe - PostgreSQL Database - BreakGlass Privileges Initiated"));
    EXPECT_EQ(mWindow->mnuHelpBreakGlass->text(), QStringLiteral("End &BreakGlass Privileges"));
    EXPECT_TRUE(InteropHost::breakGlassActive());

    // The same menu item now ends the access; its caption shows which of the two it will do next.
    mWindow->mnuHelpBreakGlass->trigger();
    EXPECT_FALSE(gBreakGlassActive);
    EXPECT_EQ(gUserRoleID, 2);
    EXPECT_EQ(mWindow->windowTitle(), loginCaption);
    EXPECT_EQ(mWindow->mnuHelpBreakGlass->text(), QStringLiteral("Initiate &BreakGlass Privileges"));
    EXPECT_FALSE(InteropHost::breakGlassActive());
    // Exactly one row is expected for ending the access, written under the user's own id and with
    // a time.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SystemUserActivityLog where UserID = 'jdoe' and "
                                    "UserSystemActivity = 'BreakGlass Privileges Ended' and "
                                    "UserSystemActivityCode = 16 and ActivityDateTime is not null"))
                  .toInt(),
              1);
}

TEST_F(frmMainLoginTest, TheEmergencyItemFollowsTheSettingAndTheUsersRole) {
    // Shown and enabled are separate answers. The setting decides whether the item appears; a user
    // without an emergency role, like Admin here, sees it but cannot choose it.
    struct Case {
        const char* name;
        const char* user;
        const char* allowed;
        bool shown;
        bool enabled;
    };
    const Case cases[] = {
        {"user with an emergency role", "jdoe", "True", true, true},
        {"user without one", "Admin", "True", true, false},
        {"emergency access not allowed", "jdoe", "False", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSetting(QStringLiteral("BreakGlassAllowed"), QString::fromLatin1(c.allowed));
        frmMain window;
        window.Form_Load();
        logIn(QString::fromLatin1(c.user), &window);
        EXPECT_EQ(window.mnuHelpBreakGlass->isVisible(), c.shown);
        EXPECT_EQ(usable(window, QStringLiteral("mnuHelpBreakGlass")), c.enabled);
    }
    // Every activation looks again.
    setSetting(QStringLiteral("BreakGlassAllowed"), QStringLiteral("True"));
    // mWindow was loaded while nobody was logged in and has had no login of its own. The item can
    // be visible there only if the activation works it out again from the setting and the current
    // user.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(mWindow.get(), &activate);
    EXPECT_TRUE(mWindow->mnuHelpBreakGlass->isVisible()) << "the last login's row is loaded";
}

// A key without a built-in default stored wrong by SQL, as an older database
// holds it: the start runs on, the login completes (the user in the title, the
// patient list and Logout offered, the menus set), and the setting is told once
// by its name with the value a new site is given.
TEST_F(frmMainLoginTest, AWrongStoredSettingIsToldOnceAndTheLoginCompletes) {
    const std::pair<const char*, const char*> cases[] = {
        {"DisableNewPatientForm", "maybe"},
        {"AuditTrailOn", "maybe"},
        {"FlowsheetStartTime", "25:00"},
        {"NursingFlowsheetEnabled", "maybe"},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(std::string(key) + " " + value);
        // Gives the first key a valid value before the wrong one is stored, so that a pass has one
        // wrong setting. In the first case the next line overwrites it again.
        setSetting(QStringLiteral("DisableNewPatientForm"), QStringLiteral("False"));
        setSetting(QString::fromLatin1(key), QString::fromLatin1(value));
        scriptedUi().reset();
        // Reads the wrong value before the login reads settings as well. The count of one at the
        // end therefore covers both reads together.
        Read_Config_Settings();
        frmMain window;
        window.Form_Load();
        logIn(QStringLiteral("jdoe"), &window);
        ASSERT_EQ(gUserID, QStringLiteral("jdoe"));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Tavrel - General Hospital - Jane Doe - PostgreSQL Database"));
        EXPECT_TRUE(window.cmdViewPatientList->isEnabled());
        EXPECT_TRUE(window.cmdLogoff->isEnabled());
        // For the first case "maybe" must be treated as the value a new site gets, False, so that
        // new patients can still be entered.
        EXPECT_TRUE(window.cmdNewPatient->isEnabled()) << "the new site's False";
        EXPECT_TRUE(usable(window, QStringLiteral("mnuReports")));
        int told = 0;
        for (const auto& m : scriptedUi().messages) {
            // Counts occurrences inside the text and adds them up over all messages, so a setting
            // named twice in one message would also be noticed.
            told += int(m.text.count(QStringLiteral("The site setting %1 holds \"%2\"").arg(key, value)));
            EXPECT_NE(m.title, QStringLiteral("Critical Error")) << m.text.toStdString();
        }
        EXPECT_EQ(told, 1);
        // Puts the key back to its new-site value for the next pass. The result of
        // FindSiteSetting() is dereferenced directly, so a key added to the list above must be a
        // known site setting.
        setSetting(QString::fromLatin1(key), QString::fromLatin1(FindSiteSetting(QString::fromLatin1(key))->newSite));
    }
}

// Every setting the main window and the login read, stored as Null or as a
// wrong text (a blank or a huge number is read as one is): the login completes
// (the user in the title, the patient list and Logout offered), and a value
// that does not read is told at most once, never by the critical display. (The
// start's keys, the site settings among them, with blanks and huge numbers
// too: StartRoutineTest.)
TEST_F(frmMainLoginTest, EverySettingTheLoginReadsIsToldAtMostOnceAndTheLoginCompletes) {
    // Returns the outcome as a bool and asserts nothing, because the sweep below calls it again
    // for the stored values it tries. Clearing gUserID first keeps an earlier login from making a
    // failed one look successful.
    const auto logInAfresh = [&] {
        ReloadSettingsRecordset();
        gUserID.clear();
        frmMain window;
        window.Form_Load();
        logIn(QStringLiteral("jdoe"), &window);
        return gUserID == QLatin1String("jdoe") &&
               window.windowTitle() == QLatin1String("Tavrel - General Hospital - Jane Doe - PostgreSQL Database") &&
               window.cmdViewPatientList->isEnabled() && window.cmdLogoff->isEnabled();
    };
    QStringList keys;
    {
        // The block limits the recorder to a single login with good settings, so that reads made
        // during the sweep are not recorded.
        test::SettingsReadRecorder recorder;
        ASSERT_TRUE(logInAfresh());
        keys = recorder.keys();
    }
    // Guards the sweep: if the recorder had caught nothing, the key list would be empty and the
    // sweep would pass without testing anything. These keys are known to be read.
    for (const char* key : {"LockNFailedAttempts", "AllowOneLogin", "PasswordsCaseSensitive", "DisableUsers",
                            "DisableNewPatientForm"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
    test::sweepStoredSettings(cn(), keys, {QVariant(), QStringLiteral("abc")}, logInAfresh);
}

TEST_F(frmMainLoginTest, ClosingLogsTheUserOffAndEndsTheProgram) {
    setSetting(QStringLiteral("AllowOneLogin"), QStringLiteral("True"));
    // The marker of another user, which has to survive when jdoe logs off.
    execute(QStringLiteral("insert into ActiveLogins (OrgID, UserID) values ('NICU1', 'Admin')"));
    setSetting(QStringLiteral("BreakGlassAllowed"), QStringLiteral("True"));
    logIn(QStringLiteral("jdoe"));   // the login claims jdoe's marker
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from ActiveLogins where UserID = 'jdoe'")).toInt(), 1);
    answerBreakGlass(QStringLiteral("yes"));
    mWindow->mnuHelpBreakGlass->trigger();
    ASSERT_TRUE(gBreakGlassActive);

    // Closes while emergency access is still active. The expected result is one logoff row, stored
    // within a minute of the database's own time, with no separate row for the end of the access,
    // and only jdoe's marker removed.
    EXPECT_TRUE(closingEnds());

    // The logoff row names its workstation, as the login's does.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws(',', UserID, UserSystemActivity, UserSystemActivityCode, "
                                    "ComputerName = $1) from SystemUserActivityLog where UserSystemActivityCode = 8 and "
                                    "abs(extract(epoch from ActivityDateTime - dbo.CVTGetDate())) < 60"),
                     {BreakGlassComputerName()})
                  .toString(),
              QStringLiteral("jdoe,Logoff,8,t"));
    EXPECT_EQ(activityRows(QStringLiteral("BreakGlass Privileges Ended"), 16), 0) << "only the logoff row";
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(UserID::text, ',') from ActiveLogins")).toString(),
              QStringLiteral("Admin"));
}

// The program's clock is moved, never waited on: a minute short of the screen
// timeout nothing happens; at it the windows go and only the user's own
// password brings them back.
TEST_F(frmMainLoginTest, TheScreenTimeoutLocksUntilTheUsersPassword) {
    // The clock counts milliseconds while the two timeouts are in seconds, hence the factors of
    // 1000 below. The starting value has no meaning of its own.
    std::int64_t clock = 1000;
    IdleWatch::setClock([&clock] { return clock; });
    logIn(QStringLiteral("jdoe"));
    ASSERT_TRUE(IdleWatch::instance().watching());
    // Set after the login, straight in the globals. Zero keeps the automatic logout out of this
    // test, so what happens at 120 seconds can only be the lock.
    gAutoLockoutSeconds = 120;
    gAutoLogoutSeconds = 0;
    mWindow->show();
    // A message box open at the lock: off the screen while locked, its loop
    // going on; back, with the input, after it.
    QDialog box;
    box.setObjectName(QStringLiteral("OpenMessageBox"));
    box.show();
    box.activateWindow();
    QCoreApplication::processEvents();
    // Not every window system makes the box active in a test run. The answer is remembered, and
    // the return of the input is checked at the end only if the box had it.
    const bool boxHadInput = QApplication::activeWindow() == &box;
    int locks = 0;
    bool hiddenWhileLocked = false;
    scriptedUi().onShow(QStringLiteral("frmScreenLock"), [&](QDialog& d) {
        ++locks;
        // The box must stay visible as a widget while its native window is off the screen: hiding
        // the widget itself would end a dialog's own loop, and with it the question it is asking.
        hiddenWhileLocked = !mWindow->isVisible() && box.isVisible() && box.windowHandle() &&
                            !box.windowHandle()->isVisible();
        // For review: the lock as the user sees it.
        d.resize(640, 400);
        const QDir folder(QCoreApplication::applicationDirPath());
        folder.mkpath(QStringLiteral("screenshots"));
        d.grab().save(folder.filePath(QStringLiteral("screenshots/frmScreenLock.png")));
        auto* password = d.findChild<QLineEdit*>(QStringLiteral("txtPassword"));
        auto* ok = d.findChild<QPushButton*>(QStringLiteral("cmdOK"));
        // Escape and a wrong password go nowhere.
        d.reject();
        // Rejected is also the result a dialog starts with, so the check after this click shows
        // that neither Escape nor the wrong password has accepted the lock.
        password->setText(QStringLiteral("guess"));
        ok->click();
        EXPECT_EQ(d.result(), int(QDialog::Rejected));
        password->setText(kPassword);
        ok->click();
        return d.result();
    });

    // With a limit of 120 seconds, 119 must not lock. The key press then starts the count again,
    // so 119 more, 238 since the login, still do nothing, and the one second after that completes
    // 120 and locks.
    clock += 119 * 1000;
    // Called by hand in place of a timer, so the test decides exactly when the idle time is
    // judged.
    IdleWatch::instance().tick();
    EXPECT_EQ(locks, 0);
    // Input starts the time again.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(mWindow.get(), &key);
    clock += 119 * 1000;
    IdleWatch::instance().tick();
    EXPECT_EQ(locks, 0);
    clock += 1000;
    IdleWatch::instance().tick();
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(hiddenWhileLocked);
    EXPECT_TRUE(mWindow->isVisible()) << "the windows come back with the password";
    EXPECT_TRUE(box.windowHandle() && box.windowHandle()->isVisible());
    QCoreApplication::processEvents();
    if (boxHadInput) EXPECT_EQ(QApplication::activeWindow(), &box);
    box.hide();
    EXPECT_FALSE(IdleWatch::instance().locked());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kWrongPasswordMessage);
    // The wrong password on the lock is recorded like a failed login, and the correct one given
    // afterwards does not remove that row.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LoginFailures where UserID = 'jdoe'")).toInt(), 1);
    EXPECT_EQ(gUserID, QStringLiteral("jdoe")) << "the same session goes on";

    // Log Out on the lock ends the session as logout does.
    scriptedUi().onShow(QStringLiteral("frmScreenLock"), [](QDialog& d) {
        d.findChild<QPushButton*>(QStringLiteral("cmdLogout"))->click();
        return d.result();
    });
    // A full timeout has to pass again after the unlocking before the lock returns.
    clock += 120 * 1000;
    // In place before the tick, because the lock, the logout and the closing of the window all
    // happen inside that one call.
    test::HeldClose close(*mWindow);
    IdleWatch::instance().tick();
    EXPECT_TRUE(close.asked()) << "the logout closes the main window";
    EXPECT_TRUE(close.endsTheProgram());
    EXPECT_EQ(activityRows(QStringLiteral("Logoff"), 8), 1);
}

TEST_F(frmMainLoginTest, AutomaticLogoutAfterAMinuteWithoutInputWritesTheLogoffRow) {
    std::int64_t clock = 1000;
    IdleWatch::setClock([&clock] { return clock; });
    // Here the limit goes the real way, from the stored setting through Read_Config_Settings() to
    // the global: 1 minute becomes 60 seconds.
    setSetting(QStringLiteral("AutoLogoutMinutes"), QStringLiteral("1"));
    Read_Config_Settings();
    ASSERT_EQ(gAutoLogoutSeconds, 60);
    logIn(QStringLiteral("jdoe"));
    EXPECT_EQ(activityRows(kPasswordLoginActivity, kLoginActivityCode), 1) << "the login is in the access log";
    // At 59 seconds no logoff may be written; the single second added below reaches the limit.
    clock += 59 * 1000;
    IdleWatch::instance().tick();
    EXPECT_EQ(activityRows(QStringLiteral("Logoff"), 8), 0);
    clock += 1000;
    test::HeldClose close(*mWindow);
    IdleWatch::instance().tick();
    EXPECT_TRUE(close.asked()) << "the logout closes the main window";
    EXPECT_TRUE(close.endsTheProgram());
    EXPECT_EQ(activityRows(QStringLiteral("Logoff"), 8), 1);
    EXPECT_TRUE(IdleWatch::instance().watching()) << "the close held here, the program runs on and so does the watch";
}

// A screen left its transaction open: the automatic logout undoes it first,
// so the logoff row is stored and the screen's work is not.
TEST_F(frmMainLoginTest, AutomaticLogoutRollsBackWhatAScreenLeftOpenBeforeItsLogoffRow) {
    std::int64_t clock = 1000;
    IdleWatch::setClock([&clock] { return clock; });
    logIn(QStringLiteral("jdoe"));
    gAutoLockoutSeconds = 0;
    gAutoLogoutSeconds = 60;
    // Stays open, with the insert below uncommitted, as if a screen had stopped halfway through
    // its work.
    cn().BeginTrans();
    execute(QStringLiteral("insert into LoginFailures (UserID) values ('unsaved')"));
    clock += 60 * 1000;
    test::HeldClose close(*mWindow);
    IdleWatch::instance().tick();
    EXPECT_TRUE(close.endsTheProgram());
    EXPECT_FALSE(cn().inTransaction());
    // A second connection sees committed data only. Asking here proves that the logoff row was
    // really committed and that the unsaved row is gone, which the same connection could not prove
    // about its own work.
    const std::unique_ptr<Connection> other = otherWorkstation();
    EXPECT_EQ(other->exec(QStringLiteral("select count(*) from SystemUserActivityLog where UserSystemActivity = "
                                         "'Logoff' and UserSystemActivityCode = 8"))
                  .value(0, 0)
                  .toInt(),
              1);
    EXPECT_EQ(other->exec(QStringLiteral("select count(*) from LoginFailures where UserID = 'unsaved'")).value(0, 0).toInt(),
              0);
}

// Closing, by hand or by the idle watch, ends the program whatever the server
// says: with the server away no message waits over the windows, the rows not
// written are noted in the program's log.
TEST_F(frmMainLoginTest, ClosingWithTheServerAwayEndsTheProgramWithoutAMessage) {
    test::SwitchableServer server;
    // The connection is opened again through the switchable server, so that the test can cut it
    // later while the program is still using it.
    cn().Close();
    cn().Open(server.params(mDatabase));
    // Gives the closing a second thing to write, the removal of the one-login marker, so that two
    // separate failures have to appear in the log.
    setSetting(QStringLiteral("AllowOneLogin"), QStringLiteral("True"));
    std::int64_t clock = 1000;
    IdleWatch::setClock([&clock] { return clock; });
    logIn(QStringLiteral("jdoe"));
    gAutoLockoutSeconds = 0;
    gAutoLogoutSeconds = 60;
    // Stopped only after the login has completed, so that closing is what meets the dead
    // connection.
    server.stop(mDatabase);
    scriptedUi().messages.clear();
    const test::LoggedLines log;
    clock += 60 * 1000;
    test::HeldClose close(*mWindow);
    IdleWatch::instance().tick();
    EXPECT_TRUE(close.asked());
    EXPECT_TRUE(close.endsTheProgram());
    // The text behind the check is evaluated only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("the logoff row was not done")), 1) << log.all().join(u'\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("the one-login marker was not done")), 1);
    // The server must be back for the query. That it finds no row shows that the logoff is not
    // written later; the log lines are its only trace.
    server.start();
    EXPECT_EQ(activityRows(QStringLiteral("Logoff"), 8), 0);
}

TEST_F(frmMainLoginTest, ClosingWithNobodyLoggedInWritesNoLogoff) {
    setSetting(QStringLiteral("AllowOneLogin"), QStringLiteral("True"));
    // One marker belongs to the empty user id, the value when nobody is logged in, and one to a
    // user who must not be affected.
    execute(QStringLiteral("insert into ActiveLogins (OrgID, UserID) values ('NICU1', ''), ('NICU1', 'jdoe')"));
    struct Case {
        const char* name;
        bool connected;
        int loginsLeft;
    };
    // Connected, the one-login marker of the empty user id still goes.
    for (const Case c : {Case{"no connection", false, 2}, Case{"connected", true, 1}}) {
        SCOPED_TRACE(c.name);
        gDBConnected = c.connected;
        // Replaces the fixture's window instead of using a local one, because closingEnds() works
        // on mWindow. The connection flag has to be set before this.
        mWindow = std::make_unique<frmMain>();
        mWindow->Form_Load();
        EXPECT_TRUE(closingEnds());
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from SystemUserActivityLog")).toInt(), 0);
        // Without a connection both markers remain. That case runs first, as the connected one
        // removes a marker and would leave the other with the wrong starting count.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from ActiveLogins")).toInt(), c.loginsLeft);
    }
}

// Paints a stand-in background picture: a soft wash with the product's name.
QImage sampleSplashPicture(const QSize& size) {
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient wash(0, 0, size.width(), size.height());
    wash.setColorAt(0, QColor(250, 251, 255));
    wash.setColorAt(1, QColor(214, 226, 247));
    // Painted first and over the whole area, because a new QImage holds undefined pixels.
    painter.fillRect(picture.rect(), wash);
    QFont title(QStringLiteral("Serif"));
    title.setPointSize(60);
    painter.setFont(title);
    painter.setPen(QColor(62, 58, 150));
    // The text is set right-aligned in the right half with a margin of 40. At 1024 by 720 the
    // rectangle starts at 512, 240 and is 472 wide, ending at 984; the subtitle follows directly
    // beneath at 360.
    painter.drawText(QRect(size.width() / 2, size.height() / 3, size.width() / 2 - 40, 120),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Tavrel"));
    QFont subtitle(QStringLiteral("Sans"));
    subtitle.setPointSize(16);
    painter.setFont(subtitle);
    painter.setPen(QColor(110, 110, 140));
    painter.drawText(QRect(size.width() / 2, size.height() / 3 + 120, size.width() / 2 - 40, 40),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Neonatal intensive care"));
    return picture;
}

TEST_F(frmMainLoginTest, TheLoggedInWindowIsPhotographedForReview) {
    // Saved before Form_Load(), so that the window finds the picture on its first load.
    ASSERT_TRUE(sampleSplashPicture(QSize(1024, 720)).save(frmMain::SplashScreenPath(), "BMP"));
    frmMain window;
    window.Form_Load();
    window.show();
    // Lets the window handle its pending show and layout events before the login opens on top of
    // it.
    QCoreApplication::processEvents();
    logIn(QStringLiteral("Admin"), &window);
    ASSERT_EQ(window.windowTitle(), QStringLiteral("Tavrel - General Hospital - System Administrator - PostgreSQL Database"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.Image1->pixmap().isNull());

    const QPixmap shot = window.grab();
    ASSERT_FALSE(shot.isNull());
    const QDir folder(QCoreApplication::applicationDirPath());
    ASSERT_TRUE(folder.mkpath(QStringLiteral("screenshots")));
    const QString path = folder.filePath(QStringLiteral("screenshots/frmMain.png"));
    ASSERT_TRUE(shot.save(path, "PNG"));
    // Reads the file back, which proves that a complete image of the window's size was written and
    // not just that save() reported success.
    EXPECT_EQ(QImage(path).size(), shot.size());
    window.hide();
}

} // namespace
} // namespace tavrel
