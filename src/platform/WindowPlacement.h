#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <optional>

class QWidget;

namespace tavrel {

// Moves a top-level window so that it is centred on the parent window (by
// default the active window, or else the screen) and lies wholly, frame
// included, on that screen's free area; a window larger than the area is
// shrunk. A window marked by SetGrowsWithScreen first grows to the area's
// height. The frame counts too: the window's own once the window system has
// framed it, until then that of the windows already shown.
void PlaceOnScreen(QWidget& window, const QWidget* parent = nullptr);

// The same within a given free area and frame, centred on a given point (else
// on the area); gives the rectangle the framed window takes.
QRect PlaceWithin(QWidget& window, const QRect& area, const QMargins& frame, std::optional<QPoint> centre = {});

// Marks a window whose main part is a list: it opens as tall as the screen
// allows, so that a larger screen shows more rows.
void SetGrowsWithScreen(QWidget& window, bool grows = true);
bool GrowsWithScreen(const QWidget& window);

} // namespace tavrel
