#include "host/reports/ReportQueryFence.h"
#include "core/ReportRunner.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "host/reports/ReportQuery.h"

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

void refuseSessionChanges(const QString& query) {
    static const QString kSetConfig = QStringLiteral("set_config");
    const ReportSqlScanner scanner(query);
    qsizetype i = 0;
    while (i < query.size()) {
        const QChar c = query.at(i);
        if (const qsizetype skip = scanner.skippable(i)) {
            // A quoted name is still a name: "set_config"(...) calls the function.
            if (c == u'"' && QStringView(query).mid(i + 1, skip - 2).compare(kSetConfig) == 0)
                raiseFenceError(QStringLiteral("The report's query may not call set_config."));
            i += skip;
            continue;
        }
        if (ReportSqlScanner::isWordStart(c) && (i == 0 || !ReportSqlScanner::isWordChar(query.at(i - 1)))) {
            qsizetype j = i;
            while (j < query.size() && (ReportSqlScanner::isWordChar(query.at(j)) || query.at(j) == u'$')) ++j;
            if (QStringView(query).mid(i, j - i).compare(kSetConfig, Qt::CaseInsensitive) == 0)
                raiseFenceError(QStringLiteral("The report's query may not call set_config."));
            i = j;
            continue;
        }
        ++i;
    }
}

ReportReadSession::ReportReadSession() : mCn(std::make_unique<Connection>()) {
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
        const bool tooStrong =
            mCn->exec(QStringLiteral("select current_setting('is_superuser') = 'on' or "
                                     "coalesce(has_table_privilege(to_regclass('SecurityInfo'), 'SELECT'), false)"))
                .value(0, 0)
                .toBool();
        if (tooStrong)
            raiseFenceError(QStringLiteral("Reports run only on the database's read-only login; the login %1 may read "
                                           "more than that.")
                                .arg(login.user));
        mCn->exec(QStringLiteral("START TRANSACTION READ ONLY"));
    } catch (...) {
        mCn->Close();
        throw;
    }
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
