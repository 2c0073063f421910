#pragma once
#include "core/Screen.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tavrel {

// Pick the one of several open reminders that a documented task completes.
// ProcessReminders fills the list from DE1's "ReminderSelect" rows, sets the
// question and shows the screen; the choice comes back in gSelectedReminderID
// (0 after "Cancel and Close").
class frmReminderSelect : public Screen {
    Q_OBJECT
public:
    explicit frmReminderSelect(QWidget* parent = nullptr);

    // The shared instance.
    static frmReminderSelect& instance();

    // Lists the rows of DE1's "ReminderSelect" by ReminderDescription, bound to
    // ReminderID; nothing is chosen afterwards.
    void BindReminders();

    void cmdOK_Click();
    void cmdCancel_Click();

    QLabel* lblMessage;
    QLabel* Label1;
    QComboBox* cmbReminders;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
};

} // namespace tavrel
