// The mouse wheel on the settings screen: it scrolls the panel past a closed
// drop-down list and changes that list only once the list has the focus.
#include "SettingsScreenFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

// A turn of the wheel over the middle of the widget; towards the user (down the page) by default.
void turnWheelOver(QWidget* widget, int delta = -120) {
    const QPointF centre = QRectF(widget->rect()).center();
    QWheelEvent turn(centre, widget->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &turn);
}

TEST_F(SettingsScreenTest, TheWheelOverAClosedListWithoutTheFocusScrollsThePanelAndChangesNothing) {
    const QString key = QStringLiteral("ReminderScreenStatusDefault");
    putSetting(key, QStringLiteral("Due"));
    frmSettings& s = open();
    QComboBox* list = nullptr;
    for (QTreeWidgetItemIterator it(s.tvSections); *it && !list; ++it) {
        if ((*it)->childCount() > 0) continue;
        choose(frmSettings::NodeFullPath(*it));
        if (QComboBox* shown = combo(key); shown && shown->isVisible()) list = shown;
    }
    ASSERT_TRUE(list);
    ASSERT_EQ(list->currentText(), QStringLiteral("Due"));
    QApplication::setActiveWindow(&s);
    s.tvSections->setFocus();
    ASSERT_FALSE(list->hasFocus());
    // The control takes no focus from the wheel.
    EXPECT_EQ(list->focusPolicy(), Qt::StrongFocus);

    // The panel brought to where the list shows, as a user scrolls to it.
    ASSERT_TRUE(s.sbPanel->isEnabled());
    s.sbPanel->setValue(list->mapTo(s.pnlSection, QPoint()).y() - 200);
    const int top = s.sbPanel->value();
    // The wheel moves the panel up the page where it can, else down.
    const int delta = top > 0 ? 120 : -120;
    turnWheelOver(list, delta);
    EXPECT_EQ(list->currentText(), QStringLiteral("Due"));
    if (delta > 0) EXPECT_LT(s.sbPanel->value(), top);
    else EXPECT_GT(s.sbPanel->value(), top);
    turnWheelOver(list->lineEdit() ? static_cast<QWidget*>(list->lineEdit()) : list);
    EXPECT_EQ(list->currentText(), QStringLiteral("Due"));

    // Chosen by a click, the list takes the wheel.
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());
    turnWheelOver(list, -120);
    EXPECT_EQ(list->currentText(), QStringLiteral("All"));
    list->setCurrentText(QStringLiteral("Due"));

    s.btnOK_Click();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(stored(key).toString(), QStringLiteral("Due"));
}

} // namespace
} // namespace tavrel::test
