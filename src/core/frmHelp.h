#pragma once
#include "core/Screen.h"

class QPlainTextEdit;
class QPushButton;

namespace tavrel {

// A plain window that shows the short help text its opener puts into txtHelp.
class frmHelp : public Screen {
    Q_OBJECT
public:
    explicit frmHelp(QWidget* parent = nullptr);

    // The shared window; after an unload the next call builds a fresh one.
    static frmHelp& instance();
    // Returns true while the shared window exists.
    static bool isLoaded();

    void cmdClose_Click();
    // Releases the shared window.
    void Form_Unload();

    QPlainTextEdit* txtHelp;
    QPushButton* cmdClose;
};

} // namespace tavrel
