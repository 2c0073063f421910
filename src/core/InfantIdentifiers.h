#pragma once
#include <QString>

namespace tavrel {

class Connection;

// The numbers that name an infant (its record number, its alternate id) are
// one number whatever blanks a scanner or a paste left around them: every
// road checks, holds, stores and searches them by the same rule.

// The number as it is stored and looked for: the text without the blanks
// (spaces, tabs, line breaks) around it.
QString InfantIdentifier(const QString& typed);

// The statement condition that the column (a fixed name of the program's)
// names the same number as the parameter $n: blanks around either left out,
// letters compared without case, as the columns compare. The server's
// dbo.InfantIdentifierKey is the rule; the site's indexes use it.
QString SameInfantIdentifier(const QString& column, int parameter);
// The same with the parameter's placeholder as the statement writes it ("?").
QString SameInfantIdentifier(const QString& column, const QString& placeholder);

// Whether two numbers name the same infant number by that rule.
bool SameInfantIdentifierText(const QString& a, const QString& b);

// A record number held by two or more infants of the site (a database from
// before numbers were held may have them) names no one infant: the refusal,
// naming them, or nothing when one infant or none holds it. Every road that
// picks one infant by a record number asks it first.
QString SharedRecordNumberRefusal(Connection& cn, const QString& orgId, const QString& number);

} // namespace tavrel
