#include "core/NullableDateBox.h"
#include "core/CalendarPopup.h"
#include "core/MomentTyping.h"
#include "platform/UiSeam.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

#include <algorithm>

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

namespace {
// A two-digit year reads back within 1950 to 2049 only; any other year is named in four digits.
QString fourDigitYears(const QString& format) {
    if (format.contains(QLatin1String("yyyy"))) return format;
    QString wide = format;
    return wide.replace(QLatin1String("yy"), QLatin1String("yyyy"));
}
} // namespace

QString NullableDateBox::shownText(const QDate& date) const {
    const QString shown = date.toString(mFormat);
    return parse(shown) == date ? shown : date.toString(fourDigitYears(mFormat));
}

bool NullableDateBox::hasInvalidText() const { return !isEmpty() && !WithinBoxRange(parse(mText->text())); }

bool NullableDateBox::reportInvalidText() {
    if (!hasInvalidText()) return true;
    // The message box takes the focus; the box is left again while it shows.
    if (mReporting) return false;
    mReporting = true;
    // The example is in the box's form; the range's dates in four-digit years.
    const QString format = parse(mText->text()).isValid() ? fourDigitYears(mFormat) : mFormat;
    ui().MsgBox(TypedDateRefusal(mText->text(), format), vbOKOnly | vbExclamation,
                QStringLiteral("Error Message"));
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
            ReportReversedDateRange(range.caption, range.to->shownText(from), range.to->shownText(to));
            range.to->mText->setFocus();
            range.to->mText->selectAll();
            return false;
        }
    }
    return true;
}

bool NullableDateBox::isEmpty() const { return mText->text().trimmed().isEmpty(); }

void NullableDateBox::setDate(const QDate& date) {
    // A date outside the range is shown as handed, and refused as a typed one is.
    const QString shown = date.isValid() ? shownText(date) : QString();
    if (mText->text() != shown) mText->setText(shown);   // textEdited keeps mDate in step
}

void NullableDateBox::textEdited() {
    QDate typed = parse(mText->text());
    if (!WithinBoxRange(typed)) typed = QDate();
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
    const QDate start = mDate.isValid() ? mDate : std::clamp(QDate::currentDate(), FirstBoxDate(), LastBoxDate());
    mCalendar->setDateRange(FirstBoxDate(), LastBoxDate());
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
