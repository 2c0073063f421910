#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace tavrel {

namespace {
constexpr const char* kGrowsProperty = "tavrelGrowsWithScreen";

QMargins frameOf(const QWidget& window) {
    if (!window.isVisible()) return {};
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// A window manager frames a window only some time after it is shown, so a
// window's own frame is often unknown while it is placed. The windows already
// on the screen carry the frame it is going to get.
QMargins expectedFrame(const QWidget& window) {
    const QMargins own = frameOf(window);
    if (!own.isNull()) return own;
    QMargins largest;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || (other->windowFlags() & Qt::FramelessWindowHint)) continue;
        if (other->windowType() != Qt::Window && other->windowType() != Qt::Dialog) continue;
        const QMargins m = frameOf(*other);
        largest = QMargins(std::max(largest.left(), m.left()), std::max(largest.top(), m.top()),
                           std::max(largest.right(), m.right()), std::max(largest.bottom(), m.bottom()));
    }
    return largest;
}
} // namespace

void SetGrowsWithScreen(QWidget& window, bool grows) { window.setProperty(kGrowsProperty, grows); }

bool GrowsWithScreen(const QWidget& window) { return window.property(kGrowsProperty).toBool(); }

QRect PlaceWithin(QWidget& window, const QRect& area, const QMargins& frame, std::optional<QPoint> centre) {
    const QSize room = area.size().shrunkBy(frame);
    // The layout sets the window's least size; it has to be known before the size is chosen.
    if (QLayout* layout = window.layout()) layout->activate();
    QSize size = window.size();
    if (!window.testAttribute(Qt::WA_Resized)) size = window.sizeHint().expandedTo(window.minimumSizeHint());
    if (GrowsWithScreen(window) && !window.isVisible()) size.setHeight(std::max(size.height(), room.height()));
    // A layout's minimum must give way too, or the bottom buttons would lie below the edge.
    const QSize least = window.minimumSize().boundedTo(room);
    if (least != window.minimumSize()) window.setMinimumSize(least);
    size = size.boundedTo(room).expandedTo(least);
    window.resize(size);

    QRect placed(QPoint(), size.grownBy(frame));
    placed.moveCenter(centre.value_or(area.center()));
    if (placed.right() > area.right()) placed.moveRight(area.right());
    if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
    if (placed.left() < area.left()) placed.moveLeft(area.left());
    if (placed.top() < area.top()) placed.moveTop(area.top());
    window.move(placed.topLeft());   // a window's position is its frame's
    return placed;
}

void PlaceOnScreen(QWidget& window, const QWidget* parent) {
    const QWidget* anchor = parent ? parent->window() : QApplication::activeWindow();
    if (anchor == &window || (anchor && !anchor->isVisible())) anchor = nullptr;
    const QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    std::optional<QPoint> centre;
    if (anchor) centre = anchor->frameGeometry().center();
    PlaceWithin(window, screen->availableGeometry(), expectedFrame(window), centre);
}

} // namespace tavrel
