#include "host/reports/ReportQueryFence.h"
#include "core/ReportRunner.h"
#include "data/Connection.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "host/reports/ReportQuery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <libpq-fe.h>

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

QStringList reportQueryNames(const QString& query) {
    const SqlReading reading = readReportQuery(query);
    QStringList names;
    for (size_t t = 0; t < reading.tokens.size(); ++t) {
        const auto kind = reading.tokens[t].kind;
        if (kind == SqlToken::Kind::Word || kind == SqlToken::Kind::QuotedName)
            names.push_back(sqlTokenName(query, reading, t));
    }
    names.removeDuplicates();
    return names;
}

void refuseSessionChanges(const QString& query) {
    // Under any case, quoting or escape: the names are read as the server reads them.
    if (reportQueryNames(query).contains(QStringLiteral("set_config")))
        raiseFenceError(QStringLiteral("The report's query may not call set_config."));
}

ReportReadSession::ReportReadSession(const QString& site, ReportRunBounds* run) : DeadlineSession(run) {
    // A report's text reaches the server only as one statement, never by the
    // road that runs several.
    setSingleStatements(connection(), true);
    if (site.trimmed().isEmpty()) raiseFenceError(QStringLiteral("Reports read the signed-in site's rows, and no site is signed in."));
    const ReaderLogin& login = readerLogin();
    if (login.user.trimmed().isEmpty()) raiseFenceError(QStringLiteral("No read-only login is set up for reports."));
    const Connection& shared = DE1().CNN1;
    ConnectionParams params = shared.params();
    params.user = login.user;
    params.password = login.password;
    params.applicationName = params.applicationName + QStringLiteral(" reports");
    // A run whose time is spent opens no session.
    open(params);
    try {
        // A login that may read the login tables is not the read-only role.
        // Nor is one the site fence does not hold (the tables' owner, a login
        // that bypasses row security).
        const bool tooStrong =
            exec(QStringLiteral("select current_setting('is_superuser') = 'on' or "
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
        // login reads only by default); no query of the report's can bind it
        // again. Every statement from here on runs on this one session: a
        // lost connection is an error, never a new session that knows no site.
        exec(QStringLiteral("START TRANSACTION READ WRITE"));
        try {
            exec(QStringLiteral("select dbo.BindReportSite($1)"), {site});
        } catch (const RuntimeError& e) {
            if (e.sqlState() != QLatin1String("42883") && e.sqlState() != QLatin1String("3F000")) throw;
            raiseFenceError(QStringLiteral("The database has no site fence for reports yet; upgrade it "
                                           "(tavrel-admin upgrade) before reports run."));
        }
        exec(QStringLiteral("COMMIT"));
        // Bound where the database keeps it, not only where this program believes it.
        if (!exec(QStringLiteral("select dbo.ReportSessionSite() = $1"), {site}).value(0, 0).toBool())
            raiseFenceError(QStringLiteral("The report session could not be bound to the signed-in site."));
        exec(QStringLiteral("START TRANSACTION READ ONLY"));
    } catch (...) {
        abandon();
        throw;
    }
}

void ReportReadSession::refuseWithheldTables(const QString& query) {
    QJsonArray names;
    for (const QString& name : reportQueryNames(query)) names.push_back(name);
    const PgResult withheld =
        exec(QStringLiteral("select min(c.relname::text) "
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
        if (handle() && PQtransactionStatus(handle()) != PQTRANS_ACTIVE && connection().inTransaction())
            connection().exec(QStringLiteral("ROLLBACK"));
    } catch (const RuntimeError&) {
        // Closing ends the session all the same.
    }
    connection().Close();
}

} // namespace tavrel
