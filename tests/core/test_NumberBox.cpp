#include "core/NumberBox.h"
#include "support/ScriptedUi.h"

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

// Types the text key by key, as the user does: every prefix is met on the way.
void type(NumberBox& box, const QString& text) {
    box.clear();
    for (qsizetype n = 1; n <= text.size(); ++n) {
        box.setText(text.left(n));
        emit box.textEdited(box.text());
    }
}

TEST(NumberBox, TakesAWholeNumberInItsRangeWhenLeft) {
    NumberBox box;
    box.setRange(0, 9999);
    std::vector<int> changes;
    QObject::connect(&box, &NumberBox::valueChanged, [&](int v) { changes.push_back(v); });
    type(box, QStringLiteral(" 120 "));
    EXPECT_TRUE(changes.empty()) << "nothing is taken while typing";
    EXPECT_EQ(box.value(), 0);
    emit box.editingFinished();
    EXPECT_EQ(box.value(), 120);
    EXPECT_EQ(changes, std::vector<int>{120});
    EXPECT_EQ(box.text(), QStringLiteral("120"));

    // A save settles what is typed without the box being left.
    type(box, QStringLiteral("7.0"));
    EXPECT_TRUE(box.acceptTyped());
    EXPECT_EQ(box.value(), 7);
    EXPECT_EQ(box.text(), QStringLiteral("7"));

    box.setValue(20000);   // held to the range
    EXPECT_EQ(box.value(), 9999);
    EXPECT_EQ(box.text(), QStringLiteral("9999"));
}

// A refused text, and the box emptied after it: the value held before the
// typing stays and is shown, never a prefix met on the way (9999 of 99999,
// 1 of 1e1, 7 of 7.5, 2147 of 2147483648).
TEST(NumberBox, ARefusedOrEmptiedTextLeavesTheValueItHeldShown) {
    test::ScriptedUi& seam = test::scriptedUi();
    for (const char* typed : {"99999", "2147483648", "1e1", "7.5", "-5", "1,500", "abc"}) {
        SCOPED_TRACE(typed);
        NumberBox box;
        box.setRange(0, 9999);
        box.setValue(30);
        std::vector<int> changes;
        QObject::connect(&box, &NumberBox::valueChanged, [&](int v) { changes.push_back(v); });
        seam.reset();
        type(box, QString::fromLatin1(typed));
        emit box.editingFinished();
        ASSERT_EQ(seam.messages.size(), 1u);
        EXPECT_EQ(seam.messages[0].text,
                  QStringLiteral("\"%1\" is not a whole number from 0 to 9999.  Please enter a number in that range.")
                      .arg(QString::fromLatin1(typed)));
        EXPECT_EQ(box.value(), 30);
        EXPECT_EQ(box.text(), QStringLiteral("30"));

        // Emptied: the value it held, without a word.
        seam.reset();
        type(box, QStringLiteral("9"));
        box.clear();
        emit box.textEdited(QString());
        emit box.editingFinished();
        EXPECT_TRUE(seam.messages.empty());
        EXPECT_EQ(box.value(), 30);
        EXPECT_EQ(box.text(), QStringLiteral("30"));
        EXPECT_TRUE(changes.empty());
    }
}

} // namespace
