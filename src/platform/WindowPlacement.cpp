#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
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

bool placedAsIs(const QWidget& window) {
    return window.isMaximized() || window.isFullScreen() || window.isMinimized() ||
           (window.windowFlags() & Qt::FramelessWindowHint);
}

// Watches a window that was placed before the window manager framed it: the
// frame it gets, and where the window manager puts it (a dialog centred on its
// parent, say), may carry it past the screen's edge. Once the frame is known
// the window is placed again, and the watch ends when the frame has stayed on
// the screen for a moment or after a few seconds.
class FrameWatch : public QObject {
public:
    explicit FrameWatch(QWidget& window) : QObject(&window), mWindow(&window) {
        setObjectName(QString::fromLatin1(kWatchName));
        mTimer.setInterval(kTickMs);
        connect(&mTimer, &QTimer::timeout, this, &FrameWatch::tick);
        mTimer.start();
    }
    static constexpr const char* kWatchName = "tavrelFrameWatch";

private:
    static constexpr int kTickMs = 50;
    static constexpr int kLastTick = 80;    // four seconds
    static constexpr int kSettledTicks = 6;

    void tick() {
        QWidget* window = mWindow;
        if (!window || ++mTicks > kLastTick) return finish();
        if (!window->isVisible() || placedAsIs(*window)) return;
        const QMargins frame = frameOf(*window);
        if (frame.isNull()) return;   // not framed yet, or no window manager at all
        const QScreen* screen = window->screen();
        if (!screen) return finish();
        const QRect area = screen->availableGeometry();
        if (area.contains(window->frameGeometry())) {
            if (++mSettled >= kSettledTicks) finish();
            return;
        }
        mSettled = 0;
        PlaceWithin(*window, area, frame, window->frameGeometry().center());
    }
    void finish() {
        mTimer.stop();
        deleteLater();
    }

    QPointer<QWidget> mWindow;
    QTimer mTimer;
    int mTicks = 0;
    int mSettled = 0;
};

void watchFrame(QWidget& window) {
    if (!window.isWindow() || placedAsIs(window)) return;
    // The platform without a window system has no frames to wait for.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
    if (window.findChild<QObject*>(QString::fromLatin1(FrameWatch::kWatchName), Qt::FindDirectChildrenOnly)) return;
    new FrameWatch(window);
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
    if (frameOf(window).isNull()) watchFrame(window);
}

} // namespace tavrel
