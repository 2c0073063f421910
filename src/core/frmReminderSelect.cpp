/*
 * Offers a list of reminders and reports the pick through gSelectedReminderID. The opener calls
 * BindReminders to fill the combo box and then shows the dialog; OK stores the chosen id and
 * closes as accepted, while Cancel stores 0. Both buttons run through RunGuarded, which is given
 * the screen and procedure names.
 */
#include "core/frmReminderSelect.h"
#include "data/DE1.h"
#include "core/ProcessReminders.h"
#include "core/modErrorHandling.h"
#include "platform/UiSeam.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

frmReminderSelect::frmReminderSelect(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmReminderSelect"));
    setWindowTitle(QStringLiteral("Reminder Select"));
    lblMessage = createControl<QLabel>("lblMessage", QStringLiteral("Select:"));
    lblMessage->setWordWrap(true);
    Label1 = createControl<QLabel>("Label1", QStringLiteral("Select:"));
    cmbReminders = createControl<QComboBox>("cmbReminders");
    cmbReminders->setMinimumContentsLength(24);
    cmbReminders->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    cmdOK->setDefault(true);
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addLayout(labelledRow(Label1, cmbReminders));
    layout->addStretch();
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));

    connect(cmdOK, &QPushButton::clicked, this, [this] {
        RunGuarded(objectName(), QStringLiteral("cmdOK_Click"), [this] { cmdOK_Click(); });
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        RunGuarded(objectName(), QStringLiteral("cmdCancel_Click"), [this] { cmdCancel_Click(); });
    });
}

frmReminderSelect& frmReminderSelect::instance() {
    // The guarded pointer turns null when the dialog is destroyed, so the next call builds a new
    // one.
    static QPointer<frmReminderSelect> shared;
    if (!shared) shared = new frmReminderSelect;
    return *shared;
}

void frmReminderSelect::BindReminders() {
    fillCombo(cmbReminders, DE1().rs(QStringLiteral("ReminderSelect")), QStringLiteral("ReminderDescription"),
              QStringLiteral("ReminderID"));
}

void frmReminderSelect::cmdOK_Click() {
    // No selection becomes an empty variant, which the next test catches together with a row whose
    // id is Null or blank.
    const QVariant chosen = cmbReminders->currentIndex() < 0 ? QVariant() : cmbReminders->currentData();
    if (chosen.isNull() || chosen.toString().isEmpty()) {
        MsgBox(QStringLiteral("If you press OK, you must first select a reminder."), vbOKOnly,
               QStringLiteral("Error Message"));
        // The dialog stays open and gSelectedReminderID keeps its value.
        return;
    }
    // Stored before Unload, so that the id is in place when the opener continues.
    gSelectedReminderID = chosen.toDouble();
    Unload(QDialog::Accepted);
}

void frmReminderSelect::cmdCancel_Click() {
    gSelectedReminderID = 0;
    Unload();
}

} // namespace tavrel
