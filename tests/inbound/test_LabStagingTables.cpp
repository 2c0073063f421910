/*
 * Checks the database side of the lab staging: rows in LabData, the LabDataComplete view that
 * joins each to the translation of its code, and the lists of lab screens. Most tests stage rows
 * with stage(), then read or change them through the view and compare with what the tables hold.
 * The join relies on LabNameKeys, which has to follow each change to LabNames, so one test
 * recomputes the choice from LabNames after every step. The set-up restores the translations
 * before each test.
 */
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "inbound/modPopulate.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class LabStagingTables : public test::DbTest {
protected:
    void SetUp() override {
        // The base set-up comes first because ResetLabNames works on the test database.
        DbTest::SetUp();
        ResetLabNames();
    }
    // Returns the LabDataID the database assigned. The time is stored on the zero date 1899-12-30,
    // which is why it reads back equal to timeOnZeroDate, and reviewed is a variant so that a row
    // can be staged with a null mark.
    int stage(const char* labType, const char* labTable, const QVariant& reviewed) {
        return scalar(QStringLiteral("insert into LabData (SessionNum, LabType, LabTable, LabDate, LabTime, MedRecID, "
                                     "Result, Reviewed, MessageControlID) values ('S1', $1, $2, '2026-03-01', "
                                     "'1899-12-30 08:30:00', 'MRN1', '12.5', $3, 'MSG1') returning LabDataID"),
                      {QString::fromLatin1(labType), QString::fromLatin1(labTable), reviewed})
            .toInt();
    }
};

TEST_F(LabStagingTables, CompleteViewJoinsTheTranslationOfEachObservation) {
    const int known = stage("hgb", "frmCBC", 1);
    const int unknown = stage("nosuch", "frmCBC", QVariant());
    Recordset& rs = DE1().Execute(QStringLiteral("LabDataComplete"),
                                  QStringLiteral("select * from LabDataComplete order by LabDataID"), {});
    ASSERT_EQ(rs.RecordCount(), 2);
    EXPECT_EQ(rs["LabDataID"].toInt(), known);
    EXPECT_EQ(rs["SpecType"].toString(), QStringLiteral("CBC"));
    EXPECT_EQ(rs["LabName"].toString(), QStringLiteral("Hgb"));
    EXPECT_EQ(rs["LabDescr"].toString(), QStringLiteral("Hgb"));
    EXPECT_EQ(rs["Result"].toString(), QStringLiteral("12.5"));
    EXPECT_EQ(rs["LabTime"].toDateTime(), timeOnZeroDate(QTime(8, 30)));
    rs.MoveNext();
    // A code without translation is still seen, so the transfer can refuse it.
    EXPECT_EQ(rs["LabDataID"].toInt(), unknown);
    EXPECT_TRUE(rs["LabName"].isNull());
    EXPECT_TRUE(rs["Reviewed"].isNull());
}

TEST_F(LabStagingTables, MarksWrittenThroughTheViewLandOnTheStagedRow) {
    const int id = stage("hgb", "frmCBC", 1);
    const int other = stage("hct", "frmCBC", 1);
    Recordset& rs = DE1().Execute(QStringLiteral("LabDataComplete"),
                                  QStringLiteral("select * from LabDataComplete where LabDataID = $1"), {id});
    const QDateTime stamp = makeDateTime(QDate(2026, 3, 2), QTime(10, 11, 12));
    rs["Reviewed"] = 2;
    rs["PatientID"] = 7;
    rs["UpdatedBy"] = QStringLiteral("jdoe");
    rs["UpdatedOn"] = stamp;
    rs.Update();

    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', Reviewed, PatientID, UpdatedBy, UpdatedOn) from LabData "
                                    "where LabDataID = $1"),
                     {id})
                  .toString(),
              QStringLiteral("2|7|jdoe|2026-03-02 10:11:12"));
    // concat_ws skips nulls, so a lone 1 shows both that the mark of the other row is unchanged
    // and that it still has no patient.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', Reviewed, PatientID) from LabData where LabDataID = $1"),
                     {other})
                  .toString(),
              QStringLiteral("1"));

    // Another workstation got there first: the record set's conflict, nothing written.
    execute(QStringLiteral("update LabData set Reviewed = 3 where LabDataID = $1"), {id});
    // The record set last wrote 2 while the table now holds 3, so this edit rests on an outdated
    // row and the update has to throw.
    rs["Reviewed"] = 2;
    rs["PatientID"] = 8;
    EXPECT_ANY_THROW(rs.Update());
    rs.CancelUpdate();
    // The 3 is the other workstation's mark and the 7 comes from the first update; patient 8 was
    // not written.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', Reviewed, PatientID) from LabData where LabDataID = $1"),
                     {id})
                  .toString(),
              QStringLiteral("3|7"));
}

// Each code key and lab screen keeps one translation, stored as the codes
// change: the code stored with the fewest blanks, then the first by its text
// (the rule a staged row's join computed before the choice was stored), after
// every kind of change to the codes, so that a staged row joins it once.
TEST_F(LabStagingTables, EachCodeKeyKeepsTheTranslationWithTheFewestBlanksThroughEveryChange) {
    // Works out the expected choice straight from LabNames: a code is kept if no other of the same
    // key and screen is smaller, comparing length first and then text. Since the codes of one key
    // differ in blanks and case, the shortest has the fewest blanks.
    const auto computed = [&] {
        return scalar(QStringLiteral(
                          "select coalesce(string_agg(n.LabTable || '/' || dbo.CodeKey(n.LabType::text) || '=' || "
                          "n.LabType, ',' order by lower(n.LabTable::text), dbo.CodeKey(n.LabType::text)), '') "
                          "from LabNames n where n.LabTable is not null and not exists (select 1 from LabNames b "
                          "where dbo.CodeKey(b.LabType::text) = dbo.CodeKey(n.LabType::text) and b.LabTable = n.LabTable "
                          "and (char_length(b.LabType), b.LabType::text) < (char_length(n.LabType), n.LabType::text))"))
            .toString();
    };
    // Uses the same format and order as the computed list, so that the two can be compared as
    // plain strings.
    const auto stored = [&] {
        return scalar(QStringLiteral("select coalesce(string_agg(LabTable || '/' || CodeKey || '=' || LabType, ',' "
                                     "order by lower(LabTable::text), CodeKey), '') from LabNameKeys"))
            .toString();
    };
    // The leading count shows whether the staged row was joined more than once. A null SpecType
    // makes its slash term null as well, and concat leaves it out, so a name without a specimen
    // reads as 1 Two.
    const auto translated = [&](int id) {
        return scalar(QStringLiteral("select concat(count(*), ' ', max(LabName), max('/' || SpecType)) from LabDataComplete "
                                     "where LabDataID = $1"),
                      {id})
            .toString();
    };
    const int staged = stage(" Zq \t", "frmCBC", 1);
    // The steps build on one another and must stay in this order. The code lengths go from 4 to 3
    // to 2, so each insert on the CBC screen takes over; renaming the shortest hands the choice
    // back to the one with a single blank. The code moved over from frmBili wins by its two
    // characters until it is deleted. After the truncate the staged row is still seen once,
    // without a name.
    const struct {
        const char* name;
        const char* change;
        const char* joined;   // what the staged code joins: how often, and the name
    } changes[] = {
        {"a code", "insert into LabNames (LabType, LabName, LabTable) values ('  zq', 'Two', 'frmCBC')", "1 Two"},
        {"one with fewer blanks", "insert into LabNames (LabType, LabName, LabTable) values (' ZQ', 'One', 'frmCBC')",
         "1 One"},
        {"one without", "insert into LabNames (LabType, LabName, LabTable) values ('zQ', 'Bare', 'frmcbc')", "1 Bare"},
        {"the chosen one renamed away", "update LabNames set LabType = 'zq2' where LabType = 'zQ'", "1 One"},
        {"one on another screen", "insert into LabNames (LabType, LabName, LabTable) values ('Zq', 'Bili', 'frmBili')",
         "1 One"},
        {"that one moved to the screen", "update LabNames set LabTable = 'frmCBC' where LabType = 'Zq'", "1 Bili"},
        {"the chosen one deleted", "delete from LabNames where LabType = 'Zq'", "1 One"},
        {"the chosen one's name and specimen changed",
         "update LabNames set LabName = 'Renamed', SpecType = 'Blood' where LabType = ' ZQ'", "1 Renamed/Blood"},
        {"every code gone", "truncate LabNames", "1 "},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        execute(QString::fromLatin1(c.change));
        EXPECT_EQ(stored(), computed());
        EXPECT_EQ(translated(staged), QString::fromLatin1(c.joined));
    }
    ResetLabNames();
    EXPECT_EQ(stored(), computed());
    // Guards the comparison above, which two empty lists would pass as well.
    EXPECT_FALSE(stored().isEmpty());
}

TEST_F(LabStagingTables, LabScreenListsNameEveryScreenAndItsTable) {
    const QString tables =
        scalar(QStringLiteral("select string_agg(FormName || '=' || TableName, ',' order by FormName) "
                              "from ListAllLabsInterface"))
            .toString();
    EXPECT_EQ(tables, QStringLiteral("frmBili=Bili,frmBloodGas=NrsBloodGases,frmCBC=CBC,frmDrugScreen=DrugScreen,"
                                     "frmLFT=LFTs,frmMedLevel=MedLevel,frmNeoProfile=NeoProfile,"
                                     "frmSpecialExam=SpecialExam,frmUrinalysis=Urinalysis"));
    // Every named table exists.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ListAllLabsInterface where to_regclass(TableName) is null"))
                  .toInt(),
              0);
    Recordset& labs = DE1().Execute(QStringLiteral("ListAllLabs"), QStringLiteral("select * from ListAllLabs order by LabName"), {});
    EXPECT_EQ(labs.RecordCount(), 9);
    // The lower-case names show that fields of a record set are found without regard to letter
    // case.
    EXPECT_GE(labs.fieldIndex(QStringLiteral("formname")), 0);
    EXPECT_EQ(labs["labname"].toString(), QStringLiteral("Bilirubin"));
}

TEST_F(LabStagingTables, EngineStagesWithoutKeysOfItsOwn) {
    // Two rows alike in everything but their key are both accepted, and the later one gets the
    // higher LabDataID.
    const int first = stage("hgb", "frmCBC", 1);
    const int second = stage("hgb", "frmCBC", 1);
    EXPECT_GT(second, first);
    EXPECT_EQ(scalar(QStringLiteral("insert into LabDataSupplemental (SessionNum) values ('S1') returning Reviewed")).toInt(),
              1);
}

} // namespace
} // namespace tavrel
