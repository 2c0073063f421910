#include "labs/DataMomentBox.h"

#include "data/DateTimes.h"

#include <array>

namespace tavrel {

namespace {
constexpr std::array kDateFormats{"MM/dd/yyyy", "M/d/yyyy", "yyyy-MM-dd"};
constexpr std::array kTimeFormats{"hh:mm", "h:mm", "hh:mm:ss", "h:mm:ss"};
} // namespace

DataMomentBox::DataMomentBox(Kind kind, QWidget* parent) : QLineEdit(parent), mKind(kind) {
    setPlaceholderText(kind == Date ? QStringLiteral("mm/dd/yyyy") : QStringLiteral("hh:mm"));
}

QString DataMomentBox::format(const QDateTime& value) const {
    return mKind == Date ? value.date().toString(QStringLiteral("MM/dd/yyyy"))
                         : value.time().toString(QStringLiteral("hh:mm"));
}

void DataMomentBox::setValue(const QVariant& value) {
    const QDateTime moment = value.isNull() ? QDateTime() : value.toDateTime();
    mValue = moment.isValid() ? (mKind == Date ? makeDateTime(moment.date()) : timeOnZeroDate(moment.time()))
                              : QDateTime();
    mShown = mValue.isValid() ? format(mValue) : QString();
    setText(mShown);
}

QVariant DataMomentBox::Value() const {
    const QString typed = text().trimmed();
    if (typed.isEmpty()) return {};
    if (mValue.isValid() && typed == mShown) return mValue;
    if (mKind == Date) {
        for (const char* f : kDateFormats) {
            const QDate d = QDate::fromString(typed, QLatin1String(f));
            if (d.isValid()) return makeDateTime(d);
        }
    } else {
        for (const char* f : kTimeFormats) {
            const QTime t = QTime::fromString(typed, QLatin1String(f));
            if (t.isValid()) return timeOnZeroDate(t);
        }
    }
    return {};
}

} // namespace tavrel
