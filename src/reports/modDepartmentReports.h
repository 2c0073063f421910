#pragma once
#include <QDate>
#include <QString>
#include <QVariantList>
#include <functional>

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

// Replaces the current user's rows of DepartmentActivityReportRecords by one
// row per clinical entry of the window that a rule of the staff type counts
// (only the billing rules while the billing report screen is open). An
// invalid or zero end date means the start day. The rows are built by one
// statement per table the rules name, in one transaction, within a report's
// deadline, the windows painting and a Cancel offered after a moment. False
// when the user cancelled: nothing changed. Raises the report's refusal (out
// of time, more rows than a report shows) or the rule's or database's error;
// nothing changed then either.
bool Create_DepartmentActivity_Report_Records(const QString& staffType, const QDate& startDate, const QString& startTime,
                                              QDate endDate, const QString& endTime);

// Asked, in place of the Cancel window, while a build waits for the server:
// false stops it. Tests set it; an empty function restores the window.
void setActivityBuildWatch(std::function<bool()> watch);

// Deletes the current user's rows.
void deleteDepartmentActivityRows();

} // namespace tavrel
