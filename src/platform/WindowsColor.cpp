/*
 * Converts between QColor and numbers packed with red lowest, the text form passing through the
 * numeric one.
 */
#include "platform/WindowsColor.h"

namespace tavrel {

QColor WindowsColor(std::uint32_t rgb) {
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

QColor WindowsColor(const QString& stored) {
    bool ok = false;
    const qlonglong number = stored.trimmed().toLongLong(&ok);
    // Without the upper bound 16777216 would pass and, its top byte masked off, read as black.
    if (!ok || number < 0 || number > 0xFFFFFF) return {};
    return WindowsColor(std::uint32_t(number));
}

std::uint32_t WindowsRgb(const QColor& color) {
    return std::uint32_t(color.red()) | (std::uint32_t(color.green()) << 8) | (std::uint32_t(color.blue()) << 16);
}

} // namespace tavrel
