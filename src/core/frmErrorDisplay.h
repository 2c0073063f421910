#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

namespace tavrel {

// The critical-error display: shows the error held in the error globals; when
// it closes, however it is closed, the error is logged and the program ends.
class frmErrorDisplay : public QDialog {
    Q_OBJECT
public:
    explicit frmErrorDisplay(QWidget* parent = nullptr);

    void Form_Load();
    // Logs the error and ends the program.
    [[noreturn]] void Form_Unload();
    void cmdOK_Click();
    void cmdPrint_Click();

    QLabel* Label1;
    QLabel* lblErrorText;
    QLabel* lblAppVersion;
    QLabel* lblContact;
    QPushButton* cmdOK;
    QPushButton* cmdPrint;
};

} // namespace tavrel
