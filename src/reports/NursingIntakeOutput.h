#pragma once
#include "reports/IntakeOutputCalculator.h"

#include <QHash>

namespace tavrel {

// Intake and output totals of a period from the nursing flowsheet's intake,
// IV and output charting, for the patient open in the patient context.
// Volumes are in ml; every figure is rounded to one decimal, halves to the
// even digit. A figure the charting does not record answers the empty text.
class NursingIntakeOutputCalculator : public IntakeOutputCalculator {
public:
    // The period runs from start to end, both minutes included.
    void Calculate(const QDateTime& start, const QDateTime& end, double workingWeight) override;
    QString GetResult(const QString& name) const override;

private:
    QHash<QString, QString> mResults;
};

// Makes the calculator above the one the reports use.
void installNursingIntakeOutputCalculator();

} // namespace tavrel
