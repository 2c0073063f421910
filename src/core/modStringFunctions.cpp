/*
 * Chooses between texts and joins them; the joins with a space or a new line both go through
 * JoinWithSeparator, which leaves the separator out when either side is empty.
 */
#include "core/modStringFunctions.h"

namespace tavrel {

QString ValueOrDefault(const QString& text, const QString& defaultText) {
    return text.isEmpty() ? defaultText : text;
}

QString IIfString(bool condition, const QString& whenTrue, const QString& whenFalse) {
    return condition ? whenTrue : whenFalse;
}

QString JoinWithSpace(QString& first, const QString& second) {
    // Only spaces are trimmed: tabs and line ends belong to the text.
    qsizetype end = first.size();
    while (end > 0 && first.at(end - 1) == u' ') --end;
    // Changes the caller's text, and does so before the join: a first text of only spaces counts
    // as empty and adds no separator.
    first.truncate(end);
    return JoinWithSeparator(first, second, QStringLiteral(" "));
}

QString JoinWithNewLine(const QString& first, const QString& second) {
    return JoinWithSeparator(first, second, QStringLiteral("\r\n"));
}

QString JoinWithSeparator(const QString& first, const QString& second, const QString& separator) {
    if (first.isEmpty() || second.isEmpty()) return first + second;
    return first + separator + second;
}

} // namespace tavrel
