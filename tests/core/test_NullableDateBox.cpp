/*
 * Pins how date boxes turn typed text into dates and show dates as text. The tests write into a
 * box's line edit and emit editingFinished by hand to play the user leaving it. Messages to the
 * user land in the shared ScriptedUi, so tests that count them reset it first. The last test sends
 * real key events to a plain DateBox instead.
 */
#include "core/DateBox.h"
#include "core/NullableDateBox.h"
#include "support/ScriptedUi.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace tavrel;

namespace {

TEST(NullableDateBox, ReadsTypedDatesAndRefusesOthers) {
    // Month comes first and leading zeros are optional; year-first text with dashes and outer
    // blanks are taken too. Two-digit years turn over between 49 and 50: 12/31/49 is 2049,
    // 01/01/50 is 1950. 02/30/21 has the right shape but names no day, so it gives the null QDate,
    // as a missing year does.
    const struct {
        const char* typed;
        QDate expected;
    } cases[] = {
        {"03/08/21", QDate(2021, 3, 8)},  {"3/8/2021", QDate(2021, 3, 8)}, {"12/31/49", QDate(2049, 12, 31)},
        {"01/01/50", QDate(1950, 1, 1)},  {"2021-03-08", QDate(2021, 3, 8)}, {" 3/8/21 ", QDate(2021, 3, 8)},
        {"02/30/21", QDate()},            {"03/08", QDate()},                {"", QDate()},
        {"tomorrow", QDate()},
    };
    for (const auto& c : cases) {
        NullableDateBox box;
        box.lineEdit()->setText(QString::fromLatin1(c.typed));
        // date() is read without editingFinished, so it must follow the text as it stands.
        EXPECT_EQ(box.date(), c.expected) << c.typed;
    }
}

TEST(NullableDateBox, ClearingStaysEmptyAndLeavingShowsTheUsualForm) {
    NullableDateBox box;
    int changes = 0;
    QObject::connect(&box, &NullableDateBox::dateChanged, [&](const QDate&) { ++changes; });
    box.setDate(QDate(2021, 3, 8));
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("03/08/21"));

    box.lineEdit()->clear();
    emit box.lineEdit()->editingFinished();
    EXPECT_TRUE(box.lineEdit()->text().isEmpty());
    EXPECT_FALSE(box.date().isValid());

    box.lineEdit()->setText(QStringLiteral("3/9/2021"));
    emit box.lineEdit()->editingFinished();
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("03/09/21"));
    EXPECT_EQ(box.date(), QDate(2021, 3, 9));
    EXPECT_EQ(changes, 3);   // set, cleared, typed


    // The second argument is the display format; here it gives the year four digits.
    NullableDateBox longForm(nullptr, QStringLiteral("MM/dd/yyyy"));
    longForm.setDate(QDate(2021, 3, 8));
    EXPECT_EQ(longForm.lineEdit()->text(), QStringLiteral("03/08/2021"));
}

TEST(NullableDateBox, TextThatIsNoDateIsRefusedWithItsReasonAndKept) {
    test::ScriptedUi& seam = test::scriptedUi();
    seam.reset();
    NullableDateBox box;
    box.setDate(QDate(2026, 2, 27));
    for (const char* typed : {"02/30/26", "3/9/", "abc"}) {
        SCOPED_TRACE(typed);
        // Reset for each text, so the count below is that text's own message.
        seam.reset();
        box.lineEdit()->setText(QString::fromLatin1(typed));
        emit box.lineEdit()->editingFinished();
        // The user is told, and the text stays to be mended; it never counts as a date.
        ASSERT_EQ(seam.messages.size(), 1u);
        EXPECT_EQ(seam.messages[0].text, QStringLiteral("\"%1\" is not a valid date.  Please enter a date such as 03/08/26.")
                                             .arg(QString::fromLatin1(typed)));
        EXPECT_EQ(box.lineEdit()->text(), QString::fromLatin1(typed));
        EXPECT_TRUE(box.hasInvalidText());
        EXPECT_FALSE(box.date().isValid());
    }
    // An emptied box is no error.
    seam.reset();
    // The box still holds "abc", so emptying it must also lift the invalid state.
    box.lineEdit()->clear();
    emit box.lineEdit()->editingFinished();
    EXPECT_TRUE(seam.messages.empty());
    EXPECT_FALSE(box.hasInvalidText());
}

TEST(NullableDateBox, CheckingBoxesRefusesTheFirstBadDateAndAReversedRange) {
    test::ScriptedUi& seam = test::scriptedUi();
    NullableDateBox from, to, other;
    from.setDate(QDate(2026, 3, 10));
    to.setDate(QDate(2026, 3, 1));
    seam.reset();
    // The first list is checked box by box; the second names a from box, a to box and the label
    // quoted in the message.
    EXPECT_FALSE(NullableDateBox::checkBoxes({&from, &to}, {{&from, &to, QStringLiteral("Admitted to Service")}}));
    ASSERT_EQ(seam.messages.size(), 1u);
    EXPECT_EQ(seam.messages[0].text, QStringLiteral("The dates of \"Admitted to Service\" are reversed: 03/10/26 is "
                                                    "after 03/01/26.  Please enter the earlier date first."));

    // A bad date is told before the range is looked at.
    other.lineEdit()->setText(QStringLiteral("13/01/26"));
    seam.reset();
    // from and to are still reversed, so exactly one message proves the check stops at the bad
    // text.
    EXPECT_FALSE(NullableDateBox::checkBoxes({&other, &from, &to}, {{&from, &to, QStringLiteral("Admitted to Service")}}));
    ASSERT_EQ(seam.messages.size(), 1u);
    EXPECT_TRUE(seam.messages[0].text.startsWith(QStringLiteral("\"13/01/26\" is not a valid date.")));

    // The same day at both ends, or one end open, is a sound range.
    other.clear();
    to.setDate(QDate(2026, 3, 10));
    seam.reset();
    EXPECT_TRUE(NullableDateBox::checkBoxes({&other, &from, &to}, {{&from, &to, QStringLiteral("Admitted to Service")}}));
    // No reset here: the empty message list at the end speaks for both calls.
    to.clear();
    EXPECT_TRUE(NullableDateBox::checkBoxes({&from, &to}, {{&from, &to, QStringLiteral("Admitted to Service")}}));
    EXPECT_TRUE(seam.messages.empty());
}

TEST(NullableDateBox, TheCalendarOpensAtTheDateOrAtTodayAndPicks) {
    NullableDateBox box;
    box.showCalendar();
    ASSERT_NE(box.calendar(), nullptr);
    EXPECT_EQ(box.calendar()->selectedDate(), QDate::currentDate());
    EXPECT_EQ(box.calendar()->monthShown(), QDate::currentDate().month());
    EXPECT_EQ(box.calendar()->yearShown(), QDate::currentDate().year());

    // Emitting clicked stands in for a click on a day; reopening must then start at the picked
    // day, not today.
    emit box.calendar()->clicked(QDate(2020, 2, 29));
    EXPECT_EQ(box.date(), QDate(2020, 2, 29));
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("02/29/20"));
    box.showCalendar();
    EXPECT_EQ(box.calendar()->selectedDate(), QDate(2020, 2, 29));
    EXPECT_EQ(box.calendar()->yearShown(), 2020);
}

} // namespace

namespace {

// An Alt key no enabled shortcut took (its button greyed) types nothing into
// a date box; plain typing still does.
TEST(DateBox, AnAltKeyNoShortcutTookTypesNothing) {
    DateBox box;
    box.setDate(QDate(2021, 3, 8));
    QLineEdit* text = box.lineEdit();
    const QString shown = text->text();
    // With the cursor at the end, an accepted 1 is appended, which the last check relies on.
    text->setCursorPosition(int(shown.size()));
    // The event carries the text "d", so the Alt modifier alone must keep it out.
    QKeyEvent altD(QEvent::KeyPress, Qt::Key_D, Qt::AltModifier, QStringLiteral("d"));
    QCoreApplication::sendEvent(text, &altD);
    EXPECT_EQ(text->text(), shown);
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    QCoreApplication::sendEvent(text, &plain);
    EXPECT_EQ(text->text(), shown + QStringLiteral("1"));
}

} // namespace
