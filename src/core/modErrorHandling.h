#pragma once
#include <QString>
#include <exception>

#include "data/RuntimeError.h"

namespace tavrel {

// Fills the four error globals and shows the critical-error display, which
// logs the error and ends the program; never returns. A database failure that
// passes with time (the server out of reach, a statement that waited too
// long), a change made elsewhere and a stored value that cannot be read are no
// critical error: they are thrown on, untold, so that the work under way stops
// and the guard of the event handler tells the user.
[[noreturn]] void ShowCriticalError(const QString& number, const QString& description, const QString& module,
                                    const QString& procedure);
[[noreturn]] void ShowCriticalError(const RuntimeError& error, const QString& module, const QString& procedure);
// Makes the data layer's unrecoverable errors end in the critical-error display.
void installCriticalErrorDisplay();
// Shows the display for the error already held in the globals; an error the
// guard tells (IsToldError) held there is thrown on as ShowCriticalError does.
[[noreturn]] void ShowCriticalErrorDisplay();

// Runs an event handler; an unexpected error ends in the critical-error display.
// A passing database failure, a change made elsewhere and a stored value that
// cannot be read (ReportToldError) are told by the outermost guard of the event and
// ends the whole handler: a guard inside another throws it on, so that nothing
// runs on with half-done work. An event Qt delivers from inside a handler
// (focus, close, show, paint) is part of that handler's work: its error is
// held for the handler's guard, which takes it up at the next guard it meets
// or at its own end. Only an event loop of its own (a modal dialog, a message
// box) starts a new outermost guard. The outermost guard rolls back only a
// transaction that its own handler opened. Met inside the transaction of the
// handler that opened the dialog, such an error is not told while that
// transaction holds its rows: it is held for that handler's guard, which stops
// its work at its next guard, its commit or its end, rolls back and tells it
// once; the dialog stays open with what was typed.
template <typename Handler>
void RunGuarded(const QString& module, const QString& procedure, Handler&& handler);

// What the event loop does with an error that escaped an event handler: an
// error ReportToldError tells is told as RunGuarded tells it, anything else ends
// in the critical-error display. Call only inside a catch block.
void ReportEscapedError(const QString& module, const QString& procedure);

// Marks the delivery of one event. Delivered by an event loop, the guards of
// its handlers are outermost; delivered from inside a guarded handler of the
// same event loop (nested()), they are part of that handler's work.
class EventGuardScope {
public:
    EventGuardScope();
    // A modal screen shown without an event loop of Qt's (the tests' seam):
    // its handlers' guards are outermost, as in a dialog's own loop.
    struct OwnLoop {};
    explicit EventGuardScope(OwnLoop);
    ~EventGuardScope();
    EventGuardScope(const EventGuardScope&) = delete;
    EventGuardScope& operator=(const EventGuardScope&) = delete;
    bool nested() const { return mNested; }
    // Holds the error that escaped a nested event's handler for the guard of
    // the handler it was delivered from. Call only inside a catch block.
    void holdForEnclosingGuard();

private:
    bool mNested;
    int mSavedDepth;
    int mSavedLoopLevel;
    bool mSavedFoundTransaction;
    int mSavedOpenerLoopLevel;
};

// True for a database failure that passes with time: the server out of reach,
// or a statement that timed out waiting for another workstation.
bool IsPassingDbError(const RuntimeError& error);
// Tells the user of a database failure that passes with time (the server out
// of reach, a row held by another workstation) after undoing the open
// transaction, and returns true; returns false for every other error.
bool ReportPassingDbError(const RuntimeError& error);

// True for a save that met a change made elsewhere (another's change to the
// row, a duplicate key, a deadlock or serialization failure, a row gone, a
// record set the server's loss closed) or a screen's own refusal of one.
bool IsChangedElsewhereError(const RuntimeError& error);
// True for the errors the guard tells and runs on after: a passing database
// failure, a change made elsewhere, a stored value that cannot be read.
bool IsToldError(const RuntimeError& error);
// Tells the user of an error IsToldError takes after undoing the open
// transaction (not one the guard found open) and returns true: a change made
// elsewhere as the screen's own message (ChangedElsewhere) or the standard
// "Someone else has made changes ...", a stored value by its name; false for
// every other error. The screen keeps what it shows: what was typed stays
// for the next press.
bool ReportToldError(const RuntimeError& error);
// The same for the press of the handler `procedure` on the screen `module`: a
// press stopped because the last save was found stored is named as not done.
bool ReportToldError(const RuntimeError& error, const QString& module, const QString& procedure);

// How every screen meets an error it does not expect: an error ReportToldError
// tells is told so, and true is
// returned so that the screen can show the rows it read last and stay (a
// reread would fail the same way); any other error ends in the critical-error
// display.
bool ReportScreenError(const RuntimeError& error, const QString& module, const QString& procedure);

// Empties the four error globals.
void ClearErrorGlobals();

// Sorts the pending error of a drug-screen or medication-level screen: returns
// true when one was pending, after rolling back (option "rollback") and telling
// the user or the lab transfer; unexpected errors end the program.
bool ProcessErrorGlobalFound(const QString& option);

// The refusal shown when a screen is closed by its window frame.
void ShowCloseButtonMessage();

namespace detail {
[[noreturn]] void reportUnexpected(const std::exception& e, const QString& module, const QString& procedure);
[[noreturn]] void reportUnexpected(const RuntimeError& e, const QString& module, const QString& procedure);

// Counts the guards the running event handler is inside of.
class GuardLevel {
public:
    GuardLevel();
    ~GuardLevel();
    GuardLevel(const GuardLevel&) = delete;
    GuardLevel& operator=(const GuardLevel&) = delete;
    bool outermost() const { return mOutermost; }

private:
    bool mOutermost;
    int mSavedLoopLevel;
    bool mSavedFoundTransaction;
};

// Throws the error a nested event's handler left for this handler's guards, if any.
void rethrowHeldEventError();

// Holds the error being handled for the guard of the handler whose transaction
// this guard found open, when that handler opened the dialog this guard runs
// in; true when held. Call only inside a catch block.
bool holdForOpener();
}

template <typename Handler>
void RunGuarded(const QString& module, const QString& procedure, Handler&& handler) {
    const detail::GuardLevel level;
    try {
        detail::rethrowHeldEventError();
        handler();
        detail::rethrowHeldEventError();
    } catch (const RuntimeError& e) {
        if (IsToldError(e) && !level.outermost()) throw;
        if (IsToldError(e) && detail::holdForOpener()) return;
        if (ReportToldError(e, module, procedure)) return;
        detail::reportUnexpected(e, module, procedure);
    } catch (const std::exception& e) {
        detail::reportUnexpected(e, module, procedure);
    }
}

} // namespace tavrel
