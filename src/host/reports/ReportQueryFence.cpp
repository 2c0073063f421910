#include "host/reports/ReportQueryFence.h"
#include "core/ReportRunner.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "host/reports/ReportQuery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace tavrel {

namespace {

struct ReaderLogin {
    QString user;
    QString password;
};

ReaderLogin& readerLogin() {
    static ReaderLogin login;
    return login;
}

[[noreturn]] void raiseFenceError(const QString& message) {
    throw RuntimeError(ReportRunnerError, message, QStringLiteral("ReportQuery"));
}

} // namespace

void setReportReaderLogin(const QString& user, const QString& password) { readerLogin() = {user, password}; }

namespace {

QString foldedWord(QStringView word) {
    // The server folds only ASCII letters of an unquoted name.
    QString folded = word.toString();
    for (QChar& c : folded)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return folded;
}

int hexValue(QStringView digits) {
    bool ok = false;
    const int value = digits.toString().toInt(&ok, 16);
    return ok ? value : -1;
}

// The name inside U&"...": escape then four hex digits, or escape, + and six;
// the escape written twice stands for itself. Undecodable text is kept as
// written (the server refuses such a query anyway).
QString unicodeEscaped(QStringView body, QChar escape) {
    QString name;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c != escape || i + 1 >= body.size()) {
            name += c;
            continue;
        }
        if (body.at(i + 1) == escape) {
            name += escape;
            ++i;
        } else if (body.at(i + 1) == u'+' && i + 8 <= body.size() && hexValue(body.mid(i + 2, 6)) >= 0) {
            const char32_t code = char32_t(hexValue(body.mid(i + 2, 6)));
            name += QString::fromUcs4(&code, 1);
            i += 7;
        } else if (i + 5 <= body.size() && hexValue(body.mid(i + 1, 4)) >= 0) {
            name += QChar(char16_t(hexValue(body.mid(i + 1, 4))));
            i += 4;
        } else {
            name += c;
        }
    }
    return name;
}

} // namespace

QStringList reportQueryNames(const QString& query) {
    const ReportSqlScanner scanner(query);
    QStringList names;
    qsizetype i = 0;
    while (i < query.size()) {
        const QChar c = query.at(i);
        if (const qsizetype skip = scanner.skippable(i)) {
            if (c == u'"') {
                QString body = query.mid(i + 1, skip - 2);
                body.replace(QLatin1String("\"\""), QLatin1String("\""));
                const bool unicode = i >= 2 && query.at(i - 1) == u'&' && (query.at(i - 2) == u'u' || query.at(i - 2) == u'U') &&
                                     (i < 3 || !ReportSqlScanner::isWordChar(query.at(i - 3)));
                if (unicode) {
                    QChar escape = u'\\';
                    static const QRegularExpression uescape(QStringLiteral(R"(^\s*uescape\s*'(.)')"),
                                                            QRegularExpression::CaseInsensitiveOption);
                    const QRegularExpressionMatch m = uescape.match(QStringView(query).mid(i + skip));
                    if (m.hasMatch()) escape = m.captured(1).at(0);
                    body = unicodeEscaped(body, escape);
                }
                names.push_back(body);
            }
            i += skip;
            continue;
        }
        if (ReportSqlScanner::isWordStart(c) && (i == 0 || !ReportSqlScanner::isWordChar(query.at(i - 1)))) {
            qsizetype j = i;
            while (j < query.size() && (ReportSqlScanner::isWordChar(query.at(j)) || query.at(j) == u'$')) ++j;
            names.push_back(foldedWord(QStringView(query).mid(i, j - i)));
            i = j;
            continue;
        }
        ++i;
    }
    names.removeDuplicates();
    return names;
}

void refuseSessionChanges(const QString& query) {
    // Under any case, quoting or escape: the names are read as the server reads them.
    if (reportQueryNames(query).contains(QStringLiteral("set_config")))
        raiseFenceError(QStringLiteral("The report's query may not call set_config."));
}

ReportReadSession::ReportReadSession(const QString& site) : mCn(std::make_unique<Connection>()) {
    if (site.trimmed().isEmpty()) raiseFenceError(QStringLiteral("Reports read the signed-in site's rows, and no site is signed in."));
    const ReaderLogin& login = readerLogin();
    if (login.user.trimmed().isEmpty()) raiseFenceError(QStringLiteral("No read-only login is set up for reports."));
    const Connection& shared = DE1().CNN1;
    ConnectionParams params = shared.params();
    params.user = login.user;
    params.password = login.password;
    params.applicationName = params.applicationName + QStringLiteral(" reports");
    // The program's own time-out, and one even where the program has none.
    const int timeout = shared.CommandTimeout() > 0 ? shared.CommandTimeout() : Connection::kDefaultCommandTimeout;
    mCn->setCommandTimeout(timeout);
    mCn->Open(params);
    try {
        // A login that may read the login tables is not the read-only role.
        // Nor is one the site fence does not hold (the tables' owner, a login
        // that bypasses row security).
        const bool tooStrong =
            mCn->exec(QStringLiteral(
                          "select current_setting('is_superuser') = 'on' or "
                          "coalesce(has_table_privilege(to_regclass('SecurityInfo'), 'SELECT'), false) or "
                          "(select rolbypassrls from pg_catalog.pg_roles where rolname = current_user) or "
                          "coalesce(pg_catalog.pg_has_role((select relowner from pg_catalog.pg_class "
                          "where oid = to_regclass('Infants')), 'USAGE'), false)"))
                .value(0, 0)
                .toBool();
        if (tooStrong)
            raiseFenceError(QStringLiteral("Reports run only on the database's read-only login; the login %1 may read "
                                           "more than that.")
                                .arg(login.user));
        // The site is bound once, in a short transaction of its own (the
        // login reads only by default); no query of the report's can bind it again.
        mCn->exec(QStringLiteral("START TRANSACTION READ WRITE"));
        try {
            mCn->exec(QStringLiteral("select dbo.BindReportSite($1)"), {site});
        } catch (const RuntimeError& e) {
            if (e.sqlState() != QLatin1String("42883") && e.sqlState() != QLatin1String("3F000")) throw;
            raiseFenceError(QStringLiteral("The database has no site fence for reports yet; upgrade it "
                                           "(tavrel-admin upgrade) before reports run."));
        }
        mCn->exec(QStringLiteral("COMMIT"));
        // Bound where the database keeps it, not only where this program believes it.
        const PgResult bound = mCn->exec(QStringLiteral("select dbo.ReportSessionSite() = $1"), {site});
        if (!bound.value(0, 0).toBool())
            raiseFenceError(QStringLiteral("The report session could not be bound to the signed-in site."));
        mCn->exec(QStringLiteral("START TRANSACTION READ ONLY"));
    } catch (...) {
        mCn->Close();
        throw;
    }
}

void ReportReadSession::refuseWithheldTables(const QString& query) {
    QJsonArray names;
    for (const QString& name : reportQueryNames(query)) names.push_back(name);
    const PgResult withheld = mCn->exec(
        QStringLiteral("select min(c.relname::text) "
                       "from pg_catalog.pg_class c where c.relname::text in "
                       "(select pg_catalog.json_array_elements_text($1::json)) "
                       "and c.relkind in ('r', 'p', 'v', 'm', 'f') "
                       "and not pg_catalog.has_table_privilege(c.oid, 'SELECT')"),
        {QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact))});
    if (!withheld.isNull(0, 0))
        throw RuntimeError(dberr::CommandError,
                           QStringLiteral("permission denied for table %1").arg(withheld.text(0, 0)),
                           QStringLiteral("ReportQuery"), QStringLiteral("42501"));
}

ReportReadSession::~ReportReadSession() {
    try {
        if (mCn->inTransaction()) mCn->exec(QStringLiteral("ROLLBACK"));
    } catch (const RuntimeError&) {
        // Closing ends the session all the same.
    }
    mCn->Close();
}

} // namespace tavrel
