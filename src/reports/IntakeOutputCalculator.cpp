/*
 * Holds one program-wide factory, empty until the setter fills it; a later call replaces it, and
 * an empty one makes the answer nullptr.
 */
#include "reports/IntakeOutputCalculator.h"

namespace tavrel {

namespace {
IntakeOutputCalculatorFactory& calculatorFactory() {
    static IntakeOutputCalculatorFactory factory;
    return factory;
}
} // namespace

void setIntakeOutputCalculatorFactory(IntakeOutputCalculatorFactory factory) { calculatorFactory() = std::move(factory); }

std::unique_ptr<IntakeOutputCalculator> NewIntakeOutputCalculator() {
    return calculatorFactory() ? calculatorFactory()() : nullptr;
}

} // namespace tavrel
