#pragma once
#include "reports/ReportSelections.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace tavrel {

// The record-selection pieces of the per-patient reports. Every value that
// comes from the screen is written as a quoted text of the formula language.

// " and ({Table.CodeColumn} In ["a", "b"])" for the kind's code column.
QString FormulaCodeCriterion(SelectionKind kind, const QStringList& codes);
// " and ({InfantProblems.DiagnosisStatusCodeID} In [...])" for the ticked statuses.
QString FormulaStatusCriterion(const QStringList& statusCodes);
// The records active (diagnoses), performed or ordered within the period, both ends included.
QString FormulaActivityPeriod(SelectionKind kind, const QDate& start, const QDate& end);
// The stays admitted within the period, both ends included.
QString FormulaAdmitPeriod(const QDate& from, const QDate& to);

// The share in percent of the total that the count is, with at most one
// decimal; 0 when the total is 0.
double PercentOfInfants(long count, long total);
// The "percent ..." formula field: the total's label, the total, the kind's
// sentence and the percentage, as one quoted text.
QString PercentFormulaText(SelectionKind kind, bool admittedPeriod, long total, double percent);

} // namespace tavrel
