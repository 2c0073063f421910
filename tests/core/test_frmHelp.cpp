/*
 * Tests the one shared help window. The opener fetches it with instance(), fills in the text and
 * shows it modally; cmdClose unloads it, so the next instance() starts empty. Closing by the
 * window frame is refused. The scripted UI is shared as well, so both tests reset it before and
 * after use.
 */
#include "core/frmHelp.h"

#include "support/ScriptedUi.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

TEST(frmHelp, ShowsTheOpenersTextAndStartsEmptyAfterClose) {
    scriptedUi().reset();
    QString shownText;
    scriptedUi().onShow(QStringLiteral("frmHelp"), [&](QDialog& dialog) {
        auto& help = static_cast<frmHelp&>(dialog);
        shownText = help.txtHelp->toPlainText();
        help.cmdClose->click();
        return int(help.result());
    });

    frmHelp& first = frmHelp::instance();
    EXPECT_EQ(first.windowTitle(), QStringLiteral("Help"));
    EXPECT_EQ(first.cmdClose->text(), QStringLiteral("Close"));
    EXPECT_TRUE(first.txtHelp->isReadOnly());
    first.txtHelp->setPlainText(QStringLiteral("Weight in grams at birth."));
    ui().ShowModal(first);
    EXPECT_EQ(shownText, QStringLiteral("Weight in grams at birth."));
    EXPECT_FALSE(frmHelp::isLoaded());

    // The close unloaded the first window, so a new instance is fetched instead of using the old
    // reference.
    frmHelp& second = frmHelp::instance();
    EXPECT_TRUE(second.txtHelp->toPlainText().isEmpty());
    second.txtHelp->setPlainText(QStringLiteral("Length in centimetres."));
    ui().ShowModal(second);
    EXPECT_EQ(shownText, QStringLiteral("Length in centimetres."));
    scriptedUi().reset();
}

TEST(frmHelp, TheWindowFrameDoesNotCloseIt) {
    scriptedUi().reset();
    frmHelp& help = frmHelp::instance();
    help.show();
    help.close();
    EXPECT_TRUE(help.isVisible());
    EXPECT_TRUE(frmHelp::isLoaded());
    // The refused close leaves exactly one message.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    help.cmdClose_Click();
    EXPECT_FALSE(help.isVisible());
    EXPECT_FALSE(frmHelp::isLoaded());
    scriptedUi().reset();
}

} // namespace
} // namespace tavrel
