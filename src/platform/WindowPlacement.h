#pragma once

class QWidget;

namespace tavrel {

// Moves a top-level window so that it is centred on the parent window (by
// default the active window, or else the screen) and lies wholly, frame
// included, on that screen's free area; a window larger than the area is
// shrunk. A window marked by SetGrowsWithScreen first grows to the area's
// height. Called again once the window is shown, it counts the frame too.
void PlaceOnScreen(QWidget& window, const QWidget* parent = nullptr);

// Marks a window whose main part is a list: it opens as tall as the screen
// allows, so that a larger screen shows more rows.
void SetGrowsWithScreen(QWidget& window, bool grows = true);
bool GrowsWithScreen(const QWidget& window);

} // namespace tavrel
