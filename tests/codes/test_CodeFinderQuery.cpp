/*
 * Checks the SQL text, the bound values and the warning flag that BuildCodeFinderStatement derives
 * from a set of criteria, with no screen or database involved. The first test walks through
 * problem-code cases in a table, the second fills nearly every kind of procedure criterion at
 * once. Statements are compared as whole strings, so spacing, letter case and the numbering of
 * placeholders all count.
 */
#include "codes/CodeFinderQuery.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The type filter sits inside the joined subselect: in the outer where clause it would discard
// codes that have no classification, which the left join is there to keep. Distinct folds a code
// linked to several classifiers into one row.
const QString kProblemBase = QStringLiteral(
    "select distinct ProblemCodeID, Description, ICD10Code, ICD9Code, SNOMED, Active from ProblemCodes "
    " left join (select * from CodeClassifications where CodeType = 'ProblemCodes') as RelatedClassifications  "
    " on ProblemCodes.ProblemCodeID = RelatedClassifications.CodeValue ");
const QString kProcedureBase = QStringLiteral(
    "SELECT DISTINCT ProcedureCodeID, Description, ICD9Code, CPTCode, IncludeInAPORS, IncludeInISQCForm, Active "
    "FROM ProcedureCodes "
    " LEFT JOIN (SELECT * FROM CodeClassifications WHERE CodeType = 'ProcedureCodes') AS RelatedClassifications "
    " ON ProcedureCodes.ProcedureCodeID = RelatedClassifications.CodeValue ");

TEST(CodeFinderQuery, TheWhereClauseAndTheWarningFollowTheCriteria) {
    struct Case {
        const char* name;
        CodeFinderCriteria criteria;
        QString where;        // between " where " and " order by Description"; empty: no where
        QVariantList values;
        bool warning;
    };
    // Each case changes only what it names, starting from default criteria, whose status is
    // Active; a case that wants no status clause has to set active to 0.
    const auto problem = [](auto change) {
        CodeFinderCriteria c;
        change(c);
        return c;
    };
    // Active or All alone leads to the warning, while Inactive alone does not. A name made only of
    // blanks is dropped, yet "o'b " is bound with its trailing blank.
    const Case cases[] = {
        {"as the screen opens", problem([](auto&) {}), QStringLiteral(" ProblemCodes.active <> 0 "), {}, true},
        {"status All alone", problem([](auto& c) { c.active = 0; }), QString(), {}, true},
        {"status Inactive alone", problem([](auto& c) { c.active = 2; }), QStringLiteral(" ProblemCodes.active = 0  "),
         {}, false},
        {"only the name To box", problem([](auto& c) { c.active = 0; c.nameTo = QStringLiteral("o'b "); }),
         QStringLiteral("ProblemCodes.description <= $1::citext "), {QStringLiteral("o'b ")}, false},
        {"a box of blanks is no criterion", problem([](auto& c) { c.nameFrom = QStringLiteral("   "); }),
         QStringLiteral(" ProblemCodes.active <> 0 "), {}, true},
        {"a contains text starting with * is ignored",
         problem([](auto& c) { c.active = 0; c.contains = QStringLiteral("*hint"); }), QString(), {}, true},
        {"NICU Short List alone", problem([](auto& c) { c.active = 0; c.uses = {QStringLiteral("AvailableForNICUBilling")}; }),
         QStringLiteral(" AvailableForNICUBilling <> 0"), {}, false},
        {"the ranges after the status",
         problem([](auto& c) {
             // Positions stand for ICD9Code, ICD10Code and SNOMED, in that order. Empty entries
             // use up no placeholder, so "1", "Q9" and "S" become $1, $2 and $3.
             c.rangeFrom = {QStringLiteral("1"), QString(), QStringLiteral("S")};
             c.rangeTo = {QString(), QStringLiteral("Q9"), QString()};
         }),
         QStringLiteral(" ProblemCodes.active <> 0  and ProblemCodes.ICD9Code >= $1::citext  and "
                        "ProblemCodes.ICD10Code <= $2::citext  and ProblemCodes.SNOMED >= $3::citext "),
         {QStringLiteral("1"), QStringLiteral("Q9"), QStringLiteral("S")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodeFinderStatement s = BuildCodeFinderStatement(problemCodes(), c.criteria);
        const QString expected =
            kProblemBase + (c.where.isEmpty() ? QString() : QStringLiteral(" where ") + c.where) +
            QStringLiteral(" order by Description");
        EXPECT_EQ(s.sql, expected);
        EXPECT_EQ(s.values, c.values);
        EXPECT_EQ(s.needsWarning, c.warning);
    }
}

TEST(CodeFinderQuery, EveryProcedureCriterionComesInItsOrderWithItsJoiner) {
    CodeFinderCriteria c;
    c.nameFrom = QStringLiteral("A");
    c.nameTo = QStringLiteral("M");
    // Each column's two bounds stay together in the statement: 10 and 20 for ICD9Code come before
    // 300 and 400 for CPTCode, rather than all lower bounds first.
    c.rangeFrom = {QStringLiteral("10"), QStringLiteral("300")};
    c.rangeTo = {QStringLiteral("20"), QStringLiteral("400")};
    c.contains = QStringLiteral("tube");
    // Categories are column names and go into the SQL text itself, since a parameter cannot stand
    // for a column. Both must hold, whereas a code needs only one of the classifiers in the list.
    c.categories = {QStringLiteral("Respiratory"), QStringLiteral("Surgery")};
    c.classifiers = {QStringLiteral("C1"), QStringLiteral("C2")};
    const CodeFinderStatement s = BuildCodeFinderStatement(procedureCodes(), c);
    EXPECT_EQ(s.sql, kProcedureBase + QStringLiteral(" where ") +
                         QStringLiteral("ProcedureCodes.description >= $1::citext  and ProcedureCodes.description <= "
                                        "$2::citext  and  ProcedureCodes.active <> 0  and ProcedureCodes.ICD9Code >= "
                                        "$3::citext  and ProcedureCodes.ICD9Code <= $4::citext  and "
                                        "ProcedureCodes.CPTCode >= $5::citext  and ProcedureCodes.CPTCode <= $6::citext "
                                        " And  description ILike $7 And  Respiratory <> 0 And  Surgery <> 0 and  "
                                        "CodeClassifierID in ($8::citext, $9::citext) ") +
                         QStringLiteral(" order by Description"));
    // Nine values match $1 to $9 by position. Only the contains text is altered, wrapped in
    // percent signs to match anywhere in the description; the two categories add no value.
    EXPECT_EQ(s.values, (QVariantList{"A", "M", "10", "20", "300", "400", "%tube%", "C1", "C2"}));
    EXPECT_FALSE(s.needsWarning);
}

} // namespace
} // namespace tavrel
