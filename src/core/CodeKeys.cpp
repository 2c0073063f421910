/*
 * Applies the rule for infant identifiers to codes by handing typed and compared text on to it,
 * and builds the matching SQL condition, with both sides cast to text for dbo.CodeKey.
 */
#include "core/CodeKeys.h"
#include "core/InfantIdentifiers.h"

namespace tavrel {

QString TypedCode(const QString& typed) { return InfantIdentifier(typed); }

bool SameCodeText(const QString& a, const QString& b) { return SameInfantIdentifierText(a, b); }

QString SameCodeKey(const QString& column, const QString& placeholder) {
    return QStringLiteral("dbo.CodeKey(%1::text) = dbo.CodeKey(%2::text)").arg(column, placeholder);
}

QString SameCodeKey(const QString& column, int parameter) {
    return SameCodeKey(column, QStringLiteral("$%1").arg(parameter));
}

} // namespace tavrel
