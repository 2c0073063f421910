#pragma once
#include <QMainWindow>

class QAction;
class QCloseEvent;
class QMenu;

namespace tavrel {

// The main window. Without a connection only the File menu works, so that the
// connection settings can be put right; with one, the Login command opens the
// program to the user and the other menus follow the user's login.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);

    void Form_Load();
    void mnuSelectHospital_Click();
    void mnuDatabaseSettings_Click();
    void mnuDatabaseSettingsFile_Click();
    void mnuHelpBreakGlass_Click();
    // Writes the logoff row of the logged-in user.
    void Form_QueryUnload();
    // Removes the one-login marker and ends the program.
    void Form_Unload();

    QMenu* mnuFile;
    QAction* mnuSelectHospital;
    QAction* mnuDatabaseSettings;
    QAction* mnuDatabaseSettingsFile;
    QMenu* mnuHelp;
    QAction* mnuHelpBreakGlass;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Enables the menus after a login, disables them without one.
    void SetMenusForUser(bool loggedIn);
    void setMenusEnabled(bool enabled);

    QList<QMenu*> mMenus;   // every menu but File
};

// Creates the program's one main window, loads it and shows it without an owner.
frmMain* ShowMainWindow();

} // namespace tavrel
