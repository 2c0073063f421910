#pragma once
#include <QString>
#include <optional>

class QDialog;
class QWidget;

namespace tavrel {

// How the lab transfer reaches the controls of a hidden lab screen.

// The first numeric input, text box, combo, date input or check box of the
// screen whose DataField is the column (letter case ignored); nullptr when none.
// The lab text input is never found.
QWidget* FindControl(QWidget* screen, const QString& column);

// Puts one interface value into the control by its kind. notPlaced tells a value
// the control cannot take (it goes into the comments). False when placing
// failed: the transfer has then been rolled back and the failure reported.
bool Set_Value(QWidget* control, const QString& value, bool allowOverwrite, bool& notPlaced);

// Writes the values of the screen's bound controls into its entry before the
// screen's own save. Errors end the program through the fatal report.
void ForceCtlDataBindUpdate(QWidget* screen);

// The value text rounded to that many decimals, halves to the even digit, done
// on the decimal digits; no value when the text is no number.
std::optional<QString> RoundHalfEven(const QString& value, int decimals);

// Rolls the transfer back and reports that the form cannot take the value.
void ReportValueRefused(const QString& value);

} // namespace tavrel
