#include "platform/ColorChooser.h"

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
    const QColor start(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
    const QColor chosen = QColorDialog::getColor(start, QApplication::activeWindow());
    if (!chosen.isValid()) return false;
    rgb = unsigned(chosen.red()) | (unsigned(chosen.green()) << 8) | (unsigned(chosen.blue()) << 16);
    return true;
}

} // namespace tavrel
