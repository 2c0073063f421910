#include "core/NumberBox.h"
#include "support/ScriptedUi.h"

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

TEST(NumberBox, TakesWholeNumbersInItsRangeAsTheyAreTyped) {
    NumberBox box;
    box.setRange(0, 9999);
    std::vector<int> changes;
    QObject::connect(&box, &NumberBox::valueChanged, [&](int v) { changes.push_back(v); });
    for (const char* typed : {"1", "14", " 120 "}) {
        box.setText(QString::fromLatin1(typed));
        emit box.textEdited(box.text());
    }
    EXPECT_EQ(box.value(), 120);
    EXPECT_EQ(changes, (std::vector<int>{1, 14, 120}));
    EXPECT_FALSE(box.hasInvalidText());

    box.setValue(20000);   // held to the range
    EXPECT_EQ(box.value(), 9999);
    EXPECT_EQ(box.text(), QStringLiteral("9999"));
}

TEST(NumberBox, AnythingElseIsRefusedWithAMessageNamingItAndTheValueStays) {
    test::ScriptedUi& seam = test::scriptedUi();
    NumberBox box;
    box.setRange(0, 9999);
    box.setValue(7);
    for (const char* typed : {"abc-5x99999", "99999", "-5", "2.5", "1,500"}) {
        SCOPED_TRACE(typed);
        seam.reset();
        box.setText(QString::fromLatin1(typed));
        emit box.textEdited(box.text());
        emit box.editingFinished();
        ASSERT_EQ(seam.messages.size(), 1u);
        EXPECT_EQ(seam.messages[0].text,
                  QStringLiteral("\"%1\" is not a whole number from 0 to 9999.  Please enter a number in that range.")
                      .arg(QString::fromLatin1(typed)));
        EXPECT_EQ(box.value(), 7);
        // The text stays to be mended, and a save can still ask whether the box is sound.
        EXPECT_EQ(box.text(), QString::fromLatin1(typed));
        EXPECT_TRUE(box.hasInvalidText());
    }

    // An emptied box shows its value again without a word.
    seam.reset();
    box.clear();
    emit box.editingFinished();
    EXPECT_TRUE(seam.messages.empty());
    EXPECT_EQ(box.text(), QStringLiteral("7"));
}

} // namespace
