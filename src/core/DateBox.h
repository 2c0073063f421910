#pragma once
#include "core/MomentTyping.h"

class QCalendarWidget;
class QToolButton;

namespace tavrel {

// The program's date box: a date typed as ReadTypedDate reads it, or picked
// from a calendar, within the box's range (01/01/1900 to 12/31/2099 unless the
// screen narrows it). Its date is what was typed; a text that is no date, or a
// date outside the range, is refused with a message naming it.
class DateBox : public MomentBox {
    Q_OBJECT
public:
    explicit DateBox(QWidget* parent = nullptr);

    // The date typed or shown; an invalid date while the text is refused.
    QDate date() const;
    void setDate(const QDate& date);
    void setDisplayFormat(const QString& format);
    QString displayFormat() const { return mFormat; }
    void setCalendarPopup(bool popup);
    void setMinimumDate(const QDate& date) { mMinimum = date; }
    void setMaximumDate(const QDate& date) { mMaximum = date; }
    QDate minimumDate() const { return mMinimum; }
    QDate maximumDate() const { return mMaximum; }
    QToolButton* calendarButton() const { return mButton; }
    void showCalendar();

signals:
    // The date shown changed: set, picked, or typed and left.
    void dateChanged(const QDate& date);

protected:
    QString refusal() const override;
    void committed() override;

private:
    void announce();

    QToolButton* mButton = nullptr;
    QWidget* mPopup = nullptr;
    QCalendarWidget* mCalendar = nullptr;
    QString mFormat = QStringLiteral("MM/dd/yyyy");
    QDate mMinimum = FirstBoxDate();
    QDate mMaximum = LastBoxDate();
    QDate mAnnounced;
};

} // namespace tavrel
