#include "core/DateBox.h"

namespace tavrel {

DateBox::DateBox(QWidget* parent) : QDateEdit(parent) {
    setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    setCalendarPopup(true);
}

void DateBox::keyPressEvent(QKeyEvent* event) {
    mTyping.keyPress(*this, event, [this](QKeyEvent* e) { QDateEdit::keyPressEvent(e); });
}

void DateBox::focusOutEvent(QFocusEvent* event) {
    if (mTyping.focusOut(*this)) QDateEdit::focusOutEvent(event);
}

} // namespace tavrel
