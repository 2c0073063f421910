/*
 * Builds and runs the main window: menu bar, command labels, login, menu rights, emergency access,
 * help and closing. The constructor creates menus and labels; Form_Load puts them into the
 * logged-out state, and mnuSelectHospital_Click opens them up once a login has filled gUserID.
 * Commands from the menu table pass through RunMenuCommand, the others are connected directly.
 * Screens take their parameters from shared globals, so a handler sets these before opening a
 * screen and in several cases puts them back afterwards. Closing the window logs the user off and
 * ends the program.
 */
#include "shell/frmMain.h"
#include "core/AccessLevels.h"

#include "core/ConfigItem.h"
#include "core/ScreenRegistry.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/SiteSettings.h"
#include "core/StayLookups.h"
#include "core/DialogGlobals.h"
#include "core/DispatchedScreen.h"
#include "core/PhysicalExamItems.h"
#include "core/frmComboSelect.h"
#include "core/frmDisplayInTextbox.h"
#include "core/frmServerDateTime.h"
#include "core/modAuditRoutines.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "core/modHelp.h"
#include "host/IdleWatch.h"
#include "host/HostScreens.h"
#include "host/PatientContext.h"
#include "host/VersionDependencyValidator.h"
#include "data/RuntimeError.h"
#include "data/UnitClock.h"
#include "platform/UiSeam.h"
#include "platform/WindowPlacement.h"
#include "shell/MainMenuCommands.h"
#include "shell/MainMenuTree.h"
#include "shell/frmAbout.h"
#include "shell/modCallForms.h"
#include "shell/modReferences.h"
#include "shell/modPatientCommands.h"
#include "shell/modUtilities.h"
#include "startup/frmBreakGlass.h"
#include "startup/frmDatabaseSettings.h"
#include "startup/modMain.h"
#include "startup/frmDatabaseSettingsFile.h"
#include "startup/frmLogin.h"
#include "startup/frmSetSigningPIN.h"
#include "startup/modConnect.h"
#include "startup/modLogin.h"
#include "startup/modSettings.h"
#include "startup/modSiteSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include "platform/Printing.h"
#include <QPrinter>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kMainWindowName = QStringLiteral("frmMain");
const QString kMainProductName = QStringLiteral("Tavrel");
const QString kMainInitiateBreakGlassCaption = QStringLiteral("Initiate &BreakGlass Privileges");
const QString kMainEndBreakGlassCaption = QStringLiteral("End &BreakGlass Privileges");
const QString kMainBreakGlassCaptionSuffix = QStringLiteral(" - BreakGlass Privileges Initiated");
constexpr int kMainLogoffActivityCode = 8;
constexpr int kMainBreakGlassEndedCode = 16;
// The connection settings screen raises this number when it has closed itself;
// mnuDatabaseConfigurationSettings_Click swallows it and reports other errors.
constexpr long kMainScreenUnloadedError = 364;

// Key codes of Form_KeyDown.
constexpr int kMainKeyF1 = 112;
constexpr int kMainKeyEnter = 13;
constexpr int kMainKeySpace = 32;

// The label column: its right edge and each label's top, in twips.
constexpr int kMainLabelColumnRightTwips = 4335;
constexpr int kMainFirstLabelTopTwips = 720;
constexpr int kMainLabelStepTwips = 720;
constexpr int kMainLabelHeightTwips = 615;
// A twip is 1/1440 inch. At 96 dpi the 615-twip label is 41 pixels high and the 720-twip step 48,
// which leaves 7 pixels between two labels.
constexpr int kMainTwipsPerInch = 1440;

QString& splashScreenFolderOverride() {
    static QString folder;
    return folder;
}

// The settings that enable one or two menu items each.
struct MainMenuSettingRule {
    const char* setting;
    const char* first;
    // nullptr where the setting governs a single item; ApplyMenuSettings tests for it.
    const char* second;
};
constexpr MainMenuSettingRule kMenuSettingRules[] = {
    {"AllowGlobalTemplates", "mnuNoteTemplatesforAll", nullptr},
    {"AllowPersonalTemplates", "mnuNoteTemplatesForMe", nullptr},
    {"AllowGlobalNoteLineComments", "mnuCommentsForAll", "mnuCommentGroupsForAll"},
    {"AllowPersonalNoteLineComments", "mnuCommentsForMe", "mnuCommentGroupsForMe"},
    {"AllowGlobalPhysicalExamComments", "mnuPhysicalExamCommentsForAll", nullptr},
    {"AllowPersonalPhysicalExamComments", "mnuPhysicalExamCommentsForMe", nullptr},
    {"AuditIntegrity", "mnuAuditIntegrity", nullptr},
    {"SecureTransferEnabled", "mnuSecureTransfer", nullptr},
    {"AllowGlobalTextCommentTemplates", "mnuTextCommentTemplatesforAll", nullptr},
    {"AllowPersonalTextCommentTemplates", "mnuTextCommentTemplatesforMe", nullptr},
};

// The interface items that follow their own interface setting.
struct MainInterfaceMenuRule {
    const char* setting;
    const char* item;
};
constexpr MainInterfaceMenuRule kInterfaceMenuRules[] = {
    {"CorvantaADT", "mnuInterfaceAdmissions"},
    {"CorvantaLabs", "mnuInterfaceLabs"},
    {"CorvantaMDM", "mnuPatientDocumentLog"},
};

// The personal items carry the user's name after login.
struct MainPersonalMenuCaption {
    const char* item;
    // The user's full name is appended directly, so each prefix has to end in a blank.
    const char* prefix;
};
constexpr MainPersonalMenuCaption kPersonalMenuCaptions[] = {
    {"mnuNoteTemplatesForMe", "Note Templates for "},
    {"mnuCommentsForMe", "Note Outline Topic Comments for "},
    {"mnuCommentGroupsForMe", "Note Comment Groups for "},
    {"mnuPhysicalExamCommentsForMe", "Physical Exam Comments for "},
    {"mnuTextCommentTemplatesforMe", "Text &Comment Templates for "},
};

// The database as the caption names it: the program runs on PostgreSQL
// whatever its internal database type says.
QString mainWindowDatabaseName(const QString& databaseType) {
    if (databaseType == QLatin1String("SQLServer")) return QStringLiteral("PostgreSQL");
    return databaseType;
}

// A role column of the user's security row; a missing role is an error, not role 0.
std::int16_t mainWindowRoleID(const QVariant& role) {
    if (role.isNull()) throw RuntimeError(94, QStringLiteral("Invalid use of Null"));
    const std::int32_t value = NullToLong(role);
    // The cast below would turn 32768 into -32768, so a value outside the 16-bit range raises an
    // overflow error instead of becoming some other role.
    if (value < -32768 || value > 32767) raiseError(err::Overflow);
    return std::int16_t(value);
}

// Every row names the workstation, as the login's own rows do.
void writeMainWindowActivity(const QString& activity, int code) {
    DE1().CNN1.Execute(QStringLiteral("Insert into SystemUserActivityLog (UserID, ActivityDateTime, "
                                      "UserSystemActivity, UserSystemActivityCode, ComputerName, OrgID) "
                                      "values ($1, $2, $3, $4, $5, $6)"),
                       {gUserID, GetServerDateTime(), activity, code, BreakGlassComputerName(), gOrgID});
}

// Blanks off both ends, as the settings screen may leave them; line breaks stay.
QString trimBlanksOfLoginMessage(QString text) {
    // Only the blank character itself is removed, not other white space: "  Hello\r\n " becomes
    // "Hello\r\n". A text of blanks alone ends with start equal to end and gives an empty string.
    qsizetype start = 0;
    while (start < text.size() && text[start] == u' ') ++start;
    qsizetype end = text.size();
    while (end > start && text[end - 1] == u' ') --end;
    return text.mid(start, end - start);
}

// The interface items' fixed texts for a validator that gives no reason (two spellings, as shipped).
const QString kMainDependencesHappened = QStringLiteral(
    "Could not validate version dependences.  This should not have happened, please contact Corvanta for support.");
const QString kMainDependencesHappend = QStringLiteral(
    "Could not validate version dependences.  This should not have happend, please contact Corvanta for support.");
// What the interface check is asked about: this program (2) and the interface engine (3).
constexpr std::int32_t kMainValidatorApplication = 2;
constexpr std::int32_t kMainValidatorComponent = 3;

// The shared connection as a connection string, with the update password.
QString mainConnectionString() { return SharedConnectionString(); }

// Sets the active and inactive colour groups and leaves the disabled one alone, so a disabled
// label keeps the palette's own disabled colour and can be told apart.
void setMainLabelForeColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, color);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

const QColor frmMain::kLabelNormalColor = QColor(62, 58, 150);
const QColor frmMain::kLabelHighlightColor = QColor(150, 182, 241);

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(kMainWindowName);
    setWindowTitle(kMainProductName);
    // Menus and labels must both exist before the window is shown: the first resize event loads
    // the picture into Image1, and Form_Load switches nearly every item made here.
    buildMenuBar();
    buildCommandLabels();
    resize(1024, 720);
}

void frmMain::buildMenuBar() {
    for (const MainMenuEntry& entry : mainMenuTree()) {
        const QString name = QString::fromLatin1(entry.name);
        const QString caption = QString::fromLatin1(entry.caption);
        // A parent is found only if its own entry came earlier in the tree. An entry whose parent
        // is not yet known would land on the menu bar itself.
        QMenu* parentMenu = entry.parent ? mSubMenus.value(QString::fromLatin1(entry.parent)) : nullptr;
        if (parentMenu && (entry.flags & MainMenuEntry::SeparatorBefore)) parentMenu->addSeparator();
        QAction* action = nullptr;
        if (entry.flags & MainMenuEntry::SubMenu) {
            QMenu* menu = parentMenu ? parentMenu->addMenu(caption) : menuBar()->addMenu(caption);
            menu->setObjectName(name);
            mSubMenus.insert(name, menu);
            // A submenu is represented by its menu action, so menus and plain items sit in one map
            // and are enabled, hidden and renamed in the same way.
            action = menu->menuAction();
        } else if (entry.flags & MainMenuEntry::NeverShown) {
            // A hidden action would also read as disabled; one kept off the bar keeps its state.
            action = new QAction(caption, this);
        } else {
            action = parentMenu ? parentMenu->addAction(caption) : menuBar()->addAction(caption);
        }
        action->setObjectName(name);
        if (entry.flags & MainMenuEntry::Hidden) action->setVisible(false);
        mMenuItems.insert(name, action);
    }

    // A name the tree does not have gives nullptr, and the members filled below are used later
    // without a test. Renaming an entry in the menu tree therefore means renaming it here and in
    // the rule tables above.
    const auto item = [this](const char* name) { return mMenuItems.value(QString::fromLatin1(name)); };
    mnuFile = item("mnuFile");
    mnuSetup = item("mnuSetup");
    mnuPatients = item("mnuPatients");
    mnuNotesList = item("mnuNotesList");
    mnuReminders1 = item("mnuReminders1");
    mnuReports = item("mnuReports");
    mnuInterface = item("mnuInterface");
    mnuSA = item("mnuSA");
    mnuHelp = item("mnuHelp");
    mnuSelectHospital = item("mnuSelectHospital");
    mnuSetSigningPIN = item("mnuSetSigningPIN");
    mnuPrintsetup = item("mnuPrintsetup");
    mnuDatabaseConnect = item("mnuDatabaseConnect");
    mnuDatabaseConfigurationSettings = item("mnuDatabaseConfigurationSettings");
    mnuExit = item("mnuExit");
    mnuLineTypes = item("mnuLineTypes");
    mnuNoteTemplatesForMe = item("mnuNoteTemplatesForMe");
    mnuNoteTemplatesforAll = item("mnuNoteTemplatesforAll");
    mnuCommentsForMe = item("mnuCommentsForMe");
    mnuCommentsForAll = item("mnuCommentsForAll");
    mnuCommentGroupsForMe = item("mnuCommentGroupsForMe");
    mnuCommentGroupsForAll = item("mnuCommentGroupsForAll");
    mnuPhysicalExamCommentsForMe = item("mnuPhysicalExamCommentsForMe");
    mnuPhysicalExamCommentsForAll = item("mnuPhysicalExamCommentsForAll");
    mnuTextCommentTemplatesforMe = item("mnuTextCommentTemplatesforMe");
    mnuTextCommentTemplatesforAll = item("mnuTextCommentTemplatesforAll");
    mnuInterfaceAdmissions = item("mnuInterfaceAdmissions");
    mnuInterfaceLabs = item("mnuInterfaceLabs");
    mnuPatientDocumentLog = item("mnuPatientDocumentLog");
    mnuInterfaceLog = item("mnuInterfaceLog");
    mnuInterfaceStatus = item("mnuInterfaceStatus");
    mnuReminderGenerationRules = item("mnuReminderGenerationRules");
    mnufrmFlowsheetTabSetup = item("mnufrmFlowsheetTabSetup");
    mnuO2ViewSetup = item("mnuO2ViewSetup");
    mnuO2DeliveryModesDraft = item("mnuO2DeliveryModesDraft");
    mnuFeatureLock = item("mnuFeatureLock");
    mnuDemoLock = item("mnuDemoLock");
    mnuAuditIntegrity = item("mnuAuditIntegrity");
    mnuSecureTransfer = item("mnuSecureTransfer");
    mnuNutritionCalculations = item("mnuNutritionCalculations");
    mnuVermontOxford = item("mnuVermontOxford");
    mnuUtilities = item("mnuUtilities");
    mnuSQLProcessor = item("mnuSQLProcessor");
    mnuThisScreen = item("mnuThisScreen");
    mnuContents = item("mnuContents");
    mnuHelpBreakGlass = item("mnuHelpBreakGlass");
    mnuAbout = item("mnuAbout");
    mnuReferenceS = item("mnuReferenceS");

    connect(mnuSelectHospital, &QAction::triggered, this, &frmMain::mnuSelectHospital_Click);
    connect(mnuDatabaseConnect, &QAction::triggered, this, &frmMain::mnuDatabaseConnect_Click);
    connect(mnuDatabaseConfigurationSettings, &QAction::triggered, this,
            &frmMain::mnuDatabaseConfigurationSettings_Click);
    connect(mnuExit, &QAction::triggered, this, &frmMain::mnuExit_Click);
    connect(mnuNotesList, &QAction::triggered, this, &frmMain::mnuNotesList_Click);
    connect(mnuUtilities, &QAction::triggered, this, [this] { ShowUtilities(this); });
    connect(mnuReminders1, &QAction::triggered, this, [] { tavrel::cmdReminders_Click(); });
    connect(mnuThisScreen, &QAction::triggered, this, &frmMain::mnuThisScreen_Click);
    connect(mnuContents, &QAction::triggered, this, &frmMain::mnuContents_Click);
    connect(mnuHelpBreakGlass, &QAction::triggered, this, &frmMain::mnuHelpBreakGlass_Click);
    connect(mnuAbout, &QAction::triggered, this, [] { ShowAbout(); });
    connect(item("mnuReferenceSources"), &QAction::triggered, this,
            [this] { mnuReferenceSources_Click(subMenu(QStringLiteral("mnuReferenceS"))); });
    // An item belongs either in this table or among the direct connections above; one in both
    // would run twice for one click. The lambda captures the name by value, because the loop's own
    // string is gone when the click comes.
    for (const MainMenuCommand& command : mainMenuCommands()) {
        const QString name = QString::fromLatin1(command.item);
        connect(item(command.item), &QAction::triggered, this, [this, name] { RunMenuCommand(name); });
    }
}

QLabel* frmMain::addCommandLabel(const char* name, const QString& caption) {
    auto* label = new QLabel(caption, Image1);
    label->setObjectName(QString::fromLatin1(name));
    QFont font(QStringLiteral("Corbel"));
    font.setPointSize(24);
    font.setWeight(QFont::Normal);
    label->setFont(font);
    // Twips become pixels by way of the screen's resolution, so the label keeps its physical
    // height at 96 dpi (41 pixels) as at 144 dpi (62 pixels).
    label->setFixedHeight(qRound(kMainLabelHeightTwips * logicalDpiY() / double(kMainTwipsPerInch)));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setCursor(Qt::PointingHandCursor);
    label->setMouseTracking(true);
    // A QLabel has no clicked signal, so clicks and hovering are picked up in eventFilter. Mouse
    // tracking delivers moves while no button is pressed.
    label->installEventFilter(this);
    setMainLabelForeColor(label, kLabelNormalColor);
    return label;
}

void frmMain::buildCommandLabels() {
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setMouseTracking(true);
    Image1->installEventFilter(this);
    setCentralWidget(Image1);

    cmdLogin = addCommandLabel("cmdLogin", QStringLiteral("login"));
    cmdViewPatientList = addCommandLabel("cmdViewPatientList", QStringLiteral("view patient list"));
    cmdNewPatient = addCommandLabel("cmdNewPatient", QStringLiteral("enter new patient"));
    cmdQuickAdmit = addCommandLabel("cmdQuickAdmit", QStringLiteral("quick admission"));
    cmdReAdmitPatient = addCommandLabel("cmdReAdmitPatient", QStringLiteral("readmit patient"));
    cmdReminders = addCommandLabel("cmdReminders", QStringLiteral("reminders"));
    cmdLogoff = addCommandLabel("cmdLogoff", QStringLiteral("logout"));
    cmdReports = addCommandLabel("cmdReports", QStringLiteral("reports"));
    // Hidden, yet still enabled and disabled along with the other labels. The layout gives a
    // hidden widget no room.
    cmdReports->setVisible(false);
    // eventFilter and ResetLabelColors work from this list, so a label left out of it would
    // neither react to clicks nor change colour.
    mCommandLabels = {cmdLogin,     cmdNewPatient, cmdQuickAdmit, cmdViewPatientList,
                      cmdReAdmitPatient, cmdReminders, cmdReports, cmdLogoff};

    // One right-aligned column over the picture; the spacer fixes its right edge and the first top.
    const double xPerTwip = logicalDpiX() / double(kMainTwipsPerInch);
    const double yPerTwip = logicalDpiY() / double(kMainTwipsPerInch);
    auto* column = new QVBoxLayout;
    column->setSpacing(qRound((kMainLabelStepTwips - kMainLabelHeightTwips) * yPerTwip));
    // The layout adds its own spacing after the spacer, so that much is taken off its height. At
    // 96 dpi 48 - 7 = 41 pixels of spacer plus 7 of spacing put the first label at 48.
    column->addSpacerItem(new QSpacerItem(qRound(kMainLabelColumnRightTwips * xPerTwip),
                                          qRound(kMainFirstLabelTopTwips * yPerTwip) - column->spacing(),
                                          QSizePolicy::Fixed, QSizePolicy::Fixed));
    for (QLabel* label : {cmdLogin, cmdViewPatientList, cmdNewPatient, cmdQuickAdmit, cmdReAdmitPatient,
                          cmdReminders, cmdLogoff, cmdReports})
        column->addWidget(label, 0, Qt::AlignRight);
    column->addStretch(1);
    auto* area = new QHBoxLayout(Image1);
    area->setContentsMargins(0, 0, 0, 0);
    area->addLayout(column);
    area->addStretch(1);
}

// ---- loading, activation, resizing ---------------------------------------------------

void frmMain::Form_Load() {
    // Sets the logged-out state and may run more than once: ShowMainWindow calls it each time, and
    // cmdLogin_Click again after a late connection. On the connected path it does not enable what
    // the unconnected path disabled, so cmdLogin_Click turns the hospital and printer items back
    // on itself.
    RunGuarded(kMainWindowName, QStringLiteral("Form_Load"), [this] {
        if (!gDBConnected) {
            // Only the connection settings, Exit and Help stay, so the connection can be put right,
            // and Login, which connects once the server is up.
            for (QAction* menu : {mnuSetup, mnuPatients, mnuInterface, mnuNotesList, mnuReports, mnuSA})
                menu->setEnabled(false);
            setCommandLabelsEnabled({cmdViewPatientList, cmdNewPatient, cmdQuickAdmit, cmdReAdmitPatient, cmdLogoff,
                                     cmdReports, cmdReminders},
                                    false);
            mnuSelectHospital->setEnabled(false);
            mnuSetSigningPIN->setEnabled(false);
            mnuPrintsetup->setEnabled(false);
            mnuReminders1->setEnabled(false);
            return;
        }
        LoadSplashScreen();
        for (QAction* menu : {mnuSetup, mnuReports, mnuNotesList, mnuSA, mnuPatients, mnuReminders1, mnuInterface})
            menu->setEnabled(false);
        // A signing PIN belongs to a logged-in user.
        mnuSetSigningPIN->setEnabled(false);
        setCommandLabelsEnabled({cmdViewPatientList, cmdNewPatient, cmdQuickAdmit, cmdReAdmitPatient, cmdLogoff,
                                 cmdReports, cmdReminders},
                                false);
        mnuLineTypes->setVisible(!gNursingFlowsheetEnabled);
        // Without a current schema nobody may log in during this run.
        if (gDBUpdateFailed) {
            // cmdLogin_Click looks at this state after connecting late, so a failed schema update
            // stops that route to the login as well.
            cmdLogin->setEnabled(false);
            mnuSelectHospital->setEnabled(false);
        }
    });
}

void frmMain::Form_Activate() {
    RunGuarded(kMainWindowName, QStringLiteral("Form_Activate"), [this] {
        // The menu depends on a configuration item and the user's security row, both of which need
        // the database. Running on activation keeps the item current after another window has been
        // in front.
        if (gDBConnected) ApplyBreakGlassMenu();
    });
}

void frmMain::Form_Resize() {
    RunGuarded(kMainWindowName, QStringLiteral("Form_Resize"), [this] {
        // A minimised window keeps what it shows.
        if (isMinimized()) return;
        LoadSplashScreen();
    });
}

QString frmMain::SplashScreenPath() {
    // An override set by setSplashScreenFolder wins; an empty one means the folder the program
    // runs from.
    const QString& folder = splashScreenFolderOverride();
    return QDir(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder)
        .filePath(QStringLiteral("splashscreen.bmp"));
}

void setSplashScreenFolder(const QString& folder) { splashScreenFolderOverride() = folder; }

void frmMain::LoadSplashScreen() {
    RunGuarded(kMainWindowName, QStringLiteral("LoadSplashScreen"), [this] {
        const QString path = SplashScreenPath();
        const QFileInfo file(path);
        // Only a file that exists but cannot be read is worth a message. A missing or undecodable
        // one is treated further down as having no picture.
        if (file.exists() && !file.isReadable()) {
            // The old pixmap is dropped on each failure, so the window does not go on showing a
            // picture that no longer matches the file.
            Image1->setPixmap(QPixmap());
            MsgBox(QStringLiteral("There was a problem loading the splash screen image.  Tavrel received a "
                                  "Permission Denied message when it tried to copy the file from the server to "
                                  "your computer."),
                   vbCritical, QStringLiteral("Permission Denied"));
            return;
        }
        // A missing or damaged picture is no reason to end the program: the window works without it.
        QPixmap picture;
        if (!file.exists() || !picture.load(path)) {
            Image1->setPixmap(QPixmap());
            return;
        }
        // The picture is set at its own size, anchored top left by the label's alignment; a larger
        // window does not scale it.
        Image1->setPixmap(picture);
    });
}

// ---- the command labels ------------------------------------------------------------------

QColor frmMain::LabelColor(const QLabel* label) { return label->palette().color(QPalette::Active, QPalette::WindowText); }

void frmMain::ResetLabelColors(QLabel* keep) {
    // Disabled labels and the one being highlighted are passed over. Comparing the colour first
    // avoids a palette change and repaint on each mouse move.
    for (QLabel* label : std::as_const(mCommandLabels)) {
        if (label->isEnabled() && label != keep && LabelColor(label) != kLabelNormalColor)
            setMainLabelForeColor(label, kLabelNormalColor);
    }
}

void frmMain::CommandLabel_MouseMove(QLabel* label) {
    if (!label->isEnabled()) return;
    // The previous highlight has to be taken back here, since moving straight from one label to
    // the next may not cross the picture, whose own mouse move would otherwise do it.
    ResetLabelColors(label);
    setMainLabelForeColor(label, kLabelHighlightColor);
}

void frmMain::Image1_MouseMove() { ResetLabelColors(); }

void frmMain::setCommandLabelsEnabled(std::initializer_list<QLabel*> labels, bool enabled) {
    for (QLabel* label : labels) label->setEnabled(enabled);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // The picture's mouse moves mean that the pointer is on no label, so highlights go off; the
    // event is then passed on as usual.
    if (watched == Image1) {
        if (event->type() == QEvent::MouseMove) Image1_MouseMove();
        return QMainWindow::eventFilter(watched, event);
    }
    auto* label = qobject_cast<QLabel*>(watched);
    if (!label || !mCommandLabels.contains(label)) return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        CommandLabel_MouseMove(label);
        break;
    case QEvent::MouseMove:
        // Kept from the picture underneath, which would put the colour straight back.
        CommandLabel_MouseMove(label);
        return true;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A click counts when the left button is released over the label, as with a push button:
        // pressing and then dragging off the label cancels it. Disabled labels are checked here
        // because the filter still sees their events.
        if (mouse->button() != Qt::LeftButton || !label->isEnabled() || !label->rect().contains(mouse->position().toPoint()))
            break;
        if (label == cmdLogin) cmdLogin_Click();
        else if (label == cmdLogoff) cmdLogoff_Click();
        else if (label == cmdViewPatientList) cmdViewPatientList_Click();
        else if (label == cmdNewPatient) tavrel::cmdNewPatient_Click();
        else if (label == cmdQuickAdmit) tavrel::cmdQuickAdmit_Click();
        else if (label == cmdReAdmitPatient) tavrel::cmdReAdmitPatient_Click();
        else if (label == cmdReminders) tavrel::cmdReminders_Click();
        else if (label == cmdReports) tavrel::cmdReports_Click(subMenu(QStringLiteral("mnuReports")));
        // The click is fully handled, so it is not passed on to the label or to the picture
        // beneath it.
        return true;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::cmdLogin_Click() {
    if (!gDBConnected) {
        // Started while the server was down: connect now, and offer the login once it is up.
        bool connected = false;
        // connected stays false if ConnectAfterStart throws before returning, so a failed attempt
        // ends in the return below and the window keeps its unconnected state.
        RunGuarded(kMainWindowName, QStringLiteral("cmdLogin_Click"), [&] { connected = ConnectAfterStart(); });
        if (!connected) return;
        // Form_Load disabled these two while there was no connection and does not enable them
        // again. They are set before it runs, so that a failed schema update can still disable the
        // hospital item.
        mnuSelectHospital->setEnabled(true);
        mnuPrintsetup->setEnabled(true);
        Form_Load();
        if (!cmdLogin->isEnabled()) return;
    }
    mnuSelectHospital_Click();
}

// Logging out closes the window and ends the program; the window does not go back to its login
// state.
void frmMain::cmdLogoff_Click() { mnuExit_Click(); }

void frmMain::cmdViewPatientList_Click() { mnuNotesList_Click(); }

void frmMain::mnuNotesList_Click() { tavrel::mnuNotesList_Click(); }

// ---- keys, help, window events -------------------------------------------------------

void frmMain::Form_KeyDown(int keyCode, int) {
    RunGuarded(kMainWindowName, QStringLiteral("Form_KeyDown"), [this, keyCode] {
        if (keyCode == kMainKeyF1) {
            mnuThisScreen_Click();
        } else if (keyCode == kMainKeySpace || keyCode == kMainKeyEnter) {
            // Before login the patient list label is disabled, so Enter and Space start the login;
            // afterwards they open the list. With both labels disabled the keys do nothing.
            if (cmdViewPatientList->isEnabled()) cmdViewPatientList_Click();
            else if (cmdLogin->isEnabled()) cmdLogin_Click();
        }
    });
}

void frmMain::keyPressEvent(QKeyEvent* event) {
    int keyCode = 0;
    // Qt's key values differ from the codes Form_KeyDown expects, so they are translated here.
    // Both Enter keys become 13; other keys go to the base class untouched.
    switch (event->key()) {
    case Qt::Key_F1: keyCode = kMainKeyF1; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: keyCode = kMainKeyEnter; break;
    case Qt::Key_Space: keyCode = kMainKeySpace; break;
    default: QMainWindow::keyPressEvent(event); return;
    }
    // Modifier keys are packed as bits, Shift 1, Ctrl 2 and Alt 4, so Ctrl+Shift gives 3.
    int shift = 0;
    if (event->modifiers() & Qt::ShiftModifier) shift |= 1;
    if (event->modifiers() & Qt::ControlModifier) shift |= 2;
    if (event->modifiers() & Qt::AltModifier) shift |= 4;
    Form_KeyDown(keyCode, shift);
    event->accept();
}

void frmMain::showHelp(const QString& screenKey) {
    RunGuarded(kMainWindowName, QStringLiteral("Help"), [this, &screenKey] {
        ShowHelpTopic(std::intptr_t(effectiveWinId()), HelpFilePath(), 0, GetHelpTopic(screenKey));
    });
}

void frmMain::mnuThisScreen_Click() { showHelp(kMainWindowName); }

void frmMain::mnuContents_Click() { showHelp(QStringLiteral("frmMain-contents")); }

bool frmMain::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate:
        Form_Activate();
        break;
    case QEvent::WindowDeactivate:
        // Once the window is inactive, no mouse move may come to take the highlight back, so it is
        // cleared here.
        ResetLabelColors();
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

void frmMain::resizeEvent(QResizeEvent* event) {
    // The base class lays out the central widget first, so Form_Resize works with the new size.
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

// ---- login and menu set-up -----------------------------------------------------------

QString frmMain::LoginCaption() const {
    return kMainProductName + QStringLiteral(" - ") + gHospitalName + QStringLiteral(" - ") + gUserFullName +
           QStringLiteral(" - ") + mainWindowDatabaseName(gDatabaseType) + QStringLiteral(" Database");
}

void frmMain::mnuSelectHospital_Click() {
    // Runs the login and then opens the window for that user. The order matters: menu rights and
    // captions read settings and globals which the login has filled, and the preferences row must
    // exist before the login message is decided. An error partway leaves the steps after it
    // undone.
    RunGuarded(kMainWindowName, QStringLiteral("mnuSelectHospital_Click"), [this] {
        {
            // The inner block destroys the login dialog before the rest runs, so it is gone when
            // the login message or another box appears.
            frmLogin login(this);
            login.ShowModal();
        }
        // A blank user means that the login was given up. The menus are disabled, and the login
        // label is left as it was so the user can try again.
        if (gUserID.trimmed().isEmpty()) {
            for (QAction* menu : {mnuSetup, mnuReports, mnuNotesList, mnuPatients, mnuInterface, mnuSA})
                menu->setEnabled(false);
            return;
        }
        gVonModuleEnabled = ConfigItemBool(QStringLiteral("UseVonModule"));

        for (QAction* menu : {mnuSetup, mnuReports, mnuNotesList, mnuPatients}) menu->setEnabled(true);
        // The interface menu is missing from the list above because it depends on its own settings
        // as well as on a user being logged in.
        ApplyInterfaceMenus();

        const bool noNewPatients = ConfigItemBool(QStringLiteral("DisableNewPatientForm"));
        // The setting is worded as a ban, so its value is negated: true disables both ways of
        // entering a new patient.
        setCommandLabelsEnabled({cmdNewPatient, cmdQuickAdmit}, !noNewPatients);
        setCommandLabelsEnabled({cmdReAdmitPatient, cmdViewPatientList, cmdLogoff}, true);
        // One login per run: with a user in, the login label and the hospital item are turned off,
        // and changing user means closing the program.
        cmdLogin->setEnabled(false);
        setCommandLabelsEnabled({cmdReports, cmdReminders}, true);
        mnuReminders1->setEnabled(true);
        mnuSelectHospital->setEnabled(false);
        mnuSetSigningPIN->setEnabled(true);
        // A time without input locks the screen, then logs out as "logout" does.
        IdleWatch::instance().start(this, [this] { mnuExit_Click(); });

        ApplyBreakGlassMenu();

        // Every user has a preferences row; the first login makes it.
        Recordset& preferences = DE1().Execute(QStringLiteral("UserPreferences"),
                                               QStringLiteral("Select * from UserPreferences  where Userid = $1"),
                                               {gUserID});
        if (preferences.eof()) {
            preferences.AddNew();
            GetUserNotePreferences();
        }

        // Reads the UserPreferences record set opened just above, so it has to come after the row
        // has been made sure of.
        showLoginMessage();

        for (QAction* item : {mnuNutritionCalculations, mnufrmFlowsheetTabSetup, mnuO2DeliveryModesDraft, mnuO2ViewSetup})
            item->setVisible(gNursingFlowsheetEnabled);
        // The DAR note format is for nurses only; the staff type compares exactly.
        gNursingDARFormat = gNursingDARFormat && gUserStaffTypeID == QLatin1String("Nurse");

        mnuSA->setVisible(true);
        mnuSA->setEnabled(true);
        mnuReminderGenerationRules->setVisible(gReminderGenerationEnabled);
        setWindowTitle(LoginCaption());

        for (const MainPersonalMenuCaption& personal : kPersonalMenuCaptions)
            menuItem(QString::fromLatin1(personal.item))->setText(QString::fromLatin1(personal.prefix) + gUserFullName);
        ApplyMenuSettings();
        // Done after login because the reference menu is filled at run time, not from the menu
        // tree.
        Load_References(subMenu(QStringLiteral("mnuReferenceS")));

        mnuVermontOxford->setEnabled(gVonModuleEnabled);

        // Role 1 is the administrator. These items follow the role held at this moment; nothing in
        // the emergency access handler sets them again.
        const bool administrator = gUserRoleID == 1;
        if (administrator) mnuSQLProcessor->setVisible(true);
        mnuFeatureLock->setEnabled(administrator);
        mnuUtilities->setEnabled(administrator);
        // Until the unit's clock is chosen, every administrator's login says so.
        if (administrator)
            if (const QString notChosen = UnitTimeZoneNotChosen(DE1().CNN1); !notChosen.isEmpty())
                MsgBox(notChosen, vbOKOnly | vbExclamation, QStringLiteral("Time Zone"));
    });
}

void frmMain::mnuSetSigningPIN_Click() {
    // The screen sets the PIN of gSigningPINStaffID: here always the user's own.
    const QString previous = gSigningPINStaffID;
    gSigningPINStaffID = gUserID;
    // The guard puts the former staff id back when the function ends, also when the screen throws,
    // so another user of this global does not find the wrong person in it.
    const auto restore = qScopeGuard([&] { gSigningPINStaffID = previous; });
    frmSetSigningPIN screen(this);
    screen.ShowModal();
}

void frmMain::showLoginMessage() {
    Recordset& preferences = DE1().rs(QStringLiteral("UserPreferences"));
    const QVariant dontShow = preferences[QStringLiteral("DontShowLoginMsg")].Value();
    // Only a stored 0 lets the message appear. Null is treated like a set flag, and so is a
    // nonzero value such as 1 or -1.
    if (dontShow.isNull() || NullToLong(dontShow) != 0) return;
    const QString message = trimBlanksOfLoginMessage(NullToString(ConfigItem(QStringLiteral("LoginMessage"))));
    // Line breaks and blanks alone are no message.
    if (QString(message).remove(QStringLiteral("\r\n")).trimmed().isEmpty()) return;

    frmDisplayInTextbox& box = frmDisplayInTextbox::instance();
    QString shown = QStringLiteral("\r\n\r\n") + message;
    // Two line breaks in front push the text down from the top edge. The stored CR LF pairs become
    // single line feeds, which is how a plain text edit separates its lines.
    box.txtDisplay->setPlainText(shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The box is a shared instance, so the tick box's visibility is set at each showing and does
    // not carry over.
    box.chkDontDisplayAgain->setVisible(ConfigItemBool(QStringLiteral("AllowDontDisplayMessage")));
    box.ShowModal();
}

void frmMain::ApplyMenuSettings() {
    // Writes both states, on and off, because it runs again after the settings screen: an item
    // whose setting was just turned off must become disabled without a new login.
    for (const MainMenuSettingRule& rule : kMenuSettingRules) {
        const bool on = ConfigItemBool(QString::fromLatin1(rule.setting));
        menuItem(QString::fromLatin1(rule.first))->setEnabled(on);
        if (rule.second) menuItem(QString::fromLatin1(rule.second))->setEnabled(on);
    }
    mnuDemoLock->setVisible(ConfigItemBool(QStringLiteral("FeatureLockfrmQuickEntry")));
}

void frmMain::ApplyInterfaceMenus() {
    // Without the interface setting or a user only the top menu is disabled. Its items keep their
    // state, since they cannot be reached through a disabled menu; the other path sets them
    // afresh.
    if (!ConfigItemBool(QStringLiteral("UseCorvantaInterface")) || gUserID.trimmed().isEmpty()) {
        mnuInterface->setEnabled(false);
        return;
    }
    mnuInterface->setEnabled(true);
    mnuInterfaceLog->setEnabled(true);
    mnuInterfaceStatus->setEnabled(true);
    for (const MainInterfaceMenuRule& rule : kInterfaceMenuRules)
        menuItem(QString::fromLatin1(rule.item))->setEnabled(ConfigItemBool(QString::fromLatin1(rule.setting)));
}

// ---- emergency access --------------------------------------------------------------

void frmMain::ApplyBreakGlassMenu() {
    const bool allowed = ConfigItemBool(QStringLiteral("BreakGlassAllowed"));
    Recordset& security = DE1().rs(QStringLiteral("SecurityInfo"));
    // A column can be read only when the set is open and stands on a row. Form_Activate may come
    // here before a login has loaded the row, and the test then hides the item.
    const bool userRowLoaded = security.isOpen() && !security.eof() && !security.bof();
    if (allowed && userRowLoaded) {
        mnuHelpBreakGlass->setVisible(true);
        // A user without an emergency role sees the item greyed out, whereas one at a site that
        // does not allow emergency access does not see it at all.
        mnuHelpBreakGlass->setEnabled(!security[QStringLiteral("BreakGlassRoleID")].isNull());
    } else {
        mnuHelpBreakGlass->setVisible(false);
    }
}

void frmMain::mnuHelpBreakGlass_Click() {
    // One item both starts and ends emergency access, and gBreakGlassActive decides which.
    // Caption, window title, role and the host's own flag must change together in both directions,
    // or the window would show a state the rights do not match.
    RunGuarded(kMainWindowName, QStringLiteral("mnuHelpBreakGlass_Click"), [this] {
        Recordset& security = DE1().rs(QStringLiteral("SecurityInfo"));
        if (!gBreakGlassActive) {
            {
                frmBreakGlass confirmation(this);
                confirmation.ShowModal();
            }
            // The flag doubles as the dialog's answer: it was false before the showing, so still
            // being false means that the user did not confirm.
            if (!gBreakGlassActive) return;
            mnuHelpBreakGlass->setText(kMainEndBreakGlassCaption);
            setWindowTitle(LoginCaption() + kMainBreakGlassCaptionSuffix);
            // Access from here on is judged by the emergency role. A Null role raises an error in
            // mainWindowRoleID, so it does not turn into role 0.
            gUserRoleID = mainWindowRoleID(security[QStringLiteral("BreakGlassRoleID")].Value());
            gInterop().SetBreakGlass(true);
        } else {
            gBreakGlassActive = false;
            writeMainWindowActivity(QStringLiteral("BreakGlass Privileges Ended"), kMainBreakGlassEndedCode);
            mnuHelpBreakGlass->setText(kMainInitiateBreakGlassCaption);
            setWindowTitle(LoginCaption());
            // The normal role is read from the security row again, so it need not be remembered
            // while emergency access lasts.
            gUserRoleID = mainWindowRoleID(security[QStringLiteral("NormalRoleID")].Value());
            gInterop().SetBreakGlass(false);
        }
    });
}

// ---- the connection settings ---------------------------------------------------------

void frmMain::mnuDatabaseConnect_Click() {
    RunGuarded(kMainWindowName, QStringLiteral("mnuDatabaseConnect_Click"), [this] {
        frmDatabaseSettingsFile screen(this);
        screen.ShowModal();
    });
}

void frmMain::mnuDatabaseConfigurationSettings_Click() {
    // Handles errors itself, without RunGuarded, because one error number here is a normal way for
    // the screen to end and must pass without a message.
    try {
        frmDatabaseSettings screen(this);
        screen.ShowModal();
    } catch (const RuntimeError& e) {
        // The screen closes itself when its password is refused.
        if (e.number() == kMainScreenUnloadedError) return;
        MsgBox(QStringLiteral("Unexpected error: ") + QString::number(e.number()) + QStringLiteral(".  ") +
               e.description());
    } catch (const std::exception& e) {
        // Exceptions of other types carry no error number, so a fixed 51 takes its place in the
        // message.
        MsgBox(QStringLiteral("Unexpected error: 51.  ") + QString::fromLocal8Bit(e.what()));
    }
}

// ---- closing -----------------------------------------------------------------------

void frmMain::mnuExit_Click() { close(); }

// Closing is never refused nor held up: a row the server does not take now
// (out of reach, say) is noted in the program's log and the program ends, with
// no message left waiting over the windows of a session that is over.
void frmMain::Form_QueryUnload() {
    // Comes before the logoff row, so that row is not part of a transaction that is about to be
    // rolled back.
    RollBackAtLogoff();
    RunAtLogoff(QStringLiteral("the logoff row"), [this] {
        // The logout label is enabled exactly while somebody is logged in.
        if (DE1().CNN1.isOpen() && cmdLogoff->isEnabled())
            writeMainWindowActivity(QStringLiteral("Logoff"), kMainLogoffActivityCode);
    });
}

void frmMain::Form_Unload() {
    // The marker is removed only if a connection was made in this run. It has a step of its own,
    // so trouble with the logoff row does not keep it from being tried.
    RunAtLogoff(QStringLiteral("the one-login marker"), [] {
        if (gDBConnected) DeleteActiveLogin();
    });
    EndProgram();
}

void frmMain::closeEvent(QCloseEvent* event) {
    // The logoff row needs the user and the open connection, so it is written before the event is
    // accepted and Form_Unload ends the program.
    Form_QueryUnload();
    event->accept();
    Form_Unload();
}

// ---- the menu commands -----------------------------------------------------------------

void frmMain::RunMenuCommand(const QString& item) {
    // The table is searched again by name at each click; a name without a command is passed over
    // silently. RunGuarded gets the item name plus "_Click", for example "mnuDepartments_Click",
    // as the place of an error.
    const MainMenuCommand* command = findMainMenuCommand(item);
    if (!command) return;
    RunGuarded(kMainWindowName, item + QStringLiteral("_Click"), [this, command] { RunMainMenuCommand(*command, *this); });
}

void frmMain::mnuPrintsetup_Click() {
    // The choice holds for every print of this run.
    QPrintDialog CommonDialog1(&RunPrinter(), this);
    CommonDialog1.setObjectName(QStringLiteral("CommonDialog1"));
    ui().ShowModal(CommonDialog1);
}

void frmMain::mnuLineTypes_Click() {
    // The codes editor learns which table to show from this global, so it must be set before the
    // screen opens. mnuDepartments_Click uses the same screen with another key.
    gCodeTableKey = QStringLiteral("linetypes");
    ShowRegisteredScreen(QStringLiteral("frmCodesHeader"));
}

void frmMain::showNoteTemplates() {
    // The caller chooses the personal or the shared templates through gAllUsersMode before coming
    // here. That mode goes back to false once the screen has closed, so later screens start in the
    // personal mode.
    gTemplateApplyMode = false;
    ShowRegisteredScreen(QStringLiteral("frmTemplatesFind"));
    gAllUsersMode = false;
}

void frmMain::mnuNoteTemplatesForMe_Click() {
    gAllUsersMode = false;
    showNoteTemplates();
}

void frmMain::mnuNoteTemplatesforAll_Click() {
    gAllUsersMode = true;
    showNoteTemplates();
}

void frmMain::openCommentGroups(bool allUsers, const QString& feature) {
    // The mode has to be in place before Call_Form and is reset after it. The feature name differs
    // between the personal and the shared groups, so access to each can be granted separately.
    gAllUsersMode = allUsers;
    Call_Form(QStringLiteral("frmGroupNoteComments"), false, {}, zeroDateTime(), feature);
    gAllUsersMode = false;
}

void frmMain::mnuPhysicalExamCommentsForMe_Click() {
    // The chooser is one shared instance that keeps its texts and rows from the last use, so
    // title, labels and list are all set anew before it is shown.
    frmComboSelect& chooser = frmComboSelect::instance();
    chooser.setWindowTitle(QStringLiteral("Physical Exam Comments for ") + gUserFullName);
    chooser.lblMessage->setText(QStringLiteral("Choose the exam item whose selectable comments you want to maintain."));
    chooser.lblSelectLabel->setText(QStringLiteral("Exam Item:"));
    chooser.cmbSelect->clear();
    for (const PhysicalExamItem& exam : PhysicalExamItems()) chooser.cmbSelect->addItem(exam.displayName, exam.commentType);
    chooser.cmbSelect->setCurrentIndex(-1);
    // Emptied first, so a value left by an earlier use of the chooser cannot be taken for this
    // choice; it is emptied again once read.
    gComboSelectValue = QVariant();
    chooser.ShowModal();
    // Cancelling and closing without a choice both give an empty type, and the function then ends
    // without opening the comment list.
    const QString commentType = gComboSelectCancelled ? QString() : gComboSelectValue.toString();
    gComboSelectValue = QVariant();
    if (commentType.isEmpty()) return;
    // The comment list screen keeps the list of the type it is handed.
    const QString previous = gCommentType;
    gCommentType = commentType;
    // The former type is put back even if the comment screen throws, because a screen that is
    // already open may depend on it.
    const auto restore = qScopeGuard([&] { gCommentType = previous; });
    ShowRegisteredScreen(QStringLiteral("frmMaintainComments"));
}

void frmMain::mnuCommentGroupsForMe_Click() { openCommentGroups(false, QStringLiteral("NoteCommentGroupsMe")); }

void frmMain::mnuCommentGroupsForAll_Click() { openCommentGroups(true, QStringLiteral("NoteCommentGroupsAll")); }

void frmMain::mnuDepartments_Click() {
    // The list holds lower-case ids, so the site's id is lowered before the comparison.
    if (departmentLockedSites().contains(gOrgID.toLower())) {
        MsgBox(QStringLiteral("The department list at this facility cannot be modified."), vbOKOnly,
               QStringLiteral("Warning Message"));
        return;
    }
    gCodeTableKey = QStringLiteral("departments");
    ShowRegisteredScreen(QStringLiteral("frmCodesHeader"));
}

void frmMain::mnuUserDefinedReports_Click() {
    // Both report items open the same screen, and this mode tells it whether to show or to
    // maintain reports. Only the maintaining call names a feature for the access question.
    gUserReportsMode = QStringLiteral("view");
    Call_Form(QStringLiteral("frmUserReports"));
}

void frmMain::mnuMaintUserDefinedReports_Click() {
    gUserReportsMode = QStringLiteral("maintain");
    Call_Form(QStringLiteral("frmUserReports"), false, {}, zeroDateTime(), QStringLiteral("frmUserReportList"));
}

void frmMain::mnuReportDesigner_Click() {
    // Written before the designer opens, so the audit entry does not depend on how that screen
    // ends.
    WriteAuditForCurrentPatient(QStringLiteral("V"), QStringLiteral("Report Designer"), true, false);
    Call_Form(QStringLiteral("frmReportDesigner"));
}

void frmMain::mnuServerDateTime_Click() { frmServerDateTime::instance().ShowModal(); }

void frmMain::setComboEditPicker(const QString& caption, const QString& descColumn, const QString& idColumn,
                                  const QString& table) {
    // The four values belong together: a caption left over with another table would hand the wrong
    // key to an editor. Apart from case, the caption must match one in the picker's kKinds, or the
    // picker lists rows but opens no editor.
    gComboEditCaption = caption;
    gComboEditDescColumn = descColumn;
    gComboEditIDColumn = idColumn;
    gComboEditTable = table;
}

void frmMain::mnuReminderGenerationRules_Click() {
    setComboEditPicker(QStringLiteral("Reminder Generation Rules"), QStringLiteral("RuleDescription"),
                        QStringLiteral("TaskReminderRuleID"), QStringLiteral("TaskReminderRules"));
    // The host keeps its own copy of the rules, whatever was done in the picker.
    if (ShowRegisteredScreen(QStringLiteral("frmComboEditNew"))) gInterop().ReminderRulesChanged();
}

void frmMain::mnuPtEdResourceRules_Click() {
    setComboEditPicker(QStringLiteral("Patient Education Resource"), QStringLiteral("ResourceDescription"),
                        QStringLiteral("PatientResourceRuleID"), QStringLiteral("PatientResources"));
    ShowRegisteredScreen(QStringLiteral("frmComboEditNew"));
}

void frmMain::mnuDataExtracts_Click() {
    setComboEditPicker(QStringLiteral("Data Extract"), QStringLiteral("ExtractDescription"),
                        QStringLiteral("DataExtractID"), QStringLiteral("DataExtracts"));
    ShowRegisteredScreen(QStringLiteral("frmComboEditNew"));
}

// ---- the interface menu ------------------------------------------------------------------

bool frmMain::interfaceDependenciesValid(const QString& fixedMessage) {
    // Gate for the interface screens: returns true only when the check sets valid, and otherwise
    // shows one message and returns false, so callers simply stop. The validator's own error text
    // is preferred; fixedMessage serves when it has none.
    VersionDependencyValidator validator;
    bool valid = false;
    validator.ValidateDependencies(kMainValidatorApplication, kMainValidatorComponent, mainConnectionString(), valid);
    if (valid) return true;
    bool hasError = false;
    validator.HasError(hasError);
    if (hasError) {
        QString text;
        validator.GetErrorText(text);
        MsgBox(QStringLiteral("Error: \r\n") + text, vbOKOnly);
    } else {
        MsgBox(fixedMessage, vbOKOnly);
    }
    return false;
}

void frmMain::mnuInterfaceAdmissions_Click() {
    if (!interfaceDependenciesValid(kMainDependencesHappened)) return;
    // Cleared before the showing, so a transfer made during an earlier visit does not open a chart
    // now.
    gAdmissionTransferred = false;
    ShowRegisteredScreen(QStringLiteral("frmInterfaceAdmissions"));
    // The chart opens only when a patient is current, a message was transferred in this visit and
    // the box was ticked. The tick is meaningful only together with a transfer, since it is not
    // reset here.
    if (gCurrentPatientID == 0 || !gAdmissionTransferred || !gGoToPatientAfterTransfer) return;
    gCurrentDate = GetServerDate();
    PatientContext context;
    // The earlier patient is closed before the new one is opened, and the chart comes last because
    // it shows the patient then open, at today's date by the server.
    context.ClosePatient();
    context.OpenPatient(gCurrentPatientID, QStringLiteral("frmInitialEntry.Load_Patient_Info"));
    PatientChartLauncher().ShowPatientChart(gCurrentDate);
}

void frmMain::mnuInterfaceLabs_Click() {
    if (interfaceDependenciesValid(kMainDependencesHappened)) ShowRegisteredScreen(QStringLiteral("frmInterfaceTransfer"));
}

void frmMain::mnuPatientDocumentLog_Click() {
    if (interfaceDependenciesValid(kMainDependencesHappened))
        OpenHostScreen(QStringLiteral("frmPatientDocumentLog"), MenuTarget::HostOpen);
}

void frmMain::mnuInterfaceLog_Click() {
    if (interfaceDependenciesValid(kMainDependencesHappend)) ShowRegisteredScreen(QStringLiteral("frmInterfaceLog"));
}

void frmMain::mnuInterfaceStatus_Click() {
    if (interfaceDependenciesValid(kMainDependencesHappend)) ShowRegisteredScreen(QStringLiteral("frmInterfaceStatus"));
}

// ---- settings --------------------------------------------------------------------------

void frmMain::mnuSettingsNew_Click() {
    RunGuarded(kMainWindowName, QStringLiteral("mnuSettings_Click"), [this] {
        // The settings are read afresh, so the screen and the login message comparison start from
        // what the database holds now.
        ReloadSettingsRecordset();
        // A copy of the text as it was before editing; after the screen closes it shows whether
        // the login message has changed.
        const QString loginMessage = NullToString(ConfigItem(QStringLiteral("LoginMessage")));
        // The menu command has just asked the level of the settings feature.
        ShowRegisteredScreenAtLevel(QStringLiteral("frmSettings"), gSecurityLevel);
        // Every user sees a new login message at the next login, also those who had turned it off.
        if (NullToString(ConfigItem(QStringLiteral("LoginMessage"))) != loginMessage)
            DE1().CNN1.Execute(QStringLiteral("Update UserPreferences set DontShowLoginMsg = 0 "));
        // Nothing was saved, so globals and menus still match the database and need no refresh.
        if (!gSettingsCommitted) return;
        // Must come before the lines below, which take the new values from the globals and
        // settings it reads in.
        Read_Config_Settings();
        setCommandLabelsEnabled({cmdNewPatient, cmdQuickAdmit}, !ConfigItemBool(QStringLiteral("DisableNewPatientForm")));
        mnuReminderGenerationRules->setVisible(gReminderGenerationEnabled);
        ApplyMenuSettings();
        ApplyInterfaceMenus();
        mnuVermontOxford->setEnabled(gVonModuleEnabled);
    });
}

// ---- lock resets -----------------------------------------------------------------------

QXLICLInterop& frmMain::lockInterop() {
    // Created at the first lock command and kept for the life of the window, apart from the object
    // gInterop() returns; later commands use the same one.
    if (!mLockInterop) mLockInterop = NewInterop();
    return *mLockInterop;
}

void frmMain::ResetScreenLock(const QString& screenName) {
    QString message;
    bool succeeded = false;
    // The host reports through the two reference arguments. succeeded starts as false, so a call
    // that sets nothing counts as a failure and shows the message.
    lockInterop().ResetScreenLock(screenName, message, succeeded);
    if (!succeeded) MsgBox(message, vbOKOnly, QStringLiteral("Failed"));
}

void frmMain::mnuResetTopicSortOrders_Click() {
    // Renumbering every site's outline topics is a reset.
    if (!MayWriteFeature(QStringLiteral("ResetTopicSortOrders"), 4)) return;
    QString message;
    bool succeeded = false;
    lockInterop().ResetTopicSortOrders(message, succeeded);
    if (!succeeded) MsgBox(message, vbOKOnly, QStringLiteral("Failed"));
}

QAction* frmMain::menuItem(const QString& name) const { return mMenuItems.value(name); }

QMenu* frmMain::subMenu(const QString& name) const { return mSubMenus.value(name); }

frmMain* ShowMainWindow() {
    // QPointer turns null when the window is deleted, so the next call builds a new one and does
    // not use a dangling pointer. While the window exists, it is returned again.
    static QPointer<frmMain> window;
    if (!window) window = new frmMain;
    window->Form_Load();
    // Wholly on the screen, status bar included, whatever frame the window
    // manager adds; a window already up stays where the user has it.
    const bool place = !window->isVisible();
    // Placed before showing so that it does not appear in the wrong spot, and once more
    // afterwards, when the frame the window manager has added can be measured.
    if (place) PlaceOnScreen(*window);
    window->show();
    if (place) PlaceOnScreen(*window);
    return window;
}

} // namespace tavrel
