#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "data/SqlLexer.h"
#include "host/reports/ReportData.h"
#include "host/reports/ReportFormula.h"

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

// The most rows a report shows (of those its selection keeps), and the most
// read at a time.
inline constexpr int kReportRowLimit = 50000;
inline constexpr int kReportRowsPerFetch = 1000;
// The most row data one report run reads, counted as the database sends the
// values (their text's bytes), and about how much one piece of rows holds:
// wide rows are read fewer at a time.
inline constexpr qint64 kReportByteLimit = 100'000'000;
inline constexpr qint64 kReportBytesPerFetch = 4'000'000;

// The bounds of one report run, shared by every query it reads (the report's
// own and its subreports'): one deadline, started with the run and as long as
// a report session's statement time-out, and kReportByteLimit of row data.
// Opening each report session counts against the deadline too.
struct ReportRunBounds {
    ReportRunBounds();
    qint64 started = 0;   // on reportRunClock()
    int seconds = 0;
    qint64 bytesRead = 0;

    qint64 millisecondsLeft() const;
    // Raises the deadline's message.
    [[noreturn]] void raiseOutOfTime() const;
};

// One deadline from a press: while one lives, every report run started
// (ReportRunBounds), and so every DeadlineSession, keeps the deadline it
// started with instead of one of its own. A report whose records are built
// first on a session of their own and then read thus tells its time-out within
// one statement time-out of the press, whichever step waits. An inner one
// keeps the outer one's deadline.
class ReportPressDeadline {
public:
    ReportPressDeadline();
    ~ReportPressDeadline();
    ReportPressDeadline(const ReportPressDeadline&) = delete;
    ReportPressDeadline& operator=(const ReportPressDeadline&) = delete;

    qint64 millisecondsLeft() const { return mBounds.millisecondsLeft(); }

private:
    ReportRunBounds mBounds;   // the outer press's deadline in an inner one
    bool mOutermost;
};

// Sets how long the report runs started from now on may take, in seconds; 0
// (the default) takes a report session's statement time-out. Tests shorten it.
void setReportRunSeconds(int seconds);
// Sets the most rows a run shows; 0 (the default) is kReportRowLimit. Tests lower it.
void setReportRowLimit(int rows);
int reportRowLimit();

// The clock report runs keep their deadlines by, in milliseconds: a steady
// clock, or the one a test sets to tell a run when its time is up (an empty
// function restores the steady clock).
qint64 reportRunClock();
void setReportRunClock(std::function<qint64()> now);

// While a report run or the laying out of its pages lasts: the wait cursor
// shows, and reportRunInProgress() tells screens that would start another run
// from a timer to wait for this one.
class ReportRunActivity {
public:
    ReportRunActivity();
    ~ReportRunActivity();
    ReportRunActivity(const ReportRunActivity&) = delete;
    ReportRunActivity& operator=(const ReportRunActivity&) = delete;
};
bool reportRunInProgress();

// Lets the windows paint while a run waits for the server or reads its rows
// (at most every tenth of a second). The user's clicks and keys wait until the
// run is over, so that nothing starts meanwhile.
void keepReportWindowsPainted();

// Runs the report's query with each parameter's value bound (never spliced)
// and returns its rows. It runs on a connection of its own as the read-only
// login bound to the signed-in site (ReportReadSession), so a definition file
// can neither change data, read what that login may not or another site's
// patient rows, nor touch the program's own session. The query ends with a
// message naming the limit when it returns more than kReportRowLimit rows,
// when the run's row data passes kReportByteLimit, or when the run's deadline
// passes (each statement may take only what is left of the run's time).
//
// With a selection, what it asks of the fields the query returns reaches the
// server as a condition on its rows (ReportFormula::serverCondition, values
// bound), and each row that arrives is kept only when the selection gives
// True: the row and data bounds count the kept rows, so a report that needs
// few of many rows runs. A row larger than the whole budget is refused as it
// arrives, kept or not.
struct ReportRowSelection {
    const ReportFormula* formula = nullptr;
    std::function<QVariant(const QString& name)> formulaValue;   // {@Name}
};
ReportData fetchReportData(const QString& query,
                           const std::function<QVariant(const QString& parameter)>& parameterValue,
                           ReportRunBounds& run, const ReportRowSelection& selection = {});

// What the user is told of a report query the database refused: plain words
// for the usual mistakes (a table or column that is not there, a misspelt
// word, a table the read-only login may not read), naming the table or column
// where the database names one, and never the database's own message.
QString reportQueryFailureText(const RuntimeError& error);

} // namespace tavrel
