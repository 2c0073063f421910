#include "notes/modNoteAuditWriters.h"

#include "data/DE1.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Joins the parts, each followed by the micro sign.
QString mu(std::initializer_list<const char*> parts) {
    // A null value has to be passed as one space, because that is how the writers list it; an
    // empty string stands for an empty value.
    QString list;
    for (const char* p : parts) list += QString::fromUtf8(p) + QChar(0x00B5);
    return list;
}

// The members are filled by position in auditRows. They are all QStrings, so a changed order here
// would still compile and put values under the wrong names.
struct AuditRow {
    QString table, user, type, changes, key, literals;
};

class NoteAuditWritersTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // SetUp runs before each test, so it also turns auditing back on after the test that
        // switches it off.
        gUserID = QStringLiteral("JD");
        gAuditTrailOn = true;
        execute(QStringLiteral("insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription) values ('RESP', 'Respiratory')"));
        execute(QStringLiteral("insert into NoteTemplateHeaders (TemplateID, TemplateDescription) values (3, 'Daily')"));
        // The values cover the forms a list can take: PrintNumber is a false boolean,
        // ProblemCodeID and UpdatedBy are null, and UpdatedOn is a fixed time whose printed form
        // can be predicted.
        execute(QStringLiteral(
            "insert into NoteTemplateLines (TemplateLineID, TemplateID, NoteLineCodeID, ProblemNumber, PrintOnNote, "
            "PrintNumber, PrintDescriptionFrom, ProblemCodeID, UpdatedBy, UpdatedOn) values "
            "(17, 3, 'RESP', 10, 'Yes', false, 'Note Line Text', null, null, '2026-01-02 03:04:05')"));
    }

    // Cursor and lock type are set before Open because they govern how the rows are fetched. The
    // record set uses DE1().CNN1, the connection on which the rollback test begins its
    // transaction.
    Recordset& open(Recordset& rs, const QString& sql) {
        rs.setActiveConnection(&DE1().CNN1);
        rs.setCursorType(adOpenStatic);
        rs.setLockType(adLockOptimistic);
        rs.Open(sql);
        return rs;
    }

    std::vector<AuditRow> auditRows() {
        Recordset rs;
        // Reading in key order matters where one test writes two rows: the probe test expects the
        // change in rows[0] and the delete in rows[1].
        open(rs, QStringLiteral("select * from AuditTrail order by MyKey"));
        std::vector<AuditRow> rows;
        for (; !rs.eof(); rs.MoveNext())
            rows.push_back({rs["TableName"].toString(), rs["UpdateUser"].toString(), rs["UpdateType"].toString(),
                            rs["listchanges"].toString(), rs["tableKey"].toString(), rs["TableKeyLiterals"].toString()});
        return rows;
    }

    // The line grid's bound columns with the values of line 17 as read.
    static NoteAuditGridRow lineGrid() {
        // Passed on unaltered, this row must count as no change. That requires the 0 of
        // PrintNumber to match the stored false, and the null UpdatedOn to be ignored although the
        // table holds a date there.
        return {{"TemplateLineID", 17}, {"TemplateID", 3}, {"NoteLineCodeID", "RESP"}, {"PrintOnNote", "Yes"},
                {"PrintNumber", 0}, {"NoteLineDescription", "Respiratory"}, {"ProblemNumber", 10},
                {"PrintDescriptionFrom", "Note Line Text"}, {"Description", QVariant()}, {"ProblemCodeID", QVariant()},
                {"UpdatedBy", QVariant()}, {"UpdatedOn", QVariant()}};
    }
    // The comparison is case-sensitive, and a name that matches no cell leaves the grid as it was
    // without any failure. Passing false for changed gives a cell whose value differs but carries
    // no mark.
    static void setCell(NoteAuditGridRow& grid, const char* field, const QVariant& value, bool changed = true) {
        for (auto& cell : grid)
            if (cell.dataField == QLatin1String(field)) { cell.value = value; cell.changed = changed; }
    }
};

// Both cells are marked and differ from the record set, yet only the box is listed. Its -1 is
// written as True beside the stored False, while the text is left out because the record set still
// holds the old value.
TEST_F(NoteAuditWritersTest, GridChangeListsTheTickedBoxButNotAGridTextTheRecordSetNeverTook) {
    Recordset lines;
    open(lines, QStringLiteral("select NoteTemplateLines.*, NoteLineCodes.NoteLineDescription from NoteTemplateLines "
                               "left join NoteLineCodes using (NoteLineCodeID) where TemplateLineID = 17"));
    NoteAuditGridRow grid = lineGrid();
    setCell(grid, "PrintNumber", -1);
    setCell(grid, "PrintOnNote", "No");   // the record set still says "Yes"
    Audit_Grid_Change(kAuditNoteTemplateLines, lines, grid, GridChangeTest::ValueOrMark);

    const auto rows = auditRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].table, "NoteTemplateLines");
    EXPECT_EQ(rows[0].user, "JD");
    EXPECT_EQ(rows[0].type, "Chg");
    EXPECT_EQ(rows[0].changes, mu({"PrintNumber", "False", "True"}));
    EXPECT_EQ(rows[0].key, "17");
    // Each key column is written as its name, a colon, two spaces, the value and three spaces, so
    // the trailing blanks are part of the expected text.
    EXPECT_EQ(rows[0].literals, "TemplateLineID:  17   ");
}

// PrintOnNote is listed because the record set and the grid both took the new value. UpdatedBy was
// set in the grid alone and is still listed, since its old value is null, which appears as one
// space.
TEST_F(NoteAuditWritersTest, GridChangeOfAMissingValueAndOfARecordSetChangeAreListed) {
    Recordset lines;
    open(lines, QStringLiteral("select * from NoteTemplateLines where TemplateLineID = 17"));
    lines["PrintOnNote"] = QStringLiteral("No");
    NoteAuditGridRow grid = lineGrid();
    setCell(grid, "PrintOnNote", "No");
    setCell(grid, "UpdatedBy", "JD");
    setCell(grid, "printdescriptionfrom", "Problem/Diagnosis");   // a field matched in another case is unmarked here
    Audit_Grid_Change(kAuditNoteTemplateLines, lines, grid, GridChangeTest::ValueOrMark);
    ASSERT_EQ(auditRows().size(), 1u);
    EXPECT_EQ(auditRows()[0].changes, mu({"PrintOnNote", "Yes", "No", "UpdatedBy", " ", "JD"}));
}

TEST_F(NoteAuditWritersTest, ChangeWritersWithNothingChangedOrAuditingOffWriteNoRow) {
    Recordset lines;
    open(lines, QStringLiteral("select * from NoteTemplateLines where TemplateLineID = 17"));
    // With nothing changed there must be no audit row at all, not a row with an empty list.
    Audit_Grid_Change(kAuditNoteTemplateLines, lines, lineGrid(), GridChangeTest::ValueOrMark);
    Audit_Row_Change(kAuditNoteTemplateLines, lines);
    // A value that differs but is not marked counts only for the lines writer.
    NoteAuditGridRow grid = lineGrid();
    setCell(grid, "PrintNumber", -1, false);
    Audit_Grid_Change(kAuditNoteTemplateLines, lines, grid, GridChangeTest::MarkOnly);
    EXPECT_TRUE(auditRows().empty());

    gAuditTrailOn = false;
    // Deletes list stored columns and need no change to report, so an empty trail here can only
    // come from the switch being off.
    Audit_Row_Delete(kAuditNoteTemplateLines, lines);
    Audit_Grid_Delete(kAuditNoteTemplateLines, lines, lineGrid());
    // This gives the change writer something to list; without it the next call would write nothing
    // even with auditing on.
    lines["PrintOnNote"] = QStringLiteral("No");
    Audit_Row_Change(kAuditNoteTemplateLines, lines);
    EXPECT_TRUE(auditRows().empty());
}

// The columns follow in table order as name and value pairs, without TemplateLineID, which is
// already in the key. Nulls become a space, and 2026-01-02 03:04:05 is written as 1/2/2026 3:04:05
// AM.
TEST_F(NoteAuditWritersTest, RowDeleteListsEveryColumnButTheKey) {
    Recordset lines;
    open(lines, QStringLiteral("select * from NoteTemplateLines where TemplateLineID = 17"));
    Audit_Row_Delete(kAuditNoteTemplateLines, lines);
    const auto rows = auditRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, "Del");
    EXPECT_EQ(rows[0].changes, mu({"TemplateID", "3", "NoteLineCodeID", "RESP", "ProblemNumber", "10", "PrintOnNote", "Yes",
                                   "PrintNumber", "False", "PrintDescriptionFrom", "Note Line Text", "ProblemCodeID", " ",
                                   "UpdatedBy", " ", "UpdatedOn", "1/2/2026 3:04:05 AM"}));
    EXPECT_EQ(rows[0].key, "17");
}

TEST_F(NoteAuditWritersTest, GridDeleteListsOnlyBoundColumnsUnderTheGridsSpelling) {
    execute(QStringLiteral("insert into NoteMiscLines (NoteMiscLineID, NoteMiscLineType, UserID, LineText) values "
                           "(4, 'SIGNATURE', 'JD', 'Jane Doe, MD')"));
    Recordset misc;
    open(misc, QStringLiteral("select * from NoteMiscLines where NoteMiscLineID = 4"));
    // The grid decides which columns are listed and how their names are spelled, but the values
    // come from the record set: the cell says x and the stored text is listed. The key column is
    // left out although its case differs, so names are matched without regard to case.
    Audit_Grid_Delete(kAuditNoteMiscLines, misc, {{"notemisclineid", 4}, {"LINETEXT", "x"}, {"UpdatedOn", QVariant()}});
    const auto rows = auditRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].table, "NoteMiscLines");
    EXPECT_EQ(rows[0].changes, mu({"LINETEXT", "Jane Doe, MD", "UpdatedOn", " "}));
    EXPECT_EQ(rows[0].literals, "NoteMiscLineID:  4   ");
}

// With a two-column key the values are joined without a separator, JD and P100 giving JDP100, and
// only the literals keep them apart. Old and new values both come from the record set, which still
// knows what it read after a column is assigned.
TEST_F(NoteAuditWritersTest, RowChangeOfProcedureTextKeysOnUserAndCode) {
    execute(QStringLiteral("insert into ProcedureText (UserID, ProcedureCodeID, ProcedureText) values ('JD', 'P100', 'old')"));
    Recordset text;
    open(text, QStringLiteral("select * from ProcedureText"));
    text["ProcedureText"] = QStringLiteral("new");
    text["UpdatedBy"] = QStringLiteral("JD");
    Audit_Row_Change(kAuditProcedureText, text);
    const auto rows = auditRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].changes, mu({"ProcedureText", "old", "new", "UpdatedBy", " ", "JD"}));
    EXPECT_EQ(rows[0].key, "JDP100");
    EXPECT_EQ(rows[0].literals, "UserID:  JD   ProcedureCodeID:  P100   ");
}

TEST_F(NoteAuditWritersTest, VerifiedColumnsNeverAppearAndAMissingBooleanReadsFalse) {
    // Quoted names keep their casing without the schema's name map.
    execute(QStringLiteral("create table AuditProbe (\"ProbeID\" integer primary key, \"VerifiedOn\" timestamp, "
                           "\"VerifiedBy\" citext, \"Flag\" boolean, \"Note\" citext)"));
    execute(QStringLiteral("insert into AuditProbe values (1, null, 'X', null, 'kept')"));
    // A writer needs no more than the table name and its key columns, so a table made for this
    // test can be audited like the note tables.
    const NoteAuditTable probe{QStringLiteral("AuditProbe"), {QStringLiteral("ProbeID")}};
    Recordset rs;
    open(rs, QStringLiteral("select * from AuditProbe"));
    // Going from null to false counts as a change although both sides are written as False, which
    // is why the list shows False twice.
    rs["Flag"] = false;
    rs["VerifiedBy"] = QStringLiteral("Y");
    rs["Note"] = QVariant();
    Audit_Row_Change(probe, rs);
    // The delete lists the values the record set holds now, including unsaved ones: Note appears
    // as a space, not as the stored text.
    Audit_Row_Delete(probe, rs);
    const auto rows = auditRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].changes, mu({"Flag", "False", "False", "Note", "kept", " "}));
    EXPECT_EQ(rows[1].changes, mu({"Flag", "False", "Note", " "}));
}

// The audit row must be written on the caller's connection without a commit of its own. Otherwise
// it would survive the rollback and report a delete that never took place.
TEST_F(NoteAuditWritersTest, AuditRowJoinsTheCallersTransaction) {
    Recordset lines;
    open(lines, QStringLiteral("select * from NoteTemplateLines where TemplateLineID = 17"));
    DE1().CNN1.BeginTrans();
    Audit_Row_Delete(kAuditNoteTemplateLines, lines);
    DE1().CNN1.RollbackTrans();
    EXPECT_TRUE(auditRows().empty());
}

} // namespace
} // namespace tavrel
