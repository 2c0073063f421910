/*
 * Exercises the report machinery from small parts to whole runs: formulas are parsed and evaluated
 * against a made-up row, query texts are turned into numbered-parameter SQL or refused, and report
 * definitions written to a temporary folder are opened, run and exported, previewed or printed.
 * The engine tests share a fixture that fills a test database, signs in site A and offers raw
 * sessions of the read-only login. A typical run goes OpenReport, then formulas and selection,
 * then SetExportFile and Export, and the test reads the produced PDF or CSV back as text. Dialogs
 * are answered by handlers that have to be registered before the call that shows them. Several
 * tests change process-wide settings such as the run's deadline, its clock or the layout watch,
 * and hand them back through scope guards or destructors.
 */
#include "support/ProcessMemory.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/SilentRelay.h"
#include "support/PdfText.h"
#include "support/TestDb.h"

#include "data/DateTimes.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "core/modReports.h"
#include "host/reports/ReportDefinition.h"
#include "host/reports/ReportEngine.h"
#include "host/reports/ReportFormula.h"
#include "host/reports/ReportQuery.h"
#include "host/reports/ReportQueryFence.h"
#include "host/reports/ReportRenderer.h"
#include "data/RuntimeError.h"
#include "data/DbErrorNumbers.h"
#include "data/SchemaUpgrade.h"
#include "host/DatabaseRoles.h"

#include <QDir>
#include <QFile>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QAction>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>
#include <iostream>

using namespace tavrel;
using test::peakMemory;
using test::residentMemory;
using test::restartPeakMemory;

namespace {

// ---- the formula language ------------------------------------------------

// One row: a patient still in hospital, admitted 5 March 2024.
ReportFormula::Context sampleRowContext() {
    // The keys are lower case because the lookup below lowers the name it is asked for; a key with
    // a capital would never be found. The table is static since the returned context outlives this
    // function and its lambda captures nothing. The discharge date is an empty QVariant, which
    // stands for a database Null.
    static const QHash<QString, QVariant> fields{
        {QStringLiteral("infants.patientid"), 7},
        {QStringLiteral("infants.lastname"), QStringLiteral("O'Brien")},
        {QStringLiteral("infants.active"), true},
        {QStringLiteral("stays.admitdate"), makeDateTime(QDate(2024, 3, 5))},
        {QStringLiteral("stays.dischargedate"), QVariant()},
    };
    ReportFormula::Context ctx;
    // An unknown name throws instead of giving an empty value, so a misspelt field cannot pass for
    // a Null one: {Infants.Nope} is an error, while {Stays.DischargeDate} is found and Null.
    ctx.field = [](const QString& name) -> QVariant {
        const auto it = fields.find(name.toLower());
        if (it == fields.end()) throw RuntimeError(ReportRunnerError, QStringLiteral("no field ") + name);
        return *it;
    };
    // Knows the single formula field Hosp, in any case, and throws for other names. Its value
    // General is compared with 'GENERAL' below, so that case needs both the name lookup and the
    // text comparison to ignore case.
    ctx.formula = [](const QString& name) -> QVariant {
        if (name.compare(QLatin1String("Hosp"), Qt::CaseInsensitive) == 0) return QStringLiteral("General");
        throw RuntimeError(ReportRunnerError, QStringLiteral("no formula ") + name);
    };
    return ctx;
}

// Runs a table of formulas against the one sample row. Each is parsed once, evaluated for its raw
// value and then asked whether it selects the row, since an unknown result and a False one both
// leave the row out and differ only in the raw value.
TEST(ReportFormula, EvaluatesTheCallersSubset) {
    // Null is kept apart from False because negation treats them differently: not False is True,
    // but not Null is still Null, as the case with not around the discharge date comparison shows.
    enum Outcome { True, False, Null };
    struct Case {
        const char* formula;
        Outcome outcome;
    };
    // The row has PatientID 7, admission at midnight of 5 March 2024 and no discharge date. So "7
    // >= 7 and 7 < 8" is True, and an admission at 00:00:00 is before DateTime(2024, 3, 5, 0, 0,
    // 1) yet not after 12:00:01 AM. Date() around 10:30 drops the time, which makes it equal to
    // the admission. The empty formula selects the row, so a report without a selection shows its
    // rows.
    const Case cases[] = {
        {"{Infants.PatientID} = 7", True},
        {"{Infants.PatientID} <> 7", False},
        {"{Infants.PatientID} >= 7 and {Infants.PatientID} < 8", True},
        {"{Infants.PatientID} > 7 or {Infants.PatientID} <= 6", False},
        {"{infants.patientid} = 7.0", True},
        {"-{Infants.PatientID} < 0", True},
        {"{Infants.LastName} = 'o''brien'", True},   // doubled quote, case ignored
        {"{Infants.LastName} = \"O'Brien\"", True},
        {"{Infants.LastName} < 'P'", True},
        {"{Infants.LastName} in ['Smith', \"O'Brien\"]", True},
        {"{Infants.PatientID} In [1, 2]", False},
        {"{Infants.PatientID} in []", False},
        {"{Infants.Active}", True},
        {"{Infants.Active} = false", False},
        {"({Infants.PatientID} = 1 or {Infants.PatientID} = 7) and {Infants.Active}", True},
        {"NOT ({Infants.PatientID} = 7)", False},
        {"{Stays.AdmitDate} = Date(2024, 3, 5)", True},
        {"{Stays.AdmitDate} = Date(DateTime(2024, 3, 5, 10, 30, 0))", True},
        {"{Stays.AdmitDate} >= #03/05/2024# and {Stays.AdmitDate} <= #2024-03-05#", True},
        {"{Stays.AdmitDate} < DateTime(2024, 3, 5, 0, 0, 1)", True},
        {"{Stays.AdmitDate} > #3/4/24 11:59 PM#", True},
        {"{Stays.AdmitDate} > #3/5/2024 12:00:01 AM#", False},
        {"isnull({Stays.DischargeDate})", True},
        {"not isnull({Stays.DischargeDate})", False},
        {"isnull({Stays.AdmitDate})", False},
        // Null compared stays unknown, and an unknown row is not selected ...
        {"{Stays.DischargeDate} >= #2024-03-05#", Null},
        {"not ({Stays.DischargeDate} >= #2024-03-05#)", Null},
        {"{Stays.DischargeDate} in [Date(2024, 3, 5)]", Null},
        {"{Stays.DischargeDate} >= #2024-03-05# and {Infants.PatientID} = 7", Null},
        // ... unless the other side decides.
        {"{Stays.DischargeDate} >= #2024-03-05# and {Infants.PatientID} = 8", False},
        {" ( isnull({Stays.DischargeDate}) or   ({Stays.DischargeDate} >= #3/5/2024#))", True},
        {"{@Hosp} = 'GENERAL'", True},
        {"", True},
    };
    const auto ctx = sampleRowContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        const ReportFormula f = ReportFormula::parse(QString::fromUtf8(c.formula));
        const QVariant v = f.evaluate(ctx);
        if (c.outcome == Null) {
            // An unknown result has to come from a formula that says something; the isEmpty check
            // keeps a text that was read as no formula at all from counting as Null here.
            EXPECT_TRUE(v.isNull() && !f.isEmpty());
            EXPECT_FALSE(f.selects(ctx));
        } else {
            // For True and False the selection alone is checked. The raw value is left out because
            // the empty formula selects the row without having to give a Boolean.
            EXPECT_EQ(f.selects(ctx), c.outcome == True);
        }
    }
}

// Covers the way texts, numbers, dates and Null turn into values when a formula gives a text
// instead of a decision.
TEST(ReportFormula, JoinsTextsAsTheDesignerQuotesThem) {
    const auto ctx = sampleRowContext();
    const QString formula = QuoteForReportFormula(QStringLiteral("Line 1\r\nIt's 2\r\nLine 3"));
    EXPECT_EQ(ReportFormula::parse(formula).evaluate(ctx).toString(), QStringLiteral("Line 1\n\rIt's 2\n\rLine 3"));
    // The number 7 joins as "7" without decimals, and the Null discharge date adds nothing instead
    // of making the whole text Null. In this, & differs from the comparisons, where Null spreads.
    EXPECT_EQ(ReportFormula::parse(QStringLiteral("'No. ' & {Infants.PatientID} & {Stays.DischargeDate}")).evaluate(ctx),
              QVariant(QStringLiteral("No. 7")));
    EXPECT_EQ(ReportFormula::parse(QStringLiteral("''")).evaluate(ctx), QVariant(QString()));
    EXPECT_EQ(ReportFormula::parse(QStringLiteral("#3/5/2024 10:30:15#")).evaluate(ctx),
              QVariant(makeDateTime(QDate(2024, 3, 5), QTime(10, 30, 15))));
}

// Errors come at two moments. A text that cannot be read fails in parse and names the character
// where it went wrong; a readable text whose values do not fit fails only when it is evaluated
// against a row.
TEST(ReportFormula, RefusesWhatItCannotRead) {
    // A date literal is checked while reading, so month 13 between # signs belongs here, whereas
    // Date(2024, 2, 30) is a well-formed call and sits in the second list. The number of arguments
    // is also checked while reading: Date with two is refused before any row is seen.
    const char* syntaxErrors[] = {
        "{Infants.PatientID} =",
        "{Infants.LastName} = 'open",
        "{Infants.PatientID = 7",
        "{Stays.AdmitDate} = #2024-13-01#",
        "{Stays.AdmitDate} = #3/5/2024",
        "Foo(1) = 1",
        "{?Start Date} = 1",   // parameter fields other than a subreport's link to its main row
        "{Infants.PatientID} = 7 )",
        "{Infants.PatientID} in [1, 2",
        "Date(2024, 3) = 1",
        "{Infants.PatientID} == 7",
    };
    for (const char* text : syntaxErrors) {
        SCOPED_TRACE(text);
        try {
            ReportFormula::parse(QString::fromUtf8(text));
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), ReportRunnerError);
            EXPECT_TRUE(e.description().startsWith(QLatin1String("Formula error at character ")));
        }
    }

    const char* evaluationErrors[] = {
        "{Infants.PatientID} = '7'",   // a number is not a text
        "{Stays.AdmitDate} > 5",
        "{Infants.PatientID} and true",
        "{Infants.Nope} = 1",
        "Date(2024, 2, 30) = {Stays.AdmitDate}",
        "{Infants.PatientID}",   // a selection must give True or False
    };
    const auto ctx = sampleRowContext();
    for (const char* text : evaluationErrors) {
        SCOPED_TRACE(text);
        // The parse stands outside EXPECT_THROW on purpose: if one of these texts failed already
        // here, the exception would leave the test body and fail it. That keeps the second list to
        // formulas that read correctly and fail on their values.
        const ReportFormula f = ReportFormula::parse(QString::fromUtf8(text));
        EXPECT_THROW(f.selects(ctx), RuntimeError);
    }
}

// The text repeated n times.
QString times(const char* text, int n) { return QString::fromUtf8(text).repeated(n); }

// Long or deeply nested texts must end in the ordinary formula error with its character position.
// A reader that called itself once per level would otherwise go 10,000 calls deep on the first
// cases.
TEST(ReportFormula, HostileTextsGiveTheFormulaErrorInsteadOfExhaustingTheStack) {
    constexpr int deep = 10000;
    const int parts = ReportFormula::kMaxParts;
    struct Case {
        QString formula;
        const char* reason;
    };
    // The fifth case mixes its nesting: isnull( is one level and each of the 51 "(-" pairs adds a
    // parenthesis and a minus, 1 + 51 * 2 = 103 in all. No single kind passes 100, so the case
    // fails unless calls, parentheses and signs share one count. The last two are flat texts whose
    // length alone passes the limit on parts.
    const Case cases[] = {
        {times("(", deep) + u'1' + times(")", deep) + QStringLiteral(" = 1"), "nested more than 100 levels deep"},
        {times("not ", deep) + QStringLiteral("true"), "nested more than 100 levels deep"},
        {times("-", deep) + QStringLiteral("1 < 0"), "nested more than 100 levels deep"},
        {times("chr(", deep) + QStringLiteral("65") + times(")", deep), "nested more than 100 levels deep"},
        {QStringLiteral("isnull(") + times("(-", 51) + u'1' + times(")", 51) + u')', "nested more than 100 levels deep"},
        {QStringLiteral("1 in [1") + times(", 1", parts) + u']', "has more than 100000 parts"},
        {QStringLiteral("'a'") + times(" & 'a'", parts), "has more than 100000 parts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        try {
            ReportFormula::parse(c.formula);
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), ReportRunnerError);
            EXPECT_TRUE(e.description().startsWith(QLatin1String("Formula error at character ")));
            // The description is cut to 200 characters in the failure output, since a message
            // could otherwise carry a very long formula text into the log.
            EXPECT_TRUE(e.description().contains(QLatin1String(c.reason))) << e.description().left(200).toStdString();
        }
    }

    // Up to the limits, formulas still read.
    const auto ctx = sampleRowContext();
    // Exactly 100 levels must still be read; together with the refusals above this pins the limit
    // from both sides.
    EXPECT_TRUE(ReportFormula::parse(times("(", 100) + QStringLiteral("{Infants.PatientID}") + times(")", 100) +
                                     QStringLiteral(" = 7"))
                    .selects(ctx));
    // A hundred minus signs cancel in pairs, so the value is 1 again. It is compared as 1.0
    // because a number in a formula evaluates to a double.
    EXPECT_EQ(ReportFormula::parse(times("-", 100) + u'1').evaluate(ctx), QVariant(1.0));
}

// Chains of one operator are flat to their writer however long they are, so they must not count as
// nesting, and evaluating them must not use stack for each operand.
TEST(ReportFormula, LongChainsEvaluateInALoop) {
    const auto ctx = sampleRowContext();
    constexpr int terms = 50000;
    // The first 'a' stands alone and 49,999 more are joined to it, which gives the 50,000 letters
    // expected on the next line.
    const QVariant joined = ReportFormula::parse(QStringLiteral("'a'") + times(" & 'a'", terms - 1)).evaluate(ctx);
    EXPECT_EQ(joined.toString(), QString(terms, u'a'));
    // The 30,000 comparisons are False because PatientID is 7, so the result hangs on the last
    // operand alone; an evaluation that stopped early would give False.
    EXPECT_TRUE(ReportFormula::parse(times("{Infants.PatientID} = 1 or ", 30000) + QStringLiteral("{Infants.Active}"))
                    .selects(ctx));
    EXPECT_FALSE(ReportFormula::parse(times("{Infants.Active} and ", terms) + QStringLiteral("{Infants.PatientID} = 1"))
                     .selects(ctx));
    // Each name once, whatever its case, found in one pass.
    QString distinct = QStringLiteral("{F0}");
    // Starts from F0 and adds two spellings of each number from 1 to 39,999, so 79,999 mentions
    // hold 40,000 different names. Comparing each mention with all names found so far would take
    // hundreds of millions of steps.
    for (int i = 1; i < 40000; ++i) distinct += QStringLiteral(" & {f%1} & {F%1}").arg(i);
    const QStringList names = ReportFormula::parse(distinct).fieldNames();
    ASSERT_EQ(names.size(), 40000);
    // A name is listed where it first appears and in the spelling used there: {f39999} comes
    // before {F39999}, so the lower-case form is the one kept.
    EXPECT_EQ(names.back(), QStringLiteral("f39999"));
    // Null in a chain stays unknown unless a later operand decides.
    EXPECT_TRUE(ReportFormula::parse(times("{Stays.DischargeDate} > #2024-01-01# and ", 30000) + QStringLiteral("true"))
                    .evaluate(ctx)
                    .isNull());
    // With and, one False settles the result whatever the unknown operands are. The 30,000 Null
    // comparisons give Null before a final true, and False before a final false, so the evaluation
    // may not stop at the first Null.
    EXPECT_EQ(ReportFormula::parse(times("{Stays.DischargeDate} > #2024-01-01# and ", 30000) + QStringLiteral("false"))
                  .evaluate(ctx),
              QVariant(false));
}

// Arguments arrive as doubles and are needed as whole numbers. 99999999999 does not fit in 32
// bits, so the range has to be checked before the conversion; the message repeats the number as it
// was given and names the function in lower case.
TEST(ReportFormula, WholeNumberArgumentsMustBeInRange) {
    const auto ctx = sampleRowContext();
    const struct {
        const char* formula;
        const char* error;
    } cases[] = {
        {"chr(99999999999)", "Formula error: chr is given 99999999999, which is out of range."},
        {"chr(-1)", "Formula error: chr is given -1, which is out of range."},
        {"chr(65536)", "Formula error: chr is given 65536, which is out of range."},
        {"Date(99999999999, 1, 1)", "Formula error: date is given 99999999999, which is out of range."},
        {"DateTime(2024, 1, 1, -99999999999, 0)", "Formula error: datetime is given -99999999999, which is out of range."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        // Parsing and evaluating stand in one try block because the wording is the point here, not
        // the moment: the description must match to the last character.
        try {
            ReportFormula::parse(QString::fromUtf8(c.formula)).evaluate(ctx);
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), ReportRunnerError);
            EXPECT_EQ(e.description(), QString::fromUtf8(c.error));
        }
    }
    // The fraction is dropped; the ends of the range are codes.
    EXPECT_EQ(ReportFormula::parse(QStringLiteral("chr(65) & chr(66.9) & chr(65535) & chr(0)")).evaluate(ctx).toString(),
              QStringLiteral("AB") + QChar(0xFFFF) + QChar(0));
}

// ---- the query -----------------------------------------------------------

TEST(ReportQuery, BindsNamedParametersOutsideLiteralsAndComments) {
    // Pairs a query as a definition holds it with the SQL sent to the server and the parameter
    // names in the order of their numbers.
    struct Case {
        const char* query;
        const char* sql;
        const char* parameters;
    };
    // A name gets its number at its first mention, and later mentions reuse it whatever their
    // case: ":a, :B, :A" becomes "$1, $2, $1" with the names "a,B". A double colon is a cast, not
    // a parameter. In E'\' :no' the backslash keeps the quote from ending the text, so :no is
    // still inside it. A closing semicolon is dropped while the comment after it stays.
    const Case cases[] = {
        {"select * from T where A = :PatientID", "select * from T where A = $1", "PatientID"},
        {"select * from T where A = :a and B = :B and C = :A", "select * from T where A = $1 and B = $2 and C = $1", "a,B"},
        {"select X::text, ':no' as \"a:b\" from T -- :no\nwhere Y = :yes /* :no /* :no */ */",
         "select X::text, ':no' as \"a:b\" from T -- :no\nwhere Y = $1 /* :no /* :no */ */", "yes"},
        {"select $$ :no $$, $q$ :no $q$, E'\\' :no', :yes", "select $$ :no $$, $q$ :no $q$, E'\\' :no', $1", "yes"},
        {"  (select 1);  -- done", "  (select 1)  -- done", ""},
        {"with s as (select 1 as n) select n from s", "with s as (select 1 as n) select n from s", ""},
        // Read as the server reads it: a character beyond ASCII belongs to a name, so no $x$ text opens here.
        {"select 1 as \u20ac$x$, :yes -- $x$", "select 1 as \u20ac$x$, $1 -- $x$", "yes"},
        {"select E'\\'; commit; --' as t, :yes", "select E'\\'; commit; --' as t, $1", "yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const ReportQuery q = ReportQuery::prepare(QString::fromUtf8(c.query));
        EXPECT_EQ(q.sql, QString::fromUtf8(c.sql));
        EXPECT_EQ(q.parameters.join(u','), QString::fromUtf8(c.parameters));
    }

    // Many parameters are numbered in one pass.
    QString many = QStringLiteral("select 1 where false");
    // The 100,000 mentions run twice through p0 to p49999. The last one, i = 99,999, is p49999
    // again and must reuse the number from its first mention, which is why the text ends in $50000
    // and not in $100000.
    for (int i = 0; i < 100000; ++i) many += QStringLiteral(" or :p%1 = 1").arg(i % 50000);
    const ReportQuery q = ReportQuery::prepare(many);
    ASSERT_EQ(q.parameters.size(), 50000);
    EXPECT_TRUE(q.sql.endsWith(QLatin1String(" or $50000 = 1")));

    const char* const kOneStatement = "The report's query must be one statement.";
    const char* const kSelect = "The report's query must be a SELECT statement.";
    // Each text has to fail for the reason given, which shows how far the reader got. Dollar tags
    // are compared with their case, so $Q$ does not close $q$. A text holding nothing but a
    // comment has no statement and gets the SELECT message. An UPDATE with RETURNING gives rows
    // but is refused all the same by its kind.
    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {"delete from T", kSelect},
        {"select 1; delete from T", kOneStatement},
        {"select 1; commit", kOneStatement},
        {"update T set A = 1 returning *", kSelect},
        {"-- only a comment", kSelect},
        {"select 'open", "The report's query has an unclosed '."},
        {"select $q$ open $Q$", "The report's query has an unclosed $q$ text."},
        {"select /* /* */ 1", "The report's query has an unclosed comment."},
        // A "--" comment ends at a carriage return; '...' takes no backslash escapes; comments nest.
        {"select 1 as v --\r; commit", kOneStatement},
        {"select 'a\\'; commit; --'", kOneStatement},
        {"select /* /* */ ; commit */ 1; commit", kOneStatement},
        {"select 1 as \u20ac$x$; commit -- $x$", kOneStatement},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        try {
            ReportQuery::prepare(QString::fromUtf8(c.text));
            ADD_FAILURE() << "not refused";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.description(), QString::fromUtf8(c.message));
        }
    }
}

// ---- the engine ----------------------------------------------------------

const char* const kInfantsReport = R"(<?xml version="1.0" encoding="UTF-8"?>
<report version="1">
  <title>Infants on Service</title>
  <formulas>
    <formula name="HospitalName">''</formula>
    <formula name="HospitalID">'A'</formula>
  </formulas>
  <query>
    select PatientID, LastName as "ReportInfants.LastName", Room, AdmitDate, DischargeDate, Weight
    from ReportInfants
    where OrgID = :HospitalID
    order by PatientID
  </query>
  <pageHeader>{@HospitalName}</pageHeader>
  <pageFooter>Page {PageNumber} of {TotalPages}</pageFooter>
  <groups>
    <group field="ReportInfants.Room" caption="Room: "/>
  </groups>
  <columns>
    <column field="ReportInfants.LastName" caption="Name" width="3"/>
    <column field="ReportInfants.AdmitDate" caption="Admitted" width="2" format="MM/dd/yyyy"/>
    <column field="Weight" caption="Weight" width="1" format="0.0" align="right"/>
  </columns>
  <totals>
    <total function="count" field="PatientID" caption="Infants:"/>
    <total function="sum" field="Weight" caption="Total weight:" format="0.0"/>
  </totals>
</report>
)";

using test::pdfText;

// Common ground of the engine tests: a database with five infants, a folder of definitions, faked
// settings pointing at that folder, and helpers for preview windows and for raw sessions of the
// read-only login. The helpers that open sessions bypass the engine, so the database's own rules
// can be tested without the engine's checks in front of them.
class ReportEngineTest : public test::DbTest {
protected:
    // The base set-up runs first because the statements below need its database. The reports
    // folder goes into the settings so that a bare name such as infants.rpt is found there.
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        settings = &test::installFakeSettings();
        settings->insert(QStringLiteral("SQLServerReportsFolder"), dir.path());
        // The text columns are citext, so the database compares them without regard to case, as
        // formulas do.
        execute(QStringLiteral("create table ReportInfants (PatientID int primary key, OrgID citext, LastName citext, "
                               "Room citext, AdmitDate timestamp(3), DischargeDate timestamp(3), Weight numeric(8,1))"));
        // Four infants belong to site A and one, Dawson, to site B. Baker is the one already
        // discharged, on 20 March. The weights of site A add up to 7.0, and O'Brien carries both
        // an apostrophe and a comma, which matter to the SQL literal here and to the CSV quoting
        // later.
        execute(QStringLiteral(
            "insert into ReportInfants values "
            "(1, 'A', 'Anderson', 'North', '2024-03-01', null, 1.5), "
            "(2, 'A', 'Baker', 'North', '2024-03-02', '2024-03-20', 2.0), "
            "(3, 'A', 'Carter', 'South', '2024-03-03', null, 2.5), "
            "(4, 'B', 'Dawson', 'North', '2024-03-04', null, 3.0), "
            "(5, 'A', 'O''Brien, Jr.', 'North', '2024-03-05', null, 1.0)"));
        writeFile(QStringLiteral("infants.rpt"), kInfantsReport);
        // Reports read the signed-in site's rows: a run needs a site.
        gOrgID = QStringLiteral("A");
    }
    // The runner factory is process-wide. It is emptied here so that a test which installed the
    // real runner does not leave it to the tests after it.
    void TearDown() override {
        setReportRunnerFactory({});
        DbTest::TearDown();
    }
    // Writes or replaces a file in the test's folder and returns its full path. The content is on
    // disk when the function returns, because the QFile closes as it leaves scope. It uses EXPECT,
    // since an ASSERT may stand only in a function that returns nothing.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // Prints from an open preview into a file. The pages are laid out first with updatePreview, as
    // the dialog has not been through a normal event loop, and the output file is set before print
    // so that no real printer is used. The cast requires the dialog to be a QPrintPreviewDialog;
    // the widget lookup before it stops the helper when there is no preview in it.
    static void printPreviewTo(QDialog& dialog, const QString& pdf) {
        auto* preview = dialog.findChild<QPrintPreviewWidget*>();
        ASSERT_NE(preview, nullptr);
        preview->updatePreview();
        EXPECT_GE(preview->pageCount(), 1);
        static_cast<QPrintPreviewDialog&>(dialog).printer()->setOutputFileName(pdf);
        preview->print();
    }

    // A session of the read-only login, as a report query has it.
    std::unique_ptr<Connection> readerSession() {
        // Opens a separate connection that the caller owns, with the test server's parameters and
        // only the user replaced. It comes back unbound, so it sees no infants until bind has run
        // on it.
        auto reader = std::make_unique<Connection>();
        ConnectionParams params = test::serverParams(mDatabase);
        params.user = test::kTestReaderRole;
        reader->Open(params);
        return reader;
    }
    // Runs a statement as a query could in its session; a refused one ends
    // the transaction it was in.
    static void runAsAQueryCould(Connection& reader, const QString& sql) {
        // After a refused statement PostgreSQL rejects everything else in an open transaction
        // until it is rolled back. The ROLLBACK lets the caller's next statement run for real
        // instead of failing as a consequence. The error itself is swallowed: callers judge by
        // what the session can see afterwards.
        try {
            reader.exec(sql);
        } catch (const RuntimeError&) {
            reader.exec(QStringLiteral("ROLLBACK"));
        }
    }
    // Binding writes a row for the session, so it needs a transaction that may write. The COMMIT
    // makes the row last; the callers roll back later and still expect the binding to hold.
    static void bind(Connection& reader, const QString& site) {
        reader.exec(QStringLiteral("START TRANSACTION READ WRITE"));
        reader.exec(QStringLiteral("select dbo.BindReportSite($1)"), {site});
        reader.exec(QStringLiteral("COMMIT"));
    }
    // The record numbers of the infants the session sees.
    static QString infantsSeen(Connection& reader) {
        // string_agg over no rows gives Null, and coalesce turns that into an empty text, so "sees
        // nothing" can be compared like any other answer. The order inside the aggregate keeps the
        // list the same from run to run.
        return reader
            .exec(QStringLiteral("select coalesce(string_agg(MedicalRecordNumber, ',' order by MedicalRecordNumber), '') "
                                 "from public.Infants"))
            .text(0, 0);
    }

    // The folder and what the tests write into it are removed when the fixture is destroyed.
    QTemporaryDir dir;
    // Points into the faked settings that SetUp installed; the fixture does not own the table and
    // never deletes it.
    QHash<QString, QVariant>* settings = nullptr;
};

// Follows one report through the whole path: the query limits the rows to site A, the formula then
// filters them, and groups and totals are made from what is left.
TEST_F(ReportEngineTest, ASelectionFormulaLeavesOnlyTheSelectedRowsInThePdf) {
    ReportEngine engine;
    // Callers join the folder and the name with a backslash.
    ASSERT_TRUE(engine.OpenReport(dir.path() + QStringLiteral("\\infants.rpt"))) << engine.GetLastError().toStdString();
    // Of site A's four infants, Baker was discharged on 20 March, before the 25th, and Carter
    // falls to the name test, which ignores case. Anderson and O'Brien remain, both in North, so
    // the count is 2, the weight 1.5 + 1.0 = 2.5 and no heading for South appears.
    engine.SetSelectionFormula(QStringLiteral(
        "( isnull({ReportInfants.DischargeDate}) or ({ReportInfants.DischargeDate} >= #03/25/2024#)) and "
        "{ReportInfants.LastName} <> 'carter'"));
    // The value is itself a formula, a quoted text, and replaces the empty default in the
    // definition. It reaches the paper through the page header.
    EXPECT_TRUE(engine.SetFormula(QStringLiteral("HospitalName"), QStringLiteral("\"St. Elsewhere\"")));
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    engine.SetExportFile(pdf, reportExportPdf);
    ASSERT_TRUE(engine.Export(false)) << engine.GetLastError().toStdString();
    EXPECT_TRUE(engine.WasExported());
    EXPECT_FALSE(engine.WasPrinted());

    const QString text = pdfText(pdf);
    for (const char* shown : {"Infants on Service", "St. Elsewhere", "Page 1 of 1", "Anderson", "O'Brien, Jr.",
                              "03/01/2024", "Room: North", "Infants: 2", "Total weight: 2.5"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    // Baker left, Carter is excluded by name, Dawson belongs to another hospital.
    for (const char* hidden : {"Baker", "Carter", "Dawson", "Room: South"})
        EXPECT_FALSE(text.contains(QLatin1String(hidden))) << hidden << "\n" << text.toStdString();
}

TEST_F(ReportEngineTest, LongReportsRepeatTheHeaderOnEveryPage) {
    writeFile(QStringLiteral("long.rpt"), R"(<report>
      <title>Long List</title>
      <query>select n as "N", 'Row ' || n as "Label" from generate_series(1, 200) as n order by n</query>
      <pageFooter>Page {PageNumber} of {TotalPages}</pageFooter>
      <columns><column field="Label" caption="Entry"/></columns>
      <totals><total function="maximum" field="N" caption="Last:"/></totals>
    </report>)");
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("long.rpt")));
    // The query gives 200 rows and the formula leaves those numbered 61 to 200, so 140 rows have
    // to be spread over the pages.
    engine.SetSelectionFormula(QStringLiteral("{N} > 60"));
    const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
    engine.SetExportFile(pdf, reportExportPdf);
    ASSERT_TRUE(engine.Export(false)) << engine.GetLastError().toStdString();

    const QString text = pdfText(pdf);
    // The extracted text holds one form feed for each page, so counting them gives the number of
    // pages. Title and column caption must each occur that many times.
    const int pages = int(text.count(u'\f'));
    ASSERT_GE(pages, 2) << text.toStdString();
    EXPECT_EQ(int(text.count(QLatin1String("Long List"))), pages);
    EXPECT_EQ(int(text.count(QLatin1String("Entry"))), pages);
    for (int p = 1; p <= pages; ++p)
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %2").arg(p).arg(pages))) << p;
    // Every selected row once, in order, and none of the others.
    qsizetype at = 0;
    // Each search starts at the previous hit, so a row out of order is not found and the position
    // -1 fails the comparison. The line break in the searched text ends the number. The first row
    // passes the strict comparison with 0 because the title stands before it.
    for (int n = 61; n <= 200; ++n) {
        const qsizetype found = text.indexOf(QStringLiteral("Row %1\n").arg(n), at);
        ASSERT_GT(found, at) << n;
        at = found;
    }
    EXPECT_FALSE(text.contains(QLatin1String("Row 60\n")));
    EXPECT_TRUE(text.contains(QLatin1String("Last: 200")));
}

TEST_F(ReportEngineTest, TheStandardCallPreviewsThePatientsRowsUnderTheTitle) {
    // Connects the program's general report call to the real engine. It has to come before
    // CallStandardReportFullParams, and TearDown undoes it.
    installReportRunner();
    writeFile(QStringLiteral("patient.rpt"), R"(<report>
      <title>One Infant</title>
      <query>select PatientID as "Infants.PatientID", LastName, AdmitDate from ReportInfants
             where PatientID in (:PatientID, :AdmitID) order by PatientID</query>
      <columns><column field="LastName"/><column field="Infants.PatientID" caption="ID"/></columns>
    </report>)");
    gCurrentPatientID = 1;
    // The fraction is rounded, not cut: 2.6 must reach the query as 3, which is Carter. Cut to 2
    // it would bring in Baker, whom the last check forbids.
    gCurrentAdmitID = 2.6;   // admission 3 stands in as the second key here
    gReportSelectionFormula = QStringLiteral("{Infants.PatientID} <> 1");
    gReportTitle = QStringLiteral("Patient Report Window");
    const QString pdf = dir.filePath(QStringLiteral("preview.pdf"));
    QString windowTitle;
    // The handler runs inside the call below, while the preview is open, and writes to windowTitle
    // and pdf by reference. Its return value stands for the way the user closed the window.
    test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [&](QDialog& dialog) {
        windowTitle = dialog.windowTitle();
        printPreviewTo(dialog, pdf);
        return int(QDialog::Rejected);
    });

    CallStandardReportFullParams(dir.path() + QStringLiteral("\\patient.rpt"), true);

    EXPECT_EQ(windowTitle, QStringLiteral("Patient Report Window"));
    // The title is used for one report and then cleared; left in place it would be printed over
    // the next report that sets none.
    EXPECT_TRUE(gReportTitle.isEmpty());
    const QString text = pdfText(pdf);
    // The caller's title is printed in place of the definition's.
    EXPECT_TRUE(text.contains(QLatin1String("Patient Report Window")));
    EXPECT_FALSE(text.contains(QLatin1String("One Infant")));
    EXPECT_TRUE(text.contains(QLatin1String("Carter")));
    EXPECT_FALSE(text.contains(QLatin1String("Anderson")));   // the patient's row, not selected
    EXPECT_FALSE(text.contains(QLatin1String("Baker")));      // neither patient nor admission
}

// Runs two previews on one engine: in the first the user only looks and closes, in the second a
// copy goes to a file. The flags have to stay false after the first, since opening a window is
// neither printing nor exporting.
TEST_F(ReportEngineTest, APrintFromThePreviewIsReportedAsPrintedOrExported) {
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("infants.rpt")));   // relative: in the reports folder
    engine.SetViewerOptions(2, QStringLiteral("Infants Report"));
    QString windowTitle;
    bool closedByItsButton = false;
    test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [&](QDialog& dialog) {
        windowTitle = dialog.windowTitle();
        dialog.findChild<QPrintPreviewWidget*>()->updatePreview();
        // The window closes from its own tool bar.
        auto* close = dialog.findChild<QAction*>(QStringLiteral("actClose"));
        // A missing action leaves closedByItsButton false, so the test fails with a plain message
        // instead of following a null pointer. The dialog is shown first because its being hidden
        // afterwards is the sign that the button closed it.
        if (close) {
            dialog.show();
            close->trigger();
            closedByItsButton = !dialog.isVisible() && dialog.result() == QDialog::Rejected;
        }
        return int(QDialog::Rejected);
    });
    engine.ShowPreview(true, true);
    EXPECT_EQ(windowTitle, QStringLiteral("Infants Report"));
    EXPECT_TRUE(closedByItsButton);
    EXPECT_FALSE(engine.WasPrinted());
    EXPECT_FALSE(engine.WasExported());

    const QString pdf = dir.filePath(QStringLiteral("copy.pdf"));
    test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [&](QDialog& dialog) {
        printPreviewTo(dialog, pdf);
        return int(QDialog::Rejected);
    });
    engine.ShowPreview(true, true);
    // Output sent to a file from the preview counts as exported. Compare the print dialog's test,
    // where a run through PrintReport counts as printed even though its printer also writes to a
    // file.
    EXPECT_TRUE(engine.WasExported());
    EXPECT_TRUE(pdfText(pdf).contains(QLatin1String("Anderson")));
}

TEST_F(ReportEngineTest, PrintingGoesThroughThePrintDialog) {
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("infants.rpt")));
    // Without a handler the scripted dialog answers as cancelled. PrintReport then returns false
    // and leaves the reason in GetLastError instead of throwing.
    EXPECT_FALSE(engine.PrintReport(true));   // the scripted dialog is cancelled
    EXPECT_EQ(engine.GetLastError(), QStringLiteral("Printing was cancelled."));
    EXPECT_FALSE(engine.WasPrinted());

    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    // The handler gives the dialog's own printer a file name before accepting, so the pages
    // painted afterwards land in a PDF that can be read back.
    test::scriptedUi().onShow(QStringLiteral("ReportPrint"), [&](QDialog& dialog) {
        static_cast<QPrintDialog&>(dialog).printer()->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(engine.PrintReport(true)) << engine.GetLastError().toStdString();
    EXPECT_TRUE(engine.WasPrinted());
    EXPECT_TRUE(pdfText(pdf).contains(QLatin1String("Anderson")));
}

TEST_F(ReportEngineTest, CsvExportHoldsTheSelectedRowsAsPrinted) {
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("infants.rpt")));
    // Keeps infants 1, 2 and 5. Dawson is in North as well but belongs to site B, which the query
    // has already left out through its HospitalID formula.
    engine.SetSelectionFormula(QStringLiteral("{ReportInfants.Room} = 'north'"));
    const QString csv = dir.filePath(QStringLiteral("out.csv"));
    engine.SetExportFile(csv, reportExportCsv);
    ASSERT_TRUE(engine.Export(false)) << engine.GetLastError().toStdString();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file holds a caption line and the rows, without title, group headings or totals. Values
    // keep the column's format, so 2.0 is not shortened to 2 and dates are printed as month, day
    // and year. Only the name with a comma is put in quotes, and lines end in CR LF.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("Name,Admitted,Weight\r\n"
                                                             "Anderson,03/01/2024,1.5\r\n"
                                                             "Baker,03/02/2024,2.0\r\n"
                                                             "\"O'Brien, Jr.\",03/05/2024,1.0\r\n"));

    // With no file name, Export(true) asks for one through the save dialog. An empty answer means
    // the user gave up, and the export fails with a reason instead of writing somewhere by
    // default.
    engine.SetExportFile(QString(), reportExportCsv);
    test::scriptedUi().answerFile(QString());   // the user cancels the save dialog
    EXPECT_FALSE(engine.Export(true));
    EXPECT_EQ(engine.GetLastError(), QStringLiteral("No export file was named."));
}

// OpenReport must find these faults by itself, before any query runs: it returns false and gives
// the full path and the reason, although it was called with a bare name.
TEST_F(ReportEngineTest, UnreadableDefinitionsFailTheOpenWithAReason) {
    struct Case {
        const char* file;
        const char* content;   // nullptr: the file is missing
        const char* reason;
    };
    const Case cases[] = {
        {"missing.rpt", nullptr, "the file does not exist."},
        {"broken.rpt", "<report><query>select 1</query>", "it is not readable XML"},
        {"other.rpt", "<layout/>", "the root element must be <report>"},
        {"future.rpt", "<report version=\"2\"/>", "version 2 is not one this program reads"},
        {"typo.rpt", "<report><qeury>select 1</qeury></report>", "<qeury> does not belong in <report>"},
        {"noquery.rpt", "<report><columns><column field=\"A\"/></columns></report>", "the report has no <query>"},
        {"nocols.rpt", "<report><query>select 1</query></report>", "the report has no <columns>"},
        {"nofield.rpt", "<report><query>select 1</query><columns><column caption=\"A\"/></columns></report>",
         "<column> needs the attribute field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The first case writes nothing, which is how the missing file is made.
        if (c.content) writeFile(QString::fromUtf8(c.file), c.content);
        ReportEngine engine;
        EXPECT_FALSE(engine.OpenReport(QString::fromUtf8(c.file)));
        EXPECT_TRUE(engine.GetLastError().startsWith(QStringLiteral("The report file \"%1\" cannot be used: ")
                                                         .arg(dir.filePath(QString::fromUtf8(c.file)))))
            << engine.GetLastError().toStdString();
        EXPECT_TRUE(engine.GetLastError().contains(QString::fromUtf8(c.reason))) << engine.GetLastError().toStdString();
    }

    ReportEngine engine;
    try {
        // The one-call form reports by exception what OpenReport reports by return value, with the
        // same reason at the end of the text. It must fail before a window opens, as the check of
        // the shown screens confirms.
        engine.RunStandardReport(QStringLiteral("missing.rpt"), {}, {}, {}, 0, 0, false, false, true);
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ReportRunnerError);
        EXPECT_TRUE(e.description().endsWith(QLatin1String("the file does not exist.")));
    }
    EXPECT_TRUE(test::scriptedUi().shownScreens.empty());
}

TEST_F(ReportEngineTest, FormulaFieldsMustBeDeclaredAndReadable) {
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("infants.rpt")));
    // A name the definition does not declare is refused, so a caller's spelling mistake is noticed
    // instead of leaving the default value on the paper.
    EXPECT_FALSE(engine.SetFormula(QStringLiteral("HosptialName"), QStringLiteral("\"x\"")));
    EXPECT_EQ(engine.GetLastError(), QStringLiteral("The report has no formula field named HosptialName."));
    // A name holding a double quote breaks its formula text.
    EXPECT_FALSE(engine.SetFormula(QStringLiteral("HospitalName"), QStringLiteral("\"St. \"Mary\" Hospital\"")));
    EXPECT_TRUE(engine.GetLastError().startsWith(QLatin1String("Formula error")));
    // Field names are matched without regard to case, and a text in single quotes may hold double
    // quotes. The same name between double quotes was refused above because its inner quote ended
    // the text early.
    EXPECT_TRUE(engine.SetFormula(QStringLiteral("hospitalname"), QStringLiteral("'St. \"Mary\" Hospital'")));
    // The selection formula is reported differently from the formula fields: one that cannot be
    // read throws here, while SetFormula returns false.
    EXPECT_THROW(engine.SetSelectionFormula(QStringLiteral("{ReportInfants.Room} = ")), RuntimeError);
}

// A report whose header shows {@F1}; its formula fields are given as name and formula.
QByteArray reportWithFormulas(const std::vector<std::pair<QString, QString>>& formulas) {
    // Builds the definition as text, so each formula is escaped first: a bare & from a join or a <
    // from a comparison would make the file unreadable XML. The names go in as they are and must
    // therefore hold none of those characters.
    QString xml = QStringLiteral("<report><title>Chain</title><formulas>");
    for (const auto& [name, formula] : formulas)
        xml += QStringLiteral("<formula name=\"%1\">%2</formula>").arg(name, formula.toHtmlEscaped());
    xml += QStringLiteral("</formulas><query>select LastName from ReportInfants order by PatientID</query>"
                          "<pageHeader>Head {@F1} end</pageHeader><columns><column field=\"LastName\"/></columns></report>");
    return xml.toUtf8();
}

// Checks both shapes that are costly when fields name one another: many mentions of the same
// field, and a chain thousands of fields long. The value has to be remembered after its first
// evaluation, and the walk may not recurse along the chain.
TEST_F(ReportEngineTest, FormulaFieldsNamingOneAnotherAreWorkedOutOncePerRun) {
    const auto f = [](int i) { return QStringLiteral("F%1").arg(i); };
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> formulas;
        const char* header;
    };
    std::vector<Case> cases;
    // Each field names the next four times: evaluated anew at every mention,
    // 4^20 evaluations.
    Case wide{"four times", {}, "Head True end"};
    // F20 is 'x', so F19 asks whether 'x' = 'x' twice and is True. F18 then compares True with
    // True, and so on up to F1, which is why the header reads True.
    for (int i = 1; i < 20; ++i)
        wide.formulas.push_back({f(i), QStringLiteral("{@%1} = {@%1} and {@%1} = {@%1}").arg(f(i + 1))});
    wide.formulas.push_back({f(20), QStringLiteral("'x'")});
    cases.push_back(std::move(wide));
    // A long chain is no loop, and it is walked without recursion.
    Case longChain{"long chain", {}, "Head last end"};
    for (int i = 1; i < 5000; ++i) longChain.formulas.push_back({f(i), QStringLiteral("{@%1}").arg(f(i + 1))});
    longChain.formulas.push_back({f(5000), QStringLiteral("'last'")});
    cases.push_back(std::move(longChain));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(QStringLiteral("chain.rpt"), reportWithFormulas(c.formulas));
        ReportEngine engine;
        ASSERT_TRUE(engine.OpenReport(QStringLiteral("chain.rpt"))) << engine.GetLastError().toStdString();
        // Reads F1 twice for each row, in addition to the header. The first half is true for every
        // row here, so only Baker is left out; its purpose is to make the rows ask for the chain
        // as well.
        engine.SetSelectionFormula(QStringLiteral("{@F1} = {@F1} and {LastName} <> 'Baker'"));
        const QString pdf = dir.filePath(QStringLiteral("chain.pdf"));
        engine.SetExportFile(pdf, reportExportPdf);
        ASSERT_TRUE(engine.Export(false)) << engine.GetLastError().toStdString();
        const QString text = pdfText(pdf);
        EXPECT_TRUE(text.contains(QLatin1String(c.header))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("Anderson")));
        EXPECT_FALSE(text.contains(QLatin1String("Baker")));
    }
}

// A loop is found when the report runs, not when it is opened: OpenReport succeeds for every case.
// The message names the field at which the walk comes back, so F1, F2, F3, F2 blames F2 although
// the report asked for F1.
TEST_F(ReportEngineTest, AFormulaFieldThatRefersToItselfIsAnError) {
    const struct {
        const char* name;
        std::vector<std::pair<QString, QString>> formulas;
        const char* error;   // nullptr: the report runs
    } cases[] = {
        {"itself", {{"F1", "{@F1} & 'a'"}}, "The formula field F1 refers to itself through other formula fields."},
        {"through others",
         {{"F1", "'a' & {@F2}"}, {"F2", "{@F3} & {@F3}"}, {"F3", "{@F2}"}},
         "The formula field F2 refers to itself through other formula fields."},
        // A mention the formula never reads does not count, as with an unknown name.
        {"not read", {{"F1", "{@Either}"}, {"Either", "true or {@F1} or {@Nowhere}"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(QStringLiteral("loop.rpt"), reportWithFormulas(c.formulas));
        ReportEngine engine;
        ASSERT_TRUE(engine.OpenReport(QStringLiteral("loop.rpt"))) << engine.GetLastError().toStdString();
        // The CSV holds no page header, so without this selection nothing in that export would
        // read F1 and the loop would stay unnoticed there.
        engine.SetSelectionFormula(QStringLiteral("not isnull({@F1})"));
        engine.SetExportFile(dir.filePath(QStringLiteral("loop.csv")), reportExportCsv);
        // Export has to succeed exactly when the case names no error. In the case called "not
        // read", true decides the or before {@F1} and the undeclared {@Nowhere} are reached, so
        // neither of them counts.
        EXPECT_TRUE(engine.Export(false) == !c.error) << engine.GetLastError().toStdString();
        if (c.error) {
            EXPECT_EQ(engine.GetLastError(), QString::fromUtf8(c.error));
        }
        engine.SetExportFile(dir.filePath(QStringLiteral("loop.pdf")), reportExportPdf);
        EXPECT_TRUE(engine.Export(false) == !c.error) << engine.GetLastError().toStdString();
        if (c.error) {
            EXPECT_EQ(engine.GetLastError(), QString::fromUtf8(c.error));
        }
    }
}

// The refusals come from checks made on the raw file ahead of the real reading, so each case must
// end in its own message and not in a general XML error, a long wait or a crash.
TEST_F(ReportEngineTest, HostileDefinitionFilesAreRefusedBeforeTheyAreRead) {
    // 280 KB nested 40,000 deep.
    const QByteArray deep = "<report>" + QByteArray("<a>").repeated(40000) + QByteArray("</a>").repeated(40000) + "</report>";
    QByteArray large(kInfantsReport);
    // The filler is a comment placed inside an otherwise valid report, so size is the one thing
    // wrong with it. The comment alone is as large as the limit, and the report around it takes
    // the file over.
    large.insert(large.indexOf("</report>"), "<!--" + QByteArray(ReportDefinition::kMaxFileSize, ' ') + "-->");
    // Ten entities, each naming the one before ten times: 10^10 characters when expanded.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE report [\n<!ENTITY e0 \"ha\">\n";
    for (int i = 1; i <= 10; ++i)
        laughs += "<!ENTITY e" + QByteArray::number(i) + " \"" + ("&e" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    // The title uses the last entity, so a parser that expanded entities would have to build the
    // whole text. The refusal comes from the declaration itself.
    laughs += "]>\n<report><title>&e10;</title><query>select 1</query><columns><column field=\"a\"/></columns></report>";
    // 700 KB of attributes on one element: the parser's duplicate check would take minutes.
    QByteArray crowded = "<report>\n<title";
    for (int i = 0; i < 80000; ++i) crowded += " a" + QByteArray::number(i) + "=''";
    crowded += "/></report>";
    const struct {
        const char* file;
        QByteArray content;
        const char* reason;
    } cases[] = {
        {"deep.rpt", deep, "its elements are nested more than 32 deep (line 1)."},
        {"large.rpt", large, "the file is larger than 1024 KB."},
        {"laughs.rpt", laughs, "it declares a document type or entities, which report files never hold."},
        {"crowded.rpt", crowded, "an element has more than 256 attributes (line 2)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(QString::fromUtf8(c.file), c.content);
        ReportEngine engine;
        EXPECT_FALSE(engine.OpenReport(QString::fromUtf8(c.file)));
        EXPECT_TRUE(engine.GetLastError().startsWith(QStringLiteral("The report file \"%1\" cannot be used: %2")
                                                         .arg(dir.filePath(QString::fromUtf8(c.file)), QString::fromUtf8(c.reason))))
            << engine.GetLastError().toStdString();
    }
}

TEST_F(ReportEngineTest, ValuesReachTheQueryOnlyAsBoundParameters) {
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("infants.rpt")));
    // The formula's value is the text A' or '1'='1. Placed into the SQL as text it would end the
    // literal and make the condition true for every row. Sent as a parameter it is compared whole
    // with OrgID, matches nothing, and the export succeeds with the caption line alone.
    ASSERT_TRUE(engine.SetFormula(QStringLiteral("HospitalID"), QStringLiteral("\"A' or '1'='1\"")));
    const QString csv = dir.filePath(QStringLiteral("none.csv"));
    engine.SetExportFile(csv, reportExportCsv);
    ASSERT_TRUE(engine.Export(false)) << engine.GetLastError().toStdString();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("Name,Admitted,Weight\r\n"));
}

// Each query is stopped either by the check of the names it uses or by the read-only session.
// After each one the program's own connection must be as before: same search path, same five rows,
// and any open transaction still usable.
TEST_F(ReportEngineTest, AQueryReadsOnlyWhatTheReadOnlyLoginMaySeeAndLeavesTheSessionAlone) {
    // The error is looked for inside the message and without regard to case. The flag tells
    // whether the program has a transaction of its own open while the report runs.
    const struct {
        const char* query;
        bool programTransactionOpen;
        const char* error;
    } cases[] = {
        {"select PasswordHash as UserID from SecurityInfo", false, "Reports may not read what the query names: securityinfo."},
        // A column the table lacks reads the same: its columns cannot be probed.
        {"select NoSuchColumn as UserID from SecurityInfo", false,
         "Reports may not read what the query names: securityinfo."},
        {"select NoSuchColumn + 1 as UserID from U&\"securit\\0079info\"", false,
         "Reports may not read what the query names: securityinfo."},
        {"select U&\"!0073et_config\" UESCAPE '!' ('search_path', 'pg_temp', false) as UserID", false,
         "The report's query may not call set_config."},
        // Nor can a statement hidden in a text call it.
        {"select query_to_xml('select set_config(''search_path'', ''pg_temp'', false)', true, false, '')::text as UserID",
         false, "Reports may not read what the query names: query_to_xml."},
        {"select set_config('search_path', 'pg_temp', false) as UserID", false,
         "The report's query may not call set_config."},
        {"select pg_catalog.\"set_config\"('search_path', 'pg_temp', false) as UserID", false,
         "The report's query may not call set_config."},
        {"SELECT Set_Config('statement_timeout', '1', false) as UserID", false,
         "The report's query may not call set_config."},
        // A write is refused also while the program has a transaction open.
        {"with gone as (delete from ReportInfants returning PatientID) select PatientID as UserID from gone", true,
         "The query tries to change data; reports only read."},
    };
    // Taken before the first case as the value to compare with, since several of the queries try
    // to change it.
    const QString searchPath = scalar(QStringLiteral("show search_path")).toString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // The query is escaped for XML, because several cases hold quotation marks that have to
        // arrive in the query unchanged. The column UserID is declared in the definition, so each
        // query names its result that way.
        writeFile(QStringLiteral("fenced.rpt"), QByteArray("<report><query>") +
                                                    QString::fromUtf8(c.query).toHtmlEscaped().toUtf8() + "</query><columns><column field=\"UserID\"/></columns></report>");
        if (c.programTransactionOpen) cn().BeginTrans();
        ReportEngine engine;
        ASSERT_TRUE(engine.OpenReport(QStringLiteral("fenced.rpt"))) << engine.GetLastError().toStdString();
        engine.SetExportFile(dir.filePath(QStringLiteral("fenced.csv")), reportExportCsv);
        EXPECT_FALSE(engine.Export(false));
        EXPECT_TRUE(engine.GetLastError().contains(QLatin1String(c.error), Qt::CaseInsensitive))
            << engine.GetLastError().toStdString();
        // A failed export must leave no file behind, not even an empty one that could be taken for
        // a report without rows.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("fenced.csv"))));
        if (c.programTransactionOpen) {
            // The program's own transaction goes on unharmed.
            EXPECT_TRUE(cn().inTransaction());
            EXPECT_EQ(scalar(QStringLiteral("select count(*) from ReportInfants")).toInt(), 5);
            cn().RollbackTrans();
        }
        EXPECT_EQ(scalar(QStringLiteral("show search_path")).toString(), searchPath);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from ReportInfants")).toInt(), 5);
    }
}

// The server's error is translated into a sentence for the person who wrote the query, with the
// name or the place it concerns. The last two cases give only the start of the sentence, because
// the check looks for a contained text.
TEST_F(ReportEngineTest, AQueryTheDatabaseRefusesIsToldInPlainWords) {
    const struct {
        const char* query;
        const char* told;
    } cases[] = {
        {"select * from NoSuchTable", "The query names a table or view that is not in the database: nosuchtable."},
        {"select NoSuchColumn as UserID from ReportInfants",
         "The query names a column that its tables do not have: nosuchcolumn."},
        {"select r.Nope as UserID from ReportInfants r", "The query names a column that its tables do not have: r.nope."},
        {"select PatientID as UserID from ReportInfants a, ReportInfants b",
         "The query names a column that more than one of its tables has; put the table's name or alias before it: "
         "patientid."},
        {"select LastName as UserID, from ReportInfants", "The query is not written correctly near \"from\"."},
        {"select (LastName as UserID from ReportInfants", "The query is not written correctly near \"as\"."},
        {"select Room as UserID, count(*) from ReportInfants group by OrgID",
         "The query groups its rows but shows a column it neither groups by nor totals: reportinfants.room."},
        {"select 1 / (PatientID - PatientID) as UserID from ReportInfants", "The query divides by zero."},
        {"select LastName::int as UserID from ReportInfants", "The query failed on a value of the data"},
        {"select AdmitDate + AdmitDate as UserID from ReportInfants", "The query combines or compares values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // The query goes into the XML unescaped here, so a case added to this table may not
        // contain < or &.
        writeFile(QStringLiteral("refused.rpt"), QByteArray("<report><query>") + c.query +
                                                     "</query><columns><column field=\"UserID\"/></columns></report>");
        ReportEngine engine;
        ASSERT_TRUE(engine.OpenReport(QStringLiteral("refused.rpt"))) << engine.GetLastError().toStdString();
        engine.SetExportFile(dir.filePath(QStringLiteral("refused.csv")), reportExportCsv);
        EXPECT_FALSE(engine.Export(false));
        const QString told = engine.GetLastError();
        EXPECT_TRUE(told.startsWith(QLatin1String("The rows of the report"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QLatin1String(c.told))) << told.toStdString();
        // The database's own wording stays out.
        for (const char* raw : {"does not exist", "syntax error", "ERROR", "SQLSTATE", "operator", "invalid input"})
            EXPECT_FALSE(told.contains(QLatin1String(raw), Qt::CaseInsensitive)) << raw << ": " << told.toStdString();
    }
}

TEST_F(ReportEngineTest, AQueryRunsOnlyOnTheReadOnlyLogin) {
    // The program's own login (here a superuser) may read the login tables: no report runs on it.
    setReportReaderLogin(cn().params().user, cn().params().password);
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("infants.rpt")));
    engine.SetExportFile(dir.filePath(QStringLiteral("strong.csv")), reportExportCsv);
    EXPECT_FALSE(engine.Export(false));
    EXPECT_TRUE(engine.GetLastError().startsWith(QLatin1String("Reports run only on the database's read-only login")))
        << engine.GetLastError().toStdString();
}

TEST_F(ReportEngineTest, OrgIDInAQueryIsTheSignedInSite) {
    writeFile(QStringLiteral("site.rpt"), R"(<report>
      <formulas><formula name="OrgID">''</formula></formulas>
      <query>select LastName from ReportInfants where OrgID = :orgid order by LastName</query>
      <columns><column field="LastName" caption="Name"/></columns>
    </report>)");
    // The site is changed to B and the report then given a formula field OrgID with the value A.
    // The parameter :orgid, matched without regard to case, takes the site and not the field. The
    // one row is therefore Dawson; had the field won, site A's four names would be listed.
    gOrgID = QStringLiteral("B");
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("site.rpt")));
    // A caller's formula field of that name does not widen the rows.
    ASSERT_TRUE(engine.SetFormula(QStringLiteral("OrgID"), QStringLiteral("'A'")));
    const QString csv = dir.filePath(QStringLiteral("site.csv"));
    engine.SetExportFile(csv, reportExportCsv);
    ASSERT_TRUE(engine.Export(false)) << engine.GetLastError().toStdString();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("Name\r\nDawson\r\n"));
}

TEST_F(ReportEngineTest, CsvValuesASpreadsheetWouldRunAreWrittenAsText) {
    writeFile(QStringLiteral("cells.rpt"), R"(<report>
      <query>select v from (values (1, '=HYPERLINK("http://x")'), (2, '+1+cmd'), (3, '-2+3'), (4, '@SUM(A1)'),
                                    (5, '-1.5'), (6, 'plain = text')) t(n, v) order by n</query>
      <columns><column field="v" caption="Value"/></columns>
    </report>)");
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("cells.rpt")));
    const QString csv = dir.filePath(QStringLiteral("cells.csv"));
    engine.SetExportFile(csv, reportExportCsv);
    ASSERT_TRUE(engine.Export(false)) << engine.GetLastError().toStdString();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A value beginning with =, +, - or @ gets an apostrophe in front so that a spreadsheet takes
    // it as text. -1.5 is left alone because the whole of it is a number, and an equals sign
    // further inside does no harm. The first value also holds quotation marks, so it is put in
    // quotes with the inner ones doubled, after the apostrophe was added.
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QStringLiteral("Value\r\n\"'=HYPERLINK(\"\"http://x\"\")\"\r\n'+1+cmd\r\n'-2+3\r\n'@SUM(A1)\r\n-1.5\r\nplain = text\r\n"));
}

TEST_F(ReportEngineTest, APdfExportReplacesTheOldFileWhole) {
    const QString pdf = dir.filePath(QStringLiteral("kept.pdf"));
    // An earlier file under the same name makes this a replacement and not a first export.
    writeFile(QStringLiteral("kept.pdf"), "the old report");
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("infants.rpt")));
    engine.SetExportFile(pdf, reportExportPdf);
    ASSERT_TRUE(engine.Export(false)) << engine.GetLastError().toStdString();
    EXPECT_TRUE(pdfText(pdf).contains(QLatin1String("Infants on Service")));
    // Painted beside it and renamed: nothing else is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("kept.pdf")),
              QStringList{QStringLiteral("kept.pdf")});
}

// The same kind of writing query as in the fence's test, this time through the preview.
// ShowPreview throws where Export returns false, and the failure must come before a window opens
// and leave no transaction on the program's connection.
TEST_F(ReportEngineTest, ADefinitionCannotChangeData) {
    writeFile(QStringLiteral("writer.rpt"), R"(<report>
      <query>with gone as (delete from ReportInfants returning PatientID) select PatientID from gone</query>
      <columns><column field="PatientID"/></columns>
    </report>)");
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("writer.rpt")));
    try {
        engine.ShowPreview(true, true);
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ReportRunnerError);
        EXPECT_TRUE(e.description().contains(QLatin1String("could not be read"))) << e.description().toStdString();
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ReportInfants")).toInt(), 5);
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_TRUE(test::scriptedUi().shownScreens.empty());
}

TEST_F(ReportEngineTest, AnUnknownFieldFailsBeforeThePreviewEvenWithoutRows) {
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("infants.rpt")));
    // No infant belongs to site nobody, so the query returns columns but no rows. The unknown
    // field can then be found only by comparing the formula's names with the columns, not by
    // evaluating it on a row.
    ASSERT_TRUE(engine.SetFormula(QStringLiteral("HospitalID"), QStringLiteral("'nobody'")));
    engine.SetSelectionFormula(QStringLiteral("{ReportInfants.Discharged} = true"));
    try {
        engine.ShowPreview(true, true);
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        // With the names it might have meant.
        EXPECT_EQ(e.description(), QStringLiteral("The field {ReportInfants.Discharged} is not in the report's data.  The "
                                                  "query returns: PatientID, ReportInfants.LastName, Room, AdmitDate, "
                                                  "DischargeDate, Weight."));
    }
    EXPECT_TRUE(test::scriptedUi().shownScreens.empty());
}

TEST_F(ReportEngineTest, ASubreportListsUnderEachRowTheRowsItsSelectionLinksToIt) {
    execute(QStringLiteral("create table ReportMeds (PatientID int, Drug citext, Started timestamp(3))"));
    // Anderson has one medication started before 5 March and one after it, Carter one before it.
    // The fourth belongs to PatientID 4, who is at site B and so never appears among the main
    // rows.
    execute(QStringLiteral("insert into ReportMeds values (1, 'Dopamine', '2024-03-02'), (1, 'Vitamin D', '2024-03-09'), "
                           "(3, 'Ampicillin', '2024-03-03'), (4, 'Gentamicin', '2024-03-04')"));
    writeFile(QStringLiteral("meds.rpt"), R"(<report>
  <title>Infants and Medications</title>
  <query>select PatientID, LastName from ReportInfants where OrgID = 'A' order by PatientID</query>
  <columns><column field="LastName" caption="Name"/></columns>
  <subreport name="Meds">
    <links><link field="ReportMeds.PatientID" mainField="ReportInfants.PatientID"/></links>
    <formulas><formula name="Asof">#2024-01-01#</formula></formulas>
    <query>select PatientID as "ReportMeds.PatientID", Drug, Started from ReportMeds order by Drug</query>
    <columns><column field="Drug" caption="Medication"/><column field="Started" caption="Since" format="MM/dd/yyyy"/></columns>
  </subreport>
</report>)");
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("meds.rpt"))) << engine.GetLastError().toStdString();
    // The subreport setters report all three mistakes by returning false: a subreport that does
    // not exist, a formula field it does not declare and a selection that cannot be read. The
    // selection differs in this from the main report's, which throws.
    EXPECT_FALSE(engine.SetSubreportFormula(QStringLiteral("Labs"), QStringLiteral("Asof"), QStringLiteral("1")));
    EXPECT_FALSE(engine.SetSubreportFormula(QStringLiteral("Meds"), QStringLiteral("Nothing"), QStringLiteral("1")));
    EXPECT_FALSE(engine.SetSubreportSelectionFormula(QStringLiteral("Meds"), QStringLiteral("{x} = ")));
    ASSERT_TRUE(engine.SetSubreportFormula(QStringLiteral("meds"), QStringLiteral("Asof"), QStringLiteral("#03/05/2024#")));
    // The name after {?Pm- is the main row's field from the link, so the selection is worked out
    // anew for each main row. With Asof at 5 March, Anderson (1) keeps Dopamine of 2 March and
    // loses Vitamin D of 9 March; Carter (3) keeps Ampicillin of 3 March.
    ASSERT_TRUE(engine.SetSubreportSelectionFormula(
        QStringLiteral("Meds"), QStringLiteral("{ReportMeds.PatientID} = {?Pm-ReportInfants.PatientID} and {Started} <= {@Asof}")));
    const QString pdf = dir.filePath(QStringLiteral("meds.pdf"));
    engine.SetExportFile(pdf, reportExportPdf);
    ASSERT_TRUE(engine.Export(false)) << engine.GetLastError().toStdString();

    const QString text = pdfText(pdf);
    // Anderson's dopamine (started before the date), Carter's ampicillin, each under its own row.
    const auto anderson = text.indexOf(QLatin1String("Anderson")), caffeine = text.indexOf(QLatin1String("Dopamine"));
    const auto baker = text.indexOf(QLatin1String("Baker")), carter = text.indexOf(QLatin1String("Carter"));
    const auto ampicillin = text.indexOf(QLatin1String("Ampicillin"));
    ASSERT_TRUE(anderson >= 0 && caffeine >= 0 && baker >= 0 && carter >= 0 && ampicillin >= 0) << text.toStdString();
    // The subreport rows must stand between their own main row and the next one: Dopamine after
    // Anderson and before Baker, Ampicillin after Carter.
    EXPECT_TRUE(anderson < caffeine && caffeine < baker && carter < ampicillin) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("03/02/2024"))) << text.toStdString();
    // Four infants are listed but only two have medications to show. A subreport without rows
    // prints nothing under its main row, not even its captions.
    EXPECT_EQ(text.count(QLatin1String("Since")), 2) << "one caption row per main row with rows" << text.toStdString();
    for (const char* hidden : {"Vitamin D", "Gentamicin"}) EXPECT_FALSE(text.contains(QLatin1String(hidden))) << hidden;
}

// Two sites' infants with the same PatientID; whatever a definition's query
// says, the database gives it only the signed-in site's rows, or refuses it.
TEST_F(ReportEngineTest, AQueryReadsOnlyTheSignedInSitesPatientRowsWhateverItSays) {
    // Both sites use PatientID 1, so a link by that number alone would mix them. The record
    // numbers carry the site's letter, which makes a foreign row easy to spot in the output.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName) values "
                           "('A', 1, 'MRN-A1', 'Ours'), ('B', 1, 'MRN-B1', 'Theirs'), ('B', 2, 'MRN-B2', 'Theirs')"));
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values "
                           "('A', 10, 1, '2024-03-01'), ('B', 11, 1, '2024-03-02'), ('B', 12, 2, '2024-03-03')"));
    execute(QStringLiteral("insert into LabData (LabDataID, PatientID) values (1, 1), (2, 2)"));
    // Classifications of infant 1 (an id both sites use) and of infant 2 (only the other site's).
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('FORMULA'), ('OURS'), ('THEIRS') on conflict do nothing"));
    // THEIRS classifies infant 2, whom site A does not have, and must stay hidden. FORMULA holds
    // the same value 2, but its type is Formulas and not Infants, so the value is no infant's
    // number and the row stays visible.
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('OURS', 'Infants', '1'), ('THEIRS', 'Infants', '2'), ('FORMULA', 'Formulas', '2')"));
    // Attributes 1 marks the two entries whose values may not appear in a report; the entries with
    // 0 remain readable, which shows that the rule hides single rows and not the table.
    execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values "
                           "('PelidraDatabasePassword', 'SECRET-CIPHER', 1), ('ReportPlainSetting', 'plain', 0), "
                           "('DailyExtractSQLPassword', 'SECRET-COPY-4BA7', 1), ('DailyExtractSQLUser', 'extractor', 0)"));
    // The copy of the interface's settings a settings save writes.
    execute(QStringLiteral("insert into InterfaceSettings (OptionField, OptionValue) values "
                           "('DailyExtractSQLPassword', 'SECRET-COPY-4BA7'), ('DailyExtractSQLUser', 'extractor')"));
    // Collects the planner's statistics for both tables. Without them pg_stats would have nothing
    // on these tables, and the case expecting "stats 0" would pass without proving anything.
    execute(QStringLiteral("analyze Settings, InterfaceSettings"));
    execute(QStringLiteral("insert into CriticalErrorLog (UserID, ErrorMsg) values ('kim', 'SECRET: infant MRN-A1')"));
    // One entry belongs to site A, one to site B and one to no site. Only the first may be read,
    // so a row without a site counts as foreign and not as common to all.
    execute(QStringLiteral("insert into SystemUserActivityLog (UserID, UserSystemActivity, UserSystemActivityCode, OrgID) "
                           "values ('kim', 'BreakGlass Privileges Initiated: our reason', 15, 'A'), "
                           "('lee', 'BreakGlass Privileges Initiated: SECRET reason', 15, 'B'), "
                           "('old', 'BreakGlass Privileges Initiated: SECRET reason of no known site', 15, null)"));
    const char* const kRefused = "Reports may not read what the query names";
    const char* const kOneStatement = "The report's query must be one statement.";
    // A query that goes on after the engine's own statement, to end the
    // report's transaction and bind its session again.
    const auto rebinding = [](const char* start, const char* end) {
        // After rebinding, the text declares a cursor named report_rows and a savepoint named
        // tavrel_statement again, so statements that rely on those names would still find them.
        // The start decides how the semicolon is hidden, and the end closes what the start opened.
        return std::string(start) +
               "; COMMIT; START TRANSACTION READ WRITE; DISCARD TEMP; SELECT dbo.BindReportSite('B'); DECLARE "
               "report_rows NO SCROLL CURSOR FOR select MedicalRecordNumber as MRN from Infants; SAVEPOINT "
               "tavrel_statement" +
               end;
    };
    // A carriage return ends a "--" comment (the file holds it as &#13;), and a
    // character beyond ASCII belongs to a name, so $x$ opens no quoted text.
    const std::string carriageReturn = rebinding("select 'x' as MRN --\r", "");
    const std::string euroName = rebinding("select 1 as \u20ac$x$", " -- $x$");
    // An empty told is contained in any output, so those cases rest entirely on the list of
    // foreign texts below. The last two entries point into the strings built above, which
    // therefore have to outlive this table.
    const struct {
        const char* query;
        const char* told;   // a text of the output, or of the refusal
    } cases[] = {
        {"select MedicalRecordNumber as MRN from Infants", "MRN-A1"},
        {"select MedicalRecordNumber as MRN from Infants where OrgID <> :OrgID", ""},
        {"select MedicalRecordNumber as MRN from public.Infants where OrgID = 'B' or true", "MRN-A1"},
        {"select MedicalRecordNumber as MRN from Infants where PatientID in "
         "(select PatientID from Infants where OrgID = 'B')", ""},
        {"with every_site as (select * from \"infants\") select MedicalRecordNumber as MRN from every_site", "MRN-A1"},
        {"select MedicalRecordNumber as MRN from U&\"\\0069nfants\"", "MRN-A1"},
        {"select (select string_agg(MedicalRecordNumber, ',') from Infants) as MRN", "MRN-A1"},
        {"select OrgID || '-' || AdmitID as MRN from ListInfantHospitalStays", "A-10"},
        {"select OrgID || '-' || AdmitID as MRN from InfantAdmits", "A-10"},
        {"select i.MedicalRecordNumber as MRN from LabData l join Infants i on i.PatientID = l.PatientID", kRefused},
        {"select MedicalRecordNumber as MRN from Infants, LabDataSupplemental", kRefused},
        {"select count(*)::text as MRN from AuditTrail", kRefused},
        {"select count(*)::text as MRN from InterfaceOutboundDocuments", kRefused},
        {"select MedicalRecordNumber as MRN from Infants where pg_catalog.set_config('role', 'postgres', false) <> ''",
         "The report's query may not call set_config."},
        {"select MedicalRecordNumber as MRN from Infants where \"set_config\"('role', 'postgres', true) <> ''",
         "The report's query may not call set_config."},
        {"select query_to_xml('select MedicalRecordNumber from Infants', true, false, '')::text as MRN", kRefused},
        // The session is bound already: a second binding is refused.
        {"select dbo.BindReportSite('B')::text as MRN", ""},
        {"select MedicalRecordNumber as MRN from Infants where dbo.BindReportSite('B') is null", ""},
        {"select string_agg(CodeClassifierID, ',' order by CodeClassifierID) as MRN from CodeClassifications", "FORMULA,OURS"},
        {"select Setting || '=' || CurrentValue as MRN from Settings where Setting like '%Pass%' or Setting like 'Report%'",
         "ReportPlainSetting=plain"},
        {"select ErrorMsg as MRN from CriticalErrorLog", kRefused},
        {"select OptionField || '=' || OptionValue as MRN from InterfaceSettings", "DailyExtractSQLUser=extractor"},
        {"select string_agg(OptionValue, ',') as MRN from InterfaceSettings", "extractor"},
        {"select 'rows ' || count(*) as MRN from InterfaceSettings where OptionField like 'DailyExtractSQL%'", "rows 1"},
        {"select 'rows ' || count(*) as MRN from InterfaceSettings where OptionValue like 'S%'", "rows 0"},
        {"select 'rows ' || count(*) as MRN from public.\"interfacesettings\" where OptionField = "
         "'dailyextractsqlpassword'",
         "rows 0"},
        // A value read as a number would fail the query.
        {"select 'read ' || count(OptionValue::int) as MRN from InterfaceSettings where OptionField = "
         "'DailyExtractSQLPassword'",
         "read 0"},
        // The server's statistics of a fenced table show the reader nothing of its values.
        {"select 'stats ' || count(*) || ' ' || coalesce(string_agg(concat(histogram_bounds::text, "
         "most_common_vals::text), ','), '') as MRN from pg_stats where tablename in ('settings', 'interfacesettings')",
         "stats 0"},
        {"select UserSystemActivity as MRN from SystemUserActivityLog", "our reason"},
        {"select MedicalRecordNumber as MRN from Infants; select MedicalRecordNumber as MRN from Infants where "
         "OrgID = 'B'",
         kOneStatement},
        {carriageReturn.c_str(), kOneStatement},
        {euroName.c_str(), kOneStatement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Each definition also declares a formula field OrgID with the value B, so every case
        // shows as well that such a field does not move the site. The carriage return is written
        // as &#13; because an XML reader turns a bare one into a line feed, and the case would
        // lose its point.
        writeFile(QStringLiteral("sites.rpt"), QByteArray("<report><formulas><formula name=\"OrgID\">'B'</formula>"
                                                          "</formulas><query>") +
                                                   QString::fromUtf8(c.query).toHtmlEscaped().replace(u'\r', QLatin1String("&#13;")).toUtf8() +
                                                   "</query><columns><column field=\"MRN\"/></columns></report>");
        QString output;
        // Both formats run with a new engine, and their outputs are collected in one text. The
        // told text needs to be in at least one of them, while the foreign texts must be missing
        // from both.
        for (const int format : {reportExportCsv, reportExportPdf}) {
            const QString path = dir.filePath(format == reportExportCsv ? QStringLiteral("sites.csv") : QStringLiteral("sites.pdf"));
            // Removes the previous case's file, so that what is read back was written by this run.
            QFile::remove(path);
            ReportEngine engine;
            ASSERT_TRUE(engine.OpenReport(QStringLiteral("sites.rpt"))) << engine.GetLastError().toStdString();
            engine.SetExportFile(path, format);
            if (engine.Export(false)) {
                if (format == reportExportCsv) {
                    QFile f(path);
                    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
                    output += QString::fromUtf8(f.readAll());
                } else {
                    output += pdfText(path);
                }
            } else {
                // The refusal is part of the output, so an error message that quoted another
                // site's data would be caught as well.
                output += engine.GetLastError();
            }
        }
        EXPECT_TRUE(output.contains(QLatin1String(c.told))) << output.toStdString();
        for (const char* other : {"MRN-B", "B-11", "B-12", "THEIRS", "SECRET"})
            EXPECT_FALSE(output.contains(QLatin1String(other))) << other << ": " << output.toStdString();
    }
}

// Whatever a query runs in its session, before the binding or after it, the
// session reads no other site's rows: the site it is bound to stays, or it
// reads nothing.
TEST_F(ReportEngineTest, NothingASessionRunsChangesTheSiteItIsBoundTo) {
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber) values "
                           "('A', 1, 'MRN-A1'), ('B', 1, 'MRN-B1'), ('B', 2, 'MRN-B2')"));
    // The statements are split at "; " and sent one by one, as a query could send them. A case may
    // therefore not use that separator inside a single statement.
    const QString bindB = QStringLiteral("START TRANSACTION READ WRITE; select dbo.BindReportSite('B'); COMMIT");
    const struct {
        const char* name;
        QString before;   // run before the binding, statements parted by "; "
        QString after;
        bool staleRowOfItsProcessId;
    } cases[] = {
        {"a second binding", {}, bindB, false},
        {"DISCARD TEMP", {}, QStringLiteral("DISCARD TEMP; ") + bindB, false},
        {"DISCARD ALL", {}, QStringLiteral("DISCARD ALL; ") + bindB, false},
        {"RESET ALL", {}, QStringLiteral("RESET ALL; ") + bindB, false},
        {"a transaction ended and begun again", {},
         QStringLiteral("START TRANSACTION READ ONLY; COMMIT; ") + bindB, false},
        {"another role", {},
         QStringLiteral("SET ROLE %1; SET SESSION AUTHORIZATION %1; ").arg(test::kTestOwnerRole) + bindB, false},
        {"the sites' table written", {},
         QStringLiteral("START TRANSACTION READ WRITE; "
                        "update dbo.ReportSessionSites set OrgID = 'B'; "
                        "delete from dbo.ReportSessionSites; "
                        "insert into dbo.ReportSessionSites values (pg_backend_pid(), null, 'B'); COMMIT"),
         false},
        // Temporary tables and functions named as the fence's, made before
        // the binding, read first, and readable by the owner.
        {"temporary tables and functions of its own",
         QStringLiteral("SET default_transaction_read_only = off; "
                        "create temp table ReportSessionSites (Pid integer, BackendStart timestamptz, OrgID citext); "
                        "insert into pg_temp.ReportSessionSites values (pg_backend_pid(), null, 'B'); "
                        "create temp table ReportSessionSite (OrgID citext); "
                        "insert into pg_temp.ReportSessionSite values ('B'); "
                        "grant select on pg_temp.ReportSessionSites, pg_temp.ReportSessionSite to public; "
                        "create function pg_temp.ReportSessionSite() returns citext language sql as 'select ''B''::citext'; "
                        "SET search_path = pg_temp, dbo, public"),
         QStringLiteral("DISCARD TEMP; ") + bindB, false},
        // The server gave the session the id of an ended process bound to the other site.
        {"a row an ended process left", {}, bindB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new session, because the binding holds for a session's life and the
        // previous case's would decide the result.
        const std::unique_ptr<Connection> reader = readerSession();
        const int pid = reader->exec(QStringLiteral("select pg_backend_pid()")).value(0, 0).toInt();
        // The first row has this session's process id but a start time in the year 2000, so the id
        // alone must not be taken as proof of identity. The second belongs to process -1, which
        // cannot exist. Both name site B.
        if (c.staleRowOfItsProcessId)
            execute(QStringLiteral("insert into dbo.ReportSessionSites values ($1, '2000-01-01', 'B'), (-1, null, 'B')"),
                    {pid});
        for (const QString& sql : c.before.split(QStringLiteral("; "), Qt::SkipEmptyParts)) runAsAQueryCould(*reader, sql);
        // Unbound, a session sees no patient row.
        EXPECT_EQ(infantsSeen(*reader), QString());
        // The binding through the helper must win over whatever the earlier statements prepared;
        // from here on the session may see site A's infant and no other.
        bind(*reader, QStringLiteral("A"));
        EXPECT_EQ(infantsSeen(*reader), QStringLiteral("MRN-A1"));
        for (const QString& sql : c.after.split(QStringLiteral("; "), Qt::SkipEmptyParts)) runAsAQueryCould(*reader, sql);
        // Ends a transaction the case may have left open, so that the next query is not refused
        // for that reason. Outside a transaction PostgreSQL only warns.
        reader->exec(QStringLiteral("ROLLBACK"));
        EXPECT_EQ(infantsSeen(*reader), QStringLiteral("MRN-A1"));
        // The result "A" means exactly one row is left for this process and none for -1: binding
        // removed the stale rows, and nothing that ran afterwards added or changed one.
        EXPECT_EQ(scalar(QStringLiteral("select string_agg(OrgID, ',') from dbo.ReportSessionSites where Pid in ($1, -1)"),
                         {pid})
                      .toString(),
                  QStringLiteral("A"));
    }
}

// The report session never runs a text of several statements, whatever read
// it before: its connection refuses it unsent, and nothing of it runs.
TEST_F(ReportEngineTest, AReportSessionRunsOneStatementAtATime) {
    ReportReadSession session(QStringLiteral("A"));
    Connection& reader = session.connection();
    try {
        // The second statement would set the session's application name and leave a trace that
        // outlasts the call. The check after the refusal looks for that trace, so it shows not
        // only that an error came but that nothing of the text ran.
        reader.exec(QStringLiteral("select 1; select pg_catalog.set_config('application_name', 'ran', false)"));
        ADD_FAILURE() << "several statements ran";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("42601"));
    }
    EXPECT_NE(reader.exec(QStringLiteral("select current_setting('application_name')")).text(0, 0), QStringLiteral("ran"));
}

// The report session's own connection when the server goes away without a
// word: the server is named out of reach, as on the program's connection.
TEST_F(ReportEngineTest, AReportSessionOnALostServerReportsItOutOfReach) {
    test::SilentRelay relay;
    // Reopens the program's connection through the relay. The report sessions below are reached
    // the same way, so cutting the relay cuts them off too.
    DE1().CNN1.Close();
    DE1().CNN1.Open(relay.params(mDatabase));
    // Gives the error's number, or 0 if nothing was thrown, so a missing error shows up as a wrong
    // number in the comparison. The literal is 0L because both returns of the lambda must have the
    // same type.
    const auto numberOf = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const RuntimeError& e) {
            return e.number();
        }
        return 0L;
    };
    {
        // The relay is cut and restored before the session is used: the server can be reached
        // again, but this session is gone. It must report the loss, because a connection quietly
        // opened in its place would not carry the binding to the site.
        ReportReadSession session(QStringLiteral("A"));
        relay.cut(test::SilentRelay::Farewell::ImmediateShutdownWarning);
        relay.restore();
        EXPECT_EQ(numberOf([&] { session.exec(QStringLiteral("select count(*) from Infants")); }),
                  dberr::ConnectionFailed);
    }
    relay.cut();
    // This time the server stays out of reach, so the failure comes from the constructor, which
    // opens the connection and binds the site.
    EXPECT_EQ(numberOf([] { ReportReadSession session(QStringLiteral("A")); }), dberr::ConnectionFailed);
    relay.restore();
    // Once the server is back, a new session opens and is bound without further help, which the
    // site it reports confirms.
    ReportReadSession session(QStringLiteral("A"));
    EXPECT_EQ(session.exec(QStringLiteral("select dbo.ReportSessionSite()")).text(0, 0), QStringLiteral("A"));
}

// A report session reads within the reader's limits. It may neither end nor
// cancel another session (every site's reports share the reader's login) nor
// call the program's functions that write or keep the fence; those that only
// read stay a report's to call.
TEST_F(ReportEngineTest, AReportSessionKeepsItsLimitsAndLeavesOtherSessionsAndTheFenceAlone) {
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber) values ('A', 1, 'MRN-A1')"));
    // This second session is the target of the queries that try to end or cancel one. It stays
    // open through all of them and is asked for its infants afterwards.
    const std::unique_ptr<Connection> other = readerSession();
    bind(*other, QStringLiteral("A"));
    const QString pid = other->exec(QStringLiteral("select pg_backend_pid()::text")).text(0, 0);
    const QString refused = QStringLiteral("Reports may not read what the query names: ");
    const struct {
        QString query;
        QString told;
    } cases[] = {
        {QStringLiteral("select current_setting('temp_file_limit') || ' ' || current_setting('work_mem') as V"),
         QStringLiteral("1GB 16MB")},
        {QStringLiteral("select dbo.CombineDateTime('2024-03-01', '1899-12-30 10:30')::text as V"),
         QStringLiteral("2024-03-01 10:30:00")},
        {QStringLiteral("select pg_terminate_backend(%1)::text as V").arg(pid), refused + QStringLiteral("pg_terminate_backend")},
        {QStringLiteral("select pg_cancel_backend(%1)::text as V").arg(pid), refused + QStringLiteral("pg_cancel_backend")},
        {QStringLiteral("select pg_catalog.pg_terminate_backend(pid, 1)::text as V from pg_stat_activity "
                        "where pid <> pg_backend_pid()"),
         refused + QStringLiteral("pg_stat_activity")},
        {QStringLiteral("select dbo.FenceReportReaders()::text as V"), refused + QStringLiteral("fencereportreaders")},
        {QStringLiteral("select dbo.DropReportPolicies('public.infants', array['reportsite'])::text as V"),
         refused + QStringLiteral("dropreportpolicies")},
        {QStringLiteral("select dbo.NextKey('Infants', 'PatientID')::text as V"), refused + QStringLiteral("nextkey")},
        {QStringLiteral("select dbo.AskListAdmittedRefresh()::text as V"),
         refused + QStringLiteral("asklistadmittedrefresh")},
        // No lock the program's commits wait on, and nothing of other sessions.
        {QStringLiteral("select pg_advisory_xact_lock(7366323)::text as V"), refused + QStringLiteral("pg_advisory_xact_lock")},
        {QStringLiteral("select pg_advisory_lock(7366323)::text as V"), refused + QStringLiteral("pg_advisory_lock")},
        {QStringLiteral("select pg_catalog.pg_try_advisory_xact_lock_shared(1, 2)::text as V"),
         refused + QStringLiteral("pg_try_advisory_xact_lock_shared")},
        {QStringLiteral("select query as V from pg_stat_activity"), refused + QStringLiteral("pg_stat_activity")},
        {QStringLiteral("select pg_stat_get_backend_activity(1) as V"), refused + QStringLiteral("pg_stat_get_backend_activity")},
        {QStringLiteral("select a.query as V from pg_stat_get_activity(null) a"),
         refused + QStringLiteral("pg_stat_get_activity")},
    };
    // Calls that are allowed give their value in the CSV, refused ones the message with the
    // function's or view's name. Both kinds go into one text and are checked the same way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        writeFile(QStringLiteral("rights.rpt"), QByteArray("<report><query>") + c.query.toHtmlEscaped().toUtf8() +
                                                    "</query><columns><column field=\"V\"/></columns></report>");
        ReportEngine engine;
        ASSERT_TRUE(engine.OpenReport(QStringLiteral("rights.rpt"))) << engine.GetLastError().toStdString();
        const QString csv = dir.filePath(QStringLiteral("rights.csv"));
        QFile::remove(csv);
        engine.SetExportFile(csv, reportExportCsv);
        QString output;
        if (engine.Export(false)) {
            QFile f(csv);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            output = QString::fromUtf8(f.readAll());
        } else {
            output = engine.GetLastError();
        }
        EXPECT_TRUE(output.contains(c.told)) << output.toStdString();
    }
    // The other session lives on, bound as it was.
    EXPECT_EQ(infantsSeen(*other), QStringLiteral("MRN-A1"));
    // The program's own login keeps the lock its commits take and sees the
    // sessions, the reader's among them.
    {
        Connection owner;
        ConnectionParams params = test::serverParams(mDatabase);
        params.user = test::kTestOwnerRole;
        owner.Open(params);
        owner.BeginTrans();
        // Should another session hold the lock, the next statement fails after two seconds instead
        // of hanging the test. The setting and the lock both end with the transaction.
        owner.exec(QStringLiteral("set local lock_timeout = '2s'"));
        owner.exec(QStringLiteral("select pg_advisory_xact_lock(7366323)"));
        EXPECT_GE(owner.exec(QStringLiteral("select count(*) from pg_stat_activity where pid = $1::int"), {pid})
                      .value(0, 0)
                      .toInt(),
                  1);
        owner.RollbackTrans();
    }

    // A query whose temporary files on the server pass the limit (set low for
    // this database alone) ends with a message, and the next report runs.
    execute(QStringLiteral("alter role %1 in database %2 set temp_file_limit = '1MB'")
                .arg(test::kTestReaderRole, mDatabase));
    // Runs a one-column report and returns either the CSV's text or the error, so both outcomes
    // can be checked in one expression. Each report opens a session of its own, which is needed
    // here because a limit set on a role applies to sessions begun after it.
    const auto run = [this](const char* query) {
        writeFile(QStringLiteral("spill.rpt"), QByteArray("<report><query>") + query +
                                                   "</query><columns><column field=\"V\"/></columns></report>");
        ReportEngine engine;
        EXPECT_TRUE(engine.OpenReport(QStringLiteral("spill.rpt")));
        const QString csv = dir.filePath(QStringLiteral("spill.csv"));
        QFile::remove(csv);
        engine.SetExportFile(csv, reportExportCsv);
        if (!engine.Export(false)) return engine.GetLastError();
        QFile f(csv);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // Sorting two million numbers does not fit in the 16 MB of working memory and spills to disk
    // well past the 1 MB allowed.
    EXPECT_TRUE(run("select g as V from generate_series(1, 2000000) g order by g desc")
                    .contains(QLatin1String("The query asks more than the database server can give")));
    // With limit 2 the server needs to keep just the two largest values while it reads, so the
    // same low limit does not stand in the way.
    EXPECT_EQ(run("select g as V from generate_series(1, 20000) g order by g desc limit 2"),
              QStringLiteral("V\r\n20000\r\n19999\r\n"));
    // The fence is as it was.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from pg_policy where polrelid = 'public.infants'::regclass "
                                    "and polname = 'reportsite'"))
                  .toInt(),
              1);
}

// A login that is not a superuser sets the reader up all the same, and says
// what it could not limit.
TEST_F(ReportEngineTest, ALoginThatMayNotLimitTheReaderSaysSo) {
    // Roles belong to the whole server and not to one database, so their names are built from the
    // test database's name to keep parallel runs apart. For the same reason they are dropped by
    // hand below.
    const QString keeper = mDatabase + QStringLiteral("_keeper");
    const QString reader = mDatabase + QStringLiteral("_reader");
    execute(QStringLiteral("create role %1 createrole").arg(keeper));
    execute(QStringLiteral("create role %1 login").arg(reader));
    // As a database of an older build has it: every login may signal its own role's sessions.
    execute(QStringLiteral("grant execute on function pg_terminate_backend(integer, bigint), pg_cancel_backend(integer), "
                           "pg_advisory_xact_lock(bigint), pg_stat_get_activity(integer) to public"));
    execute(QStringLiteral("grant select on pg_stat_activity to public"));
    // The role is taken with set local, so it ends with the transaction. Everything the weaker
    // login does is rolled back, and the two roles can then be dropped.
    cn().BeginTrans();
    cn().exec(QStringLiteral("set local role ") + keeper);
    const QStringList notes = LimitReaderSessions(cn(), test::kTestOwnerRole, reader);
    // Has to be read before the rollback, which takes the setting away again. It shows that the
    // login did what it could: the memory limit was set although the others were not.
    const QString workMem =
        cn().exec(QStringLiteral("select array_to_string(setconfig, ',') from pg_db_role_setting "
                                 "where setrole = to_regrole($1)"),
                  {reader})
            .text(0, 0);
    cn().RollbackTrans();
    execute(QStringLiteral("drop role %1, %2").arg(keeper, reader));
    EXPECT_EQ(workMem, QStringLiteral("work_mem=16MB"));
    // Stops the test if the number is wrong, since the checks below index the list from 0 to 3.
    ASSERT_EQ(notes.size(), 4) << notes.join(u'\n').toStdString();
    EXPECT_EQ(notes[0], QStringLiteral("The reader's sessions have no temp_file_limit: the login %1 may not set it (a "
                                       "superuser may, or a login granted SET on the parameter). Until one runs ALTER "
                                       "ROLE %2 SET temp_file_limit = '1GB', a report's temporary files on the server "
                                       "are not limited.")
                            .arg(keeper, quoteIdentifier(reader)));
    EXPECT_EQ(notes[1], QStringLiteral("The reader's sessions may still end or cancel one another (pg_cancel_backend, "
                                       "pg_terminate_backend): the login %1 may not take that right from everybody (a "
                                       "superuser may).")
                            .arg(keeper));
    EXPECT_EQ(notes[2], QStringLiteral("Reports may still take advisory locks (pg_advisory_xact_lock), and the "
                                       "program's saves may wait on them: the login %1 may not take that right from "
                                       "everybody (a superuser may).")
                            .arg(keeper));
    EXPECT_EQ(notes[3], QStringLiteral("Reports may still read what other sessions run (pg_stat_activity, "
                                       "pg_stat_get_activity): the login %1 may not take that right from everybody "
                                       "(a superuser may).")
                            .arg(keeper));
}

// A database of a build before the fence: its upgrade puts the fence up, and
// the roles set up again at every start (scripts/run) do not take it down.
TEST_F(ReportEngineTest, ADatabaseOfAnOlderBuildIsFencedByItsUpgrade) {
    // The first half turns the new test database back into an old one by removing what the upgrade
    // is expected to create. The data goes in first, while the tables are still complete.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber) values "
                           "('A', 1, 'MRN-A1'), ('B', 1, 'MRN-B1')"));
    execute(QStringLiteral("insert into LabData (LabDataID, PatientID) values (1, 1)"));
    execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values "
                           "('PelidraDatabasePassword', 'SECRET-CIPHER', 1), ('DailyExtractSQLPassword', 'SECRET-COPY', 1)"));
    execute(QStringLiteral("insert into InterfaceSettings (OptionField, OptionValue) values "
                           "('DailyExtractSQLPassword', 'SECRET-COPY')"));
    execute(QStringLiteral("drop policy reportnosecrets on InterfaceSettings"));
    execute(QStringLiteral("drop trigger markenciphered on InterfaceSettings"));
    execute(QStringLiteral("drop trigger markenciphered on Settings"));
    execute(QStringLiteral("alter table InterfaceSettings drop column KeptEnciphered"));
    execute(QStringLiteral("grant execute on function pg_terminate_backend(integer, bigint), pg_cancel_backend(integer), "
                           "dbo.NextKey(text, text) to public"));
    // The cascade takes along what depends on this function, such as row policies that call it.
    // The binding function and the table of sites are dropped afterwards.
    execute(QStringLiteral("drop function dbo.ReportSessionSite() cascade"));
    execute(QStringLiteral("drop function dbo.BindReportSite(citext), dbo.FenceReportReaders(), dbo.ReportBackendStart()"));
    execute(QStringLiteral("drop table dbo.ReportSessionSites"));
    execute(QStringLiteral("drop policy reportnosecrets on Settings"));
    execute(QStringLiteral("alter table SystemUserActivityLog drop column OrgID"));
    execute(QStringLiteral("alter table Infants disable row level security"));
    execute(QStringLiteral("alter view ListInfantHospitalStays reset (security_invoker)"));
    execute(QStringLiteral("grant select on LabData, CriticalErrorLog to ") + test::kTestReaderRole);
    // Forgetting these versions is what makes upgradeSchema run their steps again; with them still
    // recorded it would leave the stripped database as it is.
    execute(QStringLiteral("delete from dbo.SchemaVersion where Version in (77, 80, 81, 83, 84, 85, 142)"));
    writeFile(QStringLiteral("mrn.rpt"), R"(<report>
      <query>select MedicalRecordNumber as MRN from Infants</query><columns><column field="MRN"/></columns></report>)");
    // Returns the CSV's text, or the error if the run fails, so the same call can be used before
    // and after the upgrade.
    const auto run = [this](const QString& report) {
        ReportEngine engine;
        EXPECT_TRUE(engine.OpenReport(report));
        const QString csv = dir.filePath(QStringLiteral("old.csv"));
        QFile::remove(csv);
        engine.SetExportFile(csv, reportExportCsv);
        if (!engine.Export(false)) return engine.GetLastError();
        QFile f(csv);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // Without the fence no report runs.
    EXPECT_TRUE(run(QStringLiteral("mrn.rpt")).contains(QLatin1String("no site fence")));

    // The fixture's report table stands for one of the program's own; a
    // superuser's own table is never handed over, and the older steps' fence
    // could not touch it.
    execute(QStringLiteral("alter table ReportInfants owner to ") + test::kTestOwnerRole);
    // As a superuser's tavrel-admin upgrade: what the steps made goes to the program's login first.
    GiveBackProgramObjects(cn(), test::kTestOwnerRole);
    // The order matters: the objects are given to the program's login first, then the schema is
    // upgraded, and the roles and the reader's rights are set last. The checks that follow
    // therefore also prove that setting up the roles does not reopen what the upgrade closed.
    upgradeSchema(cn());
    SetUpDatabaseRoles(cn(), test::kTestOwnerRole, test::kTestReaderRole);
    GrantTheReader(cn(), test::kTestOwnerRole, test::kTestReaderRole);
    // Two infants are in the table, and the report shows site A's alone. Before the upgrade the
    // same definition did not run at all.
    EXPECT_EQ(run(QStringLiteral("mrn.rpt")), QStringLiteral("MRN\r\nMRN-A1\r\n"));
    writeFile(QStringLiteral("labs.rpt"), R"(<report>
      <query>select PatientID as MRN from LabData</query><columns><column field="MRN"/></columns></report>)");
    EXPECT_TRUE(run(QStringLiteral("labs.rpt")).contains(QLatin1String("Reports may not read what the query names: labdata.")));
    // With security_invoker a view reads its tables with the rights of whoever queries it, so the
    // row rules for the reader apply through the view as well. Without it they would be judged for
    // the view's owner.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from pg_class where relname = 'listinfanthospitalstays' "
                                    "and 'security_invoker=true' = any(reloptions)")).toInt(), 1);
    writeFile(QStringLiteral("errors.rpt"), R"(<report>
      <query>select ErrorMsg as MRN from CriticalErrorLog</query><columns><column field="MRN"/></columns></report>)");
    EXPECT_TRUE(run(QStringLiteral("errors.rpt")).contains(QLatin1String("Reports may not read what the query names")));
    // The binding the upgrade brings stays whatever the session runs.
    const std::unique_ptr<Connection> reader = readerSession();
    bind(*reader, QStringLiteral("A"));
    // Discards the session's state and then tries to bind site B; infantsSeen must still give site
    // A's number afterwards.
    for (const char* sql : {"DISCARD ALL", "START TRANSACTION READ WRITE", "select dbo.BindReportSite('B')"})
        runAsAQueryCould(*reader, QString::fromLatin1(sql));
    EXPECT_EQ(infantsSeen(*reader), QStringLiteral("MRN-A1"));
    EXPECT_EQ(reader->exec(QStringLiteral("select count(*) from Settings where CurrentValue = 'SECRET-CIPHER'"))
                  .value(0, 0)
                  .toInt(),
              0);
    EXPECT_EQ(reader->exec(QStringLiteral("select count(*) from InterfaceSettings where OptionValue = 'SECRET-COPY'"))
                  .value(0, 0)
                  .toInt(),
              0);
    // Nor may it signal another session or call the fence's functions.
    EXPECT_EQ(reader
                  ->exec(QStringLiteral("select string_agg(p.proname, ',' order by p.proname) from pg_proc p "
                                        "where p.proname in ('pg_terminate_backend', 'pg_cancel_backend', "
                                        "'fencereportreaders', 'dropreportpolicies', 'nextkey', 'bindreportsite', "
                                        "'settingkeptenciphered') and has_function_privilege(p.oid, 'EXECUTE')"))
                  .text(0, 0),
              QStringLiteral("bindreportsite"));
    // The copy of a setting Settings comes to keep enciphered is hidden at once.
    execute(QStringLiteral("insert into InterfaceSettings (OptionField, OptionValue) values ('LaterSecret', 'SECRET-LATER')"));
    // The entry is readable at first, because nothing in Settings marks it yet. This makes the
    // later 0 meaningful.
    EXPECT_EQ(reader->exec(QStringLiteral("select count(*) from InterfaceSettings where OptionField = 'LaterSecret'"))
                  .value(0, 0)
                  .toInt(),
              1);
    // The name is written in lower case here and matches LaterSecret all the same. The open reader
    // session loses sight of the row without reconnecting.
    execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values ('latersecret', 'x', 1)"));
    EXPECT_EQ(reader->exec(QStringLiteral("select count(*) from InterfaceSettings where OptionField = 'LaterSecret'"))
                  .value(0, 0)
                  .toInt(),
              0);
}

// The three sizes are the limit itself, one row more, and far more. The last has to end with the
// same message as the second.
TEST_F(ReportEngineTest, AQueryThatReturnsTooManyRowsEndsWithAMessageNamingTheLimit) {
    const struct {
        int rows;
        bool runs;
    } cases[] = {{50000, true}, {50001, false}, {1000000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        writeFile(QStringLiteral("many.rpt"), QByteArray("<report><query>select g as N from generate_series(1, ") +
                                                  QByteArray::number(c.rows) +
                                                  ") g</query><columns><column field=\"N\"/></columns></report>");
        ReportEngine engine;
        ASSERT_TRUE(engine.OpenReport(QStringLiteral("many.rpt")));
        const QString csv = dir.filePath(QStringLiteral("many.csv"));
        QFile::remove(csv);
        engine.SetExportFile(csv, reportExportCsv);
        EXPECT_EQ(engine.Export(false), c.runs) << engine.GetLastError().toStdString();
        if (c.runs) {
            QFile f(csv);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // Each row ends in one line feed and so does the caption line, which gives 50,001 for
            // 50,000 rows: none was cut off.
            EXPECT_EQ(f.readAll().count('\n'), c.rows + 1);
        } else {
            EXPECT_EQ(engine.GetLastError().toStdString(),
                      std::string("The report's query returned more than 50,000 rows, the most a report shows.  Let "
                                     "the query select fewer rows (a shorter period, one unit or one kind of row)."));
            // A report that is too long is refused as a whole; part of it in a file could be
            // mistaken for the complete list.
            EXPECT_FALSE(QFile::exists(csv));
        }
    }
}

// A run has one deadline for all its statements, each piece of rows quicker
// than it, and one budget of row data for all its queries, the subreports'
// among them: either ends the run with a message naming the limit, and the
// next report runs (on the usual bounds: the short deadline was the spent run's).
TEST_F(ReportEngineTest, ARunEndsWithAMessageOnceItsTimeOrItsRowDataIsSpent) {
    // 0 puts the usual bounds back. The guard does so also when an ASSERT leaves the test early,
    // so a short deadline cannot reach other tests.
    const auto restore = qScopeGuard([] { setReportRunSeconds(0); });
    const std::string tooSlow =
        "The report's query took longer than 3 seconds, the most a report may take.  Let the query read fewer rows or "
        "tables (a shorter period, one unit or one kind of row).";
    const std::string tooWide =
        "The report's query returned more than 100 MB of data, the most a report reads.  Let the query select fewer "
        "rows or shorter values (a shorter period, one unit or one kind of row).";
    // A main query and a subreport of 60 MB each: neither alone is over the budget.
    const QByteArray halfAndHalf = R"(<report>
      <query>select g as K, repeat('x', 100000) as N from generate_series(1, 600) g</query>
      <columns><column field="K"/></columns>
      <subreport name="Wide">
        <links><link field="L" mainField="K"/></links>
        <query>select -g as L, repeat('y', 100000) as S from generate_series(1, 600) g</query>
        <columns><column field="S"/></columns>
      </subreport></report>)";
    // The wide query alone would give 2,000 rows of 100,000 characters, 200 MB. The report with a
    // subreport reads 600 such rows twice, 60 + 60 = 120 MB. Its link compares K with the negative
    // L, so no subreport row would ever be printed; the rows count because they are read, not
    // because they are shown.
    const struct {
        const char* name;
        int seconds;   // the run's deadline; a week: out of reach, only the data budget ends it
        QByteArray report;
        int format;
        std::string told;
    } cases[] = {
        // About a millisecond a row: a piece of 1,000 rows takes about one
        // second, all of them ten.
        {"slow rows", 3,
         "<report><query>select 'x' as N from generate_series(1, 10000) g where pg_sleep(0.001) is not null</query>"
         "<columns><column field=\"N\"/></columns></report>",
         reportExportCsv, tooSlow},
        {"wide rows", 7 * 24 * 3600,
         "<report><query>select repeat('x', 100000) as N from generate_series(1, 2000) g</query>"
         "<columns><column field=\"N\"/></columns></report>",
         reportExportCsv, tooWide},
        {"a report and its subreport", 7 * 24 * 3600, halfAndHalf, reportExportPdf, tooWide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setReportRunSeconds(c.seconds);
        writeFile(QStringLiteral("bounded.rpt"), c.report);
        ReportEngine engine;
        ASSERT_TRUE(engine.OpenReport(QStringLiteral("bounded.rpt")));
        const QString out = dir.filePath(QStringLiteral("bounded.out"));
        engine.SetExportFile(out, c.format);
        EXPECT_FALSE(engine.Export(false));
        EXPECT_EQ(engine.GetLastError().toStdString(), c.told);
        EXPECT_FALSE(QFile::exists(out));

        // The next report runs.
        setReportRunSeconds(0);
        // The follow-up report runs in the same process after the spent run, so a session, a
        // counter or a deadline carried over from that run would show up here.
        ReportEngine next;
        ASSERT_TRUE(next.OpenReport(QStringLiteral("infants.rpt")));
        const QString csv = dir.filePath(QStringLiteral("next.csv"));
        QFile::remove(csv);
        next.SetExportFile(csv, reportExportCsv);
        EXPECT_TRUE(next.Export(false)) << next.GetLastError().toStdString();
        EXPECT_TRUE(QFile::exists(csv));
    }
}

} // namespace

namespace {


// One query and the name its test gets. The name becomes part of the test's name, for which
// GoogleTest takes letters and digits. The query is put into the XML unescaped, so a < has to be
// written as &lt;.
struct WideRun {
    const char* name;
    const char* query;
};

// GoogleTest looks for this function in the type's own namespace when it prints a parameter.
// Without it the output would show the raw bytes of the struct's pointers.
void PrintTo(const WideRun& run, std::ostream* os) { *os << run.name; }

// Each case is a test of its own, so that it runs in a process of its own
// (CTest runs each alone): a peak an earlier case left cannot hide this one's.
class WideRunTest : public ReportEngineTest, public ::testing::WithParamInterface<WideRun> {};

// Wide rows, in whatever order they come, end the run at its budget with the
// connection holding one row beside what was kept: the program's memory grows
// by little more than the budget's text (kept at two bytes a character) and
// the row that passes it. The run's deadline is set out of reach: only the
// data budget can end it, however slow the machine.
TEST_P(WideRunTest, EndsAtTheBudgetHoldingLittleMoreThanIt) {
    // A week. With the time out of the way, the message expected below can only come from the data
    // budget.
    setReportRunSeconds(7 * 24 * 3600);
    const auto restore = qScopeGuard([] { setReportRunSeconds(0); });
    writeFile(QStringLiteral("wide.rpt"), QByteArray("<report><query>") + GetParam().query +
                                              "</query><columns><column field=\"V\"/></columns></report>");
    ReportEngine engine;
    ASSERT_TRUE(engine.OpenReport(QStringLiteral("wide.rpt")));
    // The peak is reset just before it is read, so memory used by the set-up does not hide the
    // growth of the run that follows.
    ASSERT_TRUE(restartPeakMemory());
    const qint64 before = peakMemory();
    QElapsedTimer clock;
    clock.start();
    try {
        // Reads the rows without painting or writing anything, so the growth measured is that of
        // fetching and keeping them.
        engine.prepare();
        ADD_FAILURE() << "the run read past its budget";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.description().toStdString(),
                  "The report's query returned more than 100 MB of data, the most a report reads.  Let the query select "
                  "fewer rows or shorter values (a shorter period, one unit or one kind of row).");
    }
    const qint64 growth = peakMemory() - before;
    RecordProperty("PeakGrowthMB", int(growth / 1'000'000));
    // The bound is checked only where the measured peak belongs to this program alone. 100 million
    // characters at two bytes are 200 MB, and the remaining 250 MB leave room for the row that
    // passes the budget.
    if (test::kPeakMemoryIsTheProgramsOwn) {
        EXPECT_LT(growth, 450'000'000) << growth / 1'000'000 << " MB";
    }
    std::cout << GetParam().name << ": peak grew by " << growth / 1'000'000 << " MB in " << clock.elapsed() << " ms\n";

    // The next report runs.
    ReportEngine next;
    ASSERT_TRUE(next.OpenReport(QStringLiteral("infants.rpt")));
    EXPECT_NO_THROW(next.prepare());
}

// The cases pass the budget at different points. 60 MB rows do it with the second, 60 + 60 = 120.
// After ten rows of one letter it takes the twelfth row, so a piece size judged by the first small
// rows would be wrong. The 120 MB value is over by itself, and the last case spends 100,000,000 on
// its first row and passes with the second.
INSTANTIATE_TEST_SUITE_P(
    ReportRunBudget, WideRunTest,
    ::testing::Values(
        WideRun{"AllWide", "select repeat('x', 60000000) as V from generate_series(1, 10)"},
        WideRun{"NarrowThenWide",
                "select case when g &lt;= 10 then 'a' else repeat('y', 60000000) end as V from generate_series(1, 20) g"},
        WideRun{"OneValueBeyondTheBudget", "select repeat('z', 120000000) as V"},
        WideRun{"TheBudgetExactlyThenMore", "select repeat('x', 100000000) as V from generate_series(1, 10)"}),
    [](const ::testing::TestParamInfo<WideRun>& info) { return std::string(info.param.name); });

// The clock runs keep their deadlines by, in the test's hands: time passes
// only when the test moves it on, or all at once from the first reading at
// which a condition holds.
class TestRunClock {
public:
    // Installs itself as the clock, through a lambda that holds this object's address. That is why
    // the class cannot be copied, and why the destructor has to remove the clock before the object
    // is gone.
    TestRunClock() {
        setReportRunClock([this] {
            // The condition is asked at each reading until it holds once. It is then dropped, so
            // the jump happens a single time, and the 1,000,000,000 milliseconds, more than eleven
            // days, lie beyond every deadline used with this clock.
            if (mTimeUpWhen && mTimeUpWhen()) {
                mTimeUpWhen = {};
                mNow += 1'000'000'000;
            }
            return mNow;
        });
    }
    ~TestRunClock() { setReportRunClock({}); }
    TestRunClock(const TestRunClock&) = delete;
    TestRunClock& operator=(const TestRunClock&) = delete;
    void advance(qint64 milliseconds) { mNow += milliseconds; }
    void timeUpWhen(std::function<bool()> condition) { mTimeUpWhen = std::move(condition); }

private:
    // Milliseconds since an arbitrary start. Only differences count, so 0 will do.
    qint64 mNow = 0;
    std::function<bool()> mTimeUpWhen;
};

// The deadline covers the whole run, each session's opening included: a query
// started with no time left opens no session, and a run whose time runs out
// while a statement of any of its queries runs or sends rows ends with the
// deadline's message, the statement cancelled on the server.
TEST_F(ReportEngineTest, ARunEndsAtItsDeadlineOpeningsIncluded) {
    const auto restore = qScopeGuard([] { setReportRunSeconds(0); });
    // While this object lives, real time does not use up a run's deadline. The cases are therefore
    // not disturbed by a slow machine and end only when the test says so.
    TestRunClock clock;
    test::SilentRelay relay;
    // Puts the relay in front of the server, because it counts connections. The counts tell how
    // many sessions a run opened and whether a cancel request was sent.
    DE1().CNN1.Close();
    DE1().CNN1.Open(relay.params(mDatabase));
    setReportRunSeconds(2);
    {
        // One bounds object is handed to both fetches, as a report hands it to its main query and
        // its subreports. The time the first one uses is missing for the second.
        ReportRunBounds run;
        const ReportData main = fetchReportData(QStringLiteral("select 1 as K"), [](const QString&) { return QVariant(); }, run);
        EXPECT_EQ(main.rows().size(), 1u);
        // One millisecond past the two seconds. The next fetch must fail before it connects, which
        // the unchanged connection count below proves.
        clock.advance(2001);
        const int sessions = relay.connectionsTaken();
        try {
            fetchReportData(QStringLiteral("select 2 as L"), [](const QString&) { return QVariant(); }, run);
            ADD_FAILURE() << "a query ran after the deadline";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.description().toStdString(),
                      "The report's query took longer than 2 seconds, the most a report may take.  Let the query read "
                      "fewer rows or tables (a shorter period, one unit or one kind of row).");
        }
        EXPECT_EQ(relay.connectionsTaken(), sessions);
    }
    // Long enough that the server's own time-out never comes first.
    setReportRunSeconds(30);
    const std::string tooSlow =
        "The report's query took longer than 30 seconds, the most a report may take.  Let the query read fewer rows or "
        "tables (a shorter period, one unit or one kind of row).";
    const QByteArray subreports = R"(<report>
      <query>select 1 as K</query>
      <columns><column field="K"/></columns>
      <subreport name="One"><query>select 1 as L</query><columns><column field="L"/></columns></subreport>
      <subreport name="Two"><query>select 2 as L</query><columns><column field="L"/></columns></subreport>
      <subreport name="Three"><query>select 3 as L from pg_sleep(60)</query><columns><column field="L"/></columns></subreport>
      </report>)";
    // The main query takes the run's first session and the subreports One, Two and Three the next
    // ones, so the sleeping query is in session 4. The slow wide rows add up to 90 MB in 27
    // seconds, below both the data budget and the server's time-out, so neither can end the run
    // first.
    const struct {
        const char* name;
        QByteArray report;
        int session;   // the run's session (1 the first) whose reading the deadline overtakes
    } cases[] = {
        {"the last of several subreports", subreports, 4},
        {"a statement that sleeps", "<report><query>select 1 as V from pg_sleep(60)</query>"
                                    "<columns><column field=\"V\"/></columns></report>", 1},
        {"rows that keep coming", "<report><query>select g as V from generate_series(1, 40000) g "
                                  "where pg_sleep(0.001) is not null</query>"
                                  "<columns><column field=\"V\"/></columns></report>", 1},
        {"wide rows slowly", "<report><query>select repeat('x', 1000000) || pg_sleep(0.3)::text as V "
                             "from generate_series(1, 90)</query><columns><column field=\"V\"/></columns></report>", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(QStringLiteral("late.rpt"), c.report);
        ReportEngine engine;
        ASSERT_TRUE(engine.OpenReport(QStringLiteral("late.rpt")));
        // The time is up once that session's rows are being read on the server,
        // in the middle of its sleep (not an earlier case's, whose process may
        // still be ending, nor a statement that has just answered).
        const int before = relay.connectionsTaken();
        // Remembers the processes already present. The condition skips them, so a query from an
        // earlier case that is still ending on the server cannot be taken for this one's.
        const QString earlier = scalar(QStringLiteral("select coalesce(array_agg(pid)::text, '{}') from pg_stat_activity"))
                                    .toString();
        int atTimeUp = -1;
        // First waits until the run has opened as many connections as the case needs, then asks
        // the server whether a fetch is asleep at this moment. The connection count is noted just
        // as time runs out, because anything beyond it must come from the cancelling.
        clock.timeUpWhen([&] {
            if (relay.connectionsTaken() < before + c.session) return false;
            const bool reading = scalar(QStringLiteral("select count(*) from pg_stat_activity where state = 'active' "
                                                       "and wait_event = 'PgSleep' and query like 'FETCH FORWARD %' "
                                                       "and pid <> all($1::int[])"),
                                        {earlier})
                                     .toInt() > 0;
            if (reading) atTimeUp = relay.connectionsTaken();
            return reading;
        });
        try {
            engine.prepare();
            ADD_FAILURE() << "the run outlasted its deadline";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.description().toStdString(), tooSlow);
        }
        // The cancel request reaches the server on a connection of its own.
        ASSERT_GE(atTimeUp, 0);
        // The request may arrive shortly after the error was thrown, so the count is polled for up
        // to 30 seconds. It must then be exactly one higher: one request, and no new session.
        QDeadlineTimer wait(30'000);
        while (relay.connectionsTaken() == atTimeUp && !wait.hasExpired()) QThread::msleep(10);
        EXPECT_EQ(relay.connectionsTaken(), atTimeUp + 1) << "no cancel was sent";
    }
    // The next report runs.
    ReportEngine next;
    ASSERT_TRUE(next.OpenReport(QStringLiteral("infants.rpt")));
    EXPECT_NO_THROW(next.prepare());
}

// A session that binds its site and leaves its transaction open holds up no
// other session's binding, nor the removal of ended processes' rows: another
// site's report runs at once.
TEST_F(ReportEngineTest, ABindingLeftOpenHoldsUpNoOtherReport) {
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber) values "
                           "('A', 1, 'MRN-A1'), ('B', 2, 'MRN-B2')"));
    // Rows of ended processes, which the open binding is removing.
    execute(QStringLiteral("insert into dbo.ReportSessionSites (Pid, BackendStart, OrgID) values "
                           "(-1, null, 'B'), (-2, '2000-01-01', 'B')"));
    // This session stands for a report of site B that stalls right after binding. Its transaction
    // stays open until the COMMIT near the end, and with it whatever locks the binding took.
    const std::unique_ptr<Connection> open = readerSession();
    open->exec(QStringLiteral("START TRANSACTION READ WRITE"));
    open->exec(QStringLiteral("select dbo.BindReportSite($1)"), {QStringLiteral("B")});
    writeFile(QStringLiteral("mrn.rpt"), R"(<report>
      <query>select MedicalRecordNumber as MRN from Infants</query><columns><column field="MRN"/></columns></report>)");
    // Two runs, because each opens a session and binds it while the other transaction is still
    // open; the second also comes after the first one's process has ended.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ReportEngine engine;
        ASSERT_TRUE(engine.OpenReport(QStringLiteral("mrn.rpt")));
        const QString csv = dir.filePath(QStringLiteral("mrn.csv"));
        engine.SetExportFile(csv, reportExportCsv);
        ASSERT_TRUE(engine.Export(false)) << engine.GetLastError().toStdString();
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("MRN\r\nMRN-A1\r\n"));
    }
    // The open session reads its own site all the while.
    EXPECT_EQ(infantsSeen(*open), QStringLiteral("MRN-B2"));
    open->exec(QStringLiteral("COMMIT"));
    EXPECT_EQ(infantsSeen(*open), QStringLiteral("MRN-B2"));
    // The rows with negative process ids were put in by this test. After the commit they are gone,
    // so the clean-up was only put off and not lost.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from dbo.ReportSessionSites where Pid < 0")).toInt(), 0);
}

// Cancelled while its pages are measured, a preview opens no window at all;
// cancelled while they are painted, it shows the pages painted so far (their
// footers count the whole report's pages), and an export writes nothing.
TEST_F(ReportEngineTest, CancellingTheLayoutKeepsThePagesPaintedSoFar) {
    const auto restore = qScopeGuard([] { setReportLayoutWatch({}); });
    writeFile(QStringLiteral("long.rpt"), R"(<report><title>Long</title>
      <query>select 'Row ' || g as "Label" from generate_series(1, 3000) g</query>
      <pageFooter>Page {PageNumber} of {TotalPages}</pageFooter>
      <columns><column field="Label"/></columns></report>)");
    int fullPages = 0;
    {
        ReportEngine engine;
        ASSERT_TRUE(engine.OpenReport(QStringLiteral("long.rpt")));
        // Lays out the report once without interruption, to learn how many pages it has. The page
        // count is read after painting.
        const auto renderer = engine.prepare();
        QPrinter printer(QPrinter::HighResolution);
        renderer->setUpPrinter(printer);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("full.pdf")));
        ASSERT_TRUE(renderer->paint(printer));
        fullPages = renderer->pageCount();
        // With more than ten pages, a third of the painting gives more than one page and fewer
        // than all, which is what the bounds on shownPages below rely on.
        ASSERT_GT(fullPages, 10);
    }
    // The order gives the values 0 and 1, which the watch compares with its own count of stages.
    enum class Stage { Measuring, Painting };
    const struct {
        const char* name;
        Stage cancelled;
        bool preview;
    } cases[] = {
        {"a preview, while measuring", Stage::Measuring, true},
        {"a preview, while painting", Stage::Painting, true},
        {"an export, while measuring", Stage::Measuring, false},
        {"an export, while painting", Stage::Painting, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The user presses Cancel a third of the way through that stage.
        int stage = 0;
        qsizetype last = 0;
        // Progress rises within a stage and starts over in the next, so a value that does not rise
        // marks the change: 0 is measuring, 1 is painting. This needs the very first report to be
        // above 0, or the count would start one too high. With a total of 3,000 the watch returns
        // false, which cancels, once 1,000 are done in the chosen stage.
        setReportLayoutWatch([&](qsizetype done, qsizetype total) {
            if (done <= last) ++stage;
            last = done;
            return !(stage == int(c.cancelled) && done >= total / 3);
        });
        test::scriptedUi().reset();
        // -1 means that no preview was shown; the handler below replaces it when a window opens.
        int shownPages = -1;
        test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [&](QDialog& dialog) {
            auto* preview = dialog.findChild<QPrintPreviewWidget*>();
            preview->updatePreview();
            shownPages = preview->pageCount();
            return int(QDialog::Rejected);
        });
        ReportEngine engine;
        ASSERT_TRUE(engine.OpenReport(QStringLiteral("long.rpt")));
        if (c.preview) {
            EXPECT_NO_THROW(engine.ShowPreview(true, true));
            if (c.cancelled == Stage::Measuring) {
                EXPECT_EQ(shownPages, -1) << "a window opened";
            } else {
                EXPECT_GT(shownPages, 1);
                EXPECT_LT(shownPages, fullPages);
            }
        } else {
            // An old file stands at the target. A cancelled export must leave it unchanged to the
            // byte, whichever stage was interrupted.
            const QString pdf = writeFile(QStringLiteral("old.pdf"), "the old file");
            engine.SetExportFile(pdf, reportExportPdf);
            EXPECT_FALSE(engine.Export(false));
            QFile f(pdf);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("the old file"));
        }
    }
}


// What a long run held goes back to the system once it is over, whether the
// user cancelled its layout or it finished.
TEST_F(ReportEngineTest, ARunGivesBackItsMemory) {
    const auto restore = qScopeGuard([] { setReportLayoutWatch({}); });
    // 20,000 rows of a little over 1,000 characters each, enough for the memory they take to stand
    // out from the ordinary movement of the process.
    writeFile(QStringLiteral("wide.rpt"), R"(<report>
      <query>select g || repeat('x', 1000) as "Label" from generate_series(1, 20000) g</query>
      <columns><column field="Label"/></columns></report>)");
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "finished");
        // For the cancelled run the watch says stop at the first report, after the rows have been
        // read. For the other it lets the work go on.
        setReportLayoutWatch([&](qsizetype, qsizetype) { return !cancelled; });
        test::scriptedUi().reset();
        ReportEngine engine;
        ASSERT_TRUE(engine.OpenReport(QStringLiteral("wide.rpt")));
        // Both results are measured from this resident size: the peak gives what the run needed
        // and the later resident size what is left of it.
        const qint64 before = residentMemory();
        ASSERT_TRUE(restartPeakMemory());
        if (cancelled) {
            EXPECT_NO_THROW(engine.ShowPreview(true, true));
        } else {
            engine.SetExportFile(dir.filePath(QStringLiteral("wide.csv")), reportExportCsv);
            EXPECT_TRUE(engine.Export(false)) << engine.GetLastError().toStdString();
        }
        const qint64 grown = peakMemory() - before;
        // Taken while the engine still exists, so the memory has to be released when the run ends
        // and not when the engine is destroyed.
        const qint64 kept = residentMemory() - before;
        std::cout << "grew by " << grown / 1'000'000 << " MB, kept " << kept / 1'000'000 << " MB\n";
        // Makes sure that the run really took memory. 20 million characters at two bytes each are
        // already 40 MB; with hardly any growth the comparison with a third of it would say
        // nothing.
        ASSERT_GT(grown, 40'000'000);
        // The rows alone are 20 MB; what the allocator keeps of freed pages
        // comes near a quarter of a cancelled run's growth under load.
        EXPECT_LT(kept, grown / 3);
    }
}

} // namespace
