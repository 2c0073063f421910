#pragma once
#include <QColor>
#include <QHash>
#include <QMainWindow>
#include <initializer_list>
#include <memory>

#include "core/QXLICLInterop.h"

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;

namespace tavrel {

// The Vermont Oxford module is in use (setting UseVonModule, read at login).
inline bool gVonModuleEnabled = false;

// The program's main window: the background picture, the command labels and the
// menu bar. Until a login only File and Help work; the login opens the menus by
// settings and role; closing the window logs the user off and ends the program.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);

    // Text colours of the command labels.
    static const QColor kLabelNormalColor;
    static const QColor kLabelHighlightColor;

    void Form_Load();
    void Form_Activate();
    void Form_Resize();
    // Closing is never refused: writes the logoff row of a logged-in user.
    void Form_QueryUnload();
    // Removes the one-login marker when the start had connected, then ends the program.
    [[noreturn]] void Form_Unload();
    // Keys as key code (F1 112, Enter 13, Space 32) and shift state.
    void Form_KeyDown(int keyCode, int shift);

    // Loads the background picture; an unreadable or missing one leaves the window without it.
    void LoadSplashScreen();
    // The path of the background picture: "splashscreen.bmp" in the program folder.
    static QString SplashScreenPath();

    // Puts every enabled command label but keep back to the normal colour.
    void ResetLabelColors(QLabel* keep = nullptr);
    // The mouse over a command label highlights it alone.
    void CommandLabel_MouseMove(QLabel* label);
    void Image1_MouseMove();
    // A command label's text colour.
    static QColor LabelColor(const QLabel* label);

    void cmdLogin_Click();
    void cmdLogoff_Click();
    void cmdViewPatientList_Click();

    void mnuSelectHospital_Click();
    // The logged-in user sets an own signing PIN.
    void mnuSetSigningPIN_Click();
    void mnuExit_Click();
    void mnuThisScreen_Click();
    void mnuContents_Click();
    void mnuHelpBreakGlass_Click();
    void mnuDatabaseConnect_Click();
    void mnuDatabaseConfigurationSettings_Click();
    void mnuNotesList_Click();

    // Runs the command of a menu item of the command table (shell/MainMenuCommands.h):
    // its access question, then what it opens.
    void RunMenuCommand(const QString& item);

    // The window's own commands; the command table asks their access question first.
    void mnuPrintsetup_Click();
    void mnuLineTypes_Click();
    void mnuNoteTemplatesForMe_Click();
    void mnuNoteTemplatesforAll_Click();
    void mnuCommentGroupsForMe_Click();
    void mnuCommentGroupsForAll_Click();
    // The user picks an exam item, then keeps that item's selectable comments.
    void mnuPhysicalExamCommentsForMe_Click();
    // Opens the host's department screen unless the site keeps its department list elsewhere.
    void mnuDepartments_Click();
    void mnuUserDefinedReports_Click();
    void mnuMaintUserDefinedReports_Click();
    void mnuReportDesigner_Click();
    void mnuServerDateTime_Click();
    void mnuReminderGenerationRules_Click();
    void mnuPtEdResourceRules_Click();
    // The record picker of the data extracts, which hands over to the extract definition.
    void mnuDataExtracts_Click();
    // Interface screens open only when the installation's version dependences validate.
    void mnuInterfaceAdmissions_Click();
    void mnuInterfaceLabs_Click();
    void mnuPatientDocumentLog_Click();
    void mnuInterfaceLog_Click();
    void mnuInterfaceStatus_Click();
    // The settings screen; afterwards a changed login message is shown to every user
    // again, and saved settings take effect in the window.
    void mnuSettingsNew_Click();
    // Frees the one-editor lock of a host screen; a refusal is shown titled "Failed".
    void ResetScreenLock(const QString& screenName);
    void mnuResetTopicSortOrders_Click();

    // Enables the note-template, comment, audit and transfer items by their settings.
    void ApplyMenuSettings();
    // Enables the Interface menu and its items by the interface settings.
    void ApplyInterfaceMenus();
    // Shows the emergency-access item by setting BreakGlassAllowed and the user's security row.
    void ApplyBreakGlassMenu();

    // The caption after a login: product, hospital, user and database.
    QString LoginCaption() const;

    // Any menu or menu item by its object name; nullptr when there is none.
    QAction* menuItem(const QString& name) const;
    // The menu of a menu entry that holds items; nullptr otherwise.
    QMenu* subMenu(const QString& name) const;

    // Command labels.
    QLabel* cmdLogin;
    QLabel* cmdViewPatientList;
    QLabel* cmdNewPatient;
    QLabel* cmdQuickAdmit;
    QLabel* cmdReAdmitPatient;
    QLabel* cmdReminders;
    QLabel* cmdLogoff;
    QLabel* cmdReports;
    // The background picture, under the labels.
    QLabel* Image1;

    // Top-level menus (as their menu-bar entries).
    QAction* mnuFile;
    QAction* mnuSetup;
    QAction* mnuPatients;
    QAction* mnuNotesList;
    QAction* mnuReminders1;
    QAction* mnuReports;
    QAction* mnuInterface;
    QAction* mnuSA;
    QAction* mnuHelp;

    // File
    QAction* mnuSelectHospital;
    QAction* mnuSetSigningPIN;
    QAction* mnuPrintsetup;
    QAction* mnuDatabaseConnect;
    QAction* mnuDatabaseConfigurationSettings;
    QAction* mnuExit;
    // Setup
    QAction* mnuLineTypes;
    QAction* mnuNoteTemplatesForMe;
    QAction* mnuNoteTemplatesforAll;
    QAction* mnuCommentsForMe;
    QAction* mnuCommentsForAll;
    QAction* mnuCommentGroupsForMe;
    QAction* mnuCommentGroupsForAll;
    QAction* mnuPhysicalExamCommentsForMe;
    QAction* mnuPhysicalExamCommentsForAll;
    QAction* mnuTextCommentTemplatesforMe;
    QAction* mnuTextCommentTemplatesforAll;
    // Interface
    QAction* mnuInterfaceAdmissions;
    QAction* mnuInterfaceLabs;
    QAction* mnuPatientDocumentLog;
    QAction* mnuInterfaceLog;
    QAction* mnuInterfaceStatus;
    // System Administration
    QAction* mnuReminderGenerationRules;
    QAction* mnufrmFlowsheetTabSetup;
    QAction* mnuO2ViewSetup;
    QAction* mnuO2DeliveryModesDraft;
    QAction* mnuFeatureLock;
    QAction* mnuDemoLock;
    QAction* mnuAuditIntegrity;
    QAction* mnuSecureTransfer;
    QAction* mnuNutritionCalculations;
    QAction* mnuVermontOxford;
    QAction* mnuUtilities;
    QAction* mnuSQLProcessor;
    // Help
    QAction* mnuThisScreen;
    QAction* mnuContents;
    QAction* mnuHelpBreakGlass;
    QAction* mnuAbout;
    QAction* mnuReferenceS;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenuBar();
    void buildCommandLabels();
    QLabel* addCommandLabel(const char* name, const QString& caption);
    void setCommandLabelsEnabled(std::initializer_list<QLabel*> labels, bool enabled);
    void showHelp(const QString& screenKey);
    void showLoginMessage();
    void showNoteTemplates();
    void openCommentGroups(bool allUsers, const QString& feature);
    void setComboEditPicker(const QString& caption, const QString& descColumn, const QString& idColumn,
                             const QString& table);
    bool interfaceDependenciesValid(const QString& fixedMessage);
    // The window's own interop instance for the lock resets, created on first use.
    QXLICLInterop& lockInterop();

    QHash<QString, QAction*> mMenuItems;
    QHash<QString, QMenu*> mSubMenus;
    QList<QLabel*> mCommandLabels;   // in the order the highlighting walks them
    std::unique_ptr<QXLICLInterop> mLockInterop;
};

// Tells where to look for the background picture (tests); an empty folder
// restores the program folder.
void setSplashScreenFolder(const QString& folder);

// Creates the program's one main window, loads it and shows it without an owner.
frmMain* ShowMainWindow();

} // namespace tavrel
