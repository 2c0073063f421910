#include "host/reports/ReportQuery.h"
#include "host/reports/ReportQueryFence.h"
#include "data/Connection.h"
#include "data/DbErrorNumbers.h"
#include "data/NameMap.h"
#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "data/RuntimeError.h"
#include "data/SqlLexer.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <libpq-fe.h>

namespace tavrel {

namespace {

[[noreturn]] void raiseReportQueryError(const QString& message) {
    throw RuntimeError(ReportRunnerError, message, QStringLiteral("ReportQuery"));
}

} // namespace

SqlReading readReportQuery(const QString& query) {
    SqlReading reading = readSql(query);
    if (reading.unclosed.isEmpty()) return reading;
    if (reading.unclosed == u"comment") raiseReportQueryError(QStringLiteral("The report's query has an unclosed comment."));
    if (reading.unclosed.startsWith(u'$'))
        raiseReportQueryError(QStringLiteral("The report's query has an unclosed %1 text.").arg(reading.unclosed));
    raiseReportQueryError(QStringLiteral("The report's query has an unclosed %1.").arg(reading.unclosed));
}

ReportQuery ReportQuery::prepare(const QString& query) {
    // Read as the server reads it, so that what is checked here is what runs.
    const SqlReading reading = readReportQuery(query);
    if (reading.statements() > 1) raiseReportQueryError(QStringLiteral("The report's query must be one statement."));
    refuseSessionChanges(query);
    using Kind = SqlToken::Kind;
    const auto& tokens = reading.tokens;
    const auto text = [&](size_t t) { return QStringView(query).mid(tokens[t].start, tokens[t].length); };
    const auto isSymbol = [&](size_t t, QChar c) {
        return t < tokens.size() && tokens[t].kind == Kind::Symbol && query.at(tokens[t].start) == c;
    };
    const auto adjacent = [&](size_t t) {
        return t + 1 < tokens.size() && tokens[t].start + tokens[t].length == tokens[t + 1].start;
    };
    ReportQuery prepared;
    QHash<QString, qsizetype> parameterNumbers;   // by lower-case name
    bool begun = false;   // the first word was read, and is SELECT or WITH
    for (size_t t = 0; t < tokens.size(); ++t) {
        const SqlToken& token = tokens[t];
        if (token.kind == Kind::Blank || token.kind == Kind::Comment) {
            prepared.sql += text(t);
            continue;
        }
        // The statement's own semicolon: only blanks and comments follow it.
        if (token.kind == Kind::Semicolon) continue;
        if (!begun) {
            if (isSymbol(t, u'(')) {
                prepared.sql += text(t);
                continue;
            }
            const QString first = token.kind == Kind::Word ? text(t).toString().toLower() : QString();
            if (first != u"select" && first != u"with")
                raiseReportQueryError(QStringLiteral("The report's query must be a SELECT statement."));
            begun = true;
        }
        if (isSymbol(t, u':') && adjacent(t) && isSymbol(t + 1, u':')) {   // a type cast
            prepared.sql += QLatin1String("::");
            ++t;
            continue;
        }
        if (isSymbol(t, u':') && adjacent(t) && tokens[t + 1].kind == Kind::Word) {
            const QString name = text(t + 1).toString();
            auto number = parameterNumbers.find(name.toLower());
            if (number == parameterNumbers.end()) {
                prepared.parameters.push_back(name);
                number = parameterNumbers.insert(name.toLower(), prepared.parameters.size() - 1);
            }
            prepared.sql += u'$' + QString::number(*number + 1);
            ++t;
            continue;
        }
        prepared.sql += text(t);
    }
    if (!begun) raiseReportQueryError(QStringLiteral("The report's query must be a SELECT statement."));
    return prepared;
}

namespace {

// The name a server message quotes ("relation "x" does not exist"), or the
// word the pattern's group finds; empty when there is none.
QString namedInMessage(const QString& message, const QString& pattern = {}) {
    const qsizetype open = message.indexOf(u'"');
    const qsizetype close = open < 0 ? -1 : message.indexOf(u'"', open + 1);
    if (close > open) return message.mid(open + 1, close - open - 1);
    if (pattern.isEmpty()) return {};
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(message);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString withName(const QString& text, const QString& name) {
    return name.isEmpty() ? text + u'.' : text + QStringLiteral(": ") + name + u'.';
}

} // namespace

QString reportQueryFailureText(const RuntimeError& error) {
    const QString state = error.sqlState();
    const QString& message = error.description();
    if (error.number() == dberr::LoginFailed || state.startsWith(QLatin1String("28")))
        return QStringLiteral("The database refused the read-only login that reports read with.  Check the database "
                              "configuration settings (File menu).");
    if (error.number() == dberr::ConnectionFailed || state.startsWith(QLatin1String("08")))
        return QStringLiteral("The database server could not be reached.  Try again once it is back.");
    if (state == QLatin1String("42P01"))
        return withName(QStringLiteral("The query names a table or view that is not in the database"),
                        namedInMessage(message));
    if (state == QLatin1String("42703"))
        return withName(QStringLiteral("The query names a column that its tables do not have"),
                        namedInMessage(message, QStringLiteral(R"(column (\S+) does not exist)")));
    if (state == QLatin1String("42702"))
        return withName(QStringLiteral("The query names a column that more than one of its tables has; put the "
                                       "table's name or alias before it"),
                        namedInMessage(message));
    if (state == QLatin1String("42803"))
        return withName(QStringLiteral("The query groups its rows but shows a column it neither groups by nor "
                                       "totals"),
                        namedInMessage(message));
    if (state == QLatin1String("42601")) {
        const QString near = namedInMessage(message);
        return near.isEmpty() ? QStringLiteral("The query is not complete; check its end.")
                              : QStringLiteral("The query is not written correctly near \"%1\".").arg(near);
    }
    if (state == QLatin1String("42501"))
        return withName(QStringLiteral("Reports may not read what the query names"),
                        namedInMessage(message, QStringLiteral(R"(permission denied for \w+ (\S+))")));
    if (state == QLatin1String("42883") || state == QLatin1String("42804") || state == QLatin1String("42846"))
        return QStringLiteral("The query combines or compares values of kinds that do not go together, or calls a "
                              "function with values it does not take.");
    if (state == QLatin1String("22012")) return QStringLiteral("The query divides by zero.");
    if (state.startsWith(QLatin1String("22")))
        return QStringLiteral("The query failed on a value of the data: a text read as a number or a date that it "
                              "is not, or a number out of range.");
    if (state == QLatin1String("57014"))
        return QStringLiteral("The query took too long and was stopped; let it read fewer rows or tables.");
    // A cursor refuses a WITH that writes before the transaction would.
    if (state == QLatin1String("25006") ||
        (state == QLatin1String("0A000") && message.contains(QLatin1String("data-modifying"))))
        return QStringLiteral("The query tries to change data; reports only read.");
    if (state.startsWith(QLatin1String("53")) || state.startsWith(QLatin1String("54")))
        return QStringLiteral("The query asks more than the database server can give; let it read fewer rows.");
    return QStringLiteral("The query could not be run; check the tables, columns and words it uses.");
}

namespace {

int gReportRunSeconds = 0;   // 0: a report session's time-out

QString englishNumber(qint64 n) { return QLocale(QLocale::English, QLocale::UnitedStates).toString(n); }

[[noreturn]] void raiseOutOfTime(const ReportRunBounds& run) {
    raiseReportQueryError(QStringLiteral("The report's query took longer than %1, the most a report may take.  Let the "
                                         "query read fewer rows or tables (a shorter period, one unit or one kind of "
                                         "row).")
                              .arg(run.seconds == 1 ? QStringLiteral("1 second")
                                                    : QStringLiteral("%1 seconds").arg(englishNumber(run.seconds))));
}

qint64 millisecondsLeft(const ReportRunBounds& run) { return qint64(run.seconds) * 1000 - run.clock.elapsed(); }

// How many rows the next piece reads: about kReportBytesPerFetch by the widest
// row so far, growing tenfold at most, so that a run of wide rows never holds
// much more than its budget at once. The first piece is small.
int nextPieceRows(int lastPiece, qint64 widestRow) {
    if (lastPiece == 0) return 10;
    const qint64 byWidth = kReportBytesPerFetch / std::max<qint64>(widestRow, 1);
    return int(std::clamp<qint64>(std::min<qint64>(byWidth, qint64(lastPiece) * 10), 1, kReportRowsPerFetch));
}

} // namespace

void setReportRunSeconds(int seconds) { gReportRunSeconds = std::max(0, seconds); }

ReportData fetchReportData(const QString& query,
                           const std::function<QVariant(const QString& parameter)>& parameterValue,
                           ReportRunBounds& run) {
    const ReportQuery prepared = ReportQuery::prepare(query);
    QVariantList values;
    for (const QString& name : prepared.parameters) values.push_back(parameterValue(name));

    ReportReadSession session(gOrgID);
    Connection& cn = session.connection();
    if (run.seconds == 0) run.seconds = gReportRunSeconds > 0 ? gReportRunSeconds : cn.CommandTimeout();
    session.refuseWithheldTables(prepared.sql);
    // Every statement of the run may take only what is left of the run's
    // time: the server stops it then (57014), and the run ends there.
    const auto execInTime = [&](const QString& sql, const QVariantList& bound) {
        const qint64 left = millisecondsLeft(run);
        if (left <= 0) raiseOutOfTime(run);
        cn.exec(QStringLiteral("SET LOCAL statement_timeout = %1").arg(left));
        try {
            return cn.exec(sql, bound);
        } catch (const RuntimeError& e) {
            // The server's clock started after `left` was taken, so a stop
            // by this limit finds the run's time spent; any other stop
            // (57014 from elsewhere) is told as it is.
            if (e.sqlState() == QLatin1String("57014") && millisecondsLeft(run) <= 0) raiseOutOfTime(run);
            throw;
        }
    };
    // Read through a cursor, a piece at a time, and never more rows or row
    // data than a report may read: whatever the query returns, memory stays
    // bounded.
    execInTime(QStringLiteral("DECLARE report_rows NO SCROLL CURSOR FOR ") + prepared.sql, values);
    NameMap spellings;
    spellings.addIdentifiersOf(prepared.sql);
    QStringList columns;
    std::vector<QVariantList> rows;
    qint64 widestRow = 0;
    for (int pieceRows = nextPieceRows(0, 0);; pieceRows = nextPieceRows(pieceRows, widestRow)) {
        const PgResult piece = execInTime(QStringLiteral("FETCH FORWARD %1 FROM report_rows").arg(pieceRows), {});
        if (columns.isEmpty())
            for (int c = 0; c < piece.columns(); ++c)
                columns.push_back(casedFieldName(QString::fromUtf8(PQfname(piece.get(), c)), spellings));
        for (int r = 0; r < piece.rows(); ++r) {
            if (rows.size() >= size_t(kReportRowLimit))
                raiseReportQueryError(
                    QStringLiteral("The report's query returned more than %1 rows, the most a report shows.  Let the "
                                   "query select fewer rows (a shorter period, one unit or one kind of row).")
                        .arg(englishNumber(kReportRowLimit)));
            // Counted before the row is decoded: a run over its budget holds
            // no more than one piece beside what it had read.
            qint64 rowBytes = 0;
            for (int c = 0; c < columns.size(); ++c) rowBytes += PQgetlength(piece.get(), r, c);
            run.bytesRead += rowBytes;
            if (run.bytesRead > kReportByteLimit)
                raiseReportQueryError(
                    QStringLiteral("The report's query returned more than %1 MB of data, the most a report reads.  Let "
                                   "the query select fewer rows or shorter values (a shorter period, one unit or one "
                                   "kind of row).")
                        .arg(kReportByteLimit / 1'000'000));
            widestRow = std::max(widestRow, rowBytes);
            QVariantList row;
            row.reserve(columns.size());
            for (int c = 0; c < columns.size(); ++c) row.push_back(piece.value(r, c));
            rows.push_back(std::move(row));
        }
        if (piece.rows() < pieceRows) break;
    }
    return ReportData(std::move(columns), std::move(rows));
}

} // namespace tavrel
