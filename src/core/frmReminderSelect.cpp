#include "core/frmReminderSelect.h"
#include "core/DE1.h"
#include "core/ProcessReminders.h"
#include "core/modErrorHandling.h"
#include "platform/UiSeam.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

frmReminderSelect::frmReminderSelect(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmReminderSelect"));
    setWindowTitle(QStringLiteral("Reminder Select"));
    lblMessage = new QLabel(QStringLiteral("Select:"), this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    Label1 = new QLabel(QStringLiteral("Select:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    cmbReminders = new QComboBox(this);
    cmbReminders->setObjectName(QStringLiteral("cmbReminders"));
    cmbReminders->setMinimumContentsLength(24);
    cmbReminders->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Label1->setBuddy(cmbReminders);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel and Close"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* choice = new QHBoxLayout;
    choice->addWidget(Label1);
    choice->addWidget(cmbReminders, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(createHelpButton());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addLayout(choice);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(cmdOK, &QPushButton::clicked, this, [this] {
        RunGuarded(objectName(), QStringLiteral("cmdOK_Click"), [this] { cmdOK_Click(); });
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        RunGuarded(objectName(), QStringLiteral("cmdCancel_Click"), [this] { cmdCancel_Click(); });
    });
}

frmReminderSelect& frmReminderSelect::instance() {
    static QPointer<frmReminderSelect> shared;
    if (!shared) shared = new frmReminderSelect;
    return *shared;
}

void frmReminderSelect::BindReminders() {
    cmbReminders->clear();
    Recordset& rows = DE1().rs(QStringLiteral("ReminderSelect"));
    if (rows.isOpen()) {
        // A clone walks the rows without moving the command's own position.
        auto walk = rows.Clone();
        if (!walk->bof() || !walk->eof()) walk->MoveFirst();
        for (; !walk->eof(); walk->MoveNext())
            cmbReminders->addItem((*walk)["ReminderDescription"].toString(), (*walk)["ReminderID"].Value());
    }
    cmbReminders->setCurrentIndex(-1);
}

void frmReminderSelect::cmdOK_Click() {
    const QVariant chosen = cmbReminders->currentIndex() < 0 ? QVariant() : cmbReminders->currentData();
    if (chosen.isNull() || chosen.toString().isEmpty()) {
        MsgBox(QStringLiteral("If you press OK, you must first select a reminder."), vbOKOnly,
               QStringLiteral("Error Message"));
        return;
    }
    gSelectedReminderID = chosen.toDouble();
    Unload(QDialog::Accepted);
}

void frmReminderSelect::cmdCancel_Click() {
    gSelectedReminderID = 0;
    Unload();
}

} // namespace tavrel
