#pragma once
#include <QString>
#include <QStringList>

namespace tavrel {

class MergeContext;

// How one table of dated rows is merged: a source row without a target row at
// its moment (and match text) moves, any other is dropped with its dependent
// rows and its difference line.
struct TimedTableMerge {
    const char* table;                  // as the run control names it; found without regard to case
    const char* dateColumn = "DataDate";
    const char* timeColumn = "DataTime";
    // A text column that, with the moment, makes a target row equivalent.
    const char* matchColumn = nullptr;
    // How the match text goes into the line: before " at " (labs) or before the moment (tasks).
    enum class KeyText { BeforeAt, Prefix } keyText = KeyText::BeforeAt;
    // Labs: an empty match text matches no target row, so the row always moves.
    bool emptyMatchesNothing = true;
    // The label while nursing flowsheets are enabled; otherwise, and by
    // default, the table name as passed in upper case and ":".
    const char* nursingLabel = nullptr;
    const char* dependentTable = nullptr;   // rows deleted with a dropped row,
    const char* dependentLink = nullptr;    // found by this column's value in the row
    bool reminderLink = false;          // the row moves and drops with the reminder it raised
    const char* admitKind = "";         // kind for the stay lookup of a moved row
    bool listsUnmergedTasks = false;    // dropped rows' TaskID go to UnmergedTaskIDs
};

// A family of tables merged alike: its step name, the error suffix and the
// columns it never compares.
struct TimedTableFamily {
    const char* errorSuffix;            // before the table name in the error description
    QStringList exclusions;
    bool namesReminder;                 // lines name the associated reminder
};

// Merges the source's rows of one table by its description (the table as passed).
void MergeTimedTable(MergeContext& ctx, const QString& tableName, const TimedTableMerge& table,
                     const TimedTableFamily& family);

// The timed lab and observation tables, one description each; a name not
// listed is merged by date and time alone.
const TimedTableMerge& LabTableMerge(const QString& tableName);

// Merges one table of timed labs and observations.
void ProcessMergeLabs(MergeContext& ctx, const QString& tableName);

// Registers the lab, exam, location history and line steps with the run control.
void RegisterLabAndExamMergeSteps();

} // namespace tavrel
