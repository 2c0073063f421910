#pragma once
#include "core/Screen.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

// Where this workstation finds the database configuration file (workstation
// entry "DatabaseConfigFilePath"). A saved change ends the program.
class frmDatabaseSettingsFile : public Screen {
    Q_OBJECT
public:
    explicit frmDatabaseSettingsFile(QWidget* parent = nullptr);

    // Runs Form_Load and shows the screen modally; returns the dialog's result code.
    int ShowModal();

    void Form_Load();
    void cmdBrowse_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    QLabel* lblText;
    QLineEdit* txtText;
    QPushButton* cmdBrowse;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

protected:
    // Nothing is stored until OK, so the window's close box may close it.
    bool allowUnrequestedClose() const override { return true; }
};

} // namespace tavrel
