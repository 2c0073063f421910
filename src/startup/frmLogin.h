#pragma once
#include "core/Screen.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

// The login screen. Its opener treats a non-blank gUserID afterwards as a login.
class frmLogin : public Screen {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);

    // Runs Form_Load and shows the screen modally; returns the dialog's result code.
    int ShowModal();

    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();

    QLabel* lblUserID;
    QLineEdit* txtUserID;
    QLabel* lblPassword;
    QLineEdit* txtPassword;
    QLabel* lblCaseSensitive;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
};

} // namespace tavrel
