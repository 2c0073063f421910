#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "data/SqlLexer.h"
#include "host/reports/ReportData.h"

namespace tavrel {

class RuntimeError;

// The query read as the server reads it (data/SqlLexer.h); raises a
// RuntimeError for a literal, quoted name or comment left open.
SqlReading readReportQuery(const QString& query);

// A report's query with its :Name parameters turned into $1, $2, ...
struct ReportQuery {
    QString sql;
    QStringList parameters;   // the names in the order of their numbers

    // Reads a report query as the server would read it: one SELECT (or WITH)
    // statement that leaves the session as it was (no set_config). Each :Name
    // outside literals, quoted names and comments becomes a numbered
    // parameter; the same name gets the same number. Raises a RuntimeError
    // for anything else.
    static ReportQuery prepare(const QString& query);
};

// The most rows a report's query may return, and how many are read at a time.
inline constexpr int kReportRowLimit = 50000;
inline constexpr int kReportRowsPerFetch = 1000;

// Runs the report's query with each parameter's value bound (never spliced)
// and returns its rows. It runs on a connection of its own as the read-only
// login bound to the signed-in site (ReportReadSession), so a definition file
// can neither change data, read what that login may not or another site's
// patient rows, nor touch the program's own session. A query that returns
// more than kReportRowLimit rows fails with a message naming the limit.
ReportData fetchReportData(const QString& query,
                           const std::function<QVariant(const QString& parameter)>& parameterValue);

// What the user is told of a report query the database refused: plain words
// for the usual mistakes (a table or column that is not there, a misspelt
// word, a table the read-only login may not read), naming the table or column
// where the database names one, and never the database's own message.
QString reportQueryFailureText(const RuntimeError& error);

} // namespace tavrel
