/*
 * Keeps a save from rewriting a stored text only because a box changed its line breaks.
 * TextToStore compares both texts in CRLF form and returns the stored value untouched when they
 * agree.
 */
#include "core/StoredText.h"

#include <QRegularExpression>

namespace tavrel {

namespace {

const QRegularExpression& lineBreak() {
    // CRLF must come first, or each one would match as two breaks and be doubled.
    static const QRegularExpression re(QStringLiteral("\r\n|\r|\n"));
    return re;
}

} // namespace

QString WithCrLf(const QString& text) {
    if (!text.contains(u'\r') && !text.contains(u'\n')) return text;
    return QString(text).replace(lineBreak(), QStringLiteral("\r\n"));
}

bool SameTextButLineBreaks(const QString& a, const QString& b) { return a == b || WithCrLf(a) == WithCrLf(b); }

QVariant TextToStore(const QVariant& stored, const QString& shown) {
    const bool storedNull = !stored.isValid() || stored.isNull();
    if (storedNull) return shown.isEmpty() ? stored : QVariant(WithCrLf(shown));
    if (SameTextButLineBreaks(stored.toString(), shown)) return stored;
    return QVariant(WithCrLf(shown));
}

} // namespace tavrel
