/*
 * Asks for a user ID and password and hands them to Validate_Login, which does the checking.
 * ShowModal runs Form_Load first and then shows the dialog. OK makes one attempt and closes the
 * screen whatever its outcome, so trying again is left to the opener, which reads gUserID to learn
 * whether someone logged in.
 */
#include "startup/frmLogin.h"

#include "core/ConfigItem.h"
#include "core/TypedWidths.h"
#include "core/modErrorHandling.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {
// Given to both boxes through SetTypedWidth; cmdOK_Click tests against it with
// RefuseWiderThanTyped before any login is tried.
constexpr int kLoginBoxLength = 15;
}

frmLogin::frmLogin(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Login"));

    lblUserID = createControl<QLabel>("lblUserID", QStringLiteral("User ID:"));
    txtUserID = createControl<QLineEdit>("txtUserID");
    SetTypedWidth(txtUserID, kLoginBoxLength, QStringLiteral("User ID"));
    lblPassword = createControl<QLabel>("lblPassword", QStringLiteral("Password:"));
    txtPassword = createControl<QLineEdit>("txtPassword");
    SetTypedWidth(txtPassword, kLoginBoxLength, QStringLiteral("Password"));
    txtPassword->setEchoMode(QLineEdit::Password);
    lblCaseSensitive = createControl<QLabel>("lblCaseSensitive", QStringLiteral("*** Passwords are case sensitive. ****"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    cmdOK->setDefault(true);
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel"));

    auto* fields = new QGridLayout;
    addLabelledRow(fields, 0, lblUserID, txtUserID);
    addLabelledRow(fields, 1, lblPassword, txtPassword);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(lblCaseSensitive, 0, Qt::AlignHCenter);
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));

    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
}

int frmLogin::ShowModal() {
    Form_Load();
    return ui().ShowModal(*this);
}

void frmLogin::Form_Load() {
    // Affects the notice only; the setting is not passed on to Validate_Login from here.
    lblCaseSensitive->setVisible(ConfigItemBool(QStringLiteral("PasswordsCaseSensitive")));
}

void frmLogin::cmdOK_Click() {
    // A longer text is told, never cut to another user ID or password and tried.
    if (RefuseWiderThanTyped(this)) {
        // The user ID stays in its box and the screen stays open, so only the password has to be
        // typed again.
        txtPassword->clear();
        return;
    }
    RunGuarded(QStringLiteral("frmLogin"), QStringLiteral("cmdOK_Click"),
               [this] { Validate_Login(txtUserID->text(), txtPassword->text()); });
    // The typed password lives no longer than the attempt.
    txtPassword->clear();
    // The same call as in cmdCancel_Click, so the dialog's result code does not tell a login from
    // a cancel.
    Unload();
}

void frmLogin::cmdCancel_Click() {
    txtPassword->clear();
    Unload();
}

} // namespace tavrel
