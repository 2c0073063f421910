#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "host/reports/ReportData.h"

namespace tavrel {

class Connection;

// A report's query with its :Name parameters turned into $1, $2, ...
struct ReportQuery {
    QString sql;
    QStringList parameters;   // the names in the order of their numbers

    // Reads a report query: one SELECT (or WITH) statement. Each :Name outside
    // literals, quoted names and comments becomes a numbered parameter; the
    // same name gets the same number. Raises a RuntimeError for anything else.
    static ReportQuery prepare(const QString& query);
};

// Runs the report's query with each parameter's value bound (never spliced)
// and returns its rows. Outside a transaction the query runs in a read-only
// one, so that a definition file cannot change data.
ReportData fetchReportData(Connection& cn, const QString& query,
                           const std::function<QVariant(const QString& parameter)>& parameterValue);

} // namespace tavrel
