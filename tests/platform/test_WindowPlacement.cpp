#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

using namespace tavrel;

namespace {

QMargins frameOf(const QWidget& shown) {
    const QRect inner = shown.geometry();
    const QRect outer = shown.frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

TEST(WindowPlacement, CentresOnTheParentAndKeepsTheWindowOnScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget parent;
    parent.setGeometry(area.left() + 100, area.top() + 100, 300, 200);
    parent.show();
    QWidget window;
    window.resize(200, 100);
    // Until it is shown, the window is placed with the frame the parent has.
    const auto framed = [&] { return QRect(window.pos(), window.size().grownBy(frameOf(parent))); };

    PlaceOnScreen(window, &parent);
    EXPECT_LE((framed().center() - parent.frameGeometry().center()).manhattanLength(), 2);

    // A parent in the screen's corner: the window is pulled back onto the screen.
    parent.move(area.right() - 60, area.bottom() - 40);
    PlaceOnScreen(window, &parent);
    EXPECT_EQ(framed().bottomRight(), area.bottomRight());

    // Without a parent: the screen's centre; too large a window is shrunk to the screen.
    window.resize(area.width() + 400, area.height() + 300);
    PlaceOnScreen(window);
    EXPECT_EQ(framed(), area);

    // Once shown, the frame has to fit as well.
    window.resize(200, 100);
    window.show();
    PlaceOnScreen(window, &parent);
    EXPECT_TRUE(area.contains(window.frameGeometry()));
}

TEST(WindowPlacement, AListWindowTakesTheScreensHeightAndNoWindowOutgrowsTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget list;
    list.resize(area.width() / 2, area.height() / 2);
    SetGrowsWithScreen(list);
    EXPECT_TRUE(GrowsWithScreen(list));
    PlaceOnScreen(list);
    // A larger screen shows more rows: the list is as tall as the screen allows.
    EXPECT_EQ(list.height(), area.height());
    EXPECT_EQ(list.width(), area.width() / 2);
    EXPECT_TRUE(area.contains(list.geometry()));

    // A window whose least size is larger than the screen is held to the screen,
    // so that its lower edge (and the buttons there) stays on it.
    QWidget tall;
    tall.setMinimumSize(area.width() / 2, area.height() + 200);
    tall.resize(area.width() / 2, area.height() + 200);
    PlaceOnScreen(tall);
    EXPECT_EQ(tall.height(), area.height());
    EXPECT_TRUE(area.contains(tall.geometry()));

    QWidget plain;
    plain.resize(200, 100);
    EXPECT_FALSE(GrowsWithScreen(plain));
    PlaceOnScreen(plain);
    EXPECT_EQ(plain.size(), QSize(200, 100));
}

TEST(WindowPlacement, AWindowNotYetFramedKeepsRoomForTheFrameTheShownWindowsHave) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget shown;
    shown.resize(300, 200);
    shown.show();
    QApplication::processEvents();
    const QMargins frame = frameOf(shown);
    ASSERT_FALSE(frame.isNull()) << "the window system here draws no frame";

    // A list not yet shown: as tall as the screen less the frame it is going to get.
    QWidget list;
    list.resize(area.width() / 2, area.height() / 2);
    SetGrowsWithScreen(list);
    PlaceOnScreen(list);
    EXPECT_EQ(list.height(), area.height() - frame.top() - frame.bottom());
    EXPECT_TRUE(area.contains(QRect(list.pos(), list.size().grownBy(frame))));
}

TEST(WindowPlacement, ALayoutsLeastSizeIsKnownBeforeTheWindowIsSized) {
    const QRect area(0, 0, 1366, 768);
    const QMargins frame(4, 30, 4, 4);
    // A layout whose least height is above the room: the window keeps to the room
    // and does not grow past it when it is shown.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* tall = new QWidget(&window);
    tall->setMinimumHeight(area.height() + 100);
    layout->addWidget(tall);
    window.resize(400, 300);
    const QRect placed = PlaceWithin(window, area, frame);
    EXPECT_TRUE(area.contains(placed));
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.height(), area.height() - frame.top() - frame.bottom());
    EXPECT_EQ(window.pos(), placed.topLeft());
    window.hide();
}

} // namespace
