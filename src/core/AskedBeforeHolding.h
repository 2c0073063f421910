#pragma once
#include <functional>

namespace tavrel {

// Runs `work`, which opens its own transaction on the shared connection and
// takes its holds, so that no question waits on the user while rows are held:
// a question the work asks (a message box, an input box, a choice screen) that
// has no answer yet stops the work by an unwinding of its own, which its
// transaction rolls back; the question is then asked with nothing held, and
// the work runs again from the start, its questions answered as before and in
// order, so that it checks again under its holds what it asked about. A
// question it did not ask before (what it read has changed) is asked the same
// way. A work whose questions change at every round is told as a change made
// elsewhere. A modal screen that is not only a choice is shown as it comes.
void AskedBeforeHolding(const std::function<void()>& work);

} // namespace tavrel
