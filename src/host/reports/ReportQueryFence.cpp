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

ReportReadSession::ReportReadSession(const QString& site) : mCn(std::make_unique<Connection>()) {
    // A report's text reaches the server only as one statement, never by the
    // road that runs several.
    setSingleStatements(*mCn, true);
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
        // The session the site is bound in: one opened again after a lost
        // server knows no site.
        const std::uint64_t boundSession = sessionSerial(*mCn);
        const auto requireBoundSession = [&] {
            if (sessionSerial(*mCn) != boundSession) mCn->raiseUnreachable();
        };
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
        requireBoundSession();
        if (!bound.value(0, 0).toBool())
            raiseFenceError(QStringLiteral("The report session could not be bound to the signed-in site."));
        mCn->exec(QStringLiteral("START TRANSACTION READ ONLY"));
        requireBoundSession();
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
