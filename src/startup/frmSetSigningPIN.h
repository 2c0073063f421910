#pragma once
#include "core/Screen.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

// The user whose signing PIN frmSetSigningPIN sets; the opener sets it and
// restores its previous value afterwards.
inline QString gSigningPINStaffID;

// Sets a user's signing PIN under the site's PIN rules. The PIN is stored as
// an Argon2id hash in SigningPassword of the user's SecurityInfo row, lower-cased
// first while setting SigningPINCaseSensitive is off.
class frmSetSigningPIN : public Screen {
    Q_OBJECT
public:
    explicit frmSetSigningPIN(QWidget* parent = nullptr);

    // Runs Form_Load and shows the screen modally; returns the dialog's result code.
    // Without a SecurityInfo row for the user it says so and shows nothing.
    int ShowModal();

    // Points the DE1 command "SecurityInfo" at gSigningPINStaffID's row; false without one.
    bool Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();

    QLabel* lblInstructions;
    QLabel* lblUserID;
    QLabel* lblPassword;
    QLineEdit* txtPassword;
    QLabel* lblConfirmPassword;
    QLineEdit* txtConfirmPassword;
    QLabel* lblCaseSensitive;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    static bool HasNumber(const QString& text);
    static bool HasLetter(const QString& text);
    // The first rule the typed PIN breaks, with whether the focus goes back to the PIN; "" when none.
    QString ruleBroken(bool& focusPIN) const;
    void clearEntries();
};

} // namespace tavrel
