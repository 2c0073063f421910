/*
 * Turns values into the text users read, reads typed text back as numbers, and words the refusal
 * of text a box cannot take. Typed text must pass the form check and the digit count before Qt
 * converts it, and the refusals ask the same helpers, so their wording follows what the reader
 * accepts. Writing mirrors reading: a finite stored number is shown in plain digits that the
 * reader takes back. ToLong stands apart, converting text with Qt directly and raising errors
 * where the typed reader returns nothing. No state is kept between calls.
 */
#include "data/VbText.h"
#include "data/TypedNumbers.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

QString NumberText(double value) {
    // The size test also keeps infinity, which equals its own floor, away from the integer cast.
    // Whole values lose their sign on zero here: -0.0 gives "0".
    if (value == std::floor(value) && std::fabs(value) < 1e15) return QString::number(qint64(value));
    // In plain digits, as the number reader reads them back.
    return StoredNumberText(value);
}

QString GeneralDateText(const QDateTime& moment) {
    if (!moment.isValid()) return {};
    const QString time = moment.time().toString(QStringLiteral("h:mm:ss AP"));
    // Tested before midnight is, so midnight on the zero date shows as "12:00:00 AM" and not as a
    // date.
    if (moment.date() == zeroDate()) return time;
    const QString date = moment.date().toString(QStringLiteral("M/d/yyyy"));
    if (moment.time() == QTime(0, 0)) return date;
    return date + u' ' + time;
}

QString VbText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: return NumberText(value.toDouble());
    case QMetaType::QDateTime: return GeneralDateText(value.toDateTime());
    case QMetaType::QDate: return GeneralDateText(makeDateTime(value.toDate()));
    case QMetaType::QTime: return GeneralDateText(timeOnZeroDate(value.toTime()));
    default: return value.toString();
    }
}

bool ExceedsTypedDigits(const QString& text) {
    // A double keeps 15 significant digits: more would be stored as another
    // number. Zeros before the first other digit and after the last are no
    // significant digits: 1000000000000000 is 1e15 exactly.
    qsizetype significant = 0;
    // Zeros wait here until a later digit proves them significant: "1002000" counts 1, holds two
    // zeros, adds 3 at the 2 and ends at 4, its last three zeros uncounted.
    qsizetype zerosHeld = 0;
    bool leading = true;
    for (const QChar c : text.trimmed()) {
        // Signs, points and letters are passed over, so the count does not tell whether the text
        // is a number; callers check the form as well.
        if (c < u'0' || c > u'9') continue;
        if (leading && c == u'0') continue;
        leading = false;
        if (c == u'0') {
            ++zerosHeld;
            continue;
        }
        significant += zerosHeld + 1;
        zerosHeld = 0;
    }
    return significant > 15;
}

namespace {

// Digits 0-9 with an optional sign and one decimal point, blanks around them ignored.
bool hasNumberForm(const QString& text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t.at(i) == u'+' || t.at(i) == u'-')) ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // Only the ASCII digits: QChar::isDigit takes every script's.
        if (c >= u'0' && c <= u'9') ++digits;
        else if (c == u'.' && !point) point = true;
        else return false;
    }
    // "5." and ".5" pass, while "", "+" and "." hold no digit and fail.
    return digits > 0;
}

} // namespace

std::optional<double> ReadTypedNumber(const QString& text) {
    if (!hasNumberForm(text) || ExceedsTypedDigits(text)) return std::nullopt;
    bool ok = false;
    const double number = QStringView(text).trimmed().toDouble(&ok);
    // A 1 followed by 400 zeros has one significant digit and passes the checks above, yet is too
    // large for a double; it ends here as no number.
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<double> NumberFromText(const QString& text) { return ReadTypedNumber(text); }

QString StoredNumberText(double value) {
    // Infinity and NaN come out as words, which ReadTypedNumber refuses.
    if (!std::isfinite(value)) return QString::number(value);
    // The 15 digits a double keeps, then the exponent written out as zeros or a point.
    const QString general = QString::number(value, 'g', 15);
    const qsizetype e = general.indexOf(u'e');
    if (e < 0) return general;
    QString digits = general.left(e);
    const bool negative = digits.startsWith(u'-');
    if (negative) digits.remove(0, 1);
    digits.remove(u'.');
    // The mantissa "d.ddd" holds its point after the first digit.
    const int point = general.mid(e + 1).toInt() + 1;
    // For 1.2345e-05 the digits are "12345" and point is -4, giving "0." + "0000" + "12345". For
    // 1e+15 point is 16, so fifteen zeros follow the 1.
    QString plain;
    if (point <= 0) plain = QStringLiteral("0.") + QString(-point, u'0') + digits;
    else if (point >= digits.size()) plain = digits + QString(point - digits.size(), u'0');
    else plain = digits.left(point) + u'.' + digits.mid(point);
    return negative ? u'-' + plain : plain;
}

QString ShownToPlaces(double value, int places) {
    const QString fixed = QString::number(value, 'f', std::max(places, 0));
    // The fixed text stands only if it reads back as the very same double. 0.1 + 0.2 to two places
    // is "0.30", which reads as another double, so the 15-digit form "0.3" is shown.
    const std::optional<double> back = ReadTypedNumber(fixed);
    if (back && *back == value) return fixed;
    return StoredNumberText(value);
}

// Counts the characters after the first point without checking that they are digits: "7.abc" gives
// 3. Whether the text is a number is for TypedNumberRefusal to say.
int TypedDecimalPlaces(const QString& text) {
    const QString typed = text.trimmed();
    const qsizetype point = typed.indexOf(u'.');
    if (point < 0) return 0;
    QString fraction = typed.mid(point + 1);
    while (fraction.endsWith(u'0')) fraction.chop(1);
    return int(fraction.size());
}

QString PlacesRefusal(const QString& text, int places, const QString& box) {
    if (text.trimmed().isEmpty() || TypedDecimalPlaces(text) <= places) return QString();
    if (!box.isEmpty())
        return QStringLiteral("%1 takes at most %2 decimal places, not %3.").arg(box).arg(places).arg(text.trimmed());
    return QStringLiteral("The value \"%1\" has more decimal places than the box takes (%2).").arg(text.trimmed()).arg(places);
}

std::optional<double> NumberFromValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Double: case QMetaType::Float: {
        // A 64-bit integer beyond 2^53 may be rounded here but stays whole, so IsFraction still
        // answers no for it.
        const double number = value.toDouble();
        if (!std::isfinite(number)) return std::nullopt;
        return number;
    }
    case QMetaType::QString: return NumberFromText(value.toString());
    default: return std::nullopt;
    }
}

bool HoldsWholeNumbers(DataTypeEnum type) {
    return type == adTinyInt || type == adSmallInt || type == adInteger || type == adBigInt;
}

bool IsFraction(const QVariant& value) {
    const std::optional<double> number = NumberFromValue(value);
    // Truncation drops the fraction towards zero, so -7.5 is compared with -7. Text that is no
    // number also answers false, which is why TypedNumberRefusal tests the form first.
    return number && *number != std::trunc(*number);
}

namespace {

// A box named by its caption: the caption's colon is not part of its name.
QString boxName(const QString& caption) {
    // Trimmed again after the colon goes, so "Weight :" gives "Weight".
    QString name = caption.trimmed();
    if (name.endsWith(u':')) name = name.chopped(1).trimmed();
    return name;
}

} // namespace

QString FractionRefusal(const QString& box, const QVariant& value) {
    if (!IsFraction(value)) return {};
    return QStringLiteral("%1 must be a whole number, not %2.").arg(boxName(box), VbText(value).trimmed());
}

QString TypedNumberRefusal(const QString& box, const QString& text, bool wholeNumbers) {
    if (text.trimmed().isEmpty()) return {};
    // Asked before the reader, which returns nothing for too many digits as well; otherwise a long
    // but well-formed number would be told it is no number.
    if (hasNumberForm(text) && ExceedsTypedDigits(text))
        return QStringLiteral("%1 must be a number of at most 15 digits, not %2.").arg(boxName(box), text.trimmed());
    if (!ReadTypedNumber(text)) return QStringLiteral("%1 must be a number, not %2.").arg(boxName(box), text.trimmed());
    return wholeNumbers ? FractionRefusal(box, text) : QString();
}

QString TypedWidthRefusal(const QString& box, const QString& text, int width) {
    // Blanks around the text count towards the width, since it is measured untrimmed.
    if (width <= 0 || text.size() <= width) return {};
    return QStringLiteral("%1 may be at most %2 characters long, not %3.").arg(boxName(box)).arg(width).arg(text);
}

bool HoldsNumbers(DataTypeEnum type) {
    return HoldsWholeNumbers(type) || type == adSingle || type == adDouble || type == adDecimal || type == adNumeric ||
           type == adCurrency;
}

QString ColumnValueRefusal(const QString& box, DataTypeEnum type, const QVariant& value) {
    if (!HoldsNumbers(type)) return {};
    if (value.typeId() == QMetaType::QString) return TypedNumberRefusal(box, value.toString(), HoldsWholeNumbers(type));
    // A null or empty variant passes, because NumberFromValue finds no number in it.
    return HoldsWholeNumbers(type) ? FractionRefusal(box, value) : QString();
}

std::int32_t RoundToLong(double value) {
    // NaN compares false with both bounds below and would otherwise reach the cast.
    if (std::isnan(value)) raiseError(err::Overflow);
    const double r = std::nearbyint(value);   // the default rounding mode sends halves to even
    // The range is tested after rounding: 2147483647.4 rounds down and fits, while 2147483647.5
    // goes to the even 2147483648 and raises Overflow.
    if (r > 2147483647.0 || r < -2147483648.0) raiseError(err::Overflow);
    return static_cast<std::int32_t>(r);
}

std::int32_t ToLong(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? -1 : 0;
    // These types fit in 32 bits and need no range check; the wider ones below go through
    // RoundToLong, where 3000000000 raises Overflow.
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return value.toInt();
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float: return RoundToLong(value.toDouble());
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return -1;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return 0;
        bool ok = false;
        // Qt's own reading is wider than ReadTypedNumber's: "1e1" gives 10 here.
        const double d = text.toDouble(&ok);
        if (!ok) raiseError(err::TypeMismatch);
        return RoundToLong(d);
    }
    // An invalid variant ends here too, so callers that accept null test for it before calling.
    default: raiseError(err::TypeMismatch);
    }
}

} // namespace tavrel
