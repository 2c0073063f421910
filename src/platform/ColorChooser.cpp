/*
 * Picks a colour through a replaceable function: an installed chooser answers first, and Qt's
 * dialog opens only without one.
 */
#include "platform/ColorChooser.h"

#include "platform/WindowsColor.h"

#include <QApplication>
#include <QColorDialog>

namespace tavrel {

namespace {
ColorChooser& installed() {
    static ColorChooser chooser;
    return chooser;
}
} // namespace

void setColorChooser(ColorChooser chooser) { installed() = std::move(chooser); }

bool ChooseColor(unsigned& rgb) {
    if (installed()) return installed()(rgb);
    const QColor chosen = QColorDialog::getColor(WindowsColor(rgb), QApplication::activeWindow());
    // Cancelling yields an invalid colour, and rgb keeps its value.
    if (!chosen.isValid()) return false;
    rgb = WindowsRgb(chosen);
    return true;
}

} // namespace tavrel
