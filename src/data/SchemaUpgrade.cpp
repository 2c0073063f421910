#include "data/SchemaUpgrade.h"

#include "data/ReferenceWords.h"
#include "data/Connection.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <libpq-fe.h>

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
            const QByteArray bytes = f.readAll();
            list.push_back({m.captured(1).toInt(), m.captured(2), QString::fromUtf8(bytes),
                            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())});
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

// The version table's catalogue row, found by pg_catalog's names alone (a
// superuser's session asks too) and without to_regclass, which a login with
// no right to dbo may not call on it.
const char* const kVersionTableRow =
    "from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
    "where n.nspname = 'dbo' and c.relname = 'schemaversion'";

// The program's login: the owner of dbo.SchemaVersion, made by the first
// upgrade (or given to --owner). Refuses a login that may not act for it.
// Every name is pg_catalog's: the session may be a superuser's.
QString programLogin(Connection& cn, QString* login = nullptr) {
    const PgResult who = cn.exec(QStringLiteral(
        "select current_user::text, pg_catalog.pg_get_userbyid(c.relowner)::text, "
        "pg_catalog.pg_has_role(c.relowner, 'MEMBER') ") + QLatin1String(kVersionTableRow));
    const QString current = who.text(0, 0);
    const QString owner = who.text(0, 1);
    if (current != owner && !who.value(0, 2).toBool())
        throw RuntimeError(err::InvalidProcedureCall,
                           QStringLiteral("The database upgrade was not started: the database belongs to the login "
                                          "%1, which the login %2 may not act for.  Run tavrel-admin upgrade --user %1 "
                                          "(its password in PGPASSWORD), or as a database superuser: tavrel-admin "
                                          "upgrade --user postgres (or that superuser's name).")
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

bool checksumsKept(Connection& cn) {
    return cn.exec(QStringLiteral("select 1 from pg_attribute where attrelid = to_regclass('dbo.schemaversion') "
                                  "and attname = 'checksum' and not attisdropped"))
               .rows() > 0;
}

// A step whose file is not the one this database applied (by the checksum
// recorded with its version) is told, and the upgrade goes no further. A
// version recorded without a checksum (which file it applied is not known)
// or without a file in this build is not compared.
void refuseChangedSteps(Connection& cn) {
    if (!checksumsKept(cn)) return;
    const PgResult recorded =
        cn.exec(QStringLiteral("select Version, Checksum from dbo.SchemaVersion where Checksum is not null"));
    QStringList changed;
    for (int i = 0; i < recorded.rows(); ++i) {
        const int version = recorded.value(i, 0).toInt();
        const auto step = std::find_if(schemaSteps().begin(), schemaSteps().end(),
                                       [&](const SchemaStep& s) { return s.version == version; });
        if (step != schemaSteps().end() && step->checksum != recorded.text(i, 1))
            changed << QStringLiteral("%1_%2.sql").arg(version, 4, 10, QLatin1Char('0')).arg(step->name);
    }
    if (changed.isEmpty()) return;
    std::sort(changed.begin(), changed.end());
    const QString which = changed.size() == 1
                              ? QStringLiteral("the step %1 of this build is not the one")
                              : QStringLiteral("the steps %1 of this build are not the ones");
    throw RuntimeError(err::InvalidProcedureCall,
                       QStringLiteral("The database upgrade was not started: ") +
                           which.arg(changed.join(QStringLiteral(", "))) +
                           QStringLiteral(" this database applied.  A step once applied is never edited; upgrade "
                                          "with a build whose step files are as released."),
                       kUpgradeSource);
}

bool stepsPending(const QSet<int>& done) {
    return std::any_of(schemaSteps().begin(), schemaSteps().end(),
                       [&](const SchemaStep& step) { return !done.contains(step.version); });
}

// The steps run as the program's login and touch what is its own: an object
// a step creates that another login holds (an earlier upgrade's, run as a
// superuser) refuses the upgrade before any step. Another login's objects of
// other names are left as they are.
void refuseProgramObjectsOfOthers(Connection& cn, const QString& owner) {
    QStringList kept;
    for (const SchemaObject& object : schemaObjectsNotOwnedBy(cn, owner))
        if (object.program) kept << object.name + QStringLiteral(" (") + object.owner + u')';
    if (kept.isEmpty()) return;
    constexpr int kNamed = 5;
    QString named = kept.mid(0, kNamed).join(QStringLiteral(", "));
    if (kept.size() > kNamed) named += QStringLiteral(" and %1 more").arg(kept.size() - kNamed);
    throw RuntimeError(err::InvalidProcedureCall,
                       QStringLiteral("The database upgrade was not started: %1 belong to another login than the "
                                      "program's login %2.  A database superuser's upgrade gives them back: run "
                                      "tavrel-admin upgrade --user postgres (or that superuser's name).")
                           .arg(named, owner),
                       kUpgradeSource);
}
} // namespace

void openProgramLoginSession(Connection& cn, const ConnectionParams& params, const QString& command) {
    try {
        cn.Open(params);
    } catch (const RuntimeError& e) {
        if (e.number() != dberr::LoginFailed) throw;
        throw RuntimeError(err::InvalidProcedureCall,
                           QStringLiteral("The program's login %1 could not log in to the database %2 (%3).  The "
                                          "program's work runs only in a session of that login's own, never in a "
                                          "superuser's: set TAVREL_OWNER_PASSWORD to that login's password and run "
                                          "%4 again, or run %4 --user %1 with its password in PGPASSWORD.")
                               .arg(params.user, params.database, e.description(), command),
                           kUpgradeSource);
    }
}

const QSet<QString>& programObjectNames() {
    static const QSet<QString> names = [] {
        QSet<QString> found;
        static const QRegularExpression comment(QStringLiteral("--[^\\n]*"));
        static const QRegularExpression created(
            QStringLiteral("\\bcreate\\s+(?:or\\s+replace\\s+)?(?:unlogged\\s+)?"
                           "(?:table|view|materialized\\s+view|sequence|function|procedure|aggregate)\\s+"
                           "(?:if\\s+not\\s+exists\\s+)?(\"[^\"]+\"|[a-z_][a-z0-9_$]*)"
                           "(?:\\s*\\.\\s*(\"[^\"]+\"|[a-z_][a-z0-9_$]*))?"),
            QRegularExpression::CaseInsensitiveOption);
        const auto folded = [](const QString& name) {
            return name.startsWith(u'"') ? name.mid(1, name.size() - 2) : name.toLower();
        };
        for (const SchemaStep& step : schemaSteps()) {
            QString sql = step.sql;
            sql.remove(comment);
            for (auto m = created.globalMatch(sql); m.hasNext();) {
                const auto match = m.next();
                // Unqualified, a step creates in public, the first schema the program's sessions search.
                const QString schema = match.captured(2).isEmpty() ? QStringLiteral("public") : folded(match.captured(1));
                const QString name = folded(match.captured(2).isEmpty() ? match.captured(1) : match.captured(2));
                found.insert(schema + u'.' + name);
            }
        }
        // The upgrade's own table.
        found.insert(QStringLiteral("dbo.schemaversion"));
        return found;
    }();
    return names;
}

namespace {
// A key sequence the steps' functions make for a table's key column, named
// after the table: dbo.<table>_<column>_keys (the first 55 characters of
// <table>_<column>).
bool isProgramKeySequence(const QString& kind, const QString& qualified) {
    if (kind != QLatin1String("SEQUENCE") || !qualified.startsWith(QLatin1String("dbo.")) ||
        !qualified.endsWith(QLatin1String("_keys")))
        return false;
    const QString stem = qualified.mid(4, qualified.size() - 4 - 5);
    for (const QString& name : programObjectNames()) {
        if (!name.startsWith(QLatin1String("public."))) continue;
        const QString table = name.mid(7) + u'_';
        if (stem.startsWith(table) || (stem.size() == 55 && table.startsWith(stem))) return true;
    }
    return false;
}
} // namespace

std::vector<SchemaObject> schemaObjectsNotOwnedBy(Connection& cn, const QString& login) {
    const PgResult found = cn.exec(
        QStringLiteral(
            "select o.kind, o.name, o.owner, o.nspname || '.' || o.objname from ("
            " select case c.relkind when 'v' then 'VIEW' when 'm' then 'MATERIALIZED VIEW' "
            "  when 'S' then 'SEQUENCE' else 'TABLE' end as kind, c.oid::pg_catalog.regclass::text as name, "
            "  pg_catalog.pg_get_userbyid(c.relowner)::text as owner, n.nspname::text as nspname, "
            "  c.relname::text as objname "
            " from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
            " where n.nspname in ('public', 'dbo') and c.relkind in ('r', 'p', 'v', 'm', 'S') "
            "  and not exists (select 1 from pg_catalog.pg_depend d where d.classid = 'pg_catalog.pg_class'::regclass "
            "   and d.objid = c.oid and d.deptype in ('e', 'a', 'i')) "
            " union all "
            " select 'ROUTINE', p.oid::pg_catalog.regprocedure::text, pg_catalog.pg_get_userbyid(p.proowner)::text, "
            "  n.nspname::text, p.proname::text "
            " from pg_catalog.pg_proc p join pg_catalog.pg_namespace n on n.oid = p.pronamespace "
            " where n.nspname in ('public', 'dbo') and not exists (select 1 from pg_catalog.pg_depend d "
            "   where d.classid = 'pg_catalog.pg_proc'::regclass and d.objid = p.oid and d.deptype = 'e')"
            ") o where o.owner <> $1::text order by o.name"),
        {login});
    std::vector<SchemaObject> objects;
    for (int i = 0; i < found.rows(); ++i)
        objects.push_back({found.text(i, 0), found.text(i, 1), found.text(i, 2),
                           programObjectNames().contains(found.text(i, 3)) ||
                               isProgramKeySequence(found.text(i, 0), found.text(i, 3))});
    return objects;
}

QString programLoginOf(Connection& cn) {
    const PgResult owner = cn.exec(QStringLiteral(
        "select pg_catalog.pg_get_userbyid(c.relowner)::text ") + QLatin1String(kVersionTableRow));
    return owner.rows() > 0 ? owner.text(0, 0) : QString();
}

int schemaUpgradeCount() { return upgradeCounter(); }

int upgradeSchema(Connection& cn, const std::function<bool()>& waitForOther) {
    // A login that may act for the program's (a superuser) runs no step in its
    // own session: the steps, and whatever of the program's login they call,
    // run in a session of that login's own.
    if (const PgResult schema = cn.exec(QStringLiteral("select 1 ") + QLatin1String(kVersionTableRow) +
                                        QStringLiteral(" and c.relowner operator(pg_catalog.<>) (select r.oid from "
                                                       "pg_catalog.pg_roles r where r.rolname = current_user)"));
        schema.rows() > 0) {
        // Its transaction could hold what the steps' session waits for, without a bound.
        if (cn.inTransaction())
            throw RuntimeError(err::InvalidProcedureCall,
                               QStringLiteral("The database upgrade was not started: it runs in a session of the "
                                              "program's login, never inside another session's transaction."),
                               kUpgradeSource);
        ConnectionParams params = cn.params();
        params.user = programLogin(cn);
        // The server's own rules say how it logs in (its socket, a password file).
        params.password.clear();
        params.catalogueOnly = false;
        Connection own;
        openProgramLoginSession(own, params, QStringLiteral("tavrel-admin upgrade"));
        return upgradeSchema(own, waitForOther);
    }
    const bool ownTransaction = !cn.inTransaction();
    // The checks run under the session's statement limit, as every statement
    // does; a large database may take a while, so the steps themselves run
    // with no limit, and no bound on the wait for an answer but a lost peer's,
    // as does the wait on another workstation's upgrade the user chose. The
    // limit is given back however it ends.
    const int limit = cn.CommandTimeout();
    const auto giveBack = qScopeGuard([&cn, limit] {
        try {
            cn.setCommandTimeout(limit);
        } catch (const RuntimeError&) {   // kept, and set again with the next session
        }
    });
    // Another workstation's upgrade may take long: whether to wait for it is
    // the user's, asked with nothing held (no transaction open, which the
    // server would end while the question waits), and the checks begin again.
    bool waitChosen = false;
    for (;;) {
        if (ownTransaction) cn.BeginTrans();
        try {
            // Lock waits are bounded by the statement limit alone: two workstations
            // upgrading at once, the second waits, then finds nothing to do.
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
            if (waitChosen) {
                cn.setCommandTimeout(0);
                cn.exec(QStringLiteral("select pg_advisory_xact_lock(7366322)"));
                cn.setCommandTimeout(limit);
            } else if (!cn.exec(QStringLiteral("select pg_try_advisory_xact_lock(7366322)")).value(0, 0).toBool()) {
                if (ownTransaction) cn.RollbackTrans();
                if (waitForOther && !waitForOther())
                    throw RuntimeError(err::InvalidProcedureCall,
                                       QStringLiteral("The database upgrade was not started: another workstation is "
                                                      "upgrading the database.  Start the program again once it has "
                                                      "finished."),
                                       kUpgradeSource);
                waitChosen = true;
                if (ownTransaction) continue;
                // Inside the caller's transaction it waits there.
                cn.setCommandTimeout(0);
                cn.exec(QStringLiteral("select pg_advisory_xact_lock(7366322)"));
                cn.setCommandTimeout(limit);
            }
            // Every step not yet recorded, in order, so that a step merged later
            // under a lower number is applied too.
            const bool known = cn.exec(versionTable).rows() > 0;
            const QSet<int> done = known ? recordedVersions(cn) : QSet<int>();
            if (known) refuseChangedSteps(cn);
            const bool pending = stepsPending(done);
            if (known && pending) refuseProgramObjectsOfOthers(cn, programLogin(cn));
            if (pending) cn.setCommandTimeout(0);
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
            // Each step applied now is recorded with its file's checksum (the
            // column comes with a step), and what a step recorded for the steps
            // an older build applied is held to this build's files as well.
            if (applied > 0 && checksumsKept(cn)) {
                for (const auto& step : schemaSteps())
                    if (!done.contains(step.version))
                        cn.exec(QStringLiteral("update dbo.SchemaVersion set Checksum = $2 where Version = $1"),
                                {step.version, step.checksum});
                refuseChangedSteps(cn);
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
                    "select pg_get_userbyid(relowner) = current_user from pg_class "
                    "where oid = 'public.dataextractdatapoints'::regclass"));
                if (table.value(0, 0).toBool()) cn.exec(QStringLiteral("select dbo.KeepDataPointsOnce(null)"));
            }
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
}

} // namespace tavrel
