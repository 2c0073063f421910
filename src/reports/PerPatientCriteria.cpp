/*
 * Builds the texts that narrow a per-patient report to the chosen codes, statuses and dates, and
 * the sentence with its percentage. The criterion functions return fragments beginning with "and",
 * meant to be appended to a selection that already has a condition. Quoting goes through
 * formulaText, and dates through formulaDateOpen, which leaves its parenthesis open for the next
 * fragment to close. Brackets therefore balance only across joined pieces, and changing one piece
 * means recounting them all.
 */
#include "reports/PerPatientCriteria.h"

#include <cmath>

namespace tavrel {

namespace {

// A text of the formula language between double quotes, a double quote in it doubled.
QString formulaText(const QString& text) {
    // The inner quotes are doubled before the outer ones are added, so a"b becomes "a""b".
    QString doubled = text;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

// The head must end in an open "(" and "[", which the closing "])" matches.
QString inList(const QString& head, const QStringList& values) {
    QStringList quoted;
    for (const QString& value : values) quoted << formulaText(value);
    return head + quoted.join(QStringLiteral(", ")) + QStringLiteral("])");
}

// "Date(y, m, d" of the formula language; the piece that follows closes it.
QString formulaDateOpen(const QDate& date) {
    // The parts are plain numbers, so 5 March 2024 gives "Date(2024, 3, 5" without leading zeros.
    return QStringLiteral("Date(%1, %2, %3").arg(date.year()).arg(date.month()).arg(date.day());
}

// A number in its plain text form: no trailing zero, no grouping.
QString plainNumber(double value) { return QString::number(value, 'g', 15); }

} // namespace

QString FormulaCodeCriterion(SelectionKind kind, const QStringList& codes) {
    switch (kind) {
    case SelectionKind::Problems: return inList(QStringLiteral(" and ({InfantProblems.ProblemCodeID} In ["), codes);
    case SelectionKind::Procedures:
        return inList(QStringLiteral(" and ({InfantProcedures.ProcedureCodeID} In ["), codes);
    case SelectionKind::Medications:
        return inList(QStringLiteral(" and ({Infantmedications.medicationCodeID} In ["), codes);
    }
    // A kind with no case above adds no criterion.
    return {};
}

QString FormulaStatusCriterion(const QStringList& statusCodes) {
    return inList(QStringLiteral(" and ({InfantProblems.DiagnosisStatusCodeID} In ["), statusCodes);
}

QString FormulaActivityPeriod(SelectionKind kind, const QDate& start, const QDate& end) {
    const QString from = formulaDateOpen(start);
    const QString to = formulaDateOpen(end);
    switch (kind) {
    // The pieces nest as (((first) or (second)) or (third)), where the first ")" after a date
    // closes its "Date(". For March 2024, a diagnosis identified in January and resolved on 5
    // March passes by the third arm; one resolved on 20 February passes none. One never resolved
    // passes by the second arm if the stay is still open or ended on or after 1 March.
    case SelectionKind::Problems:
        // Identified within the period; or before it and still open while the
        // stay lasted into it (a diagnosis without a stay of ours lasted into
        // no period); or before it and resolved on or after its start.
        return QStringList{QStringLiteral(" and "), QStringLiteral("((({InfantProblems.DateIdentified} >= "), from,
                           QStringLiteral(") and "), QStringLiteral("{InfantProblems.DateIdentified} <= "), to,
                           QStringLiteral(")) "), QStringLiteral(" or "), QStringLiteral("({InfantProblems.DateIdentified} < "),
                           from, QStringLiteral(") and "), QStringLiteral(" isnull({InfantProblems.DateResolved}) and "),
                           QStringLiteral(" not isnull({ListInfantHospitalStays.AdmitDate}) and "),
                           QStringLiteral(" (isnull({ListInfantHospitalStays.DischargeDate}) or "),
                           QStringLiteral(" {ListInfantHospitalStays.DischargeDate} >= "), from, QStringLiteral(")))) "),
                           QStringLiteral(" or "), QStringLiteral("({InfantProblems.DateIdentified} < "), from,
                           QStringLiteral(") and "), QStringLiteral(" {InfantProblems.DateResolved} >= "), from,
                           QStringLiteral("))) ")}
            .join(QString());
    case SelectionKind::Procedures:
        // The outer parenthesis keeps both bounds together as one condition; the final "))" closes
        // the second date and then that parenthesis.
        return QStringLiteral(" and ({InfantProcedures.DateStarted} >= ") + from
               + QStringLiteral(") and {InfantProcedures.DateStarted} <= ") + to + QStringLiteral(")) ");
    case SelectionKind::Medications:
        return QStringLiteral(" and ({Infantmedications.OrderedDate} >= ") + from
               + QStringLiteral(") and {Infantmedications.OrderedDate} <= ") + to + QStringLiteral(")) ");
    }
    return {};
}

QString FormulaAdmitPeriod(const QDate& from, const QDate& to) {
    // Unlike the other criteria, this one has no blank before "and", so the separating blank has
    // to come from the text in front of it.
    return QStringLiteral("and ({ListInfantHospitalStays.AdmitDate} >= ") + formulaDateOpen(from)
           + QStringLiteral(") and {ListInfantHospitalStays.AdmitDate} <= ") + formulaDateOpen(to) + QStringLiteral("))");
}

double PercentOfInfants(long count, long total) {
    // Dividing by a total of 0 would give no usable number. Otherwise the share is scaled to
    // tenths of a percent, rounded and scaled back: 1 of 16 is 62.5, rounds to 63 and gives 6.3.
    if (total == 0) return 0;
    // One decimal, a half rounded away from zero.
    return std::round(double(count) / double(total) * 1000.0) / 10.0;
}

QString PercentFormulaText(SelectionKind kind, bool admittedPeriod, long total, double percent) {
    const QString label = admittedPeriod ? QStringLiteral("Total infants admitted during time period: ")
                                         : QStringLiteral("Total infants on service during time period: ");
    QString sentence;
    switch (kind) {
    case SelectionKind::Problems: sentence = QStringLiteral(".  Percent of these infants with selected diagnoses: "); break;
    case SelectionKind::Procedures: sentence = QStringLiteral(".  Percent of these infants with selected procedures: "); break;
    case SelectionKind::Medications: sentence = QStringLiteral(".  Percent of these infants with selected medications: "); break;
    }
    // The whole sentence is quoted once, at the end. With 16 admitted infants and 6.3 percent for
    // diagnoses it reads "Total infants admitted during time period: 16.  Percent of these infants
    // with selected diagnoses: 6.3".
    return formulaText(label + QString::number(total) + sentence + plainNumber(percent));
}

} // namespace tavrel
