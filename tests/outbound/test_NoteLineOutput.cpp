/*
 * Pins down how note text is wrapped and laid out for different targets. Split_Long_Line cuts a
 * text to a width, Output_Line_Interface adds the indent of the interface preview, and
 * Output_NoteContent writes a whole note's outline into the target it is handed. Its second
 * argument goes with the type of that target: 0 with a record set, 3 with a tree, 4 with a string
 * builder.
 */
#include "OutboundFixture.h"

#include "core/StringBuilder.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "outbound/modDocuments.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(SplitLongLine, WrapsAtBlanksCutsInsideWordsAndBreaksAtCrLf) {
    struct Case {
        QString text;
        int width;
        QStringList lines;
    };
    // In the width 9 row, position 9 falls inside "three", so the cut goes back to the blank at 7
    // and gives "one two"; the remaining "three four" is 10 long and is cut again at its blank. A
    // word longer than the width has no blank to go back to and is cut at the width. Empty text
    // still gives one empty line, not an empty list.
    const Case cases[] = {
        {QStringLiteral("abc def"), 5, {QStringLiteral("abc"), QStringLiteral("def")}},
        {QStringLiteral("abcdefghij"), 4, {QStringLiteral("abcd"), QStringLiteral("efgh"), QStringLiteral("ij")}},
        {QStringLiteral("ab    cd"), 4, {QStringLiteral("ab"), QStringLiteral("cd")}},
        {QStringLiteral("a\r\n\r\nb"), 10, {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QString(), 10, {QString()}},
        // A blank exactly at p + Width is a break.
        {QStringLiteral("abcd efgh"), 4, {QStringLiteral("abcd"), QStringLiteral("efgh")}},
        // Trailing blanks go first; leading blanks stay.
        {QStringLiteral("  ab   "), 4, {QStringLiteral("  ab")}},
        {QStringLiteral("one two three four"), 9, {QStringLiteral("one two"), QStringLiteral("three"), QStringLiteral("four")}},
        // A bare CR or LF breaks the line too; other control characters become blanks.
        {QStringLiteral("a\rb\nc\r\n\nd"), 10,
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString(), QStringLiteral("d")}},
        {QStringLiteral("x\ty\vz\x1b[2J\x7f"), 20, {QStringLiteral("x y z [2J")}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split_Long_Line(c.text, c.width), c.lines) << c.text.toStdString();
}

class NoteLineOutput : public test::OutboundTest {};

TEST_F(NoteLineOutput, PreviewLinesAreIndentedAndWrappedByLineType) {
    const QString word = QStringLiteral("word ");
    const QString longText = word.repeated(30).trimmed();   // 149 characters
    StringBuilder text;
    // The 149 characters need 2 lines at width 80 or 75 and 3 at 70 or 66, because lines end after
    // a whole word: at 70 a line holds 14 words, 69 characters. With the empty line before the
    // topic that makes 2 + 1 + 2 + 3 + 3 = 11.
    Output_Line_Interface(longText, 0, 0, &text);
    Output_Line_Interface(longText, 1, 1, &text);
    Output_Line_Interface(longText, 3, 2, &text);
    Output_Line_Interface(longText, 4, 3, &text);
    const QStringList lines = text.ToString().split(QStringLiteral("\r\n"));
    ASSERT_FALSE(text.ToString().endsWith(QStringLiteral("\r\n")));

    struct Expected {
        int indent;
        int width;
    };
    // Heading lines first, then an indented empty line before the topic.
    const Expected expected[] = {{0, 80}, {0, 80}, {5, 75}, {5, 75}, {10, 70}, {10, 70}, {10, 70}, {14, 66}, {14, 66}, {14, 66}};
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines.at(2), QStringLiteral("     "));
    int i = 0;
    // Index 2 is the empty line checked above, so it is left out and i counts the ten text lines
    // separately.
    for (int line : {0, 1, 3, 4, 5, 6, 7, 8, 9, 10}) {
        const QString& l = lines.at(line);
        const Expected& e = expected[i++];
        EXPECT_TRUE(l.startsWith(QString(e.indent, u' ') + u'w')) << line << ": " << l.toStdString();
        EXPECT_LE(l.size() - e.indent, e.width) << line;
    }
}

TEST_F(NoteLineOutput, ReportLinesCarryStylesAndTheNoteKey) {
    addNote(5, 500, 0, 1, QStringLiteral("DRX"));
    addTopic(5, 51, 1, QStringLiteral("Respiratory\r\nOn CPAP"));
    addComment(5, 51, 511, 1, QStringLiteral("Stable"));
    Recordset lines;
    lines.setActiveConnection(&DE1().CNN1);
    // Batch locking holds added rows in the set until UpdateBatch; without that call the select
    // below would not find them.
    lines.setLockType(adLockBatchOptimistic);
    lines.Open(QStringLiteral("select * from ProgressNoteLines where ProgressNoteLineID = 0"));
    Output_NoteContent(5, 0, &lines, false);
    lines.UpdateBatch();

    const PgResult r = cn().exec(QStringLiteral("select LineText, LineLevel, FontStyle, FontSize, PatientNoteID, "
                                                "CreatedByUserID from ProgressNoteLines order by ProgressNoteLineID"));
    // Every CR LF part becomes a row of its own, and each part of the topic gets an empty row of
    // level 3 in front, so the two-line topic takes four rows.
    const QStringList expected = {
        QStringLiteral("Progress Note|0|B|10"), QStringLiteral("Date of Service: 03/05/2026 08:30|0|B|10"),
        QStringLiteral("|3|R|8"), QStringLiteral("Respiratory|1|R|8"), QStringLiteral("|3|R|8"),
        QStringLiteral("On CPAP|1|R|8"), QStringLiteral("Stable|3|R|8"),
        QStringLiteral("SIGNED ELECTRONICALLY ON 03/05/2026 09:15 BY Xena Doe|3|I|8")};
    QStringList got;
    for (int i = 0; i < r.rows(); ++i) {
        got << QStringList{r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3)}.join(u'|');
        EXPECT_EQ(r.value(i, 4).toInt(), 5);
        EXPECT_EQ(r.text(i, 5), QStringLiteral("NURSE1"));
    }
    EXPECT_EQ(got, expected);
}

TEST_F(NoteLineOutput, TreeAndPlainTextShowTheOutlineInDocumentOrder) {
    addNote(5, 500, 0, 1, QStringLiteral("DRX"));
    // Rows go in out of order, 52 before 51 and 512 before 511. The third argument of addTopic and
    // the fourth of addComment set the place in the output.
    addTopic(5, 52, 2, QStringLiteral("Nutrition"));
    addTopic(5, 51, 1, QStringLiteral("Respiratory"));
    addComment(5, 52, 521, 1, QStringLiteral("Full feeds"), 4);
    addComment(5, 51, 512, 2, QStringLiteral("Room air"));
    addComment(5, 51, 511, 1, QStringLiteral("Off CPAP"));

    StringBuilder text;
    Output_NoteContent(5, 4, &text, false);
    EXPECT_EQ(text.ToString(), QStringLiteral("Progress Note\r\nDate of Service: 03/05/2026 08:30\r\n    \r\n"
                                              "    Respiratory\r\n    Off CPAP\r\n    Room air\r\n    \r\n"
                                              "    Nutrition\r\n        Full feeds\r\n"
                                              "    SIGNED ELECTRONICALLY ON 03/05/2026 09:15 BY Xena Doe"));

    QTreeWidget tree;
    Output_NoteContent(5, 3, &tree, false);
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree.topLevelItem(0);
    EXPECT_TRUE(root->text(0).startsWith(QStringLiteral("Progress Note\r\nDate of Service: ")));
    // Two topics and the signature line, which hangs under the root beside the topics and not
    // under the last of them.
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("Respiratory"));
    EXPECT_EQ(root->child(0)->child(1)->text(0), QStringLiteral("Room air"));
    // Level 4 puts four blanks into the item text as well, on top of the tree's own nesting.
    EXPECT_EQ(root->child(1)->child(0)->text(0), QStringLiteral("    Full feeds"));
    EXPECT_EQ(root->child(2)->data(0, Qt::UserRole).toString().left(1), QStringLiteral("F"));
}

} // namespace
} // namespace tavrel
