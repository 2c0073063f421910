#pragma once
#include <QApplication>

namespace tavrel {

// The program's application object. Every event is delivered inside a guard:
// an error that escapes an event handler, a slot or the handler of a dialog
// running its own event loop never crosses Qt's event loop, and an error of an
// event sent from inside a handler goes to that handler's guard. A passing database
// failure (the server out of reach) is told and the program runs on; anything
// else ends in the critical-error display. The wheel changes a drop-down list
// or spin box only while it has the focus; otherwise it scrolls the page.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace tavrel
