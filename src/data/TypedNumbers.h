#pragma once
#include <QString>
#include <QVariant>
#include "data/AdoEnums.h"
#include <optional>

namespace tavrel {

// The one reading of a typed number, for every number box and grid cell:
// digits 0-9 as typed, with an optional sign and one decimal point ("7",
// " 7 ", "+7", "7.0", "-1", ".5"), blanks around them ignored. Anything else
// is no number: an exponent ("1e1"), grouping or a decimal comma ("7,5"),
// another script's digits ("٣", "８"), "NaN" and "inf"; and so is a number of
// more than 15 significant digits, which a double would keep as another number
// (99999999999999999 as 1e+17).
std::optional<double> ReadTypedNumber(const QString& text);
// Whether the text holds more than 15 significant digits.
bool ExceedsTypedDigits(const QString& text);
// The same reading, by its older name.
std::optional<double> NumberFromText(const QString& text);
// The same for a value: a finite number as it is, text as above, nothing
// for anything else.
std::optional<double> NumberFromValue(const QVariant& value);
// A stored number as a box or grid shows it: every digit it holds, up to the
// 15 the reader keeps, in plain digits (never an exponent, never grouped), so
// that the reader reads the text shown as the number stored ("36.123456",
// "0.00001", "123456789012345"). A number that needs more digits shows them
// rounded to 15.
QString StoredNumberText(double value);

// A stored number in a box of a fixed number of decimal places: to those
// places where that text is the number, else whole (StoredNumberText), so
// that a box never shows another number than the one it holds (11.25 in a
// box of one place shows "11.25", 7 shows "7.0").
QString ShownToPlaces(double value, int places);
// The decimal places of a typed number, trailing zeros aside ("11.250": 2).
int TypedDecimalPlaces(const QString& text);
// The refusal of a typed number with more decimal places than its box takes,
// naming the box where a name is given (else the box is the one focused);
// nothing for blank text or one that fits.
QString PlacesRefusal(const QString& text, int places, const QString& box = {});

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
// The refusal of a typed text in the named box: "Box must be a number, not
// 1e1." for text that is no number, "... of at most 15 digits, not ..." for
// digits the reader cannot keep, the fraction refusal in a box of whole
// numbers; nothing for blank text or a number the box takes.
QString TypedNumberRefusal(const QString& box, const QString& text, bool wholeNumbers);
// Whether the column's type holds numbers.
bool HoldsNumbers(DataTypeEnum type);
// The refusal of a value handed to a grid cell or box bound to a column of
// the type: typed text as TypedNumberRefusal reads it, a fraction for whole
// numbers; nothing for a column of no numbers or a value the column takes.
QString ColumnValueRefusal(const QString& box, DataTypeEnum type, const QVariant& value);

// The refusal of a typed text longer than the box or cell takes (width in
// characters, 0: any length), naming the box and quoting the text; nothing when
// it fits. Boxes keep every key typed and refuse here, never cutting the text.
QString TypedWidthRefusal(const QString& box, const QString& text, int width);

} // namespace tavrel
