#pragma once
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

namespace tavrel {

// The outside calculator of the nursing flowsheet's intake and output totals
// for the patient and admission open in the patient context.
class IntakeOutputCalculator {
public:
    virtual ~IntakeOutputCalculator() = default;
    // Works the totals of the period out with the given working weight (grams).
    virtual void Calculate(const QDateTime& start, const QDateTime& end, double workingWeight) = 0;
    // A result by name, as text ("IVcc", "POcc", "TotalFluidsPerKg", ...).
    virtual QString GetResult(const QString& name) const = 0;
};

using IntakeOutputCalculatorFactory = std::function<std::unique_ptr<IntakeOutputCalculator>()>;
// Installs what creates calculators; nothing is installed until a host provides one.
void setIntakeOutputCalculatorFactory(IntakeOutputCalculatorFactory factory);
// A new calculator, or nullptr when none is installed.
std::unique_ptr<IntakeOutputCalculator> NewIntakeOutputCalculator();

} // namespace tavrel
