/*
 * Checks how the rows of an extract rule set become an SQL condition. The first tests hand rows
 * straight to BuildExtractRuleCondition and compare its display text, with values written in, its
 * placeholder condition, its bound values and its refusals. The ExtractRuleSQL fixture stores
 * rules in the database instead and goes through BuildExtractRuleSQL, which also leaves its result
 * in gExtractRuleSQL and reports a refusal in a message box. Both routes use the global gOrgID, so
 * the tests without a fixture that set it clear it again.
 */
#include "calc/modExtractRuleSQL.h"

#include "CalcFixture.h"
#include "data/modDBFunctions.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using Rows = std::vector<ExtractRuleRow>;

// The exact wording matters twice: it is compared with the refusal in the result and with the text
// of the message box.
const QString kNoConnector = QStringLiteral(
    "There are multiple rules but no 'and' or 'or' parameter in the rule set. Extract cannot proceed.");

// The date is fixed at 5 March 2026, so that a rule relative to today gives the same text on any
// day the tests run. The argument first is the number given to the first placeholder.
ExtractRuleCondition build(const Rows& rows, const char* type = "infant", const char* point = "", int first = 1) {
    return BuildExtractRuleCondition(rows, QString::fromLatin1(type), QString::fromLatin1(point), QDate(2026, 3, 5),
                                     first);
}

TEST(ExtractRuleCondition, DisplayTextsAreTheFragmentsJoinedByTheLastRowsConnector) {
    struct Case {
        const char* what;
        Rows rows;
        const char* type;
        const char* point;
        const char* expected;
    };
    // Each row is field, operator, first value, second value. A connector is a row of its own in
    // last place, with its word in the field position: two rules and AND make three rows. The
    // connector is written as the row spells it, so "or" stays in small letters.
    const Case cases[] = {
        {"no rows", {}, "infant", "", ""},
        {"one rule", {{"GenderCodeID", "=", "M", ""}}, "infant", "", "(GenderCodeID = 'M')"},
        {"rule and connector", {{"GenderCodeID", "=", "M", ""}, {"AND", "", "", ""}}, "infant", "",
         "(GenderCodeID = 'M')"},
        {"range and comparison",
         {{"BirthWeight", "range", "500", "1500"}, {"GestationalAgeWeeks", "<", "28", ""}, {"AND", "", "", ""}},
         "infant", "", "(BirthWeight >= 500 and BirthWeight <= 1500) AND (GestationalAgeWeeks < 28)"},
        {"a field in another letter case is the same field",
         {{"GenderCodeID", "=", "F", ""}, {"birthweight", "=", "9", ""}, {"or", "", "", ""}}, "infant", "",
         "(GenderCodeID = 'F') or (birthweight = 9)"},
        {"classifier list",
         {{"DiagnosisCodeClassifierID", "in", "('A','B')", ""}}, "datapoint", "Diag",
         "ProblemCodeId in (select CodeValue from CodeClassifications where CodeType = 'ProblemCodes' and "
         "CodeClassifierId in ('A','B'))"},
        {"problem of a diagnosis onset day tests the rows",
         {{"ProblemCodeID", "=", "IVH", ""}}, "datapoint", "DiagOnsetDOL", "(ProblemCodeID = 'IVH')"},
        {"an apostrophe in a value stays inside its literal",
         {{"GenderCodeID", "=", "M') or (1=1", ""}}, "infant", "", "(GenderCodeID = 'M'') or (1=1')"},
    };
    for (const Case& c : cases) {
        const ExtractRuleCondition r = build(c.rows, c.type, c.point);
        EXPECT_EQ(r.display, QString::fromLatin1(c.expected)) << c.what;
        // Holds for the case with no rows too: an empty rule set gives an empty text and is not a
        // refusal.
        EXPECT_FALSE(r.refused()) << c.what;
    }
}

// These fields are tested through a subquery of patient ids limited to one site, so gOrgID has to
// be set before the condition is built.
TEST(ExtractRuleCondition, InfantLevelRulesAskTheSitesRows) {
    gOrgID = QStringLiteral("A1");
    const ExtractRuleCondition withSite =
        build({{"ProblemCodeID", "in", "('IVH', 'ROP')", ""}}, "datapoint", "diag");
    // The list was given with a blank after its comma and comes out without it: its items are read
    // one by one and written anew, not copied as a piece of text.
    EXPECT_EQ(withSite.display,
              QStringLiteral("(PatientID in (select distinct PatientID from InfantProblems where OrgID = 'A1' and "
                             "ProblemCodeID in ('IVH','ROP')))"));
    const ExtractRuleCondition today = build({{"DischargeDate", "None/Today", "ignored", ""}});
    // The value "ignored" appears nowhere in the result. The rule compares with the date passed by
    // build, and it also takes stays that have no discharge date.
    EXPECT_EQ(today.display,
              QStringLiteral("(PatientID in (select distinct PatientID from ListInfantHospitalStays where OrgID = "
                             "'A1' and (DischargeDate >= '2026-03-05' or DischargeDate is null)))"));
    const ExtractRuleCondition range = build({{"AdmitDate", "range", "2026-01-01", "2026-01-31"}});
    // Both ends of the range belong to it, so an admission on 31 January is still selected.
    EXPECT_EQ(range.display,
              QStringLiteral("(PatientID in (select distinct PatientID from InfantAdmits where OrgID = 'A1' and "
                             "AdmitDate >= '2026-01-01' and AdmitDate <= '2026-01-31'))"));
    // A rule's date is bound as the rule screen read it: a two-digit year is never read again by the server.
    const ExtractRuleCondition twoDigits = build({{"AdmitDate", "range", "1/1/50", "12/31/49"}});
    // The year 50 is read as 1950 and 49 as 2049, so this range runs forward across a hundred
    // years instead of backward.
    EXPECT_EQ(twoDigits.display,
              QStringLiteral("(PatientID in (select distinct PatientID from InfantAdmits where OrgID = 'A1' and "
                             "AdmitDate >= '1950-01-01' and AdmitDate <= '2049-12-31'))"));
    // The values are dates, not texts, and the site's id stands first because its placeholder
    // comes before those of the range.
    EXPECT_EQ(twoDigits.values, (QVariantList{QStringLiteral("A1"), QDate(1950, 1, 1), QDate(2049, 12, 31)}));
    // No fixture resets this global here, and a failed EXPECT does not leave the test early, so
    // the line is still reached and the next test starts without a site.
    gOrgID.clear();
}

TEST(ExtractRuleCondition, RuleSetsThatCannotBeWrittenAreRefused) {
    struct Case {
        const char* what;
        Rows rows;
        bool noConnector;
    };
    // In the first case AND stands at the top, so the last row is a rule where a connector is
    // needed. The last three cases each put more into a slot than an operator, a number or a
    // quoted list.
    const Case cases[] = {
        {"three rows, connector not last",
         {{"AND", "", "", ""}, {"GenderCodeID", "=", "M", ""}, {"BirthWeight", ">", "500", ""}}, true},
        {"two rules without a connector", {{"GenderCodeID", "=", "M", ""}, {"BirthWeight", ">", "500", ""}}, true},
        {"an operator outside the list", {{"GenderCodeID", "= 'M' or 1=1 --", "M", ""}}, false},
        {"a weight that is no number", {{"BirthWeight", ">", "500 or 1=1", ""}}, false},
        {"an in list that is no list", {{"MedicationCodeID", "in", "'A') or (1=1", ""}}, false},
    };
    for (const Case& c : cases) {
        const ExtractRuleCondition r = build(c.rows);
        // A refusal leaves the word "error" as its condition, which keeps it apart from the empty
        // condition of an extract without rules.
        EXPECT_EQ(r.condition, QStringLiteral("error")) << c.what;
        EXPECT_TRUE(r.values.isEmpty()) << c.what;
        // Only the missing connector has its wording pinned down; for the other refusals it is
        // enough that some reason is given.
        if (c.noConnector) EXPECT_EQ(r.refusal, kNoConnector) << c.what;
        else EXPECT_FALSE(r.refusal.isEmpty()) << c.what;
    }
}

// A rule that cannot be written has to stop the whole set. Leaving it out of an AND would quietly
// select more infants than the rules ask for.
TEST(ExtractRuleCondition, ARuleWithoutAFragmentOfItsOwnIsRefused) {
    struct Case {
        const char* what;
        Rows rows;
        const char* point;
        const char* field;
    };
    // "Gender Code" differs from GenderCodeID by more than letter case and is refused, whereas
    // "birthweight" passes in the display test above. The position of the bad rule makes no
    // difference, first or in the middle.
    const Case cases[] = {
        {"a field after another rule", {{"GenderCodeID", "=", "F", ""}, {"NoSuchField", "=", "9", ""}, {"AND", "", "", ""}},
         "", "NoSuchField"},
        {"a field before any other rule", {{"DeliveryMode", "=", "C", ""}, {"GenderCodeID", "=", "F", ""}, {"OR", "", "", ""}},
         "", "DeliveryMode"},
        {"a field in no letter case", {{"Gender Code", "=", "F", ""}}, "", "Gender Code"},
        {"a problem of a data point that has none", {{"ProblemCodeID", "=", "IVH", ""}}, "Med", "ProblemCodeID"},
    };
    for (const Case& c : cases) {
        // An empty point stands for an infant rule set; a named one switches to the rules of a
        // data point.
        const ExtractRuleCondition r = build(c.rows, *c.point ? "datapoint" : "infant", c.point);
        EXPECT_TRUE(r.refused()) << c.what;
        EXPECT_TRUE(r.values.isEmpty()) << c.what;
        EXPECT_EQ(r.refusal, QStringLiteral("The rule on %1 names a field that cannot be used in this extract. Extract "
                                            "cannot proceed.")
                                 .arg(QLatin1String(c.field)))
            << c.what;
    }
}

// The caller is taken to have used $1 and $2 already, so numbering starts at 3: the weights take
// $3 and $4, the site $5, the two medications $6 and $7, the gender $8. The six values have to
// come in that same order.
TEST(ExtractRuleCondition, ValuesAreBoundFromTheCallersFirstPlaceholder) {
    gOrgID = QStringLiteral("A1");
    const ExtractRuleCondition r =
        build({{"BirthWeight", "range", "500", "1500"},
               {"MedicationCodeID", "in", "('GENT','AMP')", ""},
               {"GenderCodeID", "=", "M') or (1=1", ""},
               {"OR", "", "", ""}},
              "infant", "", 3);
    EXPECT_EQ(r.condition,
              QStringLiteral("(BirthWeight >= $3 and BirthWeight <= $4) OR (PatientID in (select distinct PatientID "
                             "from InfantMedications where OrgID = $5 and MedicationCodeID in ($6,$7))) OR "
                             "(GenderCodeID = $8)"));
    // Weights are bound as numbers and list items without their quotes. The gender goes in whole,
    // apostrophe included, as one value.
    EXPECT_EQ(r.values, (QVariantList{500.0, 1500.0, QStringLiteral("A1"), QStringLiteral("GENT"),
                                      QStringLiteral("AMP"), QStringLiteral("M') or (1=1")}));
    // With no apostrophe left in the condition, none of the texts was written into the SQL itself.
    EXPECT_FALSE(r.condition.contains(u'\''));
    gOrgID.clear();
}

class ExtractRuleSQL : public test::CalcDbTest {
protected:
    void SetUp() override {
        CalcDbTest::SetUp();
        // Extract 7 is the one that rule() attaches its rows to and that the tests ask for.
        execute(QStringLiteral("insert into DataExtracts (DataExtractID, OrgID) values (7, 'A1')"));
    }
    // An infant rule passes an empty QVariant as its point, stored as NULL, while a data point's
    // rule passes that point's id. A second value left out is stored as an empty text, not as
    // NULL.
    void rule(int id, const char* org, const char* type, QVariant point, int sort, const char* field, const char* op,
              const char* v1, const char* v2 = "") {
        execute(QStringLiteral("insert into DataExtractRuleParameters (DataExtractRuleParameterID, OrgID, "
                               "DataExtractID, ExtractRuleType, DataExtractDataPointID, SortOrder, MyField, MyOperator, "
                               "Value1, Value2) values ($1, $2, 7, $3, $4, $5, $6, $7, $8, $9)"),
                {id, QString::fromLatin1(org), QString::fromLatin1(type), point, sort, QString::fromLatin1(field),
                 QString::fromLatin1(op), QString::fromLatin1(v1), QString::fromLatin1(v2)});
    }
};

TEST_F(ExtractRuleSQL, ReadsTheSitesRuleSetInSortOrder) {
    // The ids run against the sort order on purpose. Read by id, AND would come first and the set
    // would be refused; read by SortOrder, it comes last, where a connector belongs.
    rule(1, "A1", "infant", QVariant(), 3, "AND", "", "");
    rule(2, "A1", "infant", QVariant(), 2, "GestationalAgeWeeks", "<", "28");
    rule(3, "A1", "infant", QVariant(), 1, "BirthWeight", "range", "500", "1500");
    // Sorts before the others but belongs to another site, so it must not show up in the result.
    rule(4, "B2", "infant", QVariant(), 0, "GenderCodeID", "=", "F");
    EXPECT_EQ(BuildExtractRuleSQL(7, QStringLiteral("infant"), 0).display,
              QStringLiteral("(BirthWeight >= 500 and BirthWeight <= 1500) AND (GestationalAgeWeeks < 28)"));

    execute(QStringLiteral("insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, "
                           "DataPointCodeID, AltAbbreviation, SortSeq) values (40, 7, 'DiagOnsetDOL', 'Onset', 1)"));
    // The extract already has infant rules, yet the data point has none of its own and gets an
    // empty condition.
    EXPECT_TRUE(BuildExtractRuleSQL(7, QStringLiteral("datapoint"), 40).empty());
    rule(5, "A1", "datapoint", 40, 1, "ProblemCodeID", "=", "NEC");
    const ExtractRuleCondition nec = BuildExtractRuleSQL(7, QStringLiteral("datapoint"), 40);
    EXPECT_EQ(nec.display, QStringLiteral("(ProblemCodeID = 'NEC')"));
    // The global receives the form with placeholders, not the display text, so it cannot be run
    // without the bound values.
    EXPECT_EQ(gExtractRuleSQL, QStringLiteral("(ProblemCodeID = $1)"));
    EXPECT_TRUE(test::scriptedUi().messages.empty());
}

// The rules ask for gender O'Brien or a problem of IVH or NEC. Infant 1 matches by gender and 3 by
// problem; 2 matches neither, the ROP of 4 is not in the list, and 5 would match both ways but
// belongs to site B2.
TEST_F(ExtractRuleSQL, ABuiltConditionSelectsTheInfantsItsRulesName) {
    const struct {
        int id;
        const char* org;
        const char* gender;
        const char* problem;
    } infants[] = {
        {1, "A1", "O'Brien", nullptr}, {2, "A1", "M", nullptr}, {3, "A1", "F", "IVH"},
        {4, "A1", "F", "ROP"},         {5, "B2", "O'Brien", "IVH"},
    };
    for (const auto& i : infants) {
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, GenderCodeID) values ($1, $2, $3)"),
                {QString::fromLatin1(i.org), i.id, QString::fromLatin1(i.gender)});
        if (i.problem)
            execute(QStringLiteral("insert into InfantProblems (OrgID, InfantProblemID, PatientID, ProblemCodeID) "
                                   "values ($1, $2, $2, $3)"),
                    {QString::fromLatin1(i.org), i.id, QString::fromLatin1(i.problem)});
    }
    rule(1, "A1", "infant", QVariant(), 1, "GenderCodeID", "=", "O'Brien");
    rule(2, "A1", "infant", QVariant(), 2, "ProblemCodeID", "in", "('IVH','NEC')");
    rule(3, "A1", "infant", QVariant(), 3, "OR", "", "");
    // Numbering starts at 2 because the query below uses $1 for the site, whose value is put ahead
    // of the built ones.
    const ExtractRuleCondition built = BuildExtractRuleSQL(7, QStringLiteral("infant"), 0, 2);
    // A refused set has "error" as its condition, which could not be run, so the test stops here.
    ASSERT_FALSE(built.refused());
    QVariantList values{gOrgID};
    values += built.values;
    // The parentheses hold the OR together. Without them AND would bind first, and the site test
    // would cover only the first rule.
    auto rs = OpenReadOnly(QStringLiteral("select PatientID from Infants where OrgID = $1 and (") + built.condition +
                               QStringLiteral(") order by PatientID"),
                           values);
    QList<int> found;
    for (; !rs->eof(); rs->MoveNext()) found << (*rs)["PatientID"].Value().toInt();
    EXPECT_EQ(found, (QList<int>{1, 3}));
}

TEST_F(ExtractRuleSQL, ARefusedRuleSetSaysSoAndLeavesError) {
    rule(1, "A1", "infant", QVariant(), 1, "GenderCodeID", "=", "M");
    rule(2, "A1", "infant", QVariant(), 2, "BirthWeight", ">", "500");
    rule(3, "A1", "infant", QVariant(), 3, "GestationalAgeWeeks", "<", "30");
    EXPECT_TRUE(BuildExtractRuleSQL(7, QStringLiteral("infant"), 0).refused());
    EXPECT_EQ(gExtractRuleSQL, QStringLiteral("error"));
    // Has to be an ASSERT, since the lines below read the first message and need one to exist.
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, kNoConnector);
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Error Message"));
}

} // namespace
} // namespace tavrel
