#pragma once
#include <QString>

namespace tavrel {

class MergeContext;
struct TimedTableMerge;

// The exam, culture, screen and task tables, one description each; a name not
// listed is merged by date and time with the reminder it raised.
const TimedTableMerge& ExamTableMerge(const QString& tableName);

// Merges one table of exams, cultures, screens or tasks: moved rows take
// their reminder along, dropped rows take their results and their reminder.
void ProcessMergeExams(MergeContext& ctx, const QString& tableName);

} // namespace tavrel
