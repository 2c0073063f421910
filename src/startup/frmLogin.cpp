#include "startup/frmLogin.h"

#include "core/ConfigItem.h"
#include "core/modErrorHandling.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {
constexpr int kLoginBoxLength = 15;
}

frmLogin::frmLogin(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Login"));

    lblUserID = new QLabel(QStringLiteral("User ID:"), this);
    txtUserID = new QLineEdit(this);
    txtUserID->setObjectName(QStringLiteral("txtUserID"));
    txtUserID->setMaxLength(kLoginBoxLength);
    lblUserID->setBuddy(txtUserID);
    lblPassword = new QLabel(QStringLiteral("Password:"), this);
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setMaxLength(kLoginBoxLength);
    txtPassword->setEchoMode(QLineEdit::Password);
    lblPassword->setBuddy(txtPassword);
    lblCaseSensitive = new QLabel(QStringLiteral("*** Passwords are case sensitive. ****"), this);
    lblCaseSensitive->setObjectName(QStringLiteral("lblCaseSensitive"));
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* fields = new QGridLayout;
    fields->addWidget(lblUserID, 0, 0);
    fields->addWidget(txtUserID, 0, 1);
    fields->addWidget(lblPassword, 1, 0);
    fields->addWidget(txtPassword, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(createHelpButton());
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(lblCaseSensitive, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);

    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
}

int frmLogin::ShowModal() {
    Form_Load();
    return ui().ShowModal(*this);
}

void frmLogin::Form_Load() {
    lblCaseSensitive->setVisible(ConfigItemBool(QStringLiteral("PasswordsCaseSensitive")));
}

void frmLogin::cmdOK_Click() {
    RunGuarded(QStringLiteral("frmLogin"), QStringLiteral("cmdOK_Click"),
               [this] { Validate_Login(txtUserID->text(), txtPassword->text()); });
    // The typed password lives no longer than the attempt.
    txtPassword->clear();
    Unload();
}

void frmLogin::cmdCancel_Click() {
    txtPassword->clear();
    Unload();
}

} // namespace tavrel
