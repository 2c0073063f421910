/*
 * Tells numbers the reader takes from number-like texts it refuses, and writes control characters
 * out for display.
 */
#include "inbound/StagedValues.h"

#include "data/TypedNumbers.h"

#include <QRegularExpression>
#include <cmath>

namespace tavrel {

std::optional<double> InterfaceNumber(const QString& value) { return ReadTypedNumber(value); }

bool IsNumberWithComma(const QString& value) {
    // At least one digit is required, so "," alone fails, while "1,500" and "1.234,5" match.
    static const QRegularExpression pattern(QStringLiteral("^\\s*[+-]?[\\d.,]*\\d[\\d.,]*\\s*$"));
    return value.contains(u',') && pattern.match(value).hasMatch();
}

bool IsNumberNotRead(const QString& value) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    // "1e1" fits the pattern but the reader gives nothing, so the result is true; "12" is read and
    // "abc" fits no pattern, so both give false.
    return IsNumberWithComma(value) || (pattern.match(value).hasMatch() && !ReadTypedNumber(value));
}

bool HasControlCharacters(const QString& value) {
    for (const QChar c : value)
        if (c.category() == QChar::Other_Control) return true;
    return false;
}

QString VisibleValue(const QString& value) {
    if (!HasControlCharacters(value)) return value;
    QString visible;
    for (const QChar c : value) {
        if (c.category() != QChar::Other_Control) visible += c;
        else if (c == u'\r') visible += QStringLiteral("<CR>");
        else if (c == u'\n') visible += QStringLiteral("<LF>");
        else if (c == u'\t') visible += QStringLiteral("<TAB>");
        else visible += QStringLiteral("<0x%1>").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return visible;
}

} // namespace tavrel
