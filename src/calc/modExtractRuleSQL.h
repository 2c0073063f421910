#pragma once
#include <QDate>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <vector>

namespace tavrel {

// One stored row of a rule set, or its connector row ("AND"/"OR" in field).
struct ExtractRuleRow {
    QString field;
    QString op;
    QString value1;
    QString value2;
};

// A rule set written as a condition. The condition holds placeholders
// ($first, $first+1, ...) for the values, in order; the display text is the
// same condition with the values written in, for the eye only and never run.
// The condition is "" for a rule set without rows and "error" for a refused
// one (the refusal then says why).
struct ExtractRuleCondition {
    QString condition;
    QVariantList values;
    QString display;
    QString refusal;

    bool refused() const { return condition == u"error"; }
    bool empty() const { return condition.isEmpty(); }
};

// A text value as the display texts show it: in single quotes, inner quotes
// doubled. For the eye only; no statement is ever built with it.
QString DisplayTextValue(const QString& value);

// The condition of the last BuildExtractRuleSQL: "" for a rule set without
// rows, "error" for a refused one.
inline QString gExtractRuleSQL;

// Builds the condition of the site's rule set of an extract: the infant
// rules ("infant") or those of one data point ("datapoint"), numbering its
// placeholders from firstPlaceholder. A refused rule set shows its message
// first. The condition is also left in gExtractRuleSQL.
ExtractRuleCondition BuildExtractRuleSQL(std::int32_t dataExtractID, const QString& ruleType,
                                         std::int32_t dataExtractDataPointID, int firstPlaceholder = 1);

// The condition of rows already read, in SortOrder. Every value is bound,
// every operator checked and every field one the builder knows.
ExtractRuleCondition BuildExtractRuleCondition(const std::vector<ExtractRuleRow>& rows, const QString& ruleType,
                                               const QString& dataPointCode, const QDate& today,
                                               int firstPlaceholder = 1);

} // namespace tavrel
