#include "core/modErrorHandling.h"
#include "core/PassingErrorsTold.h"
#include "data/ConnectionWatch.h"
#include "data/CriticalErrorHook.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/LostCommit.h"
#include "core/Globals.h"
#include "core/frmErrorDisplay.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QThread>
#include <QWidget>
#include <exception>
#include <utility>

namespace tavrel {

namespace {

// Guards the running event handler is inside of; an event's delivery starts at none.
int gGuardDepth = 0;
// The event loop level the outermost guard runs in, and whether a transaction
// was open when it began: one its handler did not open, so it does not roll back.
int gGuardLoopLevel = -1;
bool gGuardFoundTransaction = false;
// The event loop level of the guards of the handler that started the running
// event loop (a dialog's), or -1 when no handler's guard was running then.
int gOpenerLoopLevel = -1;

// The error a nested event's handler left for the guards of the handler it
// was delivered from, and the event loop level of those guards.
struct HeldEventError {
    std::exception_ptr error;
    int loopLevel = -1;
};
HeldEventError gHeldEventError;

int currentLoopLevel() {
    QThread* thread = QThread::currentThread();
    return thread ? thread->loopLevel() : 0;
}

bool transactionOpen() {
    try {
        return DE1().CNN1.inTransaction();
    } catch (...) {
        return false;
    }
}

bool isToldNumber(long number) {
    return dberr::isPassing(number) || dberr::isChangedElsewhere(number) || number == dberr::UnreadableStoredValue;
}

// True for the number of an error the guard tells (see IsToldError).
bool isToldNumberText(const QString& number, long& value) {
    bool ok = false;
    const double n = number.trimmed().toDouble(&ok);
    if (!ok) return false;
    value = long(n);
    return double(value) == n && isToldNumber(value);
}

const QString kConflictMessage = QStringLiteral(
    "Your changes were not made.  Someone else has made changes to the same information; requiring your changes to be cancelled.");

// Rolls back the shared connection's open transaction, if any.
void rollBackOpenWork() {
    Connection& cn = DE1().CNN1;
    try {
        if (cn.inTransaction()) cn.RollbackTrans();
    } catch (const RuntimeError&) {
        // The server rolls back a transaction whose connection it lost.
    }
}

void rollBackGuardedWork() {
    // A transaction that was open before the guard's handler began is its opener's to undo.
    if (!gGuardFoundTransaction) rollBackOpenWork();
}

// Rolls back what was under way and tells the user of a change made elsewhere
// or of a stored value that cannot be read.
void tellChangedElsewhere(const RuntimeError& error) {
    rollBackGuardedWork();
    const bool ownText = error.number() == dberr::ChangedElsewhere || error.number() == dberr::UnreadableStoredValue;
    MsgBox(ownText && !error.description().isEmpty() ? error.description() : kConflictMessage, vbOKOnly,
           QStringLiteral("Error Message"));
}

std::uint64_t& passingDbErrorsTold() {
    static std::uint64_t told = 0;
    return told;
}

// Rolls back what was under way and tells the user of a failure that passes with time.
void tellPassingDbError(const RuntimeError& error) {
    ++passingDbErrorsTold();
    rollBackGuardedWork();
    // A save the server reports undone, or whose outcome it can no longer
    // (or not yet) tell, or a write stopped because the last save was found stored, says
    // so itself: the server is there.
    if (error.sqlState() == kCommitUndoneState || error.sqlState() == kCommitOutcomeUnlearnedState ||
        error.sqlState() == kCommitOutcomeNotYetKnownState || error.sqlState() == kLastSaveStoredState)
        MsgBox(error.description(), vbOKOnly, QStringLiteral("Error Message"));
    else if (error.number() == dberr::ConnectionFailed)
        MsgBox(error.description() + QStringLiteral("\r\n\r\nPlease try again when the database server is available."),
               vbOKOnly, QStringLiteral("Error Message"));
    else
        MsgBox(QStringLiteral("The information is in use at another workstation.  Please try again in a moment."),
               vbOKOnly, QStringLiteral("Error Message"));
}

} // namespace

void ShowCriticalErrorDisplay() {
    long told = 0;
    if (isToldNumberText(gErrNumber, told)) {
        const RuntimeError error(told, gErrDescription, gErrModule);
        ClearErrorGlobals();
        throw error;
    }
    // The program ends when the display closes and nothing uncommitted
    // survives it: the rows the open transaction holds go before the display
    // waits on the user. The log row is written on a connection of its own.
    rollBackOpenWork();
    frmErrorDisplay display;
    display.Form_Load();
    ui().ShowModal(display);
    // However the display was closed, closing it logs and ends.
    display.Form_Unload();
}

void ShowCriticalError(const QString& number, const QString& description, const QString& module,
                       const QString& procedure) {
    long told = 0;
    if (isToldNumberText(number, told)) throw RuntimeError(told, description, module);
    gErrDescription = description;
    gErrNumber = number;
    gErrModule = module;
    gErrProcedure = procedure;
    ShowCriticalErrorDisplay();
}

void ShowCriticalError(const RuntimeError& error, const QString& module, const QString& procedure) {
    // A failure the guard tells goes on as it came: its SQLSTATE says what the user hears.
    if (IsToldError(error)) throw error;
    ShowCriticalError(QString::number(error.number()), error.description(), module, procedure);
}

namespace detail {
void raiseHeldEventErrorBeforeCommit();
}

void installCriticalErrorDisplay() {
    setCriticalErrorHook([](const RuntimeError& error, const QString& module, const QString& procedure) {
        ShowCriticalError(error, module, procedure);
    });
    setCommitGate(DE1().CNN1, [] { detail::raiseHeldEventErrorBeforeCommit(); });
}

namespace detail {
void reportUnexpected(const RuntimeError& e, const QString& module, const QString& procedure) {
    ShowCriticalError(e, module, procedure);
}
void reportUnexpected(const std::exception& e, const QString& module, const QString& procedure) {
    // 51: an internal error of the program itself.
    ShowCriticalError(QStringLiteral("51"), QString::fromLocal8Bit(e.what()), module, procedure);
}
GuardLevel::GuardLevel()
    : mOutermost(gGuardDepth == 0), mSavedLoopLevel(gGuardLoopLevel), mSavedFoundTransaction(gGuardFoundTransaction) {
    if (mOutermost) {
        gGuardLoopLevel = currentLoopLevel();
        gGuardFoundTransaction = transactionOpen();
    }
    ++gGuardDepth;
}

GuardLevel::~GuardLevel() {
    --gGuardDepth;
    if (mOutermost) {
        // The handler's work is over: an error still held went with its own.
        if (gHeldEventError.loopLevel == gGuardLoopLevel) gHeldEventError = {};
        gGuardLoopLevel = mSavedLoopLevel;
        gGuardFoundTransaction = mSavedFoundTransaction;
    }
}

bool holdForOpener() {
    // Only the opener can undo its transaction and tell with nothing held. A
    // dialog shown without an event loop of its own cannot be told apart from
    // its opener by the loop level: told where it came.
    if (gLabTransferActive || !gGuardFoundTransaction || gOpenerLoopLevel < 0 || gOpenerLoopLevel == gGuardLoopLevel ||
        !transactionOpen())
        return false;
    // The first error of the opener's work is the one told.
    if (!gHeldEventError.error || gHeldEventError.loopLevel != gOpenerLoopLevel)
        gHeldEventError = {std::current_exception(), gOpenerLoopLevel};
    return true;
}

void rethrowHeldEventError() {
    if (!gHeldEventError.error || gHeldEventError.loopLevel != gGuardLoopLevel) return;
    std::exception_ptr error = std::exchange(gHeldEventError.error, nullptr);
    std::rethrow_exception(error);
}

// An error held for the running handler's guard is raised before the handler
// stores anything more (a COMMIT, a write outside a transaction): the failure
// told is then true, and stored work is never told as failed. Only the work of
// the handler it was held for: a dialog's own event loop is an event of its own.
void raiseHeldEventErrorBeforeCommit() {
    if (gGuardDepth == 0) return;
    rethrowHeldEventError();
}
} // namespace detail

EventGuardScope::EventGuardScope()
    : mNested(gGuardDepth > 0 && currentLoopLevel() == gGuardLoopLevel),
      mSavedDepth(gGuardDepth),
      mSavedLoopLevel(gGuardLoopLevel),
      mSavedFoundTransaction(gGuardFoundTransaction),
      mSavedOpenerLoopLevel(gOpenerLoopLevel) {
    if (mNested) return;
    gOpenerLoopLevel = mSavedDepth > 0 ? mSavedLoopLevel : -1;
    gGuardDepth = 0;
    gGuardLoopLevel = currentLoopLevel();
    gGuardFoundTransaction = transactionOpen();
}

EventGuardScope::EventGuardScope(OwnLoop)
    : mNested(false),
      mSavedDepth(gGuardDepth),
      mSavedLoopLevel(gGuardLoopLevel),
      mSavedFoundTransaction(gGuardFoundTransaction),
      mSavedOpenerLoopLevel(gOpenerLoopLevel) {
    gOpenerLoopLevel = mSavedDepth > 0 ? mSavedLoopLevel : -1;
    gGuardDepth = 0;
    gGuardLoopLevel = currentLoopLevel();
    gGuardFoundTransaction = transactionOpen();
}

EventGuardScope::~EventGuardScope() {
    gGuardDepth = mSavedDepth;
    gGuardLoopLevel = mSavedLoopLevel;
    gGuardFoundTransaction = mSavedFoundTransaction;
    gOpenerLoopLevel = mSavedOpenerLoopLevel;
}

void EventGuardScope::holdForEnclosingGuard() {
    // The first error of the handler's work is the one told.
    if (gHeldEventError.error && gHeldEventError.loopLevel == gGuardLoopLevel) return;
    gHeldEventError = {std::current_exception(), gGuardLoopLevel};
}

void ReportEscapedError(const QString& module, const QString& procedure) {
    try {
        throw;
    } catch (const RuntimeError& e) {
        if (IsToldError(e) && detail::holdForOpener()) return;
        if (IsToldError(e)) {
            // Whatever ran (a lab transfer too) has ended with the error.
            gLabTransferActive = false;
            ReportToldError(e, module, procedure);
            return;
        }
        detail::reportUnexpected(e, module, procedure);
    } catch (const std::exception& e) {
        detail::reportUnexpected(e, module, procedure);
    } catch (...) {
        ShowCriticalError(QString::number(err::Internal), standardDescription(err::Internal), module, procedure);
    }
}

bool IsPassingDbError(const RuntimeError& error) { return dberr::isPassing(error.number()); }

bool ReportPassingDbError(const RuntimeError& error) {
    // A lab transfer reports through its own error flag and rolls back itself.
    if (!IsPassingDbError(error) || gLabTransferActive) return false;
    tellPassingDbError(error);
    return true;
}

bool IsChangedElsewhereError(const RuntimeError& error) {
    return dberr::isChangedElsewhere(error.number()) || error.isUniqueViolation() ||
           error.sqlState() == QLatin1String("40P01") || error.sqlState() == QLatin1String("40001");
}

bool IsToldError(const RuntimeError& error) {
    return IsPassingDbError(error) || IsChangedElsewhereError(error) || error.number() == dberr::UnreadableStoredValue;
}

bool ReportToldError(const RuntimeError& error) {
    if (ReportPassingDbError(error)) return true;
    // A lab transfer reports through its own error flag and rolls back itself.
    if (gLabTransferActive || !IsToldError(error)) return false;
    tellChangedElsewhere(error);
    return true;
}

namespace {
// The caption of the button or menu command whose handler is `procedure`
// ("cmdEndStay_Click") on the open screen named `module`; empty when none is found.
QString pressCaption(const QString& module, const QString& procedure) {
    if (!procedure.endsWith(QLatin1String("_Click"))) return {};
    const QString control = procedure.chopped(6);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != module) continue;
        QString caption;
        if (const auto* button = window->findChild<QAbstractButton*>(control)) caption = button->text();
        else if (const auto* action = window->findChild<QAction*>(control)) caption = action->text();
        if (caption.isEmpty()) continue;
        // The mnemonic's "&" is no part of the name ("&&" is one "&").
        caption.replace(QLatin1String("&&"), QChar(0x1)).remove(u'&').replace(QChar(0x1), u'&');
        return caption.remove(QLatin1String("...")).trimmed();
    }
    return {};
}
} // namespace

bool ReportToldError(const RuntimeError& error, const QString& module, const QString& procedure) {
    // Stopped because the last save was found stored: the press in hand was not done either.
    if (error.sqlState() == kLastSaveStoredState && !gLabTransferActive) {
        const QString press = pressCaption(module, procedure);
        const QString notDone =
            press.isEmpty()
                ? QStringLiteral("What you pressed now was not done either; press it again once you have seen what "
                                 "is stored.")
                : QStringLiteral("%1 was not done either; press it again once you have seen what is stored.").arg(press);
        return ReportToldError(RuntimeError(error.number(), error.description() + QStringLiteral("\r\n\r\n") + notDone,
                                            error.source(), error.sqlState()));
    }
    return ReportToldError(error);
}

bool ReportScreenError(const RuntimeError& error, const QString& module, const QString& procedure) {
    if (ReportToldError(error, module, procedure)) return true;
    ShowCriticalError(error, module, procedure);
}

std::uint64_t PassingDbErrorsTold() { return passingDbErrorsTold(); }

void ClearErrorGlobals() {
    gErrDescription.clear();
    gErrNumber.clear();
    gErrModule.clear();
    gErrProcedure.clear();
}

void ShowCloseButtonMessage() {
    MsgBox(QStringLiteral("Please use the 'Close' or 'Cancel and Close' button to leave this screen."), vbOKOnly,
           QStringLiteral("Status Message"));
}

namespace {

const QString kKeyMessage = QStringLiteral("The key you entered (typically date/time)is a duplicate of an existing record.");

bool isDuplicateKeyNumber(double n) {
    return n == -2147467259.0 || n == -2147217873.0 || n == -2147217823.0 || n == 6160.0;
}

QString errorTail() { return u' ' + gErrNumber + u' ' + gErrModule + u' ' + gErrProcedure; }

void setInterfaceError(const QString& text) {
    gInterfaceErrorFlag = true;
    gInterfaceErrorText = text;
}

// A call that breaks the sorter's rules ends the program: what the open
// transaction holds goes first, before the message waits on the user.
[[noreturn]] void endTelling(const QString& text) {
    rollBackOpenWork();
    MsgBox(text);
    EndProgram();
}

bool sortPendingError(const QString& option) {
    gErrExitScreen = false;
    gInterfaceErrorFlag = false;
    if (gErrNumber.isEmpty()) {
        ClearErrorGlobals();
        return false;
    }
    const QString mode = option.toLower();
    if (mode != QLatin1String("rollback") && mode != QLatin1String("norollback")) {
        endTelling(QStringLiteral("Invalid option to ProcessErrorGlobalFound function.  Program will end."));
    }
    // Nothing to undo when the screen's transaction is already gone.
    if (mode == QLatin1String("rollback") && !gLabTransferActive && DE1().CNN1.inTransaction())
        DE1().CNN1.RollbackTrans();

    const bool deadlock = gErrDescription.contains(QLatin1String("deadlock"), Qt::CaseInsensitive) ||
                          gErrDescription.contains(QLatin1String("victim"), Qt::CaseInsensitive);
    if (deadlock && gLabTransferActive) {
        setInterfaceError(QStringLiteral("CRITICAL ERROR - ") + gErrNumber + QStringLiteral(" - ") + gErrDescription +
                          u' ' + gErrModule + u' ' + gErrProcedure);
        ClearErrorGlobals();
        return true;
    }

    bool isNumber = false;
    const double number = gErrNumber.trimmed().toDouble(&isNumber);
    if (isNumber) {
        if (!gLabTransferActive && dberr::isPassing(long(number))) {
            // What was typed stays on the screen for a try once the server is back.
            ReportPassingDbError(RuntimeError(long(number), gErrDescription));
        } else if (isDuplicateKeyNumber(number)) {
            if (gLabTransferActive) setInterfaceError(kKeyMessage + errorTail());
            else MsgBox(kKeyMessage, vbOKOnly, QStringLiteral("Error Message"));
        } else if (dberr::isChangedElsewhere(long(number))) {
            if (gLabTransferActive) {
                setInterfaceError(kConflictMessage + errorTail());
            } else {
                MsgBox(kConflictMessage + QStringLiteral("\r\n\r\n") + QStringLiteral("When you press OK you will exit from the screen. ") +
                           QStringLiteral("Come back to this screen to see the most current information."),
                       vbOKOnly, QStringLiteral("Error Message"));
                gErrExitScreen = true;
            }
        } else {
            if (!gLabTransferActive) ShowCriticalErrorDisplay();
            setInterfaceError(QStringLiteral("CRITICAL ERROR - ") + gErrNumber + QStringLiteral(" - ") + gErrDescription +
                              u' ' + gErrModule + u' ' + gErrProcedure);
        }
    } else if (gErrNumber == QLatin1String("KeyGenerationAttemptLimit")) {
        if (!gLabTransferActive) ShowCriticalErrorDisplay();
        setInterfaceError(gErrDescription + u' ' + gErrModule + u' ' + gErrProcedure);
    } else {
        endTelling(QStringLiteral("Invalid PassErrorNumber to ProcessErrorGlobalFound function.  Program will end."));
    }
    ClearErrorGlobals();
    return true;
}

} // namespace

bool ProcessErrorGlobalFound(const QString& option) {
    try {
        return sortPendingError(option);
    } catch (const RuntimeError& e) {
        // The server went away while the pending error was undone.
        if (!IsToldError(e)) EndProgram();
        ClearErrorGlobals();
        if (gLabTransferActive)
            setInterfaceError(QStringLiteral("CRITICAL ERROR - ") + QString::number(e.number()) + QStringLiteral(" - ") +
                              e.description());
        else
            ReportToldError(e);
        return true;
    }
}

} // namespace tavrel
