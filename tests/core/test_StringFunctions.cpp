/*
 * Checks small text and number helpers: defaults for empty text, joining two texts, minimum and
 * maximum, and tests for special characters and punctuation. The joins leave the separator out
 * when either side is empty. JoinWithSpace also changes the variable passed as its first argument,
 * so its results are checked together with that variable. The character tests raise an error for
 * texts longer than 32767 characters.
 */
#include "core/Module1.h"
#include "core/modStringFunctions.h"
#include "data/RuntimeError.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Only an empty text is replaced; a single space counts as a value and is kept.
TEST(StringFunctions, ValueOrDefault) {
    EXPECT_EQ(ValueOrDefault(QString(), QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(ValueOrDefault(QStringLiteral(" "), QStringLiteral("dflt")), QStringLiteral(" "));
}

TEST(StringFunctions, IIfString) {
    EXPECT_EQ(IIfString(true, QStringLiteral("yes"), QStringLiteral("no")), QStringLiteral("yes"));
    EXPECT_EQ(IIfString(false, QStringLiteral("yes"), QStringLiteral("no")), QStringLiteral("no"));
}

TEST(StringFunctions, JoinWithSeparatorDropsSeparatorBesideAnEmptyText) {
    struct Case { const char* first; const char* second; const char* expected; };
    const Case cases[] = {
        {"A", "B", "A, B"},
        {"A", "", "A"},
        {"", "B", "B"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(JoinWithSeparator(QString::fromLatin1(c.first), QString::fromLatin1(c.second),
                                    QStringLiteral(", ")),
                  QString::fromLatin1(c.expected));
    }
}

TEST(StringFunctions, JoinWithNewLine) {
    EXPECT_EQ(JoinWithNewLine(QStringLiteral("A"), QStringLiteral("B")), QStringLiteral("A\r\nB"));
    EXPECT_EQ(JoinWithNewLine(QString(), QStringLiteral("B")), QStringLiteral("B"));
    EXPECT_EQ(JoinWithNewLine(QStringLiteral("A"), QString()), QStringLiteral("A"));
}

// The first text is trimmed in place before it is tested for being empty. Three spaces therefore
// become an empty text and the result is "B" with no space before it. Trimming stops at the tab in
// " A\t", so that text is joined unchanged.
TEST(StringFunctions, JoinWithSpaceTrimsTheCallersFirstText) {
    QString first = QStringLiteral("A  ");
    EXPECT_EQ(JoinWithSpace(first, QStringLiteral("B")), QStringLiteral("A B"));
    EXPECT_EQ(first, QStringLiteral("A"));

    first = QStringLiteral("A ");
    EXPECT_EQ(JoinWithSpace(first, QString()), QStringLiteral("A"));
    EXPECT_EQ(first, QStringLiteral("A"));

    first = QStringLiteral("   ");
    EXPECT_EQ(JoinWithSpace(first, QStringLiteral("B")), QStringLiteral("B"));
    EXPECT_TRUE(first.isEmpty());

    first = QStringLiteral(" A\t");  // only trailing spaces go
    EXPECT_EQ(JoinWithSpace(first, QStringLiteral("B")), QStringLiteral(" A\t B"));
}

TEST(StringFunctions, MinAndMaxInteger) {
    EXPECT_EQ(MinInteger(3, -4), -4);
    EXPECT_EQ(MinInteger(-4, 3), -4);
    EXPECT_EQ(MaxInteger(3, -4), 3);
    EXPECT_EQ(MaxInteger(-4, 3), 3);
    EXPECT_EQ(MinInteger(7, 7), 7);
    EXPECT_EQ(MaxInteger(-32768, -32768), -32768);
}

// The two sets must not overlap: each character is accepted by its own test and refused by the
// other. It is placed last for one set and first for the other, so both ends of the text are
// searched.
TEST(StringFunctions, CharacterSetsAreExact) {
    const QString special = QStringLiteral("!@#$%^&*()_+-=<>?[]\\");
    const QString punctuation = QStringLiteral("`~{}|;:'/,.\"");
    // The sizes guard the escaped literals; a lost backslash or quote would otherwise just drop a
    // case from the loops.
    ASSERT_EQ(special.size(), 20);
    ASSERT_EQ(punctuation.size(), 12);
    for (QChar c : special) {
        SCOPED_TRACE(QString(c).toStdString());
        EXPECT_TRUE(ContainsSpecialCharacter(QStringLiteral("ab") + c));
        EXPECT_FALSE(ContainsPunctuation(QStringLiteral("ab") + c));
    }
    for (QChar c : punctuation) {
        SCOPED_TRACE(QString(c).toStdString());
        EXPECT_TRUE(ContainsPunctuation(c + QStringLiteral("ab")));
        EXPECT_FALSE(ContainsSpecialCharacter(c + QStringLiteral("ab")));
    }
}

TEST(StringFunctions, CharacterTestsOnPlainTexts) {
    EXPECT_TRUE(ContainsSpecialCharacter(QStringLiteral("ab\\cd")));
    EXPECT_FALSE(ContainsSpecialCharacter(QStringLiteral("ab.cd")));
    EXPECT_TRUE(ContainsPunctuation(QStringLiteral("ab.cd")));
    EXPECT_FALSE(ContainsPunctuation(QStringLiteral("ab!cd")));
    EXPECT_FALSE(ContainsPunctuation(QString()));
    EXPECT_FALSE(ContainsSpecialCharacter(QString()));
    EXPECT_FALSE(ContainsSpecialCharacter(QStringLiteral("Abc 123 \u00e9")));
}

// 32767 is the largest signed 16-bit number, and a text of that length must still be accepted.
TEST(StringFunctions, CharacterTestsOverflowPast32767Characters) {
    const QString longest = QString(32767, u'a');
    EXPECT_FALSE(ContainsSpecialCharacter(longest));
    EXPECT_FALSE(ContainsPunctuation(longest));

    // 2 + 32766 = 32768 characters, one too many. The matching characters stand in front, so the
    // error must come even though a match could be found at once.
    const QString tooLong = QStringLiteral("!.") + QString(32766, u'a');
    try {
        ContainsSpecialCharacter(tooLong);
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), err::Overflow);
    }
    EXPECT_THROW(ContainsPunctuation(tooLong), RuntimeError);
}

} // namespace
} // namespace tavrel
