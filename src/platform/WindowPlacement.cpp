#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace tavrel {

namespace {
constexpr const char* kGrowsProperty = "tavrelGrowsWithScreen";
}

void SetGrowsWithScreen(QWidget& window, bool grows) { window.setProperty(kGrowsProperty, grows); }

bool GrowsWithScreen(const QWidget& window) { return window.property(kGrowsProperty).toBool(); }

void PlaceOnScreen(QWidget& window, const QWidget* parent) {
    const QWidget* anchor = parent ? parent->window() : QApplication::activeWindow();
    if (anchor == &window || (anchor && !anchor->isVisible())) anchor = nullptr;
    const QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();

    // The frame is known once the window is shown; it must fit on the screen too.
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    const QMargins frame = window.isVisible() ? QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                                         outer.right() - inner.right(), outer.bottom() - inner.bottom())
                                              : QMargins();
    const QSize room = area.size().shrunkBy(frame);
    QSize size = window.size();
    if (!window.testAttribute(Qt::WA_Resized)) size = window.sizeHint().expandedTo(window.minimumSizeHint());
    if (GrowsWithScreen(window) && !window.isVisible()) size.setHeight(std::max(size.height(), room.height()));
    // A layout's minimum must give way too, or the bottom buttons would lie below the edge.
    const QSize least = window.minimumSize().boundedTo(room);
    if (least != window.minimumSize()) window.setMinimumSize(least);
    size = size.boundedTo(room).expandedTo(least);
    window.resize(size);

    QRect placed(QPoint(), size.grownBy(frame));
    placed.moveCenter(anchor ? anchor->frameGeometry().center() : area.center());
    if (placed.right() > area.right()) placed.moveRight(area.right());
    if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
    if (placed.left() < area.left()) placed.moveLeft(area.left());
    if (placed.top() < area.top()) placed.moveTop(area.top());
    window.move(placed.topLeft());   // a window's position is its frame's
}

} // namespace tavrel
