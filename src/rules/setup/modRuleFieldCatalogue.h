#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace tavrel {

// One entry of a parameter set's Field list: the id stored in MyField and the text shown.
struct RuleFieldEntry {
    QString value;
    QString text;
};

// The Field list of a kind of parameter set (a trigger event code, "rule",
// "patientresources", "extract" or "datapoint"; any case). Data points choose
// their list by dataPointName, exactly. Task fields are read from the task codes.
std::vector<RuleFieldEntry> RuleFieldList(const QString& kind, const QString& dataPointName = {});
// The task fields: "<task>.TaskResult" for tasks with result codes (not score
// trees or checklists), then "<task>.Complete", in order of description.
std::vector<RuleFieldEntry> TaskFieldList();

// The operators a row's field offers, and whether choosing the field unlocks Value 1.
struct RuleOperators {
    QStringList operators;
    bool unlockValue1 = false;
};
RuleOperators OperatorsFor(const QString& field, bool isCustomField);

// The data type of the column a custom field "Table.Column" names, in the
// names the rules know ("int", "float", "bit", "varchar", "datetime", ...);
// the empty text when the catalogue has no such column.
QString DetermineFieldType(const QString& fieldText);
// The type a custom field's values are checked and offered by: the two
// phototherapy flags of the bilirubin table take True or False ("bit")
// whatever their column holds; every other field its column's type.
QString RuleCustomFieldType(const QString& fieldText);

// Whether a row of this field holds dates, or numbers, in its values.
bool IsRuleDateField(const QString& field);
bool IsRuleNumberField(const QString& field);
// Whether a value reads as a number, or as a date.
bool IsRuleNumber(const QString& value);
bool IsRuleDate(const QString& value);

// Environment values: the codes of CodeType "TempEnv" and their keys. A list
// keeps its parentheses; retired codes convert too. A code or key the table
// does not have raises error 8976.
QString EnvironmentCodesToIDs(const QString& codes);
QString EnvironmentIDsToCodes(const QString& ids);
// Whether the field holds an environment value ("tempenvid" or "environment", any case).
bool IsEnvironmentField(const QString& field);

// A stored code list "('A','B')" as its codes; blank and "('')" give none.
QStringList SplitCodes(const QString& list);
// The codes as a stored code list; none give the empty text.
QString JoinCodes(const QStringList& codes);

} // namespace tavrel
