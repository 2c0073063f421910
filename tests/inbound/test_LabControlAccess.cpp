/*
 * Checks how a lab result gets into a control of a lab screen: its text is rounded, the control is
 * found by its column, and the value is written. ControlScreen builds a dialog of bound controls
 * and passes values through Set_Value, which answers twice: a false return is a refusal shown in a
 * message box, while notPlaced tells that the value was left out of the control without an error.
 * The refusals are read back from the scripted UI's message list, which the set-up empties first.
 * Rounding and the list of prior specimens need no screen.
 */
#include "inbound/LabControlAccess.h"
#include "inbound/LabObservationPlacement.h"
#include "inbound/LabTransferState.h"

#include "core/DataBoundControls.h"
#include "core/Globals.h"
#include "support/ScriptedUi.h"

#include <QCheckBox>
#include <QDialog>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(RoundHalfEven, RoundsOnTheDecimalDigits) {
    struct Case {
        const char* value;
        int decimals;
        const char* expected;
    };
    // Ties go to the even digit and are judged on the written decimals, not on a binary double:
    // 2.675 is a true tie and gives 2.68, though the nearest double lies below it. 2.125 gives
    // 2.12 because 2 is even, 2.3751 is past the tie and goes up, and -0.04 loses its minus sign
    // when it rounds to zero.
    const Case cases[] = {
        {"2.375", 2, "2.38"}, {"2.125", 2, "2.12"}, {"2.5", 0, "2"},     {"3.5", 0, "4"},
        {"2.675", 2, "2.68"}, {"1.005", 2, "1.00"}, {"0.285", 2, "0.28"}, {"-2.375", 2, "-2.38"},
        {"9.995", 2, "10.00"}, {"2.3751", 2, "2.38"}, {" 7 ", 1, "7.0"},   {".5", 0, "0"},
        {"-0.04", 1, "0.0"},  {"1e2", 1, "<none>"},   // an exponent is no number the reader takes
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundHalfEven(QString::fromLatin1(c.value), c.decimals).value_or(QStringLiteral("<none>")),
                  QString::fromLatin1(c.expected))
            << c.value;
    // Text that is no number, the empty string included, yields no value instead of a zero.
    EXPECT_FALSE(RoundHalfEven(QStringLiteral("pos"), 2));
    EXPECT_FALSE(RoundHalfEven(QStringLiteral(""), 2));
}

// A screen with the kinds of controls the transfer fills.
class ControlScreen : public ::testing::Test {
protected:
    void SetUp() override {
        test::scriptedUi().messages.clear();
        gLabTransactionOpen = false;
        numeric = bound<DataTextBox>("txtNumber", "Number");
        numeric->setProperty("decimals", 2);
        text = bound<DataTextBox>("txtWord", "Word");
        text->setMaxLength(5);
        codes = bound<DataCombo>("cmbCode", "CodeID");
        codes->addEntry(QStringLiteral("Arterial"), QStringLiteral("A1"));
        codes->addEntry(QStringLiteral("Venous"), QStringLiteral("V1"));
        signs = bound<DataCombo>("cmbSign", "Sign");
        for (const QString& s : {QStringLiteral(" "), QStringLiteral("+"), QStringLiteral("-")}) signs->addEntry(s, s);
        labText = bound<DataTextBox>("txtLabText", "LabText");
        // Its column differs from that of txtNumber in letter case alone, so a lookup that ignores
        // case meets two candidates.
        duplicate = bound<DataTextBox>("txtSecond", "number");
    }
    template <typename W>
    W* bound(const char* name, const char* column) {
        // The dialog is the parent and owns the control, so the fixture's plain pointers need no
        // delete.
        auto* w = new W(&screen);
        w->setObjectName(QString::fromLatin1(name));
        w->bind(nullptr, QStringLiteral("Lab"), QString::fromLatin1(column));
        return w;
    }
    bool place(QWidget* control, const QString& value, bool overwrite, bool& notPlaced) {
        return Set_Value(control, value, overwrite, notPlaced);
    }

    QDialog screen;
    DataTextBox* numeric = nullptr;
    DataTextBox* text = nullptr;
    DataCombo* codes = nullptr;
    DataCombo* signs = nullptr;
    DataTextBox* labText = nullptr;
    DataTextBox* duplicate = nullptr;
};

TEST_F(ControlScreen, FindControlTakesTheFirstSearchedControlOfTheColumn) {
    EXPECT_EQ(FindControl(&screen, QStringLiteral("NUMBER")), numeric);
    EXPECT_EQ(FindControl(&screen, QStringLiteral("codeid")), codes);
    // The screen has a control bound to LabText, yet the lookup passes it over. The next check
    // shows that blanks in a column name count, although letter case does not.
    EXPECT_EQ(FindControl(&screen, QStringLiteral("LabText")), nullptr);
    EXPECT_EQ(FindControl(&screen, QStringLiteral(" Number")), nullptr);
}

TEST_F(ControlScreen, NumericInputRoundsClearsOrLeavesWordsForTheComments) {
    bool notPlaced = true;
    EXPECT_TRUE(place(numeric, QStringLiteral("2.375"), true, notPlaced));
    EXPECT_EQ(numeric->text(), QStringLiteral("2.38"));
    EXPECT_FALSE(notPlaced);

    numeric->clear();
    EXPECT_TRUE(place(numeric, QStringLiteral("hemolyzed"), true, notPlaced));
    EXPECT_TRUE(numeric->text().isEmpty());
    EXPECT_TRUE(notPlaced);

    // Blank input empties a filled control and counts as placed, since no words are lost.
    numeric->setText(QStringLiteral("4.00"));
    EXPECT_TRUE(place(numeric, QStringLiteral("  "), true, notPlaced));
    EXPECT_TRUE(numeric->text().isEmpty());
    EXPECT_FALSE(notPlaced);
}

TEST_F(ControlScreen, ExistingValueIsKeptWithoutOverwriteExceptForTheSameCode) {
    bool notPlaced = false;
    text->setText(QStringLiteral("abc"));
    // Without overwrite a text box refuses even the value it already holds.
    EXPECT_FALSE(place(text, QStringLiteral("abc"), false, notPlaced));
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(test::scriptedUi().messages[0].text.endsWith(
        QStringLiteral("An error occurred trying to place the value abc into the form.There is already a value for "
                       "this date/time, and the interface will not overwrite existing data unless the transaction is a "
                       "correction of a prior transaction.")));

    codes->setBoundText(QStringLiteral("A1"));
    // A coded list compares without regard to case and outer blanks, so this is the code already
    // chosen and nothing has to be overwritten.
    EXPECT_TRUE(place(codes, QStringLiteral("a1 "), false, notPlaced));
    EXPECT_EQ(codes->BoundText().toString(), QStringLiteral("A1"));
    EXPECT_FALSE(notPlaced);
}

TEST_F(ControlScreen, CodedListsTakeListedCodesOnly) {
    bool notPlaced = false;
    EXPECT_TRUE(place(codes, QStringLiteral("V1"), true, notPlaced));
    EXPECT_EQ(codes->BoundText().toString(), QStringLiteral("V1"));
    EXPECT_FALSE(notPlaced);

    // An unlisted code also removes the V1 placed before, and is reported through notPlaced, not
    // as a refusal.
    EXPECT_TRUE(place(codes, QStringLiteral("X9"), true, notPlaced));
    EXPECT_TRUE(codes->BoundText().isNull());
    EXPECT_TRUE(notPlaced);

    EXPECT_TRUE(place(signs, QStringLiteral("-"), true, notPlaced));
    EXPECT_EQ(signs->text(), QStringLiteral("-"));
    EXPECT_FALSE(notPlaced);
}

TEST_F(ControlScreen, ValueTooLongForTheControlIsRefused) {
    bool notPlaced = false;
    EXPECT_FALSE(place(text, QStringLiteral("toolongvalue"), true, notPlaced));
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(test::scriptedUi().messages[0].text.endsWith(
        QStringLiteral("An error occurred trying to place the value toolongvalue into the form.  This can occur if the "
                       "field is not large enough to handle the value,  the value is in an unexpected format, or the "
                       "value contains an invalid code.")));
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("HL7 Processing Error"));
}

TEST(PriorSpecimenIDs, KeepOrderDropTheIncomingAndAddTheFormerOnce) {
    const QString s(QChar(0x00B6));
    struct Case {
        QString prior, current, specimen, expected;
    };
    // In the first case C3 is the incoming specimen and leaves the list, then the current A1 is
    // appended. In the last one the current ID is the incoming A1 but for case and a blank, so it
    // is not added.
    const Case cases[] = {
        {"B2" + s + "C3", "A1", "C3", "B2" + s + "A1"},
        {"B2" + s + "C3", "A1", "D4", "B2" + s + "C3" + s + "A1"},
        {"A1" + s + "B2", "A1", "D4", "A1" + s + "B2"},
        {"", "A1", "D4", "A1"},
        {"B2", "", "D4", "B2"},
        {"B2", "a1 ", "A1", "B2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PriorSpecimenIDs(c.prior, c.current, c.specimen), c.expected) << c.prior.toStdString();
}

} // namespace
} // namespace tavrel
