#pragma once
#include <QDate>
#include <QString>
#include <cstdint>
#include <vector>

namespace tavrel {

// The condition of the last BuildExtractRuleSQL: "" for a rule set without
// rows, "error" for a refused one.
inline QString gExtractRuleSQL;

// One stored row of a rule set, or its connector row ("AND"/"OR" in field).
struct ExtractRuleRow {
    QString field;
    QString op;
    QString value1;
    QString value2;
};

// Builds the SQL condition of the site's rule set of an extract: the infant
// rules ("infant") or those of one data point ("datapoint"). Leaves the
// result in gExtractRuleSQL; a refused rule set shows its message first.
void BuildExtractRuleSQL(std::int32_t dataExtractID, const QString& ruleType, std::int32_t dataExtractDataPointID);

// The condition of rows already read, in SortOrder. Every value is written
// by the literal builders and every operator checked; a rule set that
// cannot be written gives no value and the refusal's text.
struct ExtractRuleResult {
    QString condition;
    QString refusal;   // non-empty when refused; the condition is then "error"
};
ExtractRuleResult BuildExtractRuleCondition(const std::vector<ExtractRuleRow>& rows, const QString& ruleType,
                                            const QString& dataPointCode, const QDate& today);

} // namespace tavrel
