#include "host/DatabaseRoles.h"

#include "data/Connection.h"
#include "data/OwnSession.h"
#include "data/RuntimeError.h"
#include "data/SchemaUpgrade.h"

#include <span>

namespace tavrel {

namespace {

const QString kRolesSource = QStringLiteral("DatabaseRoles");

// What the read-only login may not read: password and PIN hashes, the hand-off
// keys, the host's secrets and the traces of logins.
constexpr const char* kLoginTables[] = {"SecurityInfo", "SecurityAccessKeys", "HostSecrets",
                                        "LoginFailures", "LoginLockouts", "ActiveLogins"};
// The server's ways of creating a large object, open to every role by default.
constexpr const char* kLargeObjectCreators[] = {"pg_catalog.lo_create(oid)", "pg_catalog.lo_creat(integer)",
                                                "pg_catalog.lo_from_bytea(oid, bytea)"};
// The server's functions that run a statement given as text: a report query
// would hide in a text what it reads and calls.
constexpr const char* kStatementRunners[] = {"pg_catalog.query_to_xml(text, boolean, boolean, text)",
                                             "pg_catalog.query_to_xmlschema(text, boolean, boolean, text)",
                                             "pg_catalog.query_to_xml_and_xmlschema(text, boolean, boolean, text)",
                                             "pg_catalog.ts_stat(text)", "pg_catalog.ts_stat(text, text)",
                                             "pg_catalog.ts_rewrite(tsquery, text)"};

// The server's functions that end or cancel a session, each under every
// signature it has: any login may signal the sessions of its own role.
constexpr const char* kSessionSignals[] = {"pg_terminate_backend", "pg_cancel_backend"};
// The server's advisory locks, every way of taking one: the program's commits
// wait on its own key (the admitted list), so a report holding it would stall
// every site's admissions.
constexpr const char* kAdvisoryLocks[] = {"pg_advisory_lock", "pg_advisory_lock_shared", "pg_advisory_xact_lock",
                                          "pg_advisory_xact_lock_shared", "pg_try_advisory_lock",
                                          "pg_try_advisory_lock_shared", "pg_try_advisory_xact_lock",
                                          "pg_try_advisory_xact_lock_shared"};
// What the server tells of other sessions (their statements' texts, client
// addresses, program names): the report sessions of every site share the
// reader's login, and the server shows a login its own role's sessions.
constexpr const char* kActivityFunctions[] = {"pg_stat_get_activity", "pg_stat_get_backend_activity",
                                              "pg_stat_get_backend_client_addr", "pg_stat_get_backend_client_port"};
constexpr const char* kActivityViews[] = {"pg_catalog.pg_stat_activity"};

[[noreturn]] void refuseRoles(const QString& reason) {
    throw RuntimeError(err::InvalidProcedureCall, reason, kRolesSource);
}

void ensureLoginRole(Connection& cn, const QString& role) {
    const PgResult found = cn.exec(QStringLiteral("select rolsuper from pg_roles where rolname = $1"), {role});
    if (found.rows() == 0) {
        cn.Execute(QStringLiteral("CREATE ROLE ") + quoteIdentifier(role) +
                   QStringLiteral(" LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS"));
        return;
    }
    if (found.value(0, 0).toBool()) refuseRoles(SuperuserLoginRefusal(cn, role));
}

// Whether the schema's or the database's owner changes; said when it does.
void giveOwnership(Connection& cn, const QString& what, const QString& currentOwnerSql, const QString& alter,
                   const QString& owner, QStringList& notes) {
    const PgResult before = cn.exec(currentOwnerSql);
    if (before.rows() > 0 && before.text(0, 0) == owner) return;
    cn.Execute(alter);
    notes << QStringLiteral("%1 now belongs to %2%3.")
                 .arg(what, owner,
                      before.rows() > 0 ? QStringLiteral(" (it was %1's)").arg(before.text(0, 0)) : QString());
}

} // namespace

void WithholdLoginTables(Connection& cn, const QString& reader) {
    for (const char* table : kLoginTables) {
        const PgResult found =
            cn.exec(QStringLiteral("select to_regclass('public.' || $1)::text"), {QString::fromLatin1(table)});
        if (found.rows() > 0 && !found.value(0, 0).isNull())
            cn.Execute(QStringLiteral("REVOKE ALL ON TABLE ") + found.text(0, 0) + QStringLiteral(" FROM ") +
                       quoteIdentifier(reader));
    }
}

QStringList GiveBackProgramObjects(Connection& superuser, const QString& owner) {
    Connection& cn = superuser;
    QStringList notes;
    // The running login's own objects are another login's too: a superuser's
    // function that its jobs call is never the program's login's to rewrite.
    for (const SchemaObject& object : schemaObjectsNotOwnedBy(cn, owner)) {
        if (!object.program) {
            notes << QStringLiteral("%1 %2 belongs to the login %3, not to the program's login %4; it was left as it is.")
                         .arg(object.kind.toLower(), object.name, object.owner, owner);
            continue;
        }
        // A name the server quoted, in the program's own schemas.
        cn.Execute(QStringLiteral("ALTER ") + object.kind + u' ' + object.name + QStringLiteral(" OWNER TO ") +
                   quoteIdentifier(owner));
        notes << QStringLiteral("%1 %2 now belongs to the program's login %3 (it was %4's).")
                     .arg(object.kind.toLower(), object.name, owner, object.owner);
    }
    return notes;
}

QStringList ReadersOf(Connection& cn, const QString& owner) {
    const PgResult found = cn.exec(QStringLiteral(
        "select distinct pg_catalog.pg_get_userbyid(a.grantee)::text from pg_catalog.pg_default_acl d, "
        "pg_catalog.aclexplode(d.defaclacl) a where d.defaclrole = (select r.oid from pg_catalog.pg_roles r "
        "where r.rolname = $1::text) and d.defaclobjtype = 'r' and a.privilege_type = 'SELECT' "
        "and a.grantee not in (0, d.defaclrole) order by 1"),
        {owner});
    QStringList readers;
    for (int row = 0; row < found.rows(); ++row) readers << found.text(row, 0);
    return readers;
}

void GrantTheReader(Connection& ownerSession, const QString& owner, const QString& reader) {
    Connection& cn = ownerSession;
    const bool ownTransaction = !cn.inTransaction();
    if (ownTransaction) cn.BeginTrans();
    try {
        const QString readerName = quoteIdentifier(reader);
        // The owner's tables only: another login's stay as that login keeps them.
        const PgResult tables = cn.exec(
            QStringLiteral("select c.oid::pg_catalog.regclass::text from pg_catalog.pg_class c "
                           "join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
                           "where n.nspname in ('public', 'dbo') and c.relkind in ('r', 'p', 'v', 'm') "
                           "and c.relowner = (select r.oid from pg_catalog.pg_roles r where r.rolname = $1::text)"),
            {owner});
        QStringList names;
        for (int row = 0; row < tables.rows(); ++row) names << tables.text(row, 0);
        if (!names.isEmpty())
            cn.Execute(QStringLiteral("GRANT SELECT ON TABLE ") + names.join(QStringLiteral(", ")) + QStringLiteral(" TO ") +
                       readerName);
        cn.Execute(QStringLiteral("ALTER DEFAULT PRIVILEGES FOR ROLE ") + quoteIdentifier(owner) +
                   QStringLiteral(" IN SCHEMA public, dbo GRANT SELECT ON TABLES TO ") + readerName);
        WithholdLoginTables(cn, reader);
        // The grant above reaches the patient tables the site fence withholds
        // too; the fence takes it back within the same transaction.
        if (!cn.exec(QStringLiteral("select to_regprocedure('dbo.fencereportreaders()')")).isNull(0, 0))
            cn.exec(QStringLiteral("select dbo.FenceReportReaders()"));
        if (ownTransaction) cn.CommitTrans();
    } catch (...) {
        if (ownTransaction && cn.inTransaction()) cn.RollbackTrans();
        throw;
    }
}

QStringList LimitReaderSessions(Connection& cn, const QString& owner, const QString& reader) {
    QStringList notes;
    const QString readerName = quoteIdentifier(reader);
    const QString login = cn.exec(QStringLiteral("select current_user::text")).text(0, 0);
    cn.Execute(QStringLiteral("ALTER ROLE %1 SET work_mem = '%2'").arg(readerName, QLatin1String(kReaderWorkMem)));
    // Inside a transaction the statement runs under a savepoint of its own,
    // so a refusal leaves the rest of the set-up standing.
    try {
        cn.Execute(QStringLiteral("ALTER ROLE %1 SET temp_file_limit = '%2'")
                       .arg(readerName, QLatin1String(kReaderTempFileLimit)));
    } catch (const RuntimeError& e) {
        if (e.sqlState() != QLatin1String("42501")) throw;
        notes << QStringLiteral("The reader's sessions have no temp_file_limit: the login %1 may not set it (a superuser "
                                "may, or a login granted SET on the parameter). Until one runs ALTER ROLE %2 SET "
                                "temp_file_limit = '%3', a report's temporary files on the server are not limited.")
                     .arg(login, readerName, QLatin1String(kReaderTempFileLimit));
    }
    // Only a superuser may take these from everybody; without the right the
    // server warns or refuses, and the lines below say what is left.
    const auto mayRefuse = [&](const QString& sql) {
        try {
            cn.Execute(sql);
        } catch (const RuntimeError& e) {
            if (e.sqlState() != QLatin1String("42501")) throw;
        }
    };
    const auto takeFunctions = [&](std::span<const char* const> names) {
        QStringList list;
        for (const char* function : names) list << QString::fromLatin1(function);
        const QString array = u'{' + list.join(u',') + u'}';
        const PgResult functions =
            cn.exec(QStringLiteral("select p.oid::regprocedure::text from pg_catalog.pg_proc p "
                                   "where p.pronamespace = 'pg_catalog'::regnamespace and p.proname = any($1::text[]) "
                                   "order by 1"),
                    {array});
        for (int row = 0; row < functions.rows(); ++row) {
            const QString function = functions.text(row, 0);
            mayRefuse(QStringLiteral("REVOKE EXECUTE ON FUNCTION ") + function + QStringLiteral(" FROM PUBLIC"));
            mayRefuse(QStringLiteral("GRANT EXECUTE ON FUNCTION ") + function + QStringLiteral(" TO ") +
                      quoteIdentifier(owner));
        }
        const PgResult left = cn.exec(
            QStringLiteral("select string_agg(distinct p.proname::text, ', ' order by p.proname::text) "
                           "from pg_catalog.pg_proc p where p.pronamespace = 'pg_catalog'::regnamespace "
                           "and p.proname = any($1::text[]) and has_function_privilege($2::name, p.oid, 'EXECUTE')"),
            {array, reader});
        return left.isNull(0, 0) ? QString() : left.text(0, 0);
    };
    if (const QString left = takeFunctions(kSessionSignals); !left.isEmpty())
        notes << QStringLiteral("The reader's sessions may still end or cancel one another (%1): the login %2 may not "
                                "take that right from everybody (a superuser may).")
                     .arg(left, login);
    if (const QString left = takeFunctions(kAdvisoryLocks); !left.isEmpty())
        notes << QStringLiteral("Reports may still take advisory locks (%1), and the program's saves may wait on them: "
                                "the login %2 may not take that right from everybody (a superuser may).")
                     .arg(left, login);
    for (const char* view : kActivityViews) {
        const QString name = QString::fromLatin1(view);
        mayRefuse(QStringLiteral("REVOKE SELECT ON ") + name + QStringLiteral(" FROM PUBLIC"));
        mayRefuse(QStringLiteral("GRANT SELECT ON ") + name + QStringLiteral(" TO ") + quoteIdentifier(owner));
    }
    QString activityLeft = takeFunctions(kActivityFunctions);
    for (const char* view : kActivityViews) {
        if (cn.exec(QStringLiteral("select has_table_privilege($1::name, $2::regclass, 'SELECT')"),
                    {reader, QString::fromLatin1(view)})
                .value(0, 0)
                .toBool())
            activityLeft = QString::fromLatin1(view).section(u'.', 1) +
                           (activityLeft.isEmpty() ? QString() : QStringLiteral(", ") + activityLeft);
    }
    if (!activityLeft.isEmpty())
        notes << QStringLiteral("Reports may still read what other sessions run (%1): the login %2 may not take that "
                                "right from everybody (a superuser may).")
                     .arg(activityLeft, login);
    return notes;
}

bool IsSuperuserSession(Connection& cn) {
    return cn.exec(QStringLiteral("select current_setting('is_superuser') = 'on'")).value(0, 0).toBool();
}

QStringList SetUpDatabaseRoles(Connection& superuser, const QString& owner, const QString& reader) {
    if (owner.trimmed().isEmpty() || reader.trimmed().isEmpty())
        refuseRoles(QStringLiteral("The owner and the reader role both need a name."));
    if (owner.compare(reader, Qt::CaseInsensitive) == 0)
        refuseRoles(QStringLiteral("The owner and the reader must be two different roles."));
    Connection& cn = superuser;
    const bool ownTransaction = !cn.inTransaction();
    if (ownTransaction) cn.BeginTrans();
    try {
        // Nothing the program's login can create is found by name (a session
        // opened catalogueOnly has it so from its start).
        if (ownTransaction) cn.exec(QStringLiteral("select pg_catalog.set_config('search_path', 'pg_catalog, pg_temp', true)"));
        ensureLoginRole(cn, owner);
        ensureLoginRole(cn, reader);
        const QString ownerName = quoteIdentifier(owner);
        const QString readerName = quoteIdentifier(reader);
        const QString database = quoteIdentifier(cn.exec(QStringLiteral("select current_database()")).text(0, 0));
        QStringList notes;
        giveOwnership(cn, QStringLiteral("The database ") + database,
                      QStringLiteral("select pg_catalog.pg_get_userbyid(d.datdba)::text from pg_catalog.pg_database d "
                                     "where d.datname = current_database()"),
                      QStringLiteral("ALTER DATABASE ") + database + QStringLiteral(" OWNER TO ") + ownerName, owner,
                      notes);
        for (const char* schema : {"public", "dbo"}) {
            const QString name = QString::fromLatin1(schema);
            const bool exists =
                cn.exec(QStringLiteral("select 1 from pg_catalog.pg_namespace where nspname = $1::text"), {name}).rows() > 0;
            giveOwnership(cn, QStringLiteral("The schema ") + name,
                          QStringLiteral("select pg_catalog.pg_get_userbyid(n.nspowner)::text from pg_catalog.pg_namespace n "
                                         "where n.nspname = '%1'")
                              .arg(name),
                          (exists ? QStringLiteral("ALTER SCHEMA %1 OWNER TO ") : QStringLiteral("CREATE SCHEMA %1 AUTHORIZATION "))
                                  .arg(name) +
                              ownerName,
                          owner, notes);
        }
        notes << GiveBackProgramObjects(cn, owner);

        cn.Execute(QStringLiteral("GRANT CONNECT ON DATABASE ") + database + QStringLiteral(" TO ") + readerName);
        // The owner sees when each of the reader's server processes started:
        // a report session's site binding tells its process by that.
        cn.Execute(QStringLiteral("GRANT ") + readerName + QStringLiteral(" TO ") + ownerName);
        cn.Execute(QStringLiteral("GRANT USAGE ON SCHEMA public, dbo TO ") + readerName);
        // Only the owner may store large objects; a grant to everybody would let the reader write.
        // Nor may it run statements hidden in a text.
        for (const auto& functions : {std::span<const char* const>(kLargeObjectCreators),
                                      std::span<const char* const>(kStatementRunners)}) {
            for (const char* function : functions) {
                const QString name = QString::fromLatin1(function);
                cn.Execute(QStringLiteral("REVOKE EXECUTE ON FUNCTION ") + name + QStringLiteral(" FROM PUBLIC"));
                cn.Execute(QStringLiteral("GRANT EXECUTE ON FUNCTION ") + name + QStringLiteral(" TO ") + ownerName);
            }
        }
        // Read-only also for anything a grant to everybody may allow.
        cn.Execute(QStringLiteral("ALTER ROLE ") + readerName +
                   QStringLiteral(" SET default_transaction_read_only = on"));
        notes << LimitReaderSessions(cn, owner, reader);
        if (ownTransaction) cn.CommitTrans();
        return notes;
    } catch (...) {
        if (ownTransaction && cn.inTransaction()) cn.RollbackTrans();
        throw;
    }
}

} // namespace tavrel
