#include "host/reports/ReportQuery.h"
#include "host/reports/ReportQueryFence.h"
#include "data/Connection.h"
#include "data/DbErrorNumbers.h"
#include "data/NameMap.h"
#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "data/RuntimeError.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <libpq-fe.h>

namespace tavrel {

namespace {

[[noreturn]] void raiseReportQueryError(const QString& message) {
    throw RuntimeError(ReportRunnerError, message, QStringLiteral("ReportQuery"));
}

} // namespace

bool ReportSqlScanner::isWordStart(QChar c) { return c.isLetter() || c == u'_'; }
bool ReportSqlScanner::isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

qsizetype ReportSqlScanner::skippable(qsizetype i) const {
    const QChar c = mSql.at(i);
    const QChar next = i + 1 < mSql.size() ? mSql.at(i + 1) : QChar();
    if (c == u'-' && next == u'-') {
        const qsizetype end = mSql.indexOf(u'\n', i);
        return (end < 0 ? mSql.size() : end) - i;
    }
    if (c == u'/' && next == u'*') return blockComment(i);
    if (c == u'\'') {
        const bool escapes = i > 0 && (mSql.at(i - 1) == u'e' || mSql.at(i - 1) == u'E') &&
                             (i < 2 || !isWordChar(mSql.at(i - 2)));
        return quoted(i, u'\'', escapes);
    }
    if (c == u'"') return quoted(i, u'"', false);
    if (c == u'$') return dollarQuoted(i);
    return 0;
}

qsizetype ReportSqlScanner::quoted(qsizetype i, QChar quote, bool backslashEscapes) const {
    qsizetype j = i + 1;
    while (j < mSql.size()) {
        const QChar c = mSql.at(j);
        if (backslashEscapes && c == u'\\') {
            j += 2;
        } else if (c == quote) {
            if (j + 1 < mSql.size() && mSql.at(j + 1) == quote) j += 2;
            else return j + 1 - i;
        } else {
            ++j;
        }
    }
    raiseReportQueryError(QStringLiteral("The report's query has an unclosed %1.").arg(quote));
}

qsizetype ReportSqlScanner::blockComment(qsizetype i) const {
    int depth = 0;
    qsizetype j = i;
    while (j + 1 < mSql.size()) {
        if (mSql.at(j) == u'/' && mSql.at(j + 1) == u'*') ++depth, j += 2;
        else if (mSql.at(j) == u'*' && mSql.at(j + 1) == u'/') {
            j += 2;
            if (--depth == 0) return j - i;
        } else ++j;
    }
    raiseReportQueryError(QStringLiteral("The report's query has an unclosed comment."));
}

// $tag$ ... $tag$; "$1" and a $ inside a name are code.
qsizetype ReportSqlScanner::dollarQuoted(qsizetype i) const {
    if (i > 0 && isWordChar(mSql.at(i - 1))) return 0;
    qsizetype j = i + 1;
    if (j < mSql.size() && !isWordStart(mSql.at(j)) && mSql.at(j) != u'$') return 0;
    while (j < mSql.size() && isWordChar(mSql.at(j))) ++j;
    if (j >= mSql.size() || mSql.at(j) != u'$') return 0;
    const QString tag = mSql.mid(i, j + 1 - i);
    const qsizetype end = mSql.indexOf(tag, j + 1);
    if (end < 0) raiseReportQueryError(QStringLiteral("The report's query has an unclosed %1 text.").arg(tag));
    return end + tag.size() - i;
}

ReportQuery ReportQuery::prepare(const QString& query) {
    refuseSessionChanges(query);
    const ReportSqlScanner scanner(query);
    ReportQuery prepared;
    QHash<QString, qsizetype> parameterNumbers;   // by lower-case name
    QString firstWord;
    bool ended = false;   // after the statement's semicolon only blanks and comments may follow
    qsizetype i = 0;
    while (i < query.size()) {
        const QChar c = query.at(i);
        if (const qsizetype skip = scanner.skippable(i)) {
            const bool isComment = c == u'-' || c == u'/';
            if (ended && !isComment) raiseReportQueryError(QStringLiteral("The report's query must be one statement."));
            prepared.sql += QStringView(query).mid(i, skip);
            i += skip;
            continue;
        }
        if (c.isSpace()) {
            prepared.sql += c;
            ++i;
            continue;
        }
        if (ended) raiseReportQueryError(QStringLiteral("The report's query must be one statement."));
        if (c == u';') {
            ended = true;
            ++i;
            continue;
        }
        if (firstWord.isEmpty() && ReportSqlScanner::isWordStart(c)) {
            qsizetype j = i;
            while (j < query.size() && ReportSqlScanner::isWordChar(query.at(j))) ++j;
            firstWord = query.mid(i, j - i).toLower();
            if (firstWord != u"select" && firstWord != u"with")
                raiseReportQueryError(QStringLiteral("The report's query must be a SELECT statement."));
        }
        const QChar next = i + 1 < query.size() ? query.at(i + 1) : QChar();
        if (c == u':' && next == u':') {   // a type cast
            prepared.sql += QLatin1String("::");
            i += 2;
            continue;
        }
        if (c == u':' && ReportSqlScanner::isWordStart(next)) {
            qsizetype j = i + 1;
            while (j < query.size() && ReportSqlScanner::isWordChar(query.at(j))) ++j;
            const QString name = query.mid(i + 1, j - i - 1);
            auto number = parameterNumbers.find(name.toLower());
            if (number == parameterNumbers.end()) {
                prepared.parameters.push_back(name);
                number = parameterNumbers.insert(name.toLower(), prepared.parameters.size() - 1);
            }
            prepared.sql += u'$' + QString::number(*number + 1);
            i = j;
            continue;
        }
        if (firstWord.isEmpty() && c != u'(')
            raiseReportQueryError(QStringLiteral("The report's query must be a SELECT statement."));
        prepared.sql += c;
        ++i;
    }
    if (firstWord.isEmpty()) raiseReportQueryError(QStringLiteral("The report's query must be a SELECT statement."));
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

ReportData fetchReportData(const QString& query,
                           const std::function<QVariant(const QString& parameter)>& parameterValue) {
    const ReportQuery prepared = ReportQuery::prepare(query);
    QVariantList values;
    for (const QString& name : prepared.parameters) values.push_back(parameterValue(name));

    ReportReadSession session(gOrgID);
    session.refuseWithheldTables(prepared.sql);
    Connection& cn = session.connection();
    // Read through a cursor, a piece at a time, and never more rows than a
    // report shows: whatever the query returns, memory stays bounded.
    cn.exec(QStringLiteral("DECLARE report_rows NO SCROLL CURSOR FOR ") + prepared.sql, values);
    const QString fetch = QStringLiteral("FETCH FORWARD %1 FROM report_rows").arg(kReportRowsPerFetch);
    NameMap spellings;
    spellings.addIdentifiersOf(prepared.sql);
    QStringList columns;
    std::vector<QVariantList> rows;
    for (;;) {
        const PgResult piece = cn.exec(fetch);
        if (columns.isEmpty())
            for (int c = 0; c < piece.columns(); ++c)
                columns.push_back(casedFieldName(QString::fromUtf8(PQfname(piece.get(), c)), spellings));
        for (int r = 0; r < piece.rows(); ++r) {
            if (rows.size() >= size_t(kReportRowLimit))
                raiseReportQueryError(
                    QStringLiteral("The report's query returned more than %1 rows, the most a report shows.  Let the "
                                   "query select fewer rows (a shorter period, one unit or one kind of row).")
                        .arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(kReportRowLimit)));
            QVariantList row;
            row.reserve(columns.size());
            for (int c = 0; c < columns.size(); ++c) row.push_back(piece.value(r, c));
            rows.push_back(std::move(row));
        }
        if (piece.rows() < kReportRowsPerFetch) break;
    }
    return ReportData(std::move(columns), std::move(rows));
}

} // namespace tavrel
