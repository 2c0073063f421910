#pragma once
#include <QString>

namespace tavrel {

class RuntimeError;

// What the data layer does with an error it cannot hand back to its caller.
// The layer above installs the critical-error display here; never returns.
using CriticalErrorHook = void (*)(const RuntimeError& error, const QString& module, const QString& procedure);

void setCriticalErrorHook(CriticalErrorHook hook);
// Calls the installed hook; without one (or should it return) the error is
// thrown on to the caller.
[[noreturn]] void reportCriticalError(const RuntimeError& error, const QString& module, const QString& procedure);

} // namespace tavrel
