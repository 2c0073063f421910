#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

namespace tavrel {

class MergeContext;
class Recordset;

// How a record an infant has one of is merged column by column: the target
// keeps its values, a blank target value takes the source's, and every
// difference is reported under the heading.
struct ColumnRule {
    QString tableName;
    QString heading;
    QStringList skip;              // compared exactly, letter case included
    QString keepTarget;            // reported, never filled
    QString stopColumn;            // a difference forbids the merge
    bool maskedSsnIsBlank = false; // "___-__-____" counts as blank
    bool skipInternal = false;     // names beginning "INTERNAL" (any case) are passed over
    QHash<QString, QString> reportNames;   // column -> the name its lines use
};

// The columns that no table's rule compares.
QStringList StandardMergeSkipList();

enum class ColumnRuleOutcome { Saved, Stopped };

// Walks the source row and the target row (both "select *" of one table)
// column by column, fills blank target columns, writes the fill, difference
// and stop lines, then audits ("chgmrg") and saves the target row. A
// difference in the stop column cancels the target's changes, sets
// MergeAborted and answers Stopped.
ColumnRuleOutcome ApplyColumnRule(MergeContext& ctx, Recordset& source, Recordset& target, const ColumnRule& rule);

// The marker of a value under the rule: the text "blank" for a blank value,
// otherwise the value itself.
QVariant ColumnRuleMarker(const QVariant& value, bool maskedSsnIsBlank);

// The columns in which two whole rows of one table differ, position by
// position and by their markers ("___-__-____" a value): entries
// "NAME: source=x, target=y" joined by ";  ". Columns named in skip (exact,
// letter case included) are passed over. Empty when the rows agree.
QString ColumnDifferenceList(Recordset& source, Recordset& target, const QStringList& skip);

} // namespace tavrel
