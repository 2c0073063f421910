/*
 * Keeps one process-wide hook in an atomic pointer, so installing it on one thread cannot tear a
 * report running on another.
 */
#include "data/CriticalErrorHook.h"
#include "data/RuntimeError.h"

#include <atomic>

namespace tavrel {

namespace {
std::atomic<CriticalErrorHook> gHook{nullptr};
}

void setCriticalErrorHook(CriticalErrorHook hook) { gHook.store(hook); }

void reportCriticalError(const RuntimeError& error, const QString& module, const QString& procedure) {
    if (const CriticalErrorHook hook = gHook.load()) hook(error, module, procedure);
    throw error;
}

} // namespace tavrel
