#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace tavrel {

class MergeContext;

// Stops the run with a message of its own: both flags, the run rolled back,
// the message shown; then unwinds the step (MergeStepStopped).
[[noreturn]] void StopMergeWithMessage(MergeContext& ctx, const QString& text, int buttons, const QString& title);

// The steps' error path for the error being handled, naming the module and
// procedure it happened in (the suffix follows the error's description);
// then unwinds the step. Call only inside a catch block.
[[noreturn]] void FailMergeIn(MergeContext& ctx, const QString& module, const QString& procedure,
                              const QString& suffix = {});

// Runs a procedure of a step: a failure inside takes the error path under
// the procedure's name; a run already stopped unwinds as it is.
template <typename Body>
void RunMergeProcedure(MergeContext& ctx, const QString& procedure, Body body);

// A date column plus a time column as one moment.
QDateTime DataMoment(const QVariant& date, const QVariant& time);

} // namespace tavrel

#include "merge/MergeContext.h"

namespace tavrel {

template <typename Body>
void RunMergeProcedure(MergeContext& ctx, const QString& procedure, Body body) {
    try {
        body();
    } catch (const MergeStepStopped&) {
        throw;
    } catch (...) {
        FailMergeIn(ctx, QStringLiteral("frmMerge"), procedure);
    }
}

} // namespace tavrel
