#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tavrel::test {

// Takes a window's close as Qt hands it to the window and runs the window's
// own close handling afterwards, straight from the test. A window whose close
// ends the program ends it here with ProgramEnded, and that error must not
// unwind through Qt's close or trigger code (built without unwinding
// cleanups, it leaks what it holds and leaves the window half closed).
class HeldClose : public QObject {
public:
    explicit HeldClose(QWidget& window);
    ~HeldClose() override;
    HeldClose(const HeldClose&) = delete;
    HeldClose& operator=(const HeldClose&) = delete;

    // True once Qt was asked to close the window.
    bool asked() const { return mAsked; }
    // Runs the window's close handling the close asked for (none when it was
    // never asked); true when it ended the program.
    bool endsTheProgram();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> mWindow;
    bool mAsked = false;
};

} // namespace tavrel::test
