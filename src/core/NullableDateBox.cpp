#include "core/NullableDateBox.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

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
    // Leaving the box shows the date in its usual form; text that is no date goes.
    connect(mText, &QLineEdit::editingFinished, this, [this] { setDate(mDate); });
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

void NullableDateBox::showCalendar() {
    if (!mPopup) {
        mPopup = new QWidget(this, Qt::Popup);
        mCalendar = new QCalendarWidget(mPopup);
        auto* layout = new QVBoxLayout(mPopup);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(mCalendar);
        connect(mCalendar, &QCalendarWidget::clicked, this, &NullableDateBox::calendarPicked);
        connect(mCalendar, &QCalendarWidget::activated, this, &NullableDateBox::calendarPicked);
    }
    const QDate start = mDate.isValid() ? mDate : QDate::currentDate();
    mCalendar->setSelectedDate(start);
    mCalendar->setCurrentPage(start.year(), start.month());
    mPopup->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - mPopup->width())));
        if (at.y() + mPopup->height() > area.bottom()) at.setY(mapToGlobal(QPoint(0, 0)).y() - mPopup->height());
    }
    mPopup->move(at);
    mPopup->show();
}

void NullableDateBox::calendarPicked(const QDate& date) {
    setDate(date);
    mPopup->hide();
    mText->setFocus();
}

} // namespace tavrel
