#pragma once
#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace tavrel::test {

// What a report run may not do, with the words the user is told of it.
struct ReportRefusal {
    const char* name;
    const char* query;
    int seconds;   // the run's deadline (setReportRunSeconds); 0 keeps the session's time-out
    const char* told;
};

inline const ReportRefusal kReportRefusals[] = {
    {"more than 50,000 rows", "select g as N from generate_series(1, 60000) g", 0,
     "The report's query returned more than 50,000 rows, the most a report shows.  Let the query select fewer rows (a "
     "shorter period, one unit or one kind of row)."},
    {"an unclosed comment", "select 1 as N /* left open", 0, "The report's query has an unclosed comment."},
    {"a relation reports may not read", "select PasswordHash as N from SecurityInfo", 0,
     "Reports may not read what the query names: securityinfo."},
    {"the deadline", "select 1 as N from pg_sleep(60)", 1,
     "The report's query took longer than 1 second, the most a report may take.  Let the query read fewer rows or "
     "tables (a shorter period, one unit or one kind of row)."},
};

// The definition's XML with its first query (the report's own, before any
// subreport's) replaced by the given text.
inline QByteArray withReportQuery(const QByteArray& definition, const QString& query) {
    static const QRegularExpression first(QStringLiteral("<query>.*?</query>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QString xml = QString::fromUtf8(definition);
    const QRegularExpressionMatch m = first.match(xml);
    if (!m.hasMatch()) return definition;
    QString escaped = query;
    escaped.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;"));
    xml.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("<query>") + escaped + QStringLiteral("</query>"));
    return xml.toUtf8();
}

} // namespace tavrel::test
