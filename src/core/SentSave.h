#pragma once
// A screen's save whose COMMIT's answer was lost with the server. The screen
// stays open; before the next press checks anything the lost save may have
// written (an open stay, a discharge, a key or a minute already stored), the
// save's own transaction tells whether it is stored, so that a save found
// stored is done rather than refused, and one found undone is written once.
#include <functional>
#include <memory>

namespace tavrel {

struct LostCommit;

class SentSave {
public:
    // Runs the save, keeping the COMMIT it leaves lost, if any.
    void send(const std::function<void()>& save);
    // Whether the last save, lost at its COMMIT, is stored. Raises while the
    // server cannot be asked (the save stays kept), and once when it cannot
    // tell; afterwards the save counts as not stored.
    bool foundStored();
    bool pending() const { return mCommit != nullptr; }

private:
    std::shared_ptr<LostCommit> mCommit;
    std::shared_ptr<void> mHeld;   // the screen settles the save itself
};

} // namespace tavrel
