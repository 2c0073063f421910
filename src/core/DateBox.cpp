/*
 * Turns a typed text or a calendar pick into one date within the box's range. The text in mText
 * holds the date: date() reads it afresh on each call, while setDate, which the calendar also
 * uses, and committed() write it back in mFormat. Both then call announce(), which signals a
 * change.
 */
#include "core/DateBox.h"
#include "core/CalendarPopup.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace tavrel {

DateBox::DateBox(QWidget* parent) : MomentBox(parent) {
    mText->setPlaceholderText(mFormat.toLower());
    mButton = new QToolButton(this);
    mButton->setText(QStringLiteral("..."));
    mButton->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(mButton);
    connect(mButton, &QToolButton::clicked, this, &DateBox::showCalendar);
}

QDate DateBox::date() const {
    const std::optional<QDate> typed = ReadTypedDate(mText->text());
    if (!typed || *typed < mMinimum || *typed > mMaximum) return {};
    return *typed;
}

void DateBox::setDate(const QDate& date) {
    showText(date.isValid() ? date.toString(mFormat) : QString());
    announce();
}

void DateBox::setDisplayFormat(const QString& format) {
    const QDate shown = date();
    mFormat = format;
    mText->setPlaceholderText(format.toLower());
    if (shown.isValid()) showText(shown.toString(mFormat));
}

void DateBox::setCalendarPopup(bool popup) { mButton->setVisible(popup); }

QString DateBox::refusal() const { return TypedDateRefusal(mText->text(), mFormat, mMinimum, mMaximum); }

void DateBox::committed() {
    showText(date().toString(mFormat));
    announce();
}

// mAnnounced also takes an invalid date, though none is emitted. So 03/05/2024, cleared, then
// 03/05/2024 again emits twice, while setting the same date twice running emits once.
void DateBox::announce() {
    const QDate shown = date();
    if (shown == mAnnounced) return;
    mAnnounced = shown;
    if (shown.isValid()) emit dateChanged(shown);
}

void DateBox::showCalendar() {
    if (!mPopup) {
        mCalendar = NewCalendarPopup(this);
        mPopup = mCalendar->parentWidget();
        auto picked = [this](const QDate& picked) {
            setDate(picked);
            mPopup->hide();
            mText->setFocus();
        };
        connect(mCalendar, &QCalendarWidget::clicked, this, picked);
        connect(mCalendar, &QCalendarWidget::activated, this, picked);
    }
    // Set at every opening, because the range setters only store the bounds.
    mCalendar->setDateRange(mMinimum, mMaximum);
    // With no valid date the calendar starts at today, moved to the nearer bound when out of
    // range.
    const QDate start = date().isValid() ? date() : std::clamp(QDate::currentDate(), mMinimum, mMaximum);
    mCalendar->setSelectedDate(start);
    mCalendar->setCurrentPage(start.year(), start.month());
    ShowPopupBelow(this, mPopup);
}

} // namespace tavrel
