/*
 * Tells a save whose COMMIT went unanswered from one that plainly failed, by comparing the
 * connection's last lost commit before and after it.
 */
#include "core/SentSave.h"

#include "data/DE1.h"
#include "data/LostCommit.h"

namespace tavrel {

void SentSave::send(const std::function<void()>& save) {
    Connection& cn = DE1().CNN1;
    const std::shared_ptr<LostCommit> earlier = lastLostCommit(cn);
    try {
        save();
    } catch (...) {
        const std::shared_ptr<LostCommit> lost = lastLostCommit(cn);
        // The same pointer as before means the loss belongs to an earlier save.
        if (lost && lost != earlier) {
            mCommit = lost;
            mHeld = holdLostCommit(lost);
        }
        throw;
    }
}

bool SentSave::foundStored() {
    if (!mCommit) return false;
    const LostCommit::Outcome outcome = learnOutcome(DE1().CNN1, mCommit);
    // Reached only when learnOutcome returns; if it throws, both members stay for another try.
    mCommit.reset();
    mHeld.reset();
    return outcome == LostCommit::Outcome::Stored;
}

} // namespace tavrel
