/*
 * Merges one exam table of the source by handing MergeTimedTable two descriptions: one for the
 * table, with its dependent rows and links, and one shared by the exam tables. The table's
 * description is looked up by name, and a name not in the list gets a plain one.
 */
#include "merge/modMergeExams.h"

#include "merge/MergeStepPattern.h"
#include "merge/modMergeLabs.h"

namespace tavrel {

namespace {

using T = TimedTableMerge;

// Fields left out keep the defaults of TimedTableMerge; those given must follow its declaration
// order. Tasks differs most: it also matches on TaskCodeID and lists the tasks that were not
// merged.
const T kExamTables[] = {
    {.table = "BloodCulture", .dependentTable = "BloodCultureResults", .dependentLink = "BloodCultureID"},
    {.table = "MedLevel", .dependentTable = "MedLevelDetails", .dependentLink = "MedLevelID"},
    {.table = "SpinalFluidCulture", .dependentTable = "SpinalFluidCultureResults",
     .dependentLink = "SpinalFluidCultureID"},
    {.table = "TrachealAspirateCulture", .dependentTable = "TrachealAspirateCultureResults",
     .dependentLink = "TrachealAspirateCultureID"},
    {.table = "UrineCulture", .dependentTable = "UrineCultureResults", .dependentLink = "UrineCultureID"},
    {.table = "InfantBloodScreens", .dateColumn = "SpecimanDate", .timeColumn = "SpecimanTime",
     .dependentTable = "InfantBloodScreenDetails", .dependentLink = "InfantBloodScreenID", .reminderLink = true},
    {.table = "DrugScreen", .dependentTable = "DrugScreenDetails", .dependentLink = "DrugScreenID"},
    {.table = "EyeExam", .reminderLink = true},
    {.table = "HeadUltrasound", .reminderLink = true},
    {.table = "HearingTest", .reminderLink = true},
    {.table = "CTScans", .reminderLink = true},
    {.table = "Tasks", .dateColumn = "StartDate", .timeColumn = "StartTime", .matchColumn = "TaskCodeID",
     .keyText = T::KeyText::Prefix, .emptyMatchesNothing = false, .dependentTable = "TaskResults",
     .dependentLink = "TaskID", .admitKind = "tasks", .listsUnmergedTasks = true},
};

// Its table name is empty, so the real name has to travel separately, as ProcessMergeExams does.
const T kPlainExamTable{.table = "", .reminderLink = true};

// Built on the first call and then reused, so callers share one object.
const TimedTableFamily& examFamily() {
    static const TimedTableFamily family{
        "   ExamType: ",
        CommonMergeExclusions() << QStringLiteral("ReminderID") << QStringLiteral("InfantBloodScreenID")
                                << QStringLiteral("DrugScreenID") << QStringLiteral("ReminderIDGenerated")
                                << QStringLiteral("ReminderIDFullfilled") << QStringLiteral("TaskID")
                                << QStringLiteral("BloodCultureID") << QStringLiteral("SpinalFluidCultureID")
                                << QStringLiteral("TrachealAspirateCultureID") << QStringLiteral("UrineCultureID"),
        true};
    return family;
}

} // namespace

const TimedTableMerge& ExamTableMerge(const QString& tableName) {
    // Upper and lower case are treated alike. The returned reference points to static data and
    // stays valid after the call.
    for (const T& table : kExamTables)
        if (tableName.compare(QLatin1String(table.table), Qt::CaseInsensitive) == 0) return table;
    return kPlainExamTable;
}

void ProcessMergeExams(MergeContext& ctx, const QString& tableName) {
    MergeTimedTable(ctx, tableName, ExamTableMerge(tableName), examFamily());
}

} // namespace tavrel
