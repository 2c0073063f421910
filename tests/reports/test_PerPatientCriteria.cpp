/*
 * Checks the formula texts given to the per-patient reports: the percentage line, the lists of
 * codes or statuses, and the date periods. Where the wording itself matters the text is compared
 * as a string. Otherwise the criterion is parsed by ReportFormula and evaluated against a small
 * row of field values, so those checks depend on which rows are selected and not on how the
 * condition is written.
 */
#include "host/reports/ReportFormula.h"
#include "reports/PerPatientCriteria.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace tavrel;

namespace {

// Whether "true" followed by the criterion selects a row of these fields.
bool selects(const QString& criterion, const QHash<QString, QVariant>& row) {
    // The criteria begin with "and", the admission one even without a space before it, so they
    // need a left operand. "(true)" changes nothing under "and", and its closing parenthesis lets
    // the word follow directly.
    const ReportFormula formula = ReportFormula::parse(QStringLiteral("(true)") + criterion);
    ReportFormula::Context context;
    // A field missing from the row reads as an invalid QVariant, so a test lists only the fields
    // it cares about. The lookup is case-sensitive: a key has to be spelled exactly as in the
    // criterion.
    context.field = [&](const QString& name) { return reportFormulaValue(row.value(name)); };
    context.formula = [](const QString&) { return QVariant(); };
    return formula.selects(context);
}

QVariant day(int month, int d) { return QDateTime(QDate(2024, month, d), QTime(0, 0)); }

TEST(PerPatientCriteria, APercentageKeepsOneDecimalAndNoTrailingZero) {
    struct Case {
        // A total of 0 gives "0" even for a count of 5, and a count above the total is not capped:
        // 4 of 3 prints 133.3. 2 of 3 shows the rounding, 66.67 to 66.7.
        long count, total;
        const char* text;
    } cases[] = {{1, 3, "33.3"}, {1, 2, "50"}, {2, 3, "66.7"}, {0, 0, "0"}, {5, 0, "0"}, {4, 3, "133.3"}};
    for (const Case& c : cases)
        EXPECT_EQ(PercentFormulaText(SelectionKind::Problems, false, c.total, PercentOfInfants(c.count, c.total)),
                  QStringLiteral("\"Total infants on service during time period: %1.  Percent of these infants with"
                                 " selected diagnoses: %2\"")
                      .arg(c.total)
                      .arg(QString::fromLatin1(c.text)))
            << c.count << " of " << c.total;
    EXPECT_EQ(PercentFormulaText(SelectionKind::Medications, true, 2, 50),
              QStringLiteral("\"Total infants admitted during time period: 2.  Percent of these infants with selected"
                             " medications: 50\""));
}

TEST(PerPatientCriteria, CodeListsAreQuotedTextsOfTheFormula) {
    EXPECT_EQ(FormulaCodeCriterion(SelectionKind::Problems, {QStringLiteral("RDS")}),
              QStringLiteral(" and ({InfantProblems.ProblemCodeID} In [\"RDS\"])"));
    EXPECT_EQ(FormulaCodeCriterion(SelectionKind::Procedures, {QStringLiteral("P1"), QStringLiteral("P2")}),
              QStringLiteral(" and ({InfantProcedures.ProcedureCodeID} In [\"P1\", \"P2\"])"));
    // A code with a double quote stays one text and matches only itself.
    const QString odd = QStringLiteral("A\"]) or (true");
    // This code contains the characters that end a quoted text and a list. If its quote were not
    // escaped, the rest of it would be read as part of the condition, so a row holding just A must
    // stay unselected.
    const QString criterion = FormulaCodeCriterion(SelectionKind::Medications, {odd});
    EXPECT_TRUE(selects(criterion, {{QStringLiteral("Infantmedications.medicationCodeID"), odd}}));
    EXPECT_FALSE(selects(criterion, {{QStringLiteral("Infantmedications.medicationCodeID"), QStringLiteral("A")}}));
    EXPECT_TRUE(selects(FormulaStatusCriterion({QStringLiteral("Active"), QStringLiteral("Resolved")}),
                        {{QStringLiteral("InfantProblems.DiagnosisStatusCodeID"), QStringLiteral("Resolved")}}));
}

TEST(PerPatientCriteria, ADiagnosisCountsWhenItWasActiveDuringThePeriod) {
    const QString period = FormulaActivityPeriod(SelectionKind::Problems, QDate(2024, 3, 1), QDate(2024, 3, 10));
    struct Case {
        const char* what;
        QVariant identified, resolved, discharged;
        bool selected;
        // Stays 1 February unless a case gives a sixth value, as the one without a stay does with
        // a null admission. An empty {} in the other date columns is a null date too.
        QVariant admitted = day(2, 1);
    } cases[] = {
        {"identified on the first day", day(3, 1), {}, {}, true},
        {"identified on the last day", day(3, 10), {}, {}, true},
        {"identified after the period", day(3, 11), {}, {}, false},
        {"open before, stay goes on", day(2, 20), {}, {}, true},
        {"open before, discharged on the start", day(2, 20), {}, day(3, 1), true},
        {"open before, discharged before", day(2, 20), {}, day(2, 28), false},
        {"open before, no stay of ours", day(2, 20), {}, {}, false, QVariant()},
        {"resolved on the start", day(2, 20), day(3, 1), {}, true},
        {"resolved before", day(2, 20), day(2, 25), {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selects(period, {{QStringLiteral("InfantProblems.DateIdentified"), c.identified},
                                   {QStringLiteral("InfantProblems.DateResolved"), c.resolved},
                                   {QStringLiteral("ListInfantHospitalStays.AdmitDate"), c.admitted},
                                   {QStringLiteral("ListInfantHospitalStays.DischargeDate"), c.discharged}}),
                  c.selected)
            << c.what;

    // The admission period follows a closing parenthesis directly.
    const QString admitted = FormulaAdmitPeriod(QDate(2024, 3, 5), QDate(2024, 3, 5));
    EXPECT_TRUE(admitted.startsWith(QStringLiteral("and ({ListInfantHospitalStays.AdmitDate} >= Date(2024, 3, 5)")));
    EXPECT_TRUE(selects(admitted, {{QStringLiteral("ListInfantHospitalStays.AdmitDate"), day(3, 5)}}));
    EXPECT_FALSE(selects(admitted, {{QStringLiteral("ListInfantHospitalStays.AdmitDate"), day(3, 6)}}));
    // Medications are judged here by their order date: 10 March, the last day, is in, and 29
    // February, the day before the first, is out.
    const QString ordered = FormulaActivityPeriod(SelectionKind::Medications, QDate(2024, 3, 1), QDate(2024, 3, 10));
    EXPECT_TRUE(selects(ordered, {{QStringLiteral("Infantmedications.OrderedDate"), day(3, 10)}}));
    EXPECT_FALSE(selects(ordered, {{QStringLiteral("Infantmedications.OrderedDate"), day(2, 29)}}));
}

} // namespace
