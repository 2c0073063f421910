#include "data/Connection.h"
#include "data/DbErrorNumbers.h"
#include "data/PgValues.h"
#include "data/RuntimeError.h"
#include "data/SchemaUpgrade.h"

#include <QAtomicInt>
#include <QScopeGuard>
#include <QSysInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <libpq-fe.h>

namespace tavrel {

int PgResult::rows() const { return mResult ? PQntuples(mResult.get()) : 0; }
int PgResult::columns() const { return mResult ? PQnfields(mResult.get()) : 0; }
long PgResult::affectedRows() const {
    if (!mResult) return 0;
    const char* n = PQcmdTuples(mResult.get());
    return (n && *n) ? std::atol(n) : 0;
}
void PgResult::release(pg_result* r) { PQclear(r); }

bool PgResult::isNull(int row, int column) const { return !mResult || PQgetisnull(mResult.get(), row, column); }

QVariant PgResult::value(int row, int column) const {
    if (isNull(row, column)) return {};
    return decodePgText(PQftype(mResult.get(), column), PQgetvalue(mResult.get(), row, column),
                        PQgetlength(mResult.get(), row, column));
}

QString PgResult::text(int row, int column) const {
    if (isNull(row, column)) return {};
    return QString::fromUtf8(PQgetvalue(mResult.get(), row, column), PQgetlength(mResult.get(), row, column));
}

ConnectionParams ServerLineParams(const QString& server, const QString& database, const QString& user,
                                  const QString& password) {
    ConnectionParams p;
    QString host = server.trimmed();
    const bool bareIpv6 = host.count(u':') > 1 && !host.startsWith(u'[');
    const qsizetype colon = host.lastIndexOf(u':');
    if (colon > 0 && !bareIpv6) {
        bool ok = false;
        const int port = host.mid(colon + 1).toInt(&ok);
        if (ok && port > 0 && port < 65536) {
            p.port = port;
            host.truncate(colon);
        }
    }
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    p.host = host;
    p.database = database;
    p.user = user;
    p.password = password;
    return p;
}

QString ProgramApplicationName() { return QStringLiteral("Tavrel ") + QSysInfo::machineHostName(); }

QString quoteIdentifier(const QString& name) {
    QString q = name;
    q.replace(u'"', QLatin1String("\"\""));
    return u'"' + q + u'"';
}

QString TableInfo::qualifiedName() const { return quoteIdentifier(schema) + u'.' + quoteIdentifier(name); }

namespace {
QAtomicInt gConnectionCounter;

bool isTransactionControl(const QByteArray& sql) {
    const QByteArray head = sql.trimmed().left(10).toLower();
    return head.startsWith("begin") || head.startsWith("commit") || head.startsWith("rollback") ||
           head.startsWith("savepoint") || head.startsWith("release") || head.startsWith("start") ||
           head.startsWith("end");
}
} // namespace

Connection::Connection()
    : mName(QStringLiteral("tavrel-connection-%1").arg(gConnectionCounter.fetchAndAddRelaxed(1))) {}

Connection::~Connection() { Close(); }

QSqlDatabase Connection::database() const { return QSqlDatabase::database(mName, false); }

pg_conn* Connection::handle() const {
    if (!QSqlDatabase::contains(mName)) raiseError(err::ObjectClosed, QStringLiteral("Connection"));
    QSqlDatabase db = QSqlDatabase::database(mName, false);
    if (!db.isOpen()) raiseError(err::ObjectClosed, QStringLiteral("Connection"));
    const QVariant h = db.driver()->handle();
    // The driver hands out its PGconn* inside a QVariant.
    return *static_cast<PGconn* const*>(h.constData());
}

void Connection::Open(const ConnectionParams& params) {
    if (isOpen()) raiseError(err::ObjectOpen, QStringLiteral("Connection"));
    mParams = params;
    mTables.clear();
    mCitextKnown = false;
    mTransactionLost = false;
    {
        QSqlDatabase db = QSqlDatabase::contains(mName) ? QSqlDatabase::database(mName, false)
                                                        : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), mName);
        db.setHostName(params.host);
        db.setPort(params.port);
        db.setDatabaseName(params.database);
        db.setUserName(params.user);
        db.setPassword(params.password);
        QString options = QStringLiteral("connect_timeout=15");
        if (!params.applicationName.isEmpty()) {
            QString app = params.applicationName;
            app.replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'")).replace(u';', u' ');
            options += QStringLiteral(";application_name='%1'").arg(app);
        }
        db.setConnectOptions(options);
        if (!db.open()) {
            const QSqlError e = db.lastError();
            const QString state = e.nativeErrorCode();
            const long number = state.startsWith(QLatin1String("28")) ? dberr::LoginFailed : dberr::ConnectionFailed;
            const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
            throw RuntimeError(number, text.trimmed(), QStringLiteral("Connection"), state);
        }
    }
    mWanted = true;
    setUpSession();
}

void Connection::setUpSession() {
    // Server notices (a table that did not exist, say) are not the user's business.
    PQsetNoticeProcessor(handle(), [](void*, const char*) {}, nullptr);
    // Literal text means what it says: no backslash escapes, ISO dates.
    exec(QStringLiteral("SET standard_conforming_strings = on; SET DateStyle = 'ISO, YMD'; "
                        "SET search_path = public, dbo"));
    setCommandTimeout(mCommandTimeout);
}

void Connection::setCommandTimeout(int seconds) {
    mCommandTimeout = std::max(0, seconds);
    if (isOpen()) exec(QStringLiteral("SET statement_timeout = %1").arg(mCommandTimeout * 1000));
}

void Connection::Close() {
    mWanted = false;
    mTransactionLost = false;
    if (!QSqlDatabase::contains(mName)) return;
    {
        QSqlDatabase db = QSqlDatabase::database(mName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(mName);
    mTables.clear();
}

ObjectStateEnum Connection::State() const { return mWanted ? adStateOpen : adStateClosed; }

QString Connection::serverName() const {
    const QString host = mParams.host.isEmpty() ? QStringLiteral("localhost") : mParams.host;
    return host + u':' + QString::number(mParams.port);
}

bool Connection::broken() const {
    if (!QSqlDatabase::contains(mName) || !QSqlDatabase::database(mName, false).isOpen()) return true;
    return PQstatus(handle()) == CONNECTION_BAD;
}

bool Connection::inTransaction() const {
    if (mTransactionLost) return true;
    if (!mWanted || broken()) return false;
    const auto status = PQtransactionStatus(handle());
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

void Connection::raiseFromResult(pg_result* r, const QString& sql) {
    Q_UNUSED(sql);
    const QString state = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
    QString message = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
    if (message.isEmpty()) message = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    throw RuntimeError(errorNumberForSqlState(state), errorDescriptionFor(state, message),
                       QStringLiteral("Connection"), state);
}

void Connection::raiseUnreachable(const QString& reason) {
    QString description = QStringLiteral("The database server %1 cannot be reached.").arg(serverName());
    const QString why = reason.simplified();
    if (!why.isEmpty()) description += QStringLiteral("  ") + why;
    throw RuntimeError(dberr::ConnectionFailed, description, QStringLiteral("Connection"), QStringLiteral("08006"));
}

void Connection::reconnect() {
    mReconnecting = true;
    const auto done = qScopeGuard([this] { mReconnecting = false; });
    {
        QSqlDatabase db = QSqlDatabase::database(mName, false);
        db.close();
        if (!db.open()) {
            const QSqlError e = db.lastError();
            raiseUnreachable(e.databaseText().isEmpty() ? e.text() : e.databaseText());
        }
    }
    setUpSession();
}

pg_conn* Connection::liveHandle() {
    if (!mWanted) raiseError(err::ObjectClosed, QStringLiteral("Connection"));
    if (mTransactionLost) raiseUnreachable(mLostReason);
    if (broken()) {
        if (mReconnecting) raiseUnreachable(QString::fromUtf8(PQerrorMessage(handle())));
        reconnect();
    }
    return handle();
}

namespace {
PGresult* send(PGconn* conn, const QByteArray& sql, const QVariantList& values) {
    if (values.isEmpty()) return PQexec(conn, sql.constData());
    std::vector<EncodedValue> encoded;
    encoded.reserve(values.size());
    for (const auto& v : values) encoded.push_back(encodePgValue(v));
    std::vector<const char*> data(encoded.size());
    std::vector<int> lengths(encoded.size()), formats(encoded.size());
    std::vector<Oid> types(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        data[i] = encoded[i].isNull ? nullptr : encoded[i].data.constData();
        lengths[i] = static_cast<int>(encoded[i].data.size());
        formats[i] = encoded[i].binary ? 1 : 0;
        types[i] = encoded[i].typeOid;
    }
    return PQexecParams(conn, sql.constData(), static_cast<int>(encoded.size()), types.data(), data.data(),
                        lengths.data(), formats.data(), 0);
}

QString connectionReason(PGconn* conn) { return QString::fromUtf8(PQerrorMessage(conn)); }
} // namespace

PgResult Connection::run(const QByteArray& sql, const QVariantList& values) {
    PGconn* conn = liveHandle();
    const auto status = PQtransactionStatus(conn);
    const bool wasInTransaction = status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
    PgResult result(send(conn, sql, values));
    if (PQstatus(conn) == CONNECTION_BAD) {
        const QString reason = connectionReason(conn);
        if (wasInTransaction) {
            // The server has thrown the transaction away; running on would
            // commit the rest of the caller's work on its own.
            mTransactionLost = true;
            mLostReason = reason;
        }
        if (wasInTransaction || mReconnecting) raiseUnreachable(reason);
        reconnect();
        conn = handle();
        result = PgResult(send(conn, sql, values));
        if (PQstatus(conn) == CONNECTION_BAD) raiseUnreachable(connectionReason(conn));
    }
    if (!result) raiseUnreachable(connectionReason(conn));
    const auto resultStatus = PQresultStatus(result.get());
    if (resultStatus != PGRES_COMMAND_OK && resultStatus != PGRES_TUPLES_OK && resultStatus != PGRES_EMPTY_QUERY)
        raiseFromResult(result.get(), QString::fromUtf8(sql));
    return result;
}

PgResult Connection::exec(const QString& sql, const QVariantList& values) {
    const QByteArray text = sql.toUtf8();
    if (!inTransaction() || isTransactionControl(text)) return run(text, values);
    run("SAVEPOINT tavrel_statement", {});
    try {
        PgResult r = run(text, values);
        run("RELEASE SAVEPOINT tavrel_statement", {});
        return r;
    } catch (const RuntimeError&) {
        if (mTransactionLost || broken()) throw;
        // Undo only this statement; the caller's transaction goes on.
        PQclear(PQexec(handle(), "ROLLBACK TO SAVEPOINT tavrel_statement"));
        PQclear(PQexec(handle(), "RELEASE SAVEPOINT tavrel_statement"));
        if (broken()) {
            mTransactionLost = true;
            mLostReason = connectionReason(handle());
        }
        throw;
    }
}

long Connection::Execute(const QString& sql, const QVariantList& values) {
    return exec(sql, values).affectedRows();
}

void Connection::BeginTrans() {
    if (inTransaction())
        throw RuntimeError(dberr::TransactionActive, QStringLiteral("Only one transaction can be active on this session."),
                           QStringLiteral("Connection"));
    run("BEGIN", {});
}

void Connection::CommitTrans() {
    if (!inTransaction())
        throw RuntimeError(dberr::NoTransaction, QStringLiteral("No transaction is active."), QStringLiteral("Connection"));
    run("COMMIT", {});
}

void Connection::RollbackTrans() {
    if (!inTransaction())
        throw RuntimeError(dberr::NoTransaction, QStringLiteral("No transaction is active."), QStringLiteral("Connection"));
    // A transaction lost with the connection is already undone by the server.
    if (!mTransactionLost) {
        try {
            run("ROLLBACK", {});
        } catch (const RuntimeError& e) {
            if (e.number() != dberr::ConnectionFailed) throw;
        }
    }
    mTransactionLost = false;
    mLostReason.clear();
}

unsigned Connection::citextOid() {
    if (!mCitextKnown) {
        PgResult r = exec(QStringLiteral("select coalesce(to_regtype('citext')::oid, 0)"));
        mCitextOid = r.rows() ? std::strtoul(PQgetvalue(r.get(), 0, 0), nullptr, 10) : 0;
        mCitextKnown = true;
    }
    return mCitextOid;
}

const TableInfo& Connection::tableInfo(unsigned oid) {
    // An upgrade may have changed a table's columns or key.
    if (mUpgradesSeen != schemaUpgradeCount()) {
        mTables.clear();
        mUpgradesSeen = schemaUpgradeCount();
    }
    auto it = mTables.find(oid);
    if (it != mTables.end()) return *it;
    TableInfo info;
    info.oid = oid;
    PgResult rel = exec(QStringLiteral("select n.nspname, c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                                       "where c.oid = $1"),
                        {QVariant(oid)});
    if (rel.rows() == 1) {
        info.schema = QString::fromUtf8(PQgetvalue(rel.get(), 0, 0));
        info.name = QString::fromUtf8(PQgetvalue(rel.get(), 0, 1));
        PgResult cols = exec(QStringLiteral("select attnum, attname from pg_attribute where attrelid = $1 and attnum > 0 "
                                            "and not attisdropped"),
                             {QVariant(oid)});
        for (int i = 0; i < cols.rows(); ++i)
            info.columnsByNumber.insert(std::atoi(PQgetvalue(cols.get(), i, 0)),
                                        QString::fromUtf8(PQgetvalue(cols.get(), i, 1)));
        PgResult pk = exec(QStringLiteral("select unnest(indkey) from pg_index where indrelid = $1 and indisprimary"),
                           {QVariant(oid)});
        for (int i = 0; i < pk.rows(); ++i) info.primaryKey.push_back(std::atoi(PQgetvalue(pk.get(), i, 0)));
    }
    return *mTables.insert(oid, info);
}

} // namespace tavrel
