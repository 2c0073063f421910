/*
 * Checks a text builder whose buffer grows by whole chunks, so that length and capacity are tested
 * apart from each other. The tests fill a builder, change it by appending, inserting or removing,
 * and compare text, length and capacity with worked values. Capacity is counted in characters and
 * rises to the next multiple of the chunk size that holds the text; removing text leaves it alone
 * until HeapMinimize is called. Refused arguments raise a RuntimeError and must leave the text as
 * it was, which errorNumberOf lets a test check in one expression.
 */
#include "core/StringBuilder.h"
#include "data/RuntimeError.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavrel {
namespace {

// Turns a raised RuntimeError into its number. 0 stands for "nothing was raised", so a call that
// wrongly succeeds fails the comparison with the expected number; an exception of another type
// passes through and fails the test by itself.
long errorNumberOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

StringBuilder builderWith(const QString& text) {
    StringBuilder sb;
    sb.Append(text);
    return sb;
}

TEST(StringBuilder, NewBuilderIsEmptyWithDefaultChunk) {
    StringBuilder sb;
    EXPECT_EQ(sb.Length(), 0);
    EXPECT_EQ(sb.Capacity(), 0);
    EXPECT_EQ(sb.ChunkSize(), 8192);
    EXPECT_TRUE(sb.ToString().isEmpty());
}

// Three characters take a full chunk of 8192. Another 8189 bring the length to exactly 8192, which
// still fits; the next single character needs a second chunk, hence 16384.
TEST(StringBuilder, AppendGrowsInWholeChunks) {
    StringBuilder sb = builderWith(QStringLiteral("abc"));
    EXPECT_EQ(sb.Length(), 3);
    EXPECT_EQ(sb.Capacity(), 8192);
    EXPECT_EQ(sb.ToString(), QStringLiteral("abc"));

    sb.Append(QString(8189, u'x'));  // fills the chunk exactly: no growth
    EXPECT_EQ(sb.Capacity(), 8192);
    sb.Append(QStringLiteral("y"));
    EXPECT_EQ(sb.Capacity(), 16384);
    EXPECT_EQ(sb.Length(), 8193);
    EXPECT_EQ(sb.ToString(), QStringLiteral("abc") + QString(8189, u'x') + u'y');
}

// 20000 characters need three chunks, since 2 * 8192 = 16384 is too small and 3 * 8192 = 24576 is
// enough. The repeating alphabet would show a piece copied to the wrong place, which a run of one
// letter would hide.
TEST(StringBuilder, LongAppendTakesAsManyChunksAsNeeded) {
    QString text;
    for (int i = 0; i < 20000; ++i) text += QChar(u'a' + i % 26);
    StringBuilder sb = builderWith(text);
    EXPECT_EQ(sb.Capacity(), 24576);
    EXPECT_EQ(sb.Length(), 20000);
    EXPECT_EQ(sb.ToString(), text);
}

TEST(StringBuilder, ManyPiecesBuildTheWholeText) {
    StringBuilder sb;
    QString expected;
    for (int i = 0; i < 5000; ++i) {
        const QString piece = QString::number(i) + u';';
        sb.Append(piece);
        expected += piece;
    }
    EXPECT_EQ(sb.ToString(), expected);
    // Growth in the middle of a long series of small appends must still end on a chunk boundary.
    EXPECT_EQ(sb.Capacity() % sb.ChunkSize(), 0);
}

TEST(StringBuilder, EmptyAppendChangesNothing) {
    StringBuilder sb;
    sb.Append(QString());
    EXPECT_EQ(sb.Capacity(), 0);
    EXPECT_EQ(sb.Length(), 0);
}

// The copy taken first must not share later changes with the builder's own buffer.
TEST(StringBuilder, ToStringDoesNotEmptyAndLaterAppendsDoNotChangeEarlierCopies) {
    StringBuilder sb = builderWith(QStringLiteral("abc"));
    const QString first = sb.ToString();
    sb.Append(QStringLiteral("def"));
    EXPECT_EQ(first, QStringLiteral("abc"));
    EXPECT_EQ(sb.ToString(), QStringLiteral("abcdef"));
}

TEST(StringBuilder, AppendLineEndsWithCrLf) {
    StringBuilder sb;
    sb.AppendLine(QStringLiteral("a"));
    EXPECT_EQ(sb.Length(), 3);
    EXPECT_EQ(sb.ToString(), QStringLiteral("a\r\n"));
    sb.AppendLine(QString());
    EXPECT_EQ(sb.ToString(), QStringLiteral("a\r\n\r\n"));
}

// Each index counts from 0 in the text as it stands after the previous insert: "ace" becomes
// "abce", "abcde", ">abcde". An index equal to the length is allowed and appends.
TEST(StringBuilder, InsertAtFrontMiddleAndEnd) {
    StringBuilder sb = builderWith(QStringLiteral("ace"));
    sb.Insert(1, QStringLiteral("b"));
    sb.Insert(3, QStringLiteral("d"));
    sb.Insert(0, QStringLiteral(">"));
    sb.Insert(sb.Length(), QStringLiteral("<"));
    EXPECT_EQ(sb.ToString(), QStringLiteral(">abcde<"));
    EXPECT_EQ(sb.Length(), 7);
}

// The text fills its chunk of 4, so inserting 3 characters needs 7 and grows the buffer to 8. The
// tail "cd" has to survive both the growth and the move to the right.
TEST(StringBuilder, InsertAcrossAChunkBoundaryKeepsTheTail) {
    StringBuilder sb;
    sb.setChunkSize(4);
    sb.Append(QStringLiteral("abcd"));
    sb.Insert(2, QStringLiteral("XYZ"));
    EXPECT_EQ(sb.ToString(), QStringLiteral("abXYZcd"));
    EXPECT_EQ(sb.Capacity(), 8);
}

TEST(StringBuilder, InsertOutOfRangeRaises9AndKeepsText) {
    StringBuilder sb = builderWith(QStringLiteral("abc"));
    // The length is 3, so 4 is the first index past the allowed end position.
    for (std::int32_t index : {4, -1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(errorNumberOf([&] { sb.Insert(index, QStringLiteral("x")); }), err::SubscriptOutOfRange);
        EXPECT_EQ(sb.ToString(), QStringLiteral("abc"));
        EXPECT_EQ(sb.Capacity(), 8192);
    }
}

TEST(StringBuilder, RemoveTakesCharactersOutAndKeepsCapacity) {
    StringBuilder sb = builderWith(QStringLiteral("abcde"));
    sb.Remove(1, 2);
    EXPECT_EQ(sb.ToString(), QStringLiteral("ade"));
    EXPECT_EQ(sb.Length(), 3);
    EXPECT_EQ(sb.Capacity(), 8192);
    sb.Remove(0, 3);
    EXPECT_TRUE(sb.ToString().isEmpty());
    sb.Append(QStringLiteral("z"));
    EXPECT_EQ(sb.ToString(), QStringLiteral("z"));
}

// Index and count are checked against the text as well as against 32-bit arithmetic on byte
// offsets. At two bytes a character, 0x40000000 characters are 2147483648 bytes, one more than a
// signed 32-bit number holds. That index also lies past the text, yet Overflow is expected, so the
// arithmetic error comes first.
TEST(StringBuilder, RemoveOutOfRangeRaisesAndKeepsText) {
    struct Case { std::int32_t index; std::int32_t count; long error; };
    const Case cases[] = {
        {3, 3, err::SubscriptOutOfRange},         // end past the text
        {6, 0, err::SubscriptOutOfRange},         // start past the text
        {-1, 1, err::SubscriptOutOfRange},
        {1, -1, err::SubscriptOutOfRange},
        {0x40000000, 0, err::Overflow},           // index in bytes overflows
        {0, 0x40000000, err::Overflow},           // end in bytes overflows
        {1, 0x7FFFFFFF, err::Overflow},           // index + count overflows
    };
    StringBuilder sb = builderWith(QStringLiteral("abcde"));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << ", " << c.count);
        EXPECT_EQ(errorNumberOf([&] { sb.Remove(c.index, c.count); }), c.error);
        EXPECT_EQ(sb.ToString(), QStringLiteral("abcde"));
    }
}

TEST(StringBuilder, OverflowingCountsRaise6AndChangeNothing) {
    StringBuilder sb = builderWith(QStringLiteral("abc"));
    EXPECT_EQ(errorNumberOf([&] { sb.Insert(0x40000000, QStringLiteral("x")); }), err::Overflow);
    EXPECT_EQ(errorNumberOf([&] { sb.setChunkSize(0x40000000); }), err::Overflow);
    EXPECT_EQ(sb.ChunkSize(), 8192);
    EXPECT_EQ(sb.ToString(), QStringLiteral("abc"));
}

TEST(StringBuilder, ChunkSizeSetsTheGrowthStep) {
    StringBuilder sb;
    sb.setChunkSize(100);
    EXPECT_EQ(sb.ChunkSize(), 100);
    sb.Append(QStringLiteral("abc"));
    EXPECT_EQ(sb.Capacity(), 100);
    // 3 + 250 = 253 characters need three chunks of 100.
    sb.Append(QString(250, u'x'));
    EXPECT_EQ(sb.Capacity(), 300);
}

TEST(StringBuilder, ChunkSizeWithoutRoomIsRefused) {
    StringBuilder sb;
    for (std::int32_t size : {0, -1}) {
        EXPECT_EQ(errorNumberOf([&] { sb.setChunkSize(size); }), err::InvalidProcedureCall);
        EXPECT_EQ(sb.ChunkSize(), 8192);
    }
}

// Spare room is cut to less than a chunk, but an emptied builder keeps one chunk: 24576 falls to
// 8192, and a second call changes nothing. With 10000 characters left, two chunks are needed, so
// 16384 stays.
TEST(StringBuilder, HeapMinimizeKeepsAtMostOneChunkOfSpareRoom) {
    StringBuilder sb = builderWith(QString(20000, u'x'));
    sb.Remove(0, 20000);
    EXPECT_EQ(sb.Capacity(), 24576);
    sb.HeapMinimize();
    EXPECT_EQ(sb.Capacity(), 8192);
    sb.HeapMinimize();
    EXPECT_EQ(sb.Capacity(), 8192);

    StringBuilder kept = builderWith(QString(20000, u'y'));
    kept.Remove(0, 10000);
    kept.HeapMinimize();
    EXPECT_EQ(kept.Capacity(), 16384);
    EXPECT_EQ(kept.ToString(), QString(10000, u'y'));
    kept.Append(QStringLiteral("z"));
    EXPECT_EQ(kept.ToString(), QString(10000, u'y') + u'z');
}

// A compare value of 0 matches case exactly and 1 ignores it: "BC" is found at 5 with the first
// and at 2 with the second. The result is counted from the start of the text even when the search
// begins later, and 0 means not found.
TEST(StringBuilder, FindReportsOneBasedPositionsWithinTheText) {
    StringBuilder sb = builderWith(QStringLiteral("abcABCabc"));
    struct Case { const char* what; std::int32_t start; std::int32_t compare; std::int32_t expected; };
    const Case cases[] = {
        {"bc", 1, 0, 2},
        {"BC", 1, 0, 5},
        {"BC", 1, 1, 2},
        {"bc", 3, 0, 8},
        {"bc", 0, 0, 2},    // a start below 1 searches from the first character
        {"c", 4, 0, 9},     // a match on the last character counts
        {"abcx", 7, 0, 0},
        {"c ", 1, 0, 0},    // never runs on into the spare room
        {" ", 1, 0, 0},     // the spare spaces are not text
        {"a", 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sb.find(QString::fromLatin1(c.what), c.start, c.compare), c.expected);
    }
    EXPECT_EQ(sb.find(QStringLiteral("A")), 4);
}

// The removed tail may still lie in the buffer behind the new end, so the search has to stop at
// the length, here 3.
TEST(StringBuilder, FindAfterRemoveIgnoresLeftoverCharacters) {
    StringBuilder sb = builderWith(QStringLiteral("abcdef"));
    sb.Remove(3, 3);
    EXPECT_EQ(sb.find(QStringLiteral("e")), 0);
}

} // namespace
} // namespace tavrel
