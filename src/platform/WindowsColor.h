#pragma once
#include <QColor>
#include <QString>
#include <cstdint>

namespace tavrel {

// Settings keep colours as Windows RGB numbers: red in the low byte, blue in
// the third (16776960 is cyan). QColor's own text forms read them wrongly.

// Returns the colour of a Windows RGB number; the byte above blue is ignored.
QColor WindowsColor(std::uint32_t rgb);
// Returns the colour a stored number names, or an invalid colour when the text
// is not a whole number from 0 to 16777215.
QColor WindowsColor(const QString& stored);
// Returns the Windows RGB number of a colour.
std::uint32_t WindowsRgb(const QColor& color);

} // namespace tavrel
