#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "host/reports/ReportDefinition.h"
#include "host/reports/ReportEngine.h"
#include "host/reports/ReportFormula.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

// Rows whose values the server and the program compare differently unless the
// condition sent to the server is made for it: texts in capitals, with
// trailing blanks or with letters the program folds to ASCII (long s, the
// Kelvin sign); a column whose collation lowers I to a dotless i; NaN; a real;
// a numeric no double holds; moments below a millisecond, beyond year 9999
// and before year 1; a text that is a date only on the rows a join keeps.
const char* const kCriteriaRows[] = {
    "create collation CriteriaTurkish (provider = icu, locale = 'tr-TR')",
    "create table CriteriaRows (Id int primary key, N int, X float8, R real, Dec numeric, D date, M timestamp,"
    " T text, Tr text collate CriteriaTurkish, Bp char(8), Y int, Txt text, Kind text)",
    "insert into CriteriaRows values"
    " (1, 3, 0.1, 0.1, 0.1, '2024-03-03', '2024-03-03 00:00:00', 'NICU1', 'NICU1', 'abc', 4, '2024-01-05', 'date'),"
    " (2, 2, 'NaN', 'NaN', 'NaN', '2024-03-02', '2024-03-03 00:00:00.0004', 'nicu1  ', 'nicu1', 'ABC', 0, 'soon', 'note'),"
    " (3, 4, 0.3, 0.25, 0.1000000000000000001, 'infinity', '10000-01-01', 'ſtop', 'İSTANBUL', null, 2, '2023-12-31',"
    "  'date'),"
    " (4, null, null, null, 1e400, '0044-03-15 BC', '0044-03-15 12:00 BC', 'Kelvin', null, null, -5, 'x', 'note'),"
    " (5, -1, 'Infinity', 1e30, -3, '2024-03-04', '2024-03-03 00:00:00.001', 'Ärzte', 'ı', null, null, null, null),"
    " (6, 3, 3, 3, 3, '2024-03-03', '2024-03-03 10:30:00.999999', ' stop', 'Nicu1', null, 1, 'later', 'note')",
    "create table CriteriaKinds (Kind text, IsDate boolean)",
    "insert into CriteriaKinds values ('date', true), ('note', false)",
    "create view CriteriaRatios as select Id, 100 / Y as Ratio from CriteriaRows where Y > 0",
    // A row value: one member Null, all members Null, the value itself Null.
    "create type CriteriaPair as (A int, B text)",
    "create table CriteriaPairs (Id int primary key, P CriteriaPair)",
    "insert into CriteriaPairs values (1, row(1, 'a')), (2, row(null, 'b')), (3, row(null, null)), (4, null)",
};

// The table's own columns.
const char* const kStraight =
    "select Id as \"T.Id\", N as \"T.N\", X as \"T.X\", R as \"T.R\", Dec as \"T.Dec\", D as \"T.D\", M as \"T.M\","
    " T as \"T.T\", Tr as \"T.Tr\", Bp as \"T.Bp\" from CriteriaRows order by Id";
// Columns computed on the rows the query keeps: below them, 100 / Y divides by
// zero and Txt is no date.
const char* const kSubSelect =
    "select Id as \"T.Id\", Ratio as \"T.Ratio\" from (select Id, 100 / Y as Ratio from CriteriaRows where Y > 0) s"
    " order by Id";
const char* const kInnerSelect =
    "select Id as \"T.Id\", 100 / Y as \"T.Ratio\" from CriteriaRows where Id in (select Id from CriteriaRows where"
    " Y > 0) order by Id";
const char* const kJoin =
    "select c.Id as \"T.Id\", c.Txt::date as \"T.Day\", c.Txt::date - date '2024-01-01' as \"T.Days\""
    " from CriteriaRows c join CriteriaKinds k on k.Kind = c.Kind where k.IsDate order by c.Id";
const char* const kView = "select Id as \"T.Id\", Ratio as \"T.Ratio\" from CriteriaRatios order by Id";
const char* const kPairs = "select Id as \"T.Id\", P as \"T.P\" from CriteriaPairs order by Id";

// A formula of parts joined by the word, one part for each number from 1 to count.
QString manyParts(const char* part, const char* joint, int count) {
    QStringList parts;
    for (int i = 1; i <= count; ++i) parts << QString::fromLatin1(part).arg(i);
    return parts.join(QLatin1String(joint));
}

class ReportCriteriaTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        for (const char* sql : kCriteriaRows) execute(QString::fromUtf8(sql));
        gOrgID = QStringLiteral("A");
    }

    // The ids the report shows, joined by commas, or "refused: " and the
    // first line of what it tells.
    QString shown(const QString& query, const QString& selection) {
        ReportDefinition def;
        def.query = query;
        def.columns.push_back({QStringLiteral("T.Id"), QStringLiteral("Id")});
        ReportEngine engine;
        engine.OpenDefinition(def, QStringLiteral("test"));
        engine.SetSelectionFormula(selection);
        const QString csv = dir.filePath(QStringLiteral("rows.csv"));
        QFile::remove(csv);
        engine.SetExportFile(csv, reportExportCsv);
        if (!engine.Export(false)) return QStringLiteral("refused: ") + engine.GetLastError().section(u'\n', 0, 0);
        QFile f(csv);
        if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("no file");
        QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        lines.removeFirst();
        for (QString& line : lines) line.remove(u'"');
        return lines.join(u',');
    }

    QTemporaryDir dir;
};

// Each formula keeps the rows, or meets the refusal, that the program's own
// test of every row gives: once as a screen passes it (what the server can
// read of it reaches the server), once beside a part that keeps every row
// and that the server cannot read, so that nothing reaches the server.
TEST_F(ReportCriteriaTest, TheServerKeepsEveryRowTheFormulaKeepsAndAWrongFormulaIsTold) {
    struct Case {
        const char* query;
        QString formula;
        const char* rows;   // the ids shown; "refused" for a refusal; nullptr: only the same as the program's
    } cases[] = {
        // The value first, every comparison, on numbers, dates and moments.
        {kStraight, QStringLiteral("3 <> {T.N}"), "2,3,5"},
        {kStraight, QStringLiteral("3 = {T.N}"), "1,6"},
        {kStraight, QStringLiteral("3 < {T.N}"), "3"},
        {kStraight, QStringLiteral("3 <= {T.N}"), "1,3,6"},
        {kStraight, QStringLiteral("3 > {T.N}"), "2,5"},
        {kStraight, QStringLiteral("3 >= {T.N}"), "1,2,5,6"},
        {kStraight, QStringLiteral("-1 = {T.N} or 2 = {T.N}"), "2,5"},
        {kStraight, QStringLiteral("#2024-03-03# <> {T.D}"), "2,3,4,5"},
        {kStraight, QStringLiteral("#2024-03-03# = {T.D}"), "1,6"},
        {kStraight, QStringLiteral("#2024-03-03# < {T.D}"), "5"},
        {kStraight, QStringLiteral("#2024-03-03# <= {T.D}"), "1,5,6"},
        {kStraight, QStringLiteral("#2024-03-03# > {T.D}"), "2,3,4"},
        {kStraight, QStringLiteral("#2024-03-03# >= {T.D}"), "1,2,3,4,6"},
        {kStraight, QStringLiteral("#2024-03-03# <> {T.M}"), "3,4,5,6"},
        {kStraight, QStringLiteral("#2024-03-03# = {T.M}"), "1,2"},
        {kStraight, QStringLiteral("#2024-03-03# < {T.M}"), "5,6"},
        {kStraight, QStringLiteral("#2024-03-03 10:30:00.999# <= {T.M}"), "6"},
        {kStraight, QStringLiteral("DateTime(2024, 3, 3, 10, 30, 0) > {T.M}"), "1,2,3,4,5"},
        {kStraight, QStringLiteral("#2024-03-03# >= {T.M}"), "1,2,3,4"},
        {kStraight, QStringLiteral("{T.M} >= #2024-03-03 00:00:00.001# and {T.M} < #2024-03-04#"), "5,6"},
        // Moments the server cannot take as bounds.
        {kStraight, QStringLiteral("{T.M} < DateTime(10000, 1, 1)"), "1,2,3,4,5,6"},
        {kStraight, QStringLiteral("{T.M} > DateTime(-50, 1, 1)"), "1,2,5,6"},
        {kStraight, QStringLiteral("{T.D} <= DateTime(9999, 12, 31, 23, 59, 59)"), "1,2,3,4,5,6"},
        // NaN equals every number to the program; a real is not widened; a
        // numeric is read as the double nearest it, and as infinity beyond them.
        {kStraight, QStringLiteral("{T.X} = 0.1"), "1,2"},
        {kStraight, QStringLiteral("{T.X} <= 0.2 and {T.X} >= 0.1"), "1,2"},
        {kStraight, QStringLiteral("{T.X} in [0.3, 3]"), "2,3,6"},
        {kStraight, QStringLiteral("{T.X} > 100"), "5"},
        {kStraight, QStringLiteral("{T.R} = 0.1"), "1,2"},
        {kStraight, QStringLiteral("{T.R} in [0.25, 0.1]"), "1,2,3"},
        {kStraight, QStringLiteral("{T.Dec} = 0.1"), "1,2,3"},
        {kStraight, QStringLiteral("0.1 <> {T.Dec}"), "4,5,6"},
        {kStraight, QStringLiteral("{T.Dec} > 1000"), "4"},
        {kStraight, QStringLiteral("{T.Dec} in [3, 0.1]"), "1,2,3,6"},
        // Texts: capitals, trailing blanks, letters the program folds to ASCII,
        // a collation that lowers I to a dotless i, letters outside ASCII.
        {kStraight, QStringLiteral("{T.T} = 'nicu1'"), "1"},
        {kStraight, QStringLiteral("{T.T} = 'NICU1  '"), "2"},
        {kStraight, QStringLiteral("{T.T} = 'STOP'"), "3"},
        {kStraight, QStringLiteral("{T.T} = 'kelvin'"), "4"},
        {kStraight, QStringLiteral("{T.T} in ['Stop', 'ärzte', ' STOP']"), "3,5,6"},
        {kStraight, QStringLiteral("'nicu1' = {T.Tr}"), "1,2,6"},
        {kStraight, QStringLiteral("{T.Tr} in ['NICU1', 'x']"), "1,2,6"},
        {kStraight, QStringLiteral("{T.Tr} = 'istanbul' or {T.Tr} = 'I'"), nullptr},
        {kStraight, QStringLiteral("{T.Bp} = 'ABC     '"), "1,2"},
        {kStraight, QStringLiteral("isnull({T.N}) or {T.T} = 'NICU1'"), "1,4"},
        // Columns the query computes on the rows its sub-select or join keeps.
        {kSubSelect, QStringLiteral("{T.Ratio} >= 25"), "1,3,6"},
        {kSubSelect, QStringLiteral("50 <> {T.Ratio} and {T.Id} < 10"), "1,6"},
        {kInnerSelect, QStringLiteral("{T.Ratio} >= 25"), "1,3,6"},
        {kJoin, QStringLiteral("{T.Day} >= #2024-01-01#"), "1"},
        {kJoin, QStringLiteral("{T.Days} < 0 and {T.Id} > 0"), "3"},
        {kView, QStringLiteral("{T.Ratio} = 50"), "3"},
        // The Null test of a row value is of the value as a whole.
        {kPairs, QStringLiteral("not isnull({T.P})"), "1,2,3"},
        {kPairs, QStringLiteral("isnull({T.P})"), "4"},
        {kPairs, QStringLiteral("not isnull({T.P}) and {T.Id} > 1"), "2,3"},
        // Wrong formulas: told when the server would keep no row as well.
        {kStraight, QStringLiteral("{T.N} = 99 and {T.T} > 5"), "refused"},
        {kStraight, QStringLiteral("{T.N} = 99 and {T.Id} = 'three'"), "refused"},
        {kStraight, QStringLiteral("{T.Id} = 5 and Date(2024, {T.N}, 1) = #2024-01-01#"), "refused"},
        {kStraight, QStringLiteral("{T.Id} = 5 and chr({T.N}) = 'a'"), "refused"},
        {kStraight, QStringLiteral("{T.Id} = 6 and {T.D} = 3"), "refused"},
        // Formulas of 20,000 parts.
        {kStraight, manyParts("{T.N} = %1", " or ", 20000), "1,2,3,6"},
        {kStraight, manyParts("{T.Id} <> %1", " and ", 20000).replace(QLatin1String("{T.Id} <> 1 and"), QString()),
         "1"},
        {kStraight, manyParts("isnull({T.Id})", " or ", 20000) + QStringLiteral(" or {T.N} = 3"), "1,6"},
        {kStraight, manyParts("{T.N} = {T.N}", " and ", 20000), "1,2,3,5,6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1\n%2").arg(QLatin1String(c.query), c.formula.left(200)).toStdString());
        const QString sent = shown(QString::fromUtf8(c.query), c.formula);
        const QString alone =
            shown(QString::fromUtf8(c.query), QStringLiteral("({T.Id} & '' = {T.Id} & '') = (%1)").arg(c.formula));
        EXPECT_EQ(sent, alone);
        if (!c.rows) continue;
        if (qstrcmp(c.rows, "refused") == 0)
            EXPECT_TRUE(sent.startsWith(QLatin1String("refused: ")) && sent.contains(QLatin1String("Formula error"))) << sent.toStdString();
        else
            EXPECT_EQ(sent, QLatin1String(c.rows));
    }
}

// What a comparison written value first sends is the comparison turned round.
TEST(ServerCondition, TurnsAComparisonWrittenValueFirst) {
    using Column = ReportFormula::ServerColumn;
    const auto column = [](const QString&) {
        return std::optional<Column>(Column{QStringLiteral("n"), Column::Kind::Integer, Column::Reading::Number, false});
    };
    const auto none = [](const QString&) { return QVariant(); };
    struct Case {
        const char* formula;
        const char* sql;
    } cases[] = {
        {"3 <> {n}", "(n <> $1::float8)"}, {"3 = {n}", "(n = $1::float8)"},  {"3 < {n}", "(n > $1::float8)"},
        {"3 <= {n}", "(n >= $1::float8)"}, {"3 > {n}", "(n < $1::float8)"},  {"3 >= {n}", "(n <= $1::float8)"},
    };
    for (const Case& c : cases) {
        const auto condition = ReportFormula::parse(QString::fromLatin1(c.formula)).serverCondition(column, none, 1);
        EXPECT_EQ(condition.sql, QLatin1String(c.sql)) << c.formula;
        EXPECT_EQ(condition.values, QVariantList{3.0}) << c.formula;
    }
    // A formula of many parts sends no more than its bound.
    const auto many =
        ReportFormula::parse(manyParts("{n} <> %1", " and ", 20000)).serverCondition(column, none, 1);
    EXPECT_EQ(many.values.size(), ReportFormula::kMaxServerParts);
    EXPECT_TRUE(ReportFormula::parse(manyParts("{n} = %1", " or ", 20000)).serverCondition(column, none, 1).sql.isEmpty());
}

} // namespace
