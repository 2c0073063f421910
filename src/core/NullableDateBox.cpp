#include "core/NullableDateBox.h"
#include "core/CalendarPopup.h"
#include "platform/UiSeam.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

namespace tavrel {

NullableDateBox::NullableDateBox(QWidget* parent, const QString& displayFormat)
    : QWidget(parent), mFormat(displayFormat) {
    mText = new QLineEdit(this);
    mText->setPlaceholderText(displayFormat.toLower());
    mText->setClearButtonEnabled(true);
    mButton = new QToolButton(this);
    mButton->setText(QStringLiteral("..."));
    mButton->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(mText, 1);
    layout->addWidget(mButton);
    setFocusProxy(mText);

    connect(mText, &QLineEdit::textChanged, this, [this](const QString&) { textEdited(); });
    // Leaving the box shows the date in its usual form; text that is no date
    // stays, and the user is told why it is refused.
    connect(mText, &QLineEdit::editingFinished, this, [this] {
        if (!reportInvalidText()) return;
        setDate(mDate);
    });
    connect(mButton, &QToolButton::clicked, this, &NullableDateBox::showCalendar);
}

QDate NullableDateBox::parse(const QString& text) {
    static const QRegularExpression usForm(QStringLiteral(R"(^\s*(\d{1,2})/(\d{1,2})/(\d{4}|\d{2})\s*$)"));
    static const QRegularExpression isoForm(QStringLiteral(R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})\s*$)"));
    QRegularExpressionMatch m = usForm.match(text);
    if (m.hasMatch()) {
        int year = m.captured(3).toInt();
        if (m.captured(3).size() == 2) year += year < 50 ? 2000 : 1900;
        return QDate(year, m.captured(1).toInt(), m.captured(2).toInt());
    }
    m = isoForm.match(text);
    if (m.hasMatch()) return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return {};
}

QDate NullableDateBox::date() const { return mDate; }

bool NullableDateBox::hasInvalidText() const { return !isEmpty() && !parse(mText->text()).isValid(); }

bool NullableDateBox::reportInvalidText() {
    if (!hasInvalidText()) return true;
    // The message box takes the focus; the box is left again while it shows.
    if (mReporting) return false;
    mReporting = true;
    ui().MsgBox(QStringLiteral("\"%1\" is not a valid date.  Please enter a date such as %2.")
                    .arg(mText->text().trimmed(), QDate(2026, 3, 8).toString(mFormat)),
                vbOKOnly | vbExclamation, QStringLiteral("Error Message"));
    mReporting = false;
    mText->setFocus();
    mText->selectAll();
    return false;
}

bool NullableDateBox::checkBoxes(std::initializer_list<NullableDateBox*> boxes, std::initializer_list<Range> ranges) {
    for (NullableDateBox* box : boxes)
        if (!box->reportInvalidText()) return false;
    for (const Range& range : ranges) {
        const QDate from = range.from->date();
        const QDate to = range.to->date();
        if (from.isValid() && to.isValid() && from > to) {
            ReportReversedDateRange(range.caption, from.toString(range.to->mFormat), to.toString(range.to->mFormat));
            range.to->mText->setFocus();
            range.to->mText->selectAll();
            return false;
        }
    }
    return true;
}

bool NullableDateBox::isEmpty() const { return mText->text().trimmed().isEmpty(); }

void NullableDateBox::setDate(const QDate& date) {
    const QString shown = date.isValid() ? date.toString(mFormat) : QString();
    if (mText->text() != shown) mText->setText(shown);   // textEdited keeps mDate in step
    if (mDate != date) {
        mDate = date;
        emit dateChanged(mDate);
    }
}

void NullableDateBox::textEdited() {
    const QDate typed = parse(mText->text());
    if (typed == mDate) return;
    // A half-typed date counts as empty until it is whole.
    mDate = typed;
    emit dateChanged(mDate);
}

void ReportReversedDateRange(const QString& caption, const QString& fromText, const QString& toText) {
    ui().MsgBox(QStringLiteral("The dates of \"%1\" are reversed: %2 is after %3.  Please enter the earlier date first.")
                    .arg(caption, fromText, toText),
                vbOKOnly | vbExclamation, QStringLiteral("Error Message"));
}

void NullableDateBox::showCalendar() {
    if (!mPopup) {
        mCalendar = NewCalendarPopup(this);
        mPopup = mCalendar->parentWidget();
        connect(mCalendar, &QCalendarWidget::clicked, this, &NullableDateBox::calendarPicked);
        connect(mCalendar, &QCalendarWidget::activated, this, &NullableDateBox::calendarPicked);
    }
    const QDate start = mDate.isValid() ? mDate : QDate::currentDate();
    mCalendar->setSelectedDate(start);
    mCalendar->setCurrentPage(start.year(), start.month());
    ShowPopupBelow(this, mPopup);
}

void NullableDateBox::calendarPicked(const QDate& date) {
    setDate(date);
    mPopup->hide();
    mText->setFocus();
}

} // namespace tavrel
