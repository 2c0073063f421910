/*
 * Reads the time afresh from the box's text at each call, so no separate value can drift from what
 * is shown. Setting and committing both rewrite the text, then announce it.
 */
#include "core/TimeBox.h"

#include <QLineEdit>

namespace tavrel {

namespace {
const QString kTimeForm = QStringLiteral("HH:mm");
}

TimeBox::TimeBox(QWidget* parent) : MomentBox(parent) { mText->setPlaceholderText(QStringLiteral("hh:mm")); }

QTime TimeBox::time() const { return ReadTypedTime(mText->text()).value_or(QTime()); }

void TimeBox::setTime(const QTime& time) {
    showText(time.isValid() ? time.toString(kTimeForm) : QString());
    announce();
}

QString TimeBox::refusal() const {
    if (ReadTypedTime(mText->text())) return {};
    return QStringLiteral("\"%1\" is not a valid time.  Please enter a time such as 13:10.").arg(mText->text().trimmed());
}

void TimeBox::committed() {
    showText(time().toString(kTimeForm));
    announce();
}

void TimeBox::announce() {
    const QTime shown = time();
    if (shown == mAnnounced) return;
    // An invalid time is remembered too, without a signal: 13:10, then cleared, then 13:10 again
    // emits twice.
    mAnnounced = shown;
    if (shown.isValid()) emit timeChanged(shown);
}

} // namespace tavrel
