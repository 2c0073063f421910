#pragma once
#include "core/Screen.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace tavrel {

// Shows a long text (the login message), optionally with a box that turns the
// message off for the logged-in user.
class frmDisplayInTextbox : public Screen {
    Q_OBJECT
public:
    explicit frmDisplayInTextbox(QWidget* parent = nullptr);

    // The shared instance; a close releases it, so the next showing starts afresh.
    static frmDisplayInTextbox& instance();

    // Shows the screen modally; returns the dialog's result code.
    int ShowModal();

    // Stores the "do not display" choice when it is ticked, then closes.
    void cmdClose_Click();

    QPlainTextEdit* txtDisplay;
    QCheckBox* chkDontDisplayAgain;
    QPushButton* cmdClose;

private:
    void releaseInstance();
};

} // namespace tavrel
