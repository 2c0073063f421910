#pragma once

class QWidget;

namespace tavrel {

// Moves a top-level window so that it is centred on the parent window (by
// default the active window, or else the screen) and lies wholly, frame
// included, on that screen's free area; a window larger than the area is
// shrunk. Called again once the window is shown, it counts the frame too.
void PlaceOnScreen(QWidget& window, const QWidget* parent = nullptr);

} // namespace tavrel
