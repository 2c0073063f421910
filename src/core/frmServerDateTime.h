#pragma once
#include "core/Screen.h"

class QLabel;
class QPushButton;
class QTimer;

namespace tavrel {

// The database server's clock, refreshed about three times a second while open.
class frmServerDateTime : public Screen {
    Q_OBJECT
public:
    explicit frmServerDateTime(QWidget* parent = nullptr);

    // The shared instance.
    static frmServerDateTime& instance();

    // Runs Form_Load and shows the screen modally; returns the dialog's result code.
    int ShowModal();

    // Shows the server's clock and starts the timer.
    void Form_Load();
    void tmrTick_Timer();
    // Closes the screen, which stops the timer.
    void cmdClose_Click();

    QLabel* lblDateTime;
    QPushButton* cmdClose;
    QTimer* tmrTick;

private:
    void showServerClock(const QString& procedure);
};

} // namespace tavrel
