#include "inbound/StagedValues.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace tavrel {

namespace {

// The C locale without thousands separators: "1,500" is no number.
const QLocale& numberLocale() {
    static const QLocale locale = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        return c;
    }();
    return locale;
}

} // namespace

std::optional<double> InterfaceNumber(const QString& value) {
    bool ok = false;
    const double d = numberLocale().toDouble(value.trimmed(), &ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

bool IsNumberWithComma(const QString& value) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*[+-]?[\\d.,]*\\d[\\d.,]*\\s*$"));
    return value.contains(u',') && pattern.match(value).hasMatch();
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
