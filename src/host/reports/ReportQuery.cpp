#include "host/reports/ReportQuery.h"
#include "host/reports/ReportQueryFence.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/NameMap.h"
#include "data/PgValues.h"
#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "data/RuntimeError.h"
#include "data/SqlLexer.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QThread>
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
    if (error.number() == dberr::ConnectionFailed)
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
int gReportRowLimit = 0;     // 0: kReportRowLimit

std::function<qint64()>& testRunClock() {
    static std::function<qint64()> clock;
    return clock;
}
int gRunsActive = 0;
// The deadline of the press under way, if any.
const ReportRunBounds* gPressDeadline = nullptr;

QString englishNumber(qint64 n) { return QLocale(QLocale::English, QLocale::UnitedStates).toString(n); }

// How many rows the next piece reads: about kReportBytesPerFetch by the widest
// row so far, growing tenfold at most. The rows arrive one at a time whatever
// the piece, so this only saves round trips; the first piece is small.
int nextPieceRows(int lastPiece, qint64 widestRow) {
    if (lastPiece == 0) return 10;
    const qint64 byWidth = kReportBytesPerFetch / std::max<qint64>(widestRow, 1);
    return int(std::clamp<qint64>(std::min<qint64>(byWidth, qint64(lastPiece) * 10), 1, kReportRowsPerFetch));
}

} // namespace

qint64 reportRunClock() {
    if (const auto& clock = testRunClock()) return clock();
    return QDeadlineTimer::current().deadline();
}

void setReportRunClock(std::function<qint64()> now) { testRunClock() = std::move(now); }

ReportRunBounds::ReportRunBounds() {
    if (gPressDeadline) {
        started = gPressDeadline->started;
        seconds = gPressDeadline->seconds;
        return;
    }
    started = reportRunClock();
    // A report session's time-out: the program's own, and one even where the program has none.
    const int timeout = DE1().CNN1.CommandTimeout();
    seconds = gReportRunSeconds > 0 ? gReportRunSeconds : timeout > 0 ? timeout : Connection::kDefaultCommandTimeout;
}

ReportPressDeadline::ReportPressDeadline() : mOutermost(gPressDeadline == nullptr) {
    if (mOutermost) gPressDeadline = &mBounds;
}

ReportPressDeadline::~ReportPressDeadline() {
    if (mOutermost) gPressDeadline = nullptr;
}

qint64 ReportRunBounds::millisecondsLeft() const { return qint64(seconds) * 1000 - (reportRunClock() - started); }

void ReportRunBounds::raiseOutOfTime() const {
    raiseReportQueryError(QStringLiteral("The report's query took longer than %1, the most a report may take.  Let the "
                                         "query read fewer rows or tables (a shorter period, one unit or one kind of "
                                         "row).")
                              .arg(seconds == 1 ? QStringLiteral("1 second")
                                                : QStringLiteral("%1 seconds").arg(englishNumber(seconds))));
}

void setReportRunSeconds(int seconds) { gReportRunSeconds = std::max(0, seconds); }

void setReportRowLimit(int rows) { gReportRowLimit = std::max(0, rows); }

int reportRowLimit() { return gReportRowLimit > 0 ? gReportRowLimit : kReportRowLimit; }

ReportRunActivity::ReportRunActivity() {
    if (gRunsActive++ == 0 && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

ReportRunActivity::~ReportRunActivity() {
    if (--gRunsActive == 0 && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

bool reportRunInProgress() { return gRunsActive > 0; }

void keepReportWindowsPainted() {
    static QElapsedTimer last;
    static bool painting = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || painting || QThread::currentThread() != app->thread()) return;
    if (last.isValid() && last.elapsed() < 100) return;
    painting = true;
    // Paints, timers and the window system's events; what the user types or
    // clicks meanwhile waits for the run's end.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    painting = false;
    last.start();
}

namespace {

using ServerColumn = ReportFormula::ServerColumn;

// What the program reads a column of the type as (PgValues, reportFormulaValue).
ServerColumn::Reading serverColumnReading(Oid type) {
    switch (type) {
    case pgtype::Bool: return ServerColumn::Reading::Truth;
    case pgtype::Int2:
    case pgtype::Int4:
    case pgtype::Int8:
    case pgtype::Oid:
    case pgtype::Float4:
    case pgtype::Float8:
    case pgtype::Numeric: return ServerColumn::Reading::Number;
    case pgtype::Date:
    case pgtype::Time:
    case pgtype::Timestamp:
    case pgtype::TimestampTz: return ServerColumn::Reading::Moment;
    default: return ServerColumn::Reading::Text;
    }
}

// How the server may compare a column of the type (named, for a type of an
// extension: citext). A real is left to the program: the server widens it to
// a double (0.1 becomes 0.100000001...), the program reads its text.
ServerColumn::Kind serverColumnKind(Oid type, const QString& typeName) {
    using Kind = ServerColumn::Kind;
    if (typeName == u"citext") return Kind::Text;
    switch (type) {
    case pgtype::Text:
    case pgtype::VarChar:
    case pgtype::BpChar:
    case pgtype::Name: return Kind::Text;
    case pgtype::Int2:
    case pgtype::Int4:
    case pgtype::Int8: return Kind::Integer;
    case pgtype::Float8: return Kind::Float;
    case pgtype::Numeric: return Kind::Decimal;
    case pgtype::Date:
    case pgtype::Timestamp: return Kind::Moment;
    default: return Kind::Unsent;
    }
}

QString quotedName(const QString& name) {
    QString doubled = name;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

[[noreturn]] void raiseTooManyRows() {
    raiseReportQueryError(QStringLiteral("The report's query returned more than %1 rows, the most a report shows.  Let "
                                         "the query select fewer rows (a shorter period, one unit or one kind of row).")
                              .arg(englishNumber(reportRowLimit())));
}

[[noreturn]] void raiseTooMuchData() {
    raiseReportQueryError(QStringLiteral("The report's query returned more than %1 MB of data, the most a report "
                                         "reads.  Let the query select fewer rows or shorter values (a shorter period, "
                                         "one unit or one kind of row).")
                              .arg(kReportByteLimit / 1'000'000));
}

} // namespace

ReportData fetchReportData(const QString& query,
                           const std::function<QVariant(const QString& parameter)>& parameterValue,
                           ReportRunBounds& run, const ReportRowSelection& selection) {
    const ReportQuery prepared = ReportQuery::prepare(query);
    QVariantList values;
    for (const QString& name : prepared.parameters) values.push_back(parameterValue(name));
    bool selecting = selection.formula && !selection.formula->isEmpty();
    const int rowLimit = reportRowLimit();

    const ReportRunActivity busy;
    // Opening the session, its checks and every statement count against the
    // run's deadline; the session cancels a statement the deadline overtakes.
    ReportReadSession session(gOrgID, &run);
    session.refuseWithheldTables(prepared.sql);
    NameMap spellings;
    spellings.addIdentifiersOf(prepared.sql);
    QStringList columns;
    const auto nameColumns = [&](const PgResult& result) {
        if (!columns.isEmpty()) return;
        for (int c = 0; c < result.columns(); ++c)
            columns.push_back(casedFieldName(QString::fromUtf8(PQfname(result.get(), c)), spellings));
    };

    QString sql = prepared.sql;
    QHash<QString, int> selectionColumns;   // by lower-case field reference
    PgResult described;
    if (selecting) {
        // The query's columns before any row is read: what the selection asks
        // of them reaches the server with the query, so the server sends the
        // rows the criteria choose rather than every row of the site.
        session.exec(QStringLiteral("DECLARE report_columns NO SCROLL CURSOR FOR ") + prepared.sql, values);
        described = session.exec(QStringLiteral("FETCH FORWARD 0 FROM report_columns"));
        session.exec(QStringLiteral("CLOSE report_columns"));
        nameColumns(described);
        const ReportData shape(columns, {});
        for (const QString& name : selection.formula->fieldNames()) {
            int found = -1;
            try {
                found = shape.columnIndex(name);
            } catch (const RuntimeError&) {
            }
            if (found < 0) {
                // A selection that names what the query does not return fails
                // the report once its rows are read, as without one.
                selecting = false;
                break;
            }
            selectionColumns.insert(name.toLower(), found);
        }
    }
    if (selecting) {
        QHash<QString, int> rawNames;
        QStringList otherTypes, tables;
        for (int c = 0; c < described.columns(); ++c) {
            ++rawNames[QString::fromUtf8(PQfname(described.get(), c))];
            if (serverColumnKind(PQftype(described.get(), c), {}) == ServerColumn::Kind::Unsent)
                otherTypes << QString::number(PQftype(described.get(), c));
            if (PQftable(described.get(), c) != InvalidOid) tables << QString::number(PQftable(described.get(), c));
        }
        QHash<Oid, QString> typeNames;
        if (!otherTypes.isEmpty()) {
            const PgResult types = session.exec(
                QStringLiteral("select oid::int8, typname::text from pg_catalog.pg_type where oid = any($1::oid[])"),
                {u'{' + otherTypes.join(u',') + u'}'});
            for (int r = 0; r < types.rows(); ++r)
                typeNames.insert(Oid(types.value(r, 0).toLongLong()), types.value(r, 1).toString());
        }
        // The server names a column's table also for a view's column, which
        // the view may compute: only a table's own columns are read straight.
        QSet<Oid> storedTables;
        if (!tables.isEmpty()) {
            const PgResult stored = session.exec(
                QStringLiteral("select oid::int8 from pg_catalog.pg_class where oid = any($1::oid[]) and "
                               "relkind in ('r', 'p', 'm')"),
                {u'{' + tables.join(u',') + u'}'});
            for (int r = 0; r < stored.rows(); ++r) storedTables.insert(Oid(stored.value(r, 0).toLongLong()));
        }
        const auto column = [&](const QString& field) -> std::optional<ServerColumn> {
            const auto found = selectionColumns.constFind(field.toLower());
            if (found == selectionColumns.constEnd()) return std::nullopt;
            const Oid type = PQftype(described.get(), *found);
            ServerColumn c;
            c.reading = serverColumnReading(type);
            c.computed = !storedTables.contains(PQftable(described.get(), *found));
            const QString raw = QString::fromUtf8(PQfname(described.get(), *found));
            if (rawNames.value(raw) == 1) {   // else the wrapping query could not name it
                c.sql = QStringLiteral("report_rows.") + quotedName(raw);
                c.kind = serverColumnKind(type, typeNames.value(type));
            }
            return c;
        };
        const ReportFormula::ServerCondition condition =
            selection.formula->serverCondition(column, selection.formulaValue, int(values.size()) + 1);
        // On lines of their own: the query may end in a -- comment.
        const QString rows = QStringLiteral("(\n") + prepared.sql + QStringLiteral("\n) as report_rows");
        if (!condition.fencedSql.isEmpty()) {
            // OFFSET 0 keeps the server from moving the condition below the
            // query's joins and conditions, onto rows on which a computed
            // column fails (a division by zero the query's own condition avoids).
            sql = QStringLiteral("select * from (select * from ") + rows +
                  (condition.sql.isEmpty() ? QString() : QStringLiteral(" where ") + condition.sql) +
                  QStringLiteral(" offset 0) as report_rows where ") + condition.fencedSql;
        } else if (!condition.sql.isEmpty()) {
            sql = QStringLiteral("select * from ") + rows + QStringLiteral(" where ") + condition.sql;
        }
        values += condition.values;
    }

    const QVariantList* current = nullptr;
    ReportFormula::Context ctx;
    ctx.field = [&](const QString& name) { return current->at(selectionColumns.value(name.toLower())); };
    ctx.formula = selection.formulaValue;

    // Read through a cursor, a piece at a time and each piece a row at a
    // time, never keeping more rows or row data than a report may read: the
    // connection holds one row beside what was kept, whatever the widths.
    session.exec(QStringLiteral("DECLARE report_rows NO SCROLL CURSOR FOR ") + sql, values);
    std::vector<QVariantList> rows;
    qint64 widestRow = 0;
    for (int pieceRows = nextPieceRows(0, 0);; pieceRows = nextPieceRows(pieceRows, widestRow)) {
        int pieceRead = 0;
        const PgResult closing = session.readRows(
            QStringLiteral("FETCH FORWARD %1 FROM report_rows").arg(pieceRows), {}, [&](const PgResult& one) {
                nameColumns(one);
                ++pieceRead;
                // Counted before the row is decoded: a run over its budget
                // holds no more than the one row beside what it had kept, and
                // a value larger than the budget is refused as it arrives.
                qint64 rowBytes = 0;
                for (int c = 0; c < columns.size(); ++c) rowBytes += PQgetlength(one.get(), 0, c);
                widestRow = std::max(widestRow, rowBytes);
                if (!selecting) {
                    if (rows.size() >= size_t(rowLimit)) raiseTooManyRows();
                    run.bytesRead += rowBytes;
                    if (run.bytesRead > kReportByteLimit) raiseTooMuchData();
                } else if (rowBytes > kReportByteLimit) {
                    raiseTooMuchData();
                }
                QVariantList row;
                row.reserve(columns.size());
                for (int c = 0; c < columns.size(); ++c) row.push_back(one.value(0, c));
                if (selecting) {
                    // Only the rows the selection keeps count against the bounds.
                    current = &row;
                    if (!selection.formula->selects(ctx)) return;
                    if (rows.size() >= size_t(rowLimit)) raiseTooManyRows();
                    run.bytesRead += rowBytes;
                    if (run.bytesRead > kReportByteLimit) raiseTooMuchData();
                }
                rows.push_back(std::move(row));
            });
        nameColumns(closing);
        if (pieceRead < pieceRows) break;
    }
    ReportData data(std::move(columns), std::move(rows));
    if (selection.formula && !selecting)
        for (const QString& name : selection.formula->fieldNames()) data.requireColumn(name);
    return data;
}

} // namespace tavrel
