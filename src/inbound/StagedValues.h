#pragma once
#include <QString>
#include <optional>

namespace tavrel {

// How the lab interface reads the texts the interface engine stages.

// A staged value read as a number: decimal point only, no thousands separators.
std::optional<double> InterfaceNumber(const QString& value);

// Digits with a comma among them ("1,500", "0,5"): a decimal comma or a
// thousands separator, which the interface cannot tell apart, so never a number
// and never a word for the comments either.
bool IsNumberWithComma(const QString& value);

// The value with its control characters written out ("<CR>", "<LF>", ...), so
// that it shows on one line.
QString VisibleValue(const QString& value);
bool HasControlCharacters(const QString& value);

} // namespace tavrel
