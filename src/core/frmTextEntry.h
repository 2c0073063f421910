#pragma once
#include "core/Screen.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

// Enter one line of text. The opener presets gTextEntryText, sets the prompt
// (and a password echo where needed) and reads gTextEntryText afterwards:
// kTextEntryCancelled after Cancel, the opener's preset after a frame close.
class frmTextEntry : public Screen {
    Q_OBJECT
public:
    explicit frmTextEntry(QWidget* parent = nullptr);

    // The shared instance.
    static frmTextEntry& instance();

    // Runs Form_Load and shows the screen modally; returns the dialog's result code.
    int ShowModal();

    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();

    QLabel* lblText;
    QLineEdit* txtText;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Back to the designed state, so that no typed password outlives the entry.
    void clearEntry();
};

} // namespace tavrel
