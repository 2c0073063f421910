#pragma once
#include "core/Screen.h"

class QPlainTextEdit;
class QPushButton;

namespace tavrel {

// Shows the lab text of the current row of DE1's "BloodCulture"; writes nothing.
class frmLabText : public Screen {
    Q_OBJECT
public:
    explicit frmLabText(QWidget* parent = nullptr);

    // The shared instance; a close releases it.
    static frmLabText& instance();

    // Runs Form_Load and shows the screen modally; returns the dialog's result code.
    int ShowModal();

    // Shows the bound column LabText of the command's current row.
    void Form_Load();
    void cmdClose_Click();
    void Form_Unload();

    QPlainTextEdit* txtLabText;
    QPushButton* cmdClose;
};

} // namespace tavrel
