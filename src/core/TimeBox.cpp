#include "core/TimeBox.h"

namespace tavrel {

TimeBox::TimeBox(QWidget* parent) : QTimeEdit(parent) { setDisplayFormat(QStringLiteral("HH:mm")); }

void TimeBox::keyPressEvent(QKeyEvent* event) {
    mTyping.keyPress(*this, event, [this](QKeyEvent* e) { QTimeEdit::keyPressEvent(e); });
}

void TimeBox::focusOutEvent(QFocusEvent* event) {
    if (mTyping.focusOut(*this)) QTimeEdit::focusOutEvent(event);
}

} // namespace tavrel
