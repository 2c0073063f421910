#include "support/HeldClose.h"
#include "support/ScriptedUi.h"

#include <QCloseEvent>

namespace tavrel::test {

namespace {
// The window's protected close handler, called as Qt's event dispatch calls it.
struct CloseHandler : QWidget {
    static void run(QWidget& window, QCloseEvent& event) { (window.*(&CloseHandler::closeEvent))(&event); }
};
} // namespace

HeldClose::HeldClose(QWidget& window) : mWindow(&window) { window.installEventFilter(this); }

HeldClose::~HeldClose() {
    if (mWindow) mWindow->removeEventFilter(this);
}

bool HeldClose::eventFilter(QObject* watched, QEvent* event) {
    if (watched != mWindow || event->type() != QEvent::Close) return false;
    // Refused for Qt: the window stays as it is until the test delivers the close.
    mAsked = true;
    event->ignore();
    return true;
}

bool HeldClose::endsTheProgram() {
    if (!mAsked || !mWindow) return false;
    mWindow->removeEventFilter(this);
    mAsked = false;
    QCloseEvent close;
    try {
        CloseHandler::run(*mWindow, close);
    } catch (const ProgramEnded&) {
        return true;
    }
    return false;
}

} // namespace tavrel::test
