#pragma once
#include <QDate>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

namespace tavrel {

// The window condition of the activity entries on a date column and a time
// column, with bound values numbered from firstParam. A time text of
// "00:00:00" (or blank) sets no time at that end of the window.
struct ActivityWindowCriteria {
    QString sql;
    QVariantList values;
};
ActivityWindowCriteria activityWindowCriteria(const QString& dateColumn, const QString& timeColumn, const QDate& startDate,
                                              const QString& startTime, const QDate& endDate, const QString& endTime,
                                              int firstParam);

// Builds the rows of one run of the workload report (the billing report
// while its screen is open) in DepartmentActivityReportRecords: one row per
// clinical entry of the window that a rule of the staff type counts (only the
// billing rules in billing mode). An invalid or zero end date means the start
// day. The rules are read and the rows built on a session of their own, by
// one statement per table the rules name, in one transaction, within a
// report's deadline (the deadline of the press, ReportPressDeadline, when one
// lives), the windows painting and a Cancel offered after a moment. Answers
// the run's number (ReportRecordRuns.h), or nothing when the user cancelled:
// nothing was written. Raises the report's refusal (out of time, more rows
// than a report shows) or the rule's or database's error; nothing is written
// then either.
std::optional<qint64> Create_DepartmentActivity_Report_Records(const QString& staffType, const QDate& startDate,
                                                               const QString& startTime, QDate endDate,
                                                               const QString& endTime);

// Asked, in place of the Cancel window, while a build waits for the server:
// false stops it. Tests set it; an empty function restores the window.
void setActivityBuildWatch(std::function<bool()> watch);

// Deletes the rows of the run.
void deleteDepartmentActivityRows(qint64 runID);

} // namespace tavrel
