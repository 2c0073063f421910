/*
 * Ends a merge run early, either with a message to the user or for the error being handled. Both
 * ways set the run's two flags and roll back an open transaction, then inform the user and throw
 * MergeStepStopped, which RunMergeProcedure passes on without reporting it again.
 */
#include "merge/modMergeStop.h"

#include "core/CriticalErrorLog.h"
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "merge/MergeContext.h"
#include "platform/UiSeam.h"

namespace tavrel {

namespace {

void rollBackRun(MergeContext& ctx) {
    ctx.MergeRolledBack = true;
    ctx.MergeAborted = true;
    try {
        if (DE1().CNN1.inTransaction()) DE1().CNN1.RollbackTrans();
    } catch (const RuntimeError&) {
        // A connection that is gone has nothing left to roll back.
    }
}

} // namespace

void StopMergeWithMessage(MergeContext& ctx, const QString& text, int buttons, const QString& title) {
    // Rolled back before the message box, so the transaction is not held open while the user
    // reads.
    rollBackRun(ctx);
    MsgBox(text, buttons, title);
    throw MergeStepStopped{};
}

void FailMergeIn(MergeContext& ctx, const QString& module, const QString& procedure, const QString& suffix) {
    const RuntimeError e = CurrentRuntimeError();
    rollBackRun(ctx);
    gErrDescription = e.description() + suffix;
    gErrNumber = QString::number(e.number());
    gErrModule = module;
    gErrProcedure = procedure;
    // Logged on a connection of its own, so the row outlives the rollback.
    LogCriticalError(gErrNumber, gErrDescription, gErrModule, gErrProcedure);
    MsgBox(CriticalErrorMessageText(gErrNumber, gErrDescription, gErrModule, gErrProcedure), vbOKOnly | vbCritical,
           QStringLiteral("Critical Error"));
    throw MergeStepStopped{};
}

// Takes the day from the first value and the clock time from the second: 2024-03-05 00:00 and
// 1899-12-30 14:30 give 2024-03-05 14:30.
QDateTime DataMoment(const QVariant& date, const QVariant& time) {
    return makeDateTime(date.toDateTime().date(), time.toDateTime().time());
}

} // namespace tavrel
