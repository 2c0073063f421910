/*
 * Asks the user to confirm emergency access and give a reason, logs it in the database and
 * switches the access on. ShowModal fills in the warning through Form_Load and then shows the
 * screen; the OK handler checks both answers before it writes anything. The outcome is shared
 * through the global gBreakGlassActive. Other code should ask IsBreakGlassActive rather than read
 * that flag, because a site setting can overrule it.
 */
#include "startup/frmBreakGlass.h"
#include "platform/Workstation.h"

#include "core/ConfigItem.h"
#include "core/TypedWidths.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "platform/UiSeam.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

namespace tavrel {

namespace {
// The hint label spells out the same 45, so the two have to change together. With the 33
// characters put before it in the log, a full reason makes an activity text of 78.
constexpr int kBreakGlassReasonLength = 45;
constexpr int kBreakGlassInitiatedCode = 15;
const QString kBreakGlassErrorTitle = QStringLiteral("Error Message");
} // namespace

frmBreakGlass::frmBreakGlass(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmBreakGlass"));
    setWindowTitle(QStringLiteral("BreakGlass Verification"));

    Label1 = createControl<QLabel>("Label1");
    Label1->setWordWrap(true);
    lblInitiate = createControl<QLabel>("lblInitiate", QStringLiteral("Initiate BreakGlass Privileges?"));
    txtInitiateBreakGlass = createControl<QLineEdit>("txtInitiateBreakGlass");
    lblReason = createControl<QLabel>("lblReason", QStringLiteral("Reason for BreakGlass Privileges?"));
    txtReason = createControl<QLineEdit>("txtReason");
    SetTypedWidth(txtReason, kBreakGlassReasonLength, QStringLiteral("Reason for BreakGlass Privileges"));
    lblReasonHint = createControl<QLabel>("lblReasonHint", QStringLiteral("(max chars: 45)"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Save and Close"));
    // Makes Enter in a text box act as a click on this button.
    cmdOK->setDefault(true);
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));

    auto* fields = new QGridLayout;
    addLabelledRow(fields, 0, lblInitiate, txtInitiateBreakGlass);
    addLabelledRow(fields, 1, lblReason, txtReason);
    fields->addWidget(lblReasonHint, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(fields);
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));
    setMinimumWidth(480);

    connect(cmdOK, &QPushButton::clicked, this, &frmBreakGlass::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmBreakGlass::cmdCancel_Click);
}

int frmBreakGlass::ShowModal() {
    Form_Load();
    return ui().ShowModal(*this);
}

void frmBreakGlass::Form_Load() {
    Label1->setText(QStringLiteral("Warning! You have initiated BreakGlass privileges. You will have elevated ") +
                    QStringLiteral("privileges for the remainder of your login period or until you turn off") +
                    QStringLiteral("BreakGlass privileges. This should be done in an emergency access situation.") +
                    QStringLiteral("\n\n") +
                    QStringLiteral("If you wish to proceed with elevated privileges, then type 'Yes' in the Initiate ") +
                    QStringLiteral("BreakGlass Privileges text box and enter a reason for initiating BreakGlass "
                                   "Privileges.") +
                    QStringLiteral("\n") + QStringLiteral("Otherwise, click the Cancel button."));
}

void frmBreakGlass::cmdOK_Click() {
    // Case does not matter but the rest must match exactly: "YES" passes, while "yes" with a space
    // before or after it is turned down.
    if (txtInitiateBreakGlass->text().isEmpty() || txtInitiateBreakGlass->text().toLower() != QLatin1String("yes")) {
        MsgBox(QStringLiteral("You must enter a 'Yes' in order to initiate BreakGlass privileges."), vbOKOnly,
               kBreakGlassErrorTitle);
        txtInitiateBreakGlass->setFocus();
        return;
    }
    if (txtReason->text().isEmpty()) {
        MsgBox(QStringLiteral("You must enter a reason in order to initiate BreakGlass privileges."), vbOKOnly,
               kBreakGlassErrorTitle);
        txtReason->setFocus();
        return;
    }
    // Comes before the insert, so a text wider than its box allows stops the save with the screen
    // still open and nothing logged.
    if (RefuseWiderThanTyped(this)) return;
    RunGuarded(QStringLiteral("frmBreakGlass"), QStringLiteral("cmdOK_Click"), [this] {
        // The values are bound in the order of the column list, so an apostrophe in the reason
        // cannot break the statement. A new column needs its place in all three lists.
        DE1().CNN1.Execute(QStringLiteral("Insert into SystemUserActivityLog (UserID, ActivityDateTime, "
                                          "UserSystemActivity, UserSystemActivityCode, ComputerName, OrgID) "
                                          "values ($1, $2, $3, $4, $5, $6)"),
                           {gUserID, GetServerDateTime(),
                            QStringLiteral("BreakGlass Privileges Initiated: ") + txtReason->text(),
                            kBreakGlassInitiatedCode, BreakGlassComputerName(), gOrgID});
        // Set only after the insert has returned: if Execute raises an error, this line is skipped
        // and emergency access is not switched on without its log entry.
        gBreakGlassActive = true;
    });
    Unload(QDialog::Accepted);
}

void frmBreakGlass::cmdCancel_Click() { Unload(); }

bool IsBreakGlassActive() {
    // The setting is read on each call and overrules the flag without clearing it. If the setting
    // is turned off and on again during a session, a flag set earlier counts again.
    return ConfigItemBool(QStringLiteral("BreakGlassAllowed")) ? gBreakGlassActive : false;
}

QString BreakGlassComputerName() { return WorkstationName(); }

} // namespace tavrel
