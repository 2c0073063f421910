#include "core/Screen.h"
#include "core/modErrorHandling.h"

#include <QCloseEvent>

namespace tavrel {

Screen::Screen(QWidget* parent) : QDialog(parent) { setModal(true); }

void Screen::Unload(int result) {
    mClosingByCode = true;
    done(result);
    mClosingByCode = false;
}

void Screen::closeEvent(QCloseEvent* event) {
    if (mClosingByCode || allowUnrequestedClose()) {
        event->accept();
        return;
    }
    ShowCloseButtonMessage();
    event->ignore();
}

void Screen::reject() {
    // Escape closes nothing: a screen leaves only through its own buttons.
    if (mClosingByCode || allowUnrequestedClose()) QDialog::reject();
}

} // namespace tavrel
