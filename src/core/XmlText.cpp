/*
 * Filters text down to what XML 1.0 can carry and writes it out. Both the search and the filter
 * walk the text through eachCharacter, so they agree on what is carriable.
 */
#include "core/XmlText.h"

#include <QXmlStreamWriter>

namespace tavrel {

namespace {

bool isXmlCharacter(char32_t c) {
    if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
    if (c >= 0xD800 && c <= 0xDFFF) return false;   // a surrogate half standing alone
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// Calls visit(position, length, carriable) for each character (a surrogate pair is one).
template <typename Visit>
void eachCharacter(const QString& text, Visit visit) {
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        // A character above U+FFFF takes two units and must be judged as a pair; each half alone
        // would be rejected. Such pairs are all within XML's range.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            if (!visit(i, 2, true)) return;
            i += 2;
        } else {
            if (!visit(i, 1, isXmlCharacter(c.unicode()))) return;
            ++i;
        }
    }
}

} // namespace

qsizetype FirstNonXmlCharacter(const QString& text) {
    qsizetype found = -1;
    eachCharacter(text, [&](qsizetype i, qsizetype, bool carriable) {
        // Returning false stops the walk, so the first position found is the one kept.
        if (!carriable) found = i;
        return carriable;
    });
    return found;
}

QString XmlCarriableText(const QString& text) {
    if (FirstNonXmlCharacter(text) < 0) return text;
    QString kept;
    kept.reserve(text.size());
    eachCharacter(text, [&](qsizetype i, qsizetype length, bool carriable) {
        if (carriable) kept += QStringView(text).mid(i, length);
        return true;
    });
    return kept;
}

void WriteXmlText(QXmlStreamWriter& writer, const QString& text) {
    // "a\r\nb" splits into "a" and "\nb", and is written as a, the reference, then the line feed
    // and b. Empty parts still get their reference, so consecutive returns all survive.
    const QStringList parts = XmlCarriableText(text).split(u'\r');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) writer.writeEntityReference(QStringLiteral("#xd"));
        if (!parts[i].isEmpty()) writer.writeCharacters(parts[i]);
    }
}

} // namespace tavrel
