#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace tavrel {

// The general text form of a value as users read it: "True"/"False", numbers
// without digit grouping, moments as general date (date only at midnight,
// time only on 1899-12-30). Null gives the empty text.
QString VbText(const QVariant& value);
// "M/d/yyyy h:mm:ss AP", shortened as the general date form is.
QString GeneralDateText(const QDateTime& moment);
// A number written as the program writes numbers: shortest exact form, no grouping.
QString NumberText(double value);

// Rounds to the nearest whole number, a half to the even neighbour; raises
// error 6 outside the 32-bit range.
std::int32_t RoundToLong(double value);
// Converts a value to a 32-bit whole number as assignment does: numbers are
// rounded to even, numeric text is read, "True"/"False" give -1/0; raises
// error 13 for anything else (the empty text included) and 6 on overflow.
std::int32_t ToLong(const QVariant& value);

} // namespace tavrel
