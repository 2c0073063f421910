#include "data/SchemaUpgrade.h"

#include "data/ReferenceWords.h"
#include "data/Connection.h"
#include "data/RuntimeError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <libpq-fe.h>
#include <optional>

namespace tavrel {

const std::vector<SchemaStep>& schemaSteps() {
    static const std::vector<SchemaStep> steps = [] {
        std::vector<SchemaStep> list;
        static const QRegularExpression pattern(QStringLiteral("^(\\d{4})_(\\w+)\\.sql$"));
        const QDir dir(QStringLiteral(":/schema"));
        for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
            const auto m = pattern.match(file);
            if (!m.hasMatch()) continue;
            QFile f(dir.filePath(file));
            if (!f.open(QIODevice::ReadOnly)) continue;
            list.push_back({m.captured(1).toInt(), m.captured(2), QString::fromUtf8(f.readAll())});
        }
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.version < b.version; });
        return list;
    }();
    return steps;
}

int latestSchemaVersion() {
    const auto& steps = schemaSteps();
    return steps.empty() ? 0 : steps.back().version;
}

int appliedSchemaVersion(Connection& cn) {
    PgResult r = cn.exec(QStringLiteral("select case when to_regclass('dbo.schemaversion') is null then 0 "
                                        "else 1 end"));
    if (std::atoi(PQgetvalue(r.get(), 0, 0)) == 0) return 0;
    PgResult v = cn.exec(QStringLiteral("select coalesce(max(Version), 0) from dbo.SchemaVersion"));
    return std::atoi(PQgetvalue(v.get(), 0, 0));
}

QStringList upgradeFindings(Connection& cn, int sinceVersion) {
    QStringList found;
    if (cn.exec(QStringLiteral("select to_regclass('dbo.upgradefindings')")).isNull(0, 0)) return found;
    PgResult r = cn.exec(QStringLiteral("select Finding from dbo.UpgradeFindings where Version > $1 order by FindingID"),
                         {sinceVersion});
    for (int i = 0; i < r.rows(); ++i) found << r.text(i, 0);
    return found;
}

namespace {
int& upgradeCounter() {
    static int count = 0;
    return count;
}

const QString kUpgradeSource = QStringLiteral("SchemaUpgrade");

// The objects of the program's schemas (tables, views, sequences, routines;
// an extension's and a column's own sequence aside) that belong to a login
// other than `owner`, with that login's name.
PgResult objectsOfOthers(Connection& cn, const QString& owner) {
    return cn.exec(QStringLiteral(
                       "select o.kind, o.name, o.owner from ("
                       " select case c.relkind when 'v' then 'VIEW' when 'm' then 'MATERIALIZED VIEW' "
                       "  when 'S' then 'SEQUENCE' else 'TABLE' end as kind, "
                       "  format('%I.%I', n.nspname, c.relname) as name, pg_get_userbyid(c.relowner) as owner "
                       " from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                       " where n.nspname in ('public', 'dbo') and c.relkind in ('r', 'p', 'v', 'm', 'S') "
                       "  and not exists (select 1 from pg_depend d where d.classid = 'pg_class'::regclass "
                       "   and d.objid = c.oid and d.deptype in ('e', 'a', 'i')) "
                       " union all "
                       " select 'ROUTINE', p.oid::regprocedure::text, pg_get_userbyid(p.proowner) "
                       " from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
                       " where n.nspname in ('public', 'dbo') and not exists (select 1 from pg_depend d "
                       "   where d.classid = 'pg_proc'::regclass and d.objid = p.oid and d.deptype = 'e')"
                       ") o where o.owner <> $1 order by o.name"),
                   {owner});
}

// The program's login: the owner of dbo.SchemaVersion, made by the first
// upgrade (or given to --owner). Refuses a login that may not act for it.
QString programLogin(Connection& cn, QString* login = nullptr) {
    const PgResult who = cn.exec(QStringLiteral(
        "select current_user::text, pg_get_userbyid(c.relowner), pg_has_role(c.relowner, 'MEMBER') "
        "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
        "where n.nspname = 'dbo' and c.relname = 'schemaversion'"));
    const QString current = who.text(0, 0);
    const QString owner = who.text(0, 1);
    if (current != owner && !who.value(0, 2).toBool())
        throw RuntimeError(err::InvalidProcedureCall,
                           QStringLiteral("The database upgrade was not started: the database belongs to the login "
                                          "%1, which the login %2 may not act for.  Run tavrel-admin upgrade as %1 "
                                          "or as a superuser, or name the program's login with --owner.")
                               .arg(owner, current),
                           kUpgradeSource);
    if (login) *login = current;
    return owner;
}

QSet<int> recordedVersions(Connection& cn) {
    QSet<int> done;
    PgResult recorded = cn.exec(QStringLiteral("select Version from dbo.SchemaVersion"));
    for (int i = 0; i < recorded.rows(); ++i) done.insert(std::atoi(PQgetvalue(recorded.get(), i, 0)));
    return done;
}

bool stepsPending(const QSet<int>& done) {
    return std::any_of(schemaSteps().begin(), schemaSteps().end(),
                       [&](const SchemaStep& step) { return !done.contains(step.version); });
}

// What the steps create belongs to the program's login, whatever login runs
// the upgrade: the login that owns the schema's own table (dbo.SchemaVersion,
// made by the first upgrade, or given to --owner). A login that may act for
// it (a superuser) works as it and gives back what an earlier upgrade left to
// another login; any other refuses before a step runs. Returns the login to
// go back to afterwards, or nothing when the upgrade runs as it is.
std::optional<QString> actAsProgramLogin(Connection& cn) {
    QString login;
    const QString owner = programLogin(cn, &login);
    const PgResult others = objectsOfOthers(cn, owner);
    QStringList kept;
    for (int i = 0; i < others.rows(); ++i) {
        const QString other = others.text(i, 2);
        if (!cn.exec(QStringLiteral("select pg_has_role($1::name, 'MEMBER')"), {other}).value(0, 0).toBool()) {
            kept << others.text(i, 1) + QStringLiteral(" (") + other + u')';
            continue;
        }
        // A name the server quoted, of the program's own schemas.
        cn.Execute(QStringLiteral("ALTER ") + others.text(i, 0) + u' ' + others.text(i, 1) +
                   QStringLiteral(" OWNER TO ") + quoteIdentifier(owner));
    }
    if (!kept.isEmpty()) {
        constexpr int kNamed = 5;
        QString named = kept.mid(0, kNamed).join(QStringLiteral(", "));
        if (kept.size() > kNamed) named += QStringLiteral(" and %1 more").arg(kept.size() - kNamed);
        throw RuntimeError(err::InvalidProcedureCall,
                           QStringLiteral("The database upgrade was not started: %1 belong to another login than the "
                                          "program's login %2.  Run tavrel-admin upgrade as a superuser, which gives "
                                          "them back to %2, or with --owner %2.")
                               .arg(named, owner),
                           kUpgradeSource);
    }
    if (login == owner) return std::nullopt;
    cn.Execute(QStringLiteral("SET LOCAL ROLE ") + quoteIdentifier(owner));
    return login;
}
} // namespace

int schemaUpgradeCount() { return upgradeCounter(); }

int upgradeSchema(Connection& cn, const std::function<bool()>& waitForOther) {
    const bool ownTransaction = !cn.inTransaction();
    // A large database may take a while: no statement limit, and no bound on
    // the wait for an answer but a lost peer's. Given back however it ends.
    const int limit = cn.CommandTimeout();
    const auto giveBack = qScopeGuard([&cn, limit] {
        try {
            cn.setCommandTimeout(limit);
        } catch (const RuntimeError&) {   // kept, and set again with the next session
        }
    });
    if (ownTransaction) cn.BeginTrans();
    try {
        // Two workstations upgrading at once: the second waits, then finds nothing to do.
        cn.setCommandTimeout(0);
        // It waits for another workstation's upgrade, and for the tables it alters, as long as they take.
        cn.exec(QStringLiteral("SET LOCAL lock_timeout = 0"));
        // A login that may not act for the program's refuses before it takes
        // or changes anything (the version table found in the catalogue, which
        // any login may read).
        const QString versionTable = QStringLiteral(
            "select has_schema_privilege(n.oid, 'USAGE') and has_table_privilege(c.oid, 'SELECT') "
            "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
            "where n.nspname = 'dbo' and c.relname = 'schemaversion'");
        const PgResult before = cn.exec(versionTable);
        if (before.rows() > 0 && (!before.value(0, 0).toBool() || stepsPending(recordedVersions(cn))))
            programLogin(cn);
        // Another workstation's upgrade may take long: whether to wait for it is the user's.
        if (!cn.exec(QStringLiteral("select pg_try_advisory_xact_lock(7366322)")).value(0, 0).toBool()) {
            if (waitForOther && !waitForOther())
                throw RuntimeError(err::InvalidProcedureCall,
                                   QStringLiteral("The database upgrade was not started: another workstation is "
                                                  "upgrading the database.  Start the program again once it has "
                                                  "finished."),
                                   kUpgradeSource);
            cn.exec(QStringLiteral("select pg_advisory_xact_lock(7366322)"));
        }
        // Every step not yet recorded, in order, so that a step merged later
        // under a lower number is applied too.
        const bool known = cn.exec(versionTable).rows() > 0;
        const QSet<int> done = known ? recordedVersions(cn) : QSet<int>();
        const bool pending = stepsPending(done);
        std::optional<QString> actedFrom;
        if (known && pending) actedFrom = actAsProgramLogin(cn);
        cn.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS dbo; "
                               "CREATE TABLE IF NOT EXISTS dbo.SchemaVersion (Version integer PRIMARY KEY, "
                               "Name text NOT NULL, AppliedOn timestamp NOT NULL DEFAULT localtimestamp)"));
        int applied = 0;
        for (const auto& step : schemaSteps()) {
            if (done.contains(step.version)) continue;
            cn.exec(step.sql);
            cn.exec(QStringLiteral("insert into dbo.SchemaVersion (Version, Name) values ($1, $2)"),
                    {step.version, step.name});
            ++applied;
        }
        // Tables and views a step made or replaced get the report readers' site fence.
        if (applied > 0 &&
            !cn.exec(QStringLiteral("select to_regprocedure('dbo.fencereportreaders()')")).isNull(0, 0))
            cn.exec(QStringLiteral("select dbo.FenceReportReaders()"));
        // The key an earlier upgrade left out for repeats removed since, added
        // by a login that may.
        if (!cn.exec(QStringLiteral("select to_regprocedure('dbo.keepdatapointsonce(integer)')")).isNull(0, 0) &&
            cn.exec(QStringLiteral("select to_regclass('public.dataextractdatapoints_once')")).isNull(0, 0)) {
            const PgResult table = cn.exec(QStringLiteral(
                "select pg_get_userbyid(relowner), pg_has_role(relowner, 'MEMBER'), current_user::text "
                "from pg_class where oid = 'public.dataextractdatapoints'::regclass"));
            const QString tableOwner = table.text(0, 0);
            const QString current = table.text(0, 2);
            if (table.value(0, 1).toBool()) {
                if (current != tableOwner) cn.Execute(QStringLiteral("SET LOCAL ROLE ") + quoteIdentifier(tableOwner));
                cn.exec(QStringLiteral("select dbo.KeepDataPointsOnce(null)"));
                if (current != tableOwner) cn.Execute(QStringLiteral("SET LOCAL ROLE ") + quoteIdentifier(current));
            }
        }
        if (actedFrom && !ownTransaction) cn.Execute(QStringLiteral("SET LOCAL ROLE ") + quoteIdentifier(*actedFrom));
        if (ownTransaction) cn.CommitTrans();
        // The keys a step declared name their parents in refusals from now on.
        if (ownTransaction && applied > 0) ReadReferenceKeys(cn);
        ++upgradeCounter();
        return applied;
    } catch (...) {
        if (ownTransaction && cn.inTransaction()) cn.RollbackTrans();
        throw;
    }
}

} // namespace tavrel
