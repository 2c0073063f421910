#include "platform/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

using namespace tavrel;

namespace {

TEST(WindowPlacement, CentresOnTheParentAndKeepsTheWindowOnScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget parent;
    parent.setGeometry(area.left() + 100, area.top() + 100, 300, 200);
    parent.show();
    QWidget window;
    window.resize(200, 100);

    PlaceOnScreen(window, &parent);
    EXPECT_LE((window.geometry().center() - parent.frameGeometry().center()).manhattanLength(), 2);

    // A parent in the screen's corner: the window is pulled back onto the screen.
    parent.move(area.right() - 60, area.bottom() - 40);
    PlaceOnScreen(window, &parent);
    EXPECT_TRUE(area.contains(window.geometry()));
    EXPECT_EQ(window.geometry().bottomRight(), area.bottomRight());

    // Without a parent: the screen's centre; too large a window is shrunk to the screen.
    window.resize(area.width() + 400, area.height() + 300);
    PlaceOnScreen(window);
    EXPECT_EQ(window.geometry(), area);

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

} // namespace
