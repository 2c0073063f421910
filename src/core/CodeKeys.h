#pragma once
#include <QString>

namespace tavrel {

// A code is one code whatever blanks surround it and whatever its letter case:
// every code table's editor, finder and lookup checks, finds and looks codes
// up by this rule, the rule of an infant's numbers. Codes stored with blanks
// keep them; the rule still finds them.

// A typed code as it is stored: without the blanks (space, tab, CR, LF, FF,
// VT) around it.
QString TypedCode(const QString& typed);

// Whether two codes are one code by that rule.
bool SameCodeText(const QString& a, const QString& b);

// The statement condition that the column (a fixed name of the program's)
// holds the code of the parameter $n: the server's dbo.CodeKey on both sides.
QString SameCodeKey(const QString& column, int parameter = 1);
// The same with the parameter's placeholder as the statement writes it.
QString SameCodeKey(const QString& column, const QString& placeholder);

} // namespace tavrel
