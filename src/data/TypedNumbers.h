#pragma once
#include <QString>
#include <QVariant>
#include <optional>

namespace tavrel {

// The number a typed text holds (blanks around it ignored), read with the C
// locale: nothing for text that is no number, and nothing for "NaN" and
// "inf", which no measurement or count can be.
std::optional<double> NumberFromText(const QString& text);
// The same for a value: a finite number as it is, text as above, nothing
// for anything else.
std::optional<double> NumberFromValue(const QVariant& value);

} // namespace tavrel
