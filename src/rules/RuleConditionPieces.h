#pragma once
#include "rules/RuleStatement.h"

namespace tavrel {

// Statement pieces that the admission conditions and the admission
// qualifiers share.

// The postmenstrual age at admission in days, and the day of life at
// admission (the day of birth is day 1), over InfantAdmits joined with InfantLiveBirths.
inline constexpr const char* kAdmissionAgeInDays =
    "(InfantLiveBirths.GestationalAgeWeeks * 7) + InfantLiveBirths.GestationalAgeDaysAdd + "
    "(InfantAdmits.AdmitDate::date - InfantLiveBirths.BirthDate::date)";
inline constexpr const char* kAdmissionDayOfLife =
    "abs(InfantAdmits.AdmitDate::date - InfantLiveBirths.BirthDate::date) + 1";

// The transferring hospital: "any" / "none" test for a value, "in" a list,
// every other operator equality.
void appendTransferCondition(RuleStatement& st, const RuleRow& row);
// The pediatrician: "any" / "none" ("unk" counts as none). False when the
// value is neither, and nothing was appended.
bool appendPediatricianCondition(RuleStatement& st, const RuleRow& row);
// An age compared with a range or one value; ages have no code lists.
void appendAgeCondition(RuleStatement& st, const QString& expr, const RuleRow& row, RuleValueForm form);

} // namespace tavrel
