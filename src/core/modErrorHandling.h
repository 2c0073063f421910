#pragma once
#include <QString>
#include <exception>

#include "data/RuntimeError.h"

namespace tavrel {

// Fills the four error globals and shows the critical-error display, which
// logs the error and ends the program; never returns.
[[noreturn]] void ShowCriticalError(const QString& number, const QString& description, const QString& module,
                                    const QString& procedure);
[[noreturn]] void ShowCriticalError(const RuntimeError& error, const QString& module, const QString& procedure);
// Makes the data layer's unrecoverable errors end in the critical-error display.
void installCriticalErrorDisplay();
// Shows the display for the error already held in the globals.
[[noreturn]] void ShowCriticalErrorDisplay();

// Runs an event handler; an unexpected error ends in the critical-error display.
template <typename Handler>
void RunGuarded(const QString& module, const QString& procedure, Handler&& handler);

// True for a database failure that passes with time: the server out of reach,
// or a statement that timed out waiting for another workstation.
bool IsPassingDbError(const RuntimeError& error);
// Tells the user of a database failure that passes with time (the server out
// of reach, a row held by another workstation) after undoing the open
// transaction, and returns true; returns false for every other error.
bool ReportPassingDbError(const RuntimeError& error);

// How every screen meets an error it does not expect: a database failure that
// passes with time is told as ReportPassingDbError tells it, and true is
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
}

template <typename Handler>
void RunGuarded(const QString& module, const QString& procedure, Handler&& handler) {
    try {
        handler();
    } catch (const RuntimeError& e) {
        if (ReportPassingDbError(e)) return;
        detail::reportUnexpected(e, module, procedure);
    } catch (const std::exception& e) {
        detail::reportUnexpected(e, module, procedure);
    }
}

} // namespace tavrel
