#pragma once
#include <QColor>
#include <QString>
#include <Qt>
#include <optional>

class QKeyEvent;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tavrel {

class DataTextBox;

// Helpers every lab screen builds on.

// A lab screen's caption with the current patient's name (gCurrentPatientID)
// in its blank slot, the gap between the screen's name and the user id;
// unchanged without a current patient of the site.
QString LabCaptionWithPatient(const QString& caption);

// The colour of a colour number as the settings keep it (0x00BBGGRR).
QColor VbColor(double number);
// Paints an input's background.
void SetInputBackColor(QWidget* input, const QColor& color);
// A command button of a lab screen; Enter never presses it by default.
QPushButton* MakeLabButton(QWidget* parent, const char* name, const QString& caption);
// The key code the screens' key handlers test: letters and main-keyboard digits
// keep their codes, keypad digits are 96-105, F1 112; 0 for keys no handler tests.
int VbKeyCode(const QKeyEvent* event);
// The shift state the key handlers test: 1 Shift, 2 Ctrl, 4 Alt.
int VbShift(Qt::KeyboardModifiers modifiers);

// A lab value as typed or placed, read as every typed number is
// (ReadTypedNumber): digits with an optional sign and decimal point; no
// exponent, no comma, at most 15 significant digits. None for blank text.
std::optional<double> ParseLabNumber(const QString& text);
// Why a value that ParseLabNumber does not read is refused, naming the value.
QString NotANumberMessage(const QString& text);

// The digits a numeric result input takes before and after the decimal point.
// The lab interface refuses a value with more integer digits than declared.
struct ResultDigits {
    int integers;
    int decimals;
};
// Declares them on the input (its "integerPlaces" and "decimals" properties).
void SetResultDigits(DataTextBox* input, ResultDigits digits);

} // namespace tavrel
