#pragma once
#include <QString>
#include <functional>
#include <map>
#include <vector>

namespace tavrel {

class MergeContext;

// A merge step: called with the run's context and, for the steps that serve
// several tables, the table's name (empty otherwise).
using MergeStep = std::function<void(MergeContext& ctx, const QString& tableName)>;

// One call of the fixed step order: the step's procedure name and its table.
struct MergeStepCall {
    QString procedure;
    QString tableName;
};

// The calls of a run in their fixed order. The user-defined nursing tables,
// which come from GridDefinitions, are not in it: they follow the call marked
// by kNrsUserTablesMarker.
const std::vector<MergeStepCall>& MergeStepOrder();
inline const QString kNrsUserTablesMarker = QStringLiteral("NrsUser%");

// The steps by procedure name. Each subsystem registers its steps as they are
// built; a procedure of the order without a step is not available.
std::map<QString, MergeStep>& MergeStepRegistry();
void RegisterMergeStep(const QString& procedure, MergeStep step);

// Registers the steps built in this folder.
void RegisterMergeStepsOfThisVersion();

// Runs every step once in the fixed order inside one transaction on the shared
// connection ("report": rolled back at the end; any other mode: committed),
// stopping at the first step that raises a flag. Closes the report connection.
void ProcessMerge(MergeContext& ctx, const QString& mode);

// The stop path: rolls back unless the failing step has done so, and closes
// the report connection.
void ProcessDiscontinue(MergeContext& ctx);

// Closes the report connection that the merge screen opened for a run.
void CloseMergeReportConnection();
// Opens the record set through which report lines are added. A merge's lines
// go with the merge, in its transaction on the shared connection: a merge
// that does not happen leaves none. A report run's lines, which must outlive
// the rollback of the run, go through a connection of their own.
void OpenMergeReportConnection(bool linesGoWithTheRun = false);

} // namespace tavrel
