#pragma once
#include <QString>
#include <optional>

namespace tavrel {

// How the lab interface reads the texts the interface engine stages.

// A staged value read as a number, as every typed number is (ReadTypedNumber):
// decimal point only, no thousands separators, no exponent, at most 15
// significant digits.
std::optional<double> InterfaceNumber(const QString& value);

// A number the reader does not take: digits with a comma, an exponent form
// ("1e1") or more digits than a double keeps. Refused by the transfer, naming
// the value, never placed as another number nor kept as a comment.
bool IsNumberNotRead(const QString& value);

// Digits with a comma among them ("1,500", "0,5"): a decimal comma or a
// thousands separator, which the interface cannot tell apart, so never a number
// and never a word for the comments either.
bool IsNumberWithComma(const QString& value);

// The value with its control characters written out ("<CR>", "<LF>", ...), so
// that it shows on one line.
QString VisibleValue(const QString& value);
bool HasControlCharacters(const QString& value);

} // namespace tavrel
