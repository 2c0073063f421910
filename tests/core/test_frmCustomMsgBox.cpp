/*
 * Drives the message box through complete Prompt calls. A test first hands answerWith a handler,
 * then calls Prompt; the scripted UI runs the handler in place of a modal wait, and the handler
 * inspects the visible box and clicks, closes or sends keys. The test then checks Prompt's return
 * value and what the box keeps, such as Result and DontAsk. One box serves all Prompts of a test,
 * so leftovers from an earlier call would show up in a later one.
 */
#include "core/frmCustomMsgBox.h"
#include "support/ScriptedUi.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <functional>
#include <map>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// With these captions the answers by position are 1, 2 and 0, the last because its caption is
// Cancel.
const QVariantList kResendCaptions = {QStringLiteral("Resend Latest Transmission"), QStringLiteral("Send a New Revision"),
                                      QStringLiteral("Cancel")};
const QString kResendText = QStringLiteral(
    "This document was already sent to the interface.  Would you like to resend this transmission or send a new document "
    "revision?");

// Answers the box the way the handler says, with the box on screen.
class CustomMsgBoxTest : public ::testing::Test {
protected:
    void SetUp() override { scriptedUi().reset(); }
    // Must be called before Prompt, since the handler acts while Prompt is running. The 0 returned
    // here is not the answer: a click or close inside the handler settles that. The answer is
    // captured by value because the stored handler outlives this call.
    void answerWith(std::function<void(frmCustomMsgBox&)> answer) {
        scriptedUi().onShow(QStringLiteral("frmCustomMsgBox"), [answer](QDialog& d) {
            auto& box = static_cast<frmCustomMsgBox&>(d);
            box.show();
            answer(box);
            box.hide();
            return 0;
        });
    }
    // sendEvent delivers at once, so the key's effect can be checked on the next line without an
    // event loop.
    static void pressKey(QWidget& w, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &press);
    }
    // Left edge of the widget in the box, in pixels.
    static int leftIn(const frmCustomMsgBox& box, const QWidget* w) { return w->mapTo(&box, QPoint(0, 0)).x(); }
    static int topIn(const frmCustomMsgBox& box, const QWidget* w) { return w->mapTo(&box, QPoint(0, 0)).y(); }

    frmCustomMsgBox box;
};

// An answer is the button's position counted from 1, except that a caption reading Cancel in any
// letter case answers 0. Such a button still takes up its position: "No" after "cAnCeL" answers 3,
// not 2. The whole caption must match, so "Cancel the order" answers 1.
TEST_F(CustomMsgBoxTest, CommandButtonsAnswerByPositionAndCancelByCaption) {
    const struct {
        QVariantList captions;
        int pressed;
        int answer;
    } cases[] = {
        {kResendCaptions, 0, 1},
        {kResendCaptions, 1, 2},
        {kResendCaptions, 2, 0},
        {{QStringLiteral("Yes"), QStringLiteral("cAnCeL"), QStringLiteral("No")}, 1, 0},
        {{QStringLiteral("Yes"), QStringLiteral("cAnCeL"), QStringLiteral("No")}, 2, 3},
        {{QStringLiteral("Cancel the order"), 42}, 0, 1},
        {{QStringLiteral("Cancel the order"), 42}, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.captions.value(c.pressed).toString().toStdString());
        answerWith([&c](frmCustomMsgBox& b) {
            // A failed ASSERT leaves only the handler, which is enough to keep the index below
            // from running past the buttons.
            ASSERT_EQ(b.btnAction.size(), std::size_t(c.captions.size()));
            b.btnAction[c.pressed]->click();
        });
        // After the icon and the default button come three flags: offer the don't-ask tick, enable
        // the close box, and show the captions as options.
        EXPECT_EQ(box.Prompt(kResendText, QStringLiteral("Resend Flowsheet"), 0, 1, false, false, false, c.captions), c.answer);
        EXPECT_EQ(box.Result, c.answer);
        EXPECT_FALSE(box.isVisible());
    }
    // The buttons of the last case are still there after Prompt returns, and its number 42 has
    // become text.
    EXPECT_EQ(box.btnAction[1]->text(), QStringLiteral("42"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Resend Flowsheet"));
    EXPECT_EQ(box.lblMsg->text(), kResendText);
}

TEST_F(CustomMsgBoxTest, EnterPressesTheDefaultButtonLimitedToTheButtonsPresent) {
    // The default counts from 1 and is limited to 1 through 3 here. So 0 and -4 pick the first
    // button, while 9 picks the third, which is Cancel and answers 0.
    for (const auto& [defaultBtn, answer] : std::map<int, int>{{0, 1}, {1, 1}, {2, 2}, {3, 0}, {9, 0}, {-4, 1}}) {
        SCOPED_TRACE(defaultBtn);
        // The init capture copies the value, because C++17 does not let a lambda capture a
        // structured binding by name.
        answerWith([answer = answer](frmCustomMsgBox& b) {
            for (std::size_t i = 0; i < b.btnAction.size(); ++i)
                EXPECT_EQ(b.btnAction[i]->isDefault(), int(i) == (answer == 0 ? 2 : answer - 1));
            pressKey(b, Qt::Key_Return);
        });
        EXPECT_EQ(box.Prompt(kResendText, QStringLiteral("Resend Flowsheet"), 0, std::int16_t(defaultBtn), false, false,
                             false, kResendCaptions),
                  answer);
    }
}

TEST_F(CustomMsgBoxTest, OptionModeConfirmsTheSelectedOptionWithOK) {
    const QVariantList options = {QStringLiteral("Morning"), QStringLiteral("Evening"), QStringLiteral("Night")};
    // OK untouched answers the default, limited to the options present.
    answerWith([](frmCustomMsgBox& b) {
        ASSERT_EQ(b.optAction.size(), 3u);
        EXPECT_TRUE(b.optAction[2]->isChecked());
        ASSERT_EQ(b.btnAction.size(), 1u);
        EXPECT_EQ(b.btnAction[0]->text(), QStringLiteral("OK"));
        EXPECT_TRUE(b.btnAction[0]->isDefault());
        pressKey(b, Qt::Key_Return);
    });
    // Default 7 is limited to the three options, so the third is ticked and OK answers 3.
    EXPECT_EQ(box.Prompt(QStringLiteral("When?"), QStringLiteral("Shift"), 0, 7, false, false, true, options), 3);

    // Choosing another option, then OK.
    answerWith([](frmCustomMsgBox& b) {
        b.optAction[1]->click();
        b.btnAction[0]->click();
    });
    EXPECT_EQ(box.Prompt(QStringLiteral("When?"), QStringLiteral("Shift"), 0, 1, false, false, true, options), 2);

    // Cancel comes with the working close box, and both answer 0.
    answerWith([](frmCustomMsgBox& b) {
        ASSERT_EQ(b.btnAction.size(), 2u);
        EXPECT_EQ(b.btnAction[1]->text(), QStringLiteral("Cancel"));
        b.btnAction[1]->click();
    });
    // The default here is option 2, so an answer of 0 shows that Cancel overrides the ticked
    // option.
    EXPECT_EQ(box.Prompt(QStringLiteral("When?"), QStringLiteral("Shift"), 0, 2, false, true, true, options), 0);
    answerWith([](frmCustomMsgBox& b) {
        b.close();
        EXPECT_FALSE(b.isVisible());
    });
    EXPECT_EQ(box.Prompt(QStringLiteral("When?"), QStringLiteral("Shift"), 0, 2, false, true, true, options), 0);
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(CustomMsgBoxTest, DisabledCloseBoxRefusesFrameCloseAndEscapeQuietly) {
    answerWith([](frmCustomMsgBox& b) {
        EXPECT_FALSE(b.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        b.close();
        EXPECT_TRUE(b.isVisible());
        pressKey(b, Qt::Key_Escape);
        EXPECT_TRUE(b.isVisible());
        // Both refusals left the box open, so a button has to end it; the second one answers 2.
        b.btnAction[1]->click();
    });
    EXPECT_EQ(box.Prompt(kResendText, QStringLiteral("Resend Flowsheet"), 0, 1, false, false, false, kResendCaptions), 2);
    EXPECT_TRUE(scriptedUi().messages.empty());

    answerWith([](frmCustomMsgBox& b) {
        EXPECT_TRUE(b.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        b.close();
        EXPECT_FALSE(b.isVisible());
    });
    // Closing by the frame answers 0 even though the default button would have answered 2.
    EXPECT_EQ(box.Prompt(kResendText, QStringLiteral("Resend Flowsheet"), 0, 2, false, true, false, kResendCaptions), 0);
}

TEST_F(CustomMsgBoxTest, DontAskIsReadAfterTheAnswer) {
    answerWith([](frmCustomMsgBox& b) {
        EXPECT_TRUE(b.chkDontAsk->isVisible());
        EXPECT_FALSE(b.chkDontAsk->isChecked());
        EXPECT_EQ(b.chkDontAsk->text(), QStringLiteral("Don't ask me again"));
        b.chkDontAsk->setChecked(true);
        b.btnAction[0]->click();
    });
    box.Prompt(kResendText, QStringLiteral("Resend Flowsheet"), 0, 1, true, false, false, kResendCaptions);
    EXPECT_TRUE(box.DontAsk);

    // The next Prompt starts unticked and, without the box, answers false.
    answerWith([](frmCustomMsgBox& b) {
        EXPECT_FALSE(b.chkDontAsk->isVisible());
        EXPECT_FALSE(b.chkDontAsk->isChecked());
        // The flag is already false while the box is on screen, so Prompt clears the earlier true
        // before showing it.
        EXPECT_FALSE(b.DontAsk);
        b.btnAction[0]->click();
    });
    box.Prompt(kResendText, QStringLiteral("Resend Flowsheet"), 0, 1, false, false, false, kResendCaptions);
    EXPECT_FALSE(box.DontAsk);
}

TEST_F(CustomMsgBoxTest, IconsAndSounds) {
    const struct {
        int icon;
        bool shown;
        int sound;
        double labelLeftTwips;
    } cases[] = {{0, false, 0, 180}, {1, true, 49, 780}, {2, true, 65, 780}, {3, true, 17, 780}, {4, true, 0, 780}};
    // Any icon moves the message from 180 to 780 twips. Icon 4 is shown yet expects sound 0, so
    // picture and sound have to be checked apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        answerWith([&c](frmCustomMsgBox& b) {
            EXPECT_EQ(b.imgIcon->isVisible(), c.shown);
            EXPECT_EQ(!b.imgIcon->pixmap().isNull(), c.shown);
            EXPECT_EQ(leftIn(b, b.lblMsg), b.twipsToPixels(c.labelLeftTwips));
            // Beside an icon the answers start no higher than 900 twips.
            if (c.shown) {
                // One pixel is allowed for rounding twips to pixels.
                EXPECT_GE(topIn(b, b.btnAction[0]), b.twipsToPixels(900) - 1);
            }
            b.btnAction[0]->click();
        });
        box.Prompt(QStringLiteral("Short"), QStringLiteral("T"), c.icon, 1, false, true, false, {QStringLiteral("OK")});
        EXPECT_EQ(box.soundPlayed(), c.sound);
    }
}

TEST_F(CustomMsgBoxTest, ShortMessageAndCaptionsGiveTheNarrowestBox) {
    answerWith([](frmCustomMsgBox& b) {
        EXPECT_EQ(b.width(), b.twipsToPixels(3330));
        EXPECT_FALSE(b.lblMsg->wordWrap());
        b.btnAction[0]->click();
    });
    box.Prompt(QStringLiteral("Go?"), QStringLiteral("T"), 0, 1, false, true, false, {QStringLiteral("Yes"), QStringLiteral("No")});
}

TEST_F(CustomMsgBoxTest, ManyCaptionsWrapIntoCentredRowsAndLaterPromptsStartAfresh) {
    QVariantList captions;
    for (int i = 1; i <= 12; ++i) captions << QStringLiteral("Choice number %1").arg(i);
    answerWith([](frmCustomMsgBox& b) {
        ASSERT_EQ(b.btnAction.size(), 12u);
        std::map<int, std::pair<int, int>> rows;   // top -> leftmost, rightmost edge
        for (QPushButton* button : b.btnAction) {
            const int left = leftIn(b, button);
            // The first button met in a row sets both edges. For later ones try_emplace leaves the
            // entry alone, and the min and max below widen it.
            auto [it, fresh] = rows.try_emplace(topIn(b, button), left, left + button->width());
            it->second.first = std::min(it->second.first, left);
            it->second.second = std::max(it->second.second, left + button->width());
            EXPECT_LE(left + button->width(), b.width());
        }
        EXPECT_GE(rows.size(), 2u);
        for (const auto& [top, edges] : rows) {
            SCOPED_TRACE(top);
            // The gaps left and right of a row may differ by up to 3 pixels through rounding.
            EXPECT_NEAR(edges.first, b.width() - edges.second, 3);   // centred
        }
        b.btnAction[11]->click();
    });
    EXPECT_EQ(box.Prompt(QStringLiteral("Pick one"), QStringLiteral("T"), 0, 1, false, true, false, captions), 12);

    answerWith([](frmCustomMsgBox& b) {
        EXPECT_EQ(b.btnAction.size(), 2u);
        // Counts the child widgets too, since an old button dropped from btnAction but still
        // living in the box would otherwise go unnoticed.
        EXPECT_EQ(b.findChildren<QPushButton*>().size(), 2);
        b.btnAction[1]->click();
    });
    EXPECT_EQ(box.Prompt(QStringLiteral("Go?"), QStringLiteral("T"), 0, 1, false, true, false,
                         {QStringLiteral("Yes"), QStringLiteral("No")}),
              2);
}

TEST_F(CustomMsgBoxTest, WideFirstCaptionStaysOnTheFirstRowAndWidensTheBox) {
    const QString wide = QStringLiteral("A very long first answer that is wider than any row of a narrow box could be");
    answerWith([](frmCustomMsgBox& b) {
        const int screenWidth = b.screen()->geometry().width();
        EXPECT_GT(b.btnAction[0]->width(), screenWidth / 2);
        EXPECT_LT(topIn(b, b.btnAction[0]), topIn(b, b.btnAction[1]));
        // The box must hold the wide button plus a margin of 345 twips on both sides, with 2
        // pixels allowed for rounding.
        EXPECT_GE(b.width(), b.btnAction[0]->width() + 2 * b.twipsToPixels(345) - 2);
        b.btnAction[0]->click();
    });
    box.Prompt(QStringLiteral("Go?"), QStringLiteral("T"), 0, 1, false, true, false, {wide, QStringLiteral("No")});
}

TEST_F(CustomMsgBoxTest, MessageWiderThanThreeQuartersOfTheScreenWrapsAndTakesTheScreenWidth) {
    // Twenty copies of 29 characters give 580, meant to exceed three quarters of the screen on one
    // line.
    const QString longText = QStringLiteral("This message goes on and on. ").repeated(20);
    answerWith([](frmCustomMsgBox& b) {
        const int screenWidth = b.screen()->geometry().width();
        EXPECT_TRUE(b.lblMsg->wordWrap());
        EXPECT_EQ(b.width(), screenWidth);
        // The box takes the full screen width, but the text, icon offset included, ends within
        // three quarters of it.
        EXPECT_LE(leftIn(b, b.lblMsg) + b.lblMsg->width(), screenWidth * 3 / 4);
        EXPECT_GT(b.lblMsg->height(), 3 * b.lblMsg->fontMetrics().height());
        b.btnAction[0]->click();
    });
    box.Prompt(longText, QStringLiteral("T"), 2, 1, false, true, false, {QStringLiteral("OK")});
}

} // namespace
} // namespace tavrel
