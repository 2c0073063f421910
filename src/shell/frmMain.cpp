#include "shell/frmMain.h"

#include "core/ConfigItem.h"
#include "core/DE1.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "platform/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/frmBreakGlass.h"
#include "startup/frmDatabaseSettings.h"
#include "startup/frmDatabaseSettingsFile.h"
#include "startup/frmLogin.h"
#include "startup/modConnect.h"
#include "startup/modLogin.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace tavrel {

namespace {

const QString kMainWindowName = QStringLiteral("frmMain");
const QString kInitiateBreakGlassCaption = QStringLiteral("Initiate &BreakGlass Privileges");
const QString kEndBreakGlassCaption = QStringLiteral("End &BreakGlass Privileges");
const QString kBreakGlassCaptionSuffix = QStringLiteral(" - BreakGlass Privileges Initiated");
constexpr int kLogoffActivityCode = 8;
constexpr int kBreakGlassEndedActivityCode = 16;

std::int16_t mainWindowRoleID(const QVariant& role) {
    const std::int32_t value = NullToLong(role);
    if (value < -32768 || value > 32767) raiseError(err::Overflow);
    return std::int16_t(value);
}

void writeMainWindowActivity(const QString& activity, int code) {
    DE1().CNN1.Execute(QStringLiteral("Insert into SystemUserActivityLog (UserID, ActivityDateTime, "
                                      "UserSystemActivity, UserSystemActivityCode) values ($1, $2, $3, $4)"),
                       {gUserID, GetServerDateTime(), activity, code});
}

} // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(kMainWindowName);

    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuSelectHospital = mnuFile->addAction(QStringLiteral("&Login"));
    mnuSelectHospital->setObjectName(QStringLiteral("mnuSelectHospital"));
    mnuFile->addSeparator();
    mnuDatabaseSettings = mnuFile->addAction(QStringLiteral("Database &Configuration  Settings"));
    mnuDatabaseSettings->setObjectName(QStringLiteral("mnuDatabaseSettings"));
    mnuDatabaseSettingsFile = mnuFile->addAction(QStringLiteral("&Database Connection File"));
    mnuDatabaseSettingsFile->setObjectName(QStringLiteral("mnuDatabaseSettingsFile"));

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpBreakGlass = mnuHelp->addAction(kInitiateBreakGlassCaption);
    mnuHelpBreakGlass->setObjectName(QStringLiteral("mnuHelpBreakGlass"));
    mMenus = {mnuHelp};

    auto* blank = new QLabel(this);
    setCentralWidget(blank);
    resize(1024, 700);

    connect(mnuSelectHospital, &QAction::triggered, this, &frmMain::mnuSelectHospital_Click);
    connect(mnuDatabaseSettings, &QAction::triggered, this, &frmMain::mnuDatabaseSettings_Click);
    connect(mnuDatabaseSettingsFile, &QAction::triggered, this, &frmMain::mnuDatabaseSettingsFile_Click);
    connect(mnuHelpBreakGlass, &QAction::triggered, this, &frmMain::mnuHelpBreakGlass_Click);
}

void frmMain::Form_Load() {
    setWindowTitle(gAppCaption);
    mnuHelpBreakGlass->setVisible(false);
    setMenusEnabled(false);
    // Without a current schema nobody may log in; without a connection only the
    // connection settings are offered.
    mnuSelectHospital->setEnabled(gDBConnected && !gDBUpdateFailed);
}

void frmMain::setMenusEnabled(bool enabled) {
    for (QMenu* menu : std::as_const(mMenus)) menu->menuAction()->setEnabled(enabled);
}

void frmMain::SetMenusForUser(bool loggedIn) {
    setMenusEnabled(loggedIn);
    bool offered = false;
    bool permitted = false;
    if (loggedIn && ConfigItemBool(QStringLiteral("BreakGlassAllowed"))) {
        Recordset& security = DE1().rs(QStringLiteral("SecurityInfo"));
        offered = security.isOpen();
        permitted = offered && !security.eof() && !security[QStringLiteral("BreakGlassRoleID")].Value().isNull();
    }
    mnuHelpBreakGlass->setVisible(offered);
    mnuHelpBreakGlass->setEnabled(permitted);
}

void frmMain::mnuSelectHospital_Click() {
    RunGuarded(kMainWindowName, QStringLiteral("mnuSelectHospital_Click"), [this] {
        frmLogin login(this);
        login.ShowModal();
        // A refused login leaves nobody logged in, so nothing stays open to them.
        SetMenusForUser(!gUserID.trimmed().isEmpty());
    });
}

void frmMain::mnuDatabaseSettings_Click() {
    RunGuarded(kMainWindowName, QStringLiteral("mnuDatabaseSettings_Click"), [this] {
        frmDatabaseSettings screen(this);
        screen.ShowModal();
    });
}

void frmMain::mnuDatabaseSettingsFile_Click() {
    RunGuarded(kMainWindowName, QStringLiteral("mnuDatabaseSettingsFile_Click"), [this] {
        frmDatabaseSettingsFile screen(this);
        screen.ShowModal();
    });
}

void frmMain::mnuHelpBreakGlass_Click() {
    RunGuarded(kMainWindowName, QStringLiteral("mnuHelpBreakGlass_Click"), [this] {
        Recordset& security = DE1().rs(QStringLiteral("SecurityInfo"));
        if (!gBreakGlassActive) {
            frmBreakGlass screen(this);
            screen.ShowModal();
            if (!gBreakGlassActive) return;
            gUserRoleID = mainWindowRoleID(security[QStringLiteral("BreakGlassRoleID")].Value());
            setWindowTitle(windowTitle() + kBreakGlassCaptionSuffix);
            mnuHelpBreakGlass->setText(kEndBreakGlassCaption);
            gInterop().SetBreakGlass(true);
        } else {
            gBreakGlassActive = false;
            writeMainWindowActivity(QStringLiteral("BreakGlass Privileges Ended"), kBreakGlassEndedActivityCode);
            gUserRoleID = mainWindowRoleID(security[QStringLiteral("NormalRoleID")].Value());
            // The caption must not go on claiming privileges that have ended.
            QString caption = windowTitle();
            if (caption.endsWith(kBreakGlassCaptionSuffix)) caption.chop(kBreakGlassCaptionSuffix.size());
            setWindowTitle(caption);
            mnuHelpBreakGlass->setText(kInitiateBreakGlassCaption);
            gInterop().SetBreakGlass(false);
        }
    });
}

void frmMain::Form_QueryUnload() {
    RunGuarded(kMainWindowName, QStringLiteral("Form_QueryUnload"), [] {
        if (DE1().CNN1.isOpen() && !gUserID.trimmed().isEmpty())
            writeMainWindowActivity(QStringLiteral("Logoff"), kLogoffActivityCode);
    });
}

void frmMain::Form_Unload() {
    RunGuarded(kMainWindowName, QStringLiteral("Form_Unload"), [] {
        if (gDBConnected) DeleteActiveLogin();
    });
    EndProgram();
}

void frmMain::closeEvent(QCloseEvent* event) {
    Form_QueryUnload();
    event->accept();
    Form_Unload();
}

frmMain* ShowMainWindow() {
    static QPointer<frmMain> window;
    if (!window) window = new frmMain;
    window->Form_Load();
    window->show();
    return window;
}

} // namespace tavrel
