#pragma once
#include "core/Screen.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

// Emergency access: the user confirms with "yes" and gives a reason, which goes
// into the user activity log; gBreakGlassActive is True afterwards.
class frmBreakGlass : public Screen {
    Q_OBJECT
public:
    explicit frmBreakGlass(QWidget* parent = nullptr);

    // Runs Form_Load and shows the screen modally; returns the dialog's result code.
    int ShowModal();

    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();

    QLabel* Label1;
    QLabel* lblInitiate;
    QLineEdit* txtInitiateBreakGlass;
    QLabel* lblReason;
    QLineEdit* txtReason;
    QLabel* lblReasonHint;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
};

// Whether emergency access is in effect, as the interop host is told: always
// False while setting BreakGlassAllowed is not True.
bool IsBreakGlassActive();

// The workstation's name as the activity log records it.
QString BreakGlassComputerName();

} // namespace tavrel
