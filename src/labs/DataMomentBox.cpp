/*
 * Holds a date or a time of day behind a text box and turns typed text back into a QDateTime.
 * setValue stores the moment and the text shown for it; Value returns the stored moment while that
 * text is unchanged and otherwise parses what was typed. Refusal relies on Value to decide whether
 * there is anything to complain about.
 */
#include "labs/DataMomentBox.h"

#include "core/MomentTyping.h"
#include "data/DateTimes.h"

namespace tavrel {

DataMomentBox::DataMomentBox(Kind kind, QWidget* parent) : QLineEdit(parent), mKind(kind) {
    setPlaceholderText(kind == Date ? QStringLiteral("mm/dd/yyyy") : QStringLiteral("hh:mm"));
}

QString DataMomentBox::format(const QDateTime& value) const {
    return mKind == Date ? value.date().toString(QStringLiteral("MM/dd/yyyy"))
                         : value.time().toString(QStringLiteral("hh:mm"));
}

void DataMomentBox::setValue(const QVariant& value) {
    const QDateTime moment = value.isNull() ? QDateTime() : value.toDateTime();
    // Only the half that the kind needs is kept: a date at midnight, or a time on the zero date.
    mValue = moment.isValid() ? (mKind == Date ? makeDateTime(moment.date()) : timeOnZeroDate(moment.time()))
                              : QDateTime();
    mShown = mValue.isValid() ? format(mValue) : QString();
    setText(mShown);
}

QVariant DataMomentBox::Value() const {
    const QString typed = text().trimmed();
    if (typed.isEmpty()) return {};
    // Without this a stored 14:05:37, shown as "14:05", would come back without its seconds.
    if (mValue.isValid() && typed == mShown) return mValue;
    if (mKind == Date) {
        const std::optional<QDate> d = ReadTypedDate(typed);
        if (d && WithinBoxRange(*d)) return makeDateTime(*d);
    } else if (const std::optional<QTime> t = ReadTypedTime(typed)) {
        return timeOnZeroDate(*t);
    }
    return {};
}

QString DataMomentBox::Refusal(const QString& whenEmpty) const {
    const QString typed = text().trimmed();
    if (typed.isEmpty()) return whenEmpty;
    if (!Value().isNull()) return {};
    return mKind == Date
               ? TypedDateRefusal(typed, QStringLiteral("MM/dd/yyyy"))
               : QStringLiteral("\"%1\" is not a valid time.  Please enter a time such as 13:10.").arg(typed);
}

} // namespace tavrel
