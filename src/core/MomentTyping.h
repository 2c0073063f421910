#pragma once
#include <functional>
#include <initializer_list>

class QDateTimeEdit;
class QFocusEvent;
class QKeyEvent;

namespace tavrel {

// How a date or time box takes what is typed. A moment typed over the whole
// selected text replaces it from its first part on ("13:10" over a selected
// "15:50" gives 13:10), and a separator typed right after a part filled itself
// and moved on is the one the box already passed, not a move to the part after.
class MomentTyping {
public:
    // Handles the key for the box, passing it on to the box's own handling
    // unless it is used up here.
    void keyPress(QDateTimeEdit& box, QKeyEvent* event, const std::function<void(QKeyEvent*)>& boxOwn);
    // Leaving a box whose text is no moment tells the user so and keeps the
    // text; true when the box may be left as usual.
    bool focusOut(QDateTimeEdit& box);

private:
    bool mAdvanced = false;
    bool mReporting = false;
};

// Tells the user of the first box whose text is no date or time, and puts the
// focus in it; true when every box holds a moment.
bool CheckTypedMoments(std::initializer_list<QDateTimeEdit*> boxes);

} // namespace tavrel
