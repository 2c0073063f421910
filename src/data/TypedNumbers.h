#pragma once
#include <QString>
#include <QVariant>
#include "data/AdoEnums.h"
#include <optional>

namespace tavrel {

// The number a typed text holds (blanks around it ignored), read with the C
// locale: nothing for text that is no number, and nothing for "NaN" and
// "inf", which no measurement or count can be.
std::optional<double> NumberFromText(const QString& text);
// The same for a value: a finite number as it is, text as above, nothing
// for anything else.
std::optional<double> NumberFromValue(const QVariant& value);

// Whole numbers: every box whose column holds them refuses a number with a
// fraction, naming the box, and never rounds it (a column of whole numbers
// would otherwise round it silently on the way in).
// Whether the column's type holds whole numbers only.
bool HoldsWholeNumbers(DataTypeEnum type);
// Whether the value (a number, or text as typed) is a number with a fraction:
// "7.5" is, "7", "7.0" and text that is no number are not.
bool IsFraction(const QVariant& value);
// The refusal of a fraction in the named box, or nothing when the value is no
// fraction.
QString FractionRefusal(const QString& box, const QVariant& value);

} // namespace tavrel
