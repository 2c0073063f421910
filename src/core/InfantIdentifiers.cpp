#include "core/InfantIdentifiers.h"

namespace tavrel {

namespace {

// The blanks the server's key trims: dbo.InfantIdentifierKey.
bool isIdentifierBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

} // namespace

QString InfantIdentifier(const QString& typed) {
    qsizetype first = 0;
    qsizetype end = typed.size();
    while (first < end && isIdentifierBlank(typed.at(first))) ++first;
    while (end > first && isIdentifierBlank(typed.at(end - 1))) --end;
    return typed.mid(first, end - first);
}

QString SameInfantIdentifier(const QString& column, const QString& placeholder) {
    return QStringLiteral("dbo.InfantIdentifierKey(%1::text) = dbo.InfantIdentifierKey(%2::text)").arg(column, placeholder);
}

QString SameInfantIdentifier(const QString& column, int parameter) {
    return SameInfantIdentifier(column, QStringLiteral("$%1").arg(parameter));
}

bool SameInfantIdentifierText(const QString& a, const QString& b) {
    return InfantIdentifier(a).compare(InfantIdentifier(b), Qt::CaseInsensitive) == 0;
}

} // namespace tavrel
