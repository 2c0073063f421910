#include "data/SchemaUpgrade.h"
#include "data/OwnSession.h"

#include "data/ReferenceWords.h"
#include "data/Connection.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <optional>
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

QString stepFileName(const SchemaStep& step) {
    return QStringLiteral("%1_%2.sql").arg(step.version, 4, 10, QLatin1Char('0')).arg(step.name);
}

const SchemaStep* stepOf(const std::vector<SchemaStep>& steps, int version) {
    const auto step = std::find_if(steps.begin(), steps.end(), [&](const SchemaStep& s) { return s.version == version; });
    return step == steps.end() ? nullptr : &*step;
}

// The step that records, for a database of an older build, the checksums of
// the files main released for the steps it had applied: its list is the
// knowledge of which file an older database applied.
constexpr int kChecksumsStep = 156;

QHash<int, QString> releasedChecksums(const std::vector<SchemaStep>& steps) {
    static const QRegularExpression entry(QStringLiteral("\\(\\s*(\\d+)\\s*,\\s*'([0-9a-f]{64})'\\s*\\)"));
    QHash<int, QString> released;
    if (const SchemaStep* step = stepOf(steps, kChecksumsStep))
        for (auto m = entry.globalMatch(step->sql); m.hasNext();) {
            const auto found = m.next();
            released.insert(found.captured(1).toInt(), found.captured(2));
        }
    return released;
}

// The reference steps 0121 and 0129 were changed in place on main. Step 0123
// came and went with 0121's first file: a database that recorded 0123
// applied that file, and one that did not applied 0121 and 0129 as released
// (every build that held 0129 without 0123 held both released files). With
// 0123 recorded, the 0129 a database applied is told by its keys until step
// 0139 declares them again: the released files declare these (their count
// and a digest of each key's table, name, parent, columns and deferral).
constexpr const char* kReleasedReferenceKeys = "127|6d3d8890f01c7abbe16c22444daf57c0";

QString referenceKeys(Connection& cn) {
    const PgResult r = cn.exec(QStringLiteral(
        "select count(*)::text || '|' || coalesce(md5(string_agg(format('%s %s %s %s %s %s', c.relname, k.conname, "
        "p.relname, (select array_agg(a.attname order by n.o) from unnest(k.conkey) with ordinality n(attnum, o) "
        "join pg_attribute a on a.attrelid = k.conrelid and a.attnum = n.attnum), (select array_agg(a.attname order "
        "by n.o) from unnest(k.confkey) with ordinality n(attnum, o) join pg_attribute a on a.attrelid = k.confrelid "
        "and a.attnum = n.attnum), k.condeferrable), E'\\n' order by c.relname, k.conname)), '') "
        "from pg_constraint k join pg_class c on c.oid = k.conrelid join pg_class p on p.oid = k.confrelid "
        "join pg_namespace s on s.oid = c.relnamespace "
        "where k.contype = 'f' and s.nspname = 'public' and k.conname like '%\\_ref'"));
    return r.text(0, 0);
}

// For each version the database recorded without a checksum, the checksum of
// the file it applied, where that file is known: the one main released, as
// step 0156 holds them, but for 0121 and 0129 by the rules above.
QHash<int, QString> knownAppliedChecksums(Connection& cn, const std::vector<SchemaStep>& steps, const QSet<int>& done) {
    QHash<int, QString> known;
    const QHash<int, QString> released = releasedChecksums(steps);
    const PgResult open = cn.exec(checksumsKept(cn)
                                      ? QStringLiteral("select Version from dbo.SchemaVersion where Checksum is null")
                                      : QStringLiteral("select Version from dbo.SchemaVersion"));
    std::optional<bool> releasedKeys;
    for (int i = 0; i < open.rows(); ++i) {
        const int version = open.value(i, 0).toInt();
        const auto file = released.find(version);
        if (file == released.end()) continue;
        if ((version == 121 || version == 129) && done.contains(123)) {
            if (version == 121 || done.contains(139)) continue;
            if (!releasedKeys) releasedKeys = referenceKeys(cn) == QLatin1String(kReleasedReferenceKeys);
            if (!*releasedKeys) continue;
        }
        known.insert(version, *file);
    }
    return known;
}

// A step whose file is not the one this database applied (by the checksum
// recorded with its version, or known as above) is told, and the upgrade goes
// no further. A version whose file is not known, or that has no file in this
// build, is not compared. `ran` says what the upgrade did before it looked,
// empty when it did nothing yet.
void refuseChangedSteps(Connection& cn, const std::vector<SchemaStep>& steps, const QHash<int, QString>& known,
                        const QString& ran = {}) {
    QHash<int, QString> applied = known;
    if (checksumsKept(cn)) {
        const PgResult recorded =
            cn.exec(QStringLiteral("select Version, Checksum from dbo.SchemaVersion where Checksum is not null"));
        for (int i = 0; i < recorded.rows(); ++i) applied.insert(recorded.value(i, 0).toInt(), recorded.text(i, 1));
    }
    QStringList changed;
    for (auto it = applied.cbegin(); it != applied.cend(); ++it)
        if (const SchemaStep* step = stepOf(steps, it.key()); step && step->checksum != it.value())
            changed << stepFileName(*step);
    if (changed.isEmpty()) return;
    std::sort(changed.begin(), changed.end());
    const QString which = changed.size() == 1
                              ? QStringLiteral("the step %1 of this build is not the one")
                              : QStringLiteral("the steps %1 of this build are not the ones");
    throw RuntimeError(err::InvalidProcedureCall,
                       (ran.isEmpty() ? QStringLiteral("The database upgrade was not started: ") : ran) +
                           which.arg(changed.join(QStringLiteral(", "))) +
                           QStringLiteral(" this database applied.  A step once applied is never edited; upgrade "
                                          "with a build whose step files are as released."),
                       kUpgradeSource);
}

bool stepsPending(const std::vector<SchemaStep>& steps, const QSet<int>& done) {
    return std::any_of(steps.begin(), steps.end(),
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

namespace {
// What the program's login made in public and dbo that no step creates and
// that a session's start may run: its operators and routines, as statements
// that drop them.
QStringList loginsOwnCode(const ConnectionParams& params) {
    ConnectionParams catalogue = params;
    catalogue.catalogueOnly = true;
    Connection cn;
    cn.Open(catalogue);
    const PgResult found = cn.exec(QStringLiteral(
        "select 'OPERATOR', o.oid::pg_catalog.regoperator::pg_catalog.text, n.nspname::pg_catalog.text, "
        " o.oprname::pg_catalog.text from pg_catalog.pg_operator o "
        " join pg_catalog.pg_namespace n on n.oid operator(pg_catalog.=) o.oprnamespace "
        " where n.nspname operator(pg_catalog.=) any ('{public,dbo}') and o.oprowner operator(pg_catalog.=) "
        " (select r.oid from pg_catalog.pg_roles r where r.rolname operator(pg_catalog.=) session_user) "
        "union all "
        "select 'ROUTINE', p.oid::pg_catalog.regprocedure::pg_catalog.text, n.nspname::pg_catalog.text, "
        " p.proname::pg_catalog.text from pg_catalog.pg_proc p "
        " join pg_catalog.pg_namespace n on n.oid operator(pg_catalog.=) p.pronamespace "
        " where n.nspname operator(pg_catalog.=) any ('{public,dbo}') and p.proowner operator(pg_catalog.=) "
        " (select r.oid from pg_catalog.pg_roles r where r.rolname operator(pg_catalog.=) session_user) "
        "order by 1, 2"));
    QStringList drops;
    for (int row = 0; row < found.rows(); ++row) {
        if (found.text(row, 0) == QLatin1String("ROUTINE") &&
            programObjectNames().contains(found.text(row, 2) + u'.' + found.text(row, 3)))
            continue;
        drops << QStringLiteral("DROP %1 %2").arg(found.text(row, 0), found.text(row, 1));
    }
    return drops;
}

QString shellQuoted(const QString& word) { return u'\'' + QString(word).replace(u'\'', QLatin1String("'\\''")) + u'\''; }
} // namespace

void openProgramLoginSession(Connection& cn, const ConnectionParams& params, const QString& command) {
    try {
        cn.Open(params);
    } catch (const RuntimeError& e) {
        if (e.number() != dberr::LoginFailed && e.number() != dberr::ConnectionFailed) throw;
        // Told by what the server says to a bare login of that login's.
        QString refusal;
        const LoginAnswer answer = probeLogin(params, &refusal);
        const QString passwordRoads =
            QStringLiteral("The program's work runs only in a session of that login's own, never in a superuser's, "
                           "and that login is given only its own password: set TAVREL_OWNER_PASSWORD to it and run "
                           "the command again, give the login a line in the password file (~/.pgpass), or run %1 "
                           "--user %2 with its password in PGPASSWORD.")
                .arg(command, params.user);
        if (answer == LoginAnswer::NeedsPassword)
            throw RuntimeError(err::InvalidProcedureCall,
                               QStringLiteral("The server asks the program's login %1 for a password on the database "
                                              "%2, and none was given for it.  %3")
                                   .arg(params.user, params.database, passwordRoads),
                               kUpgradeSource);
        if (answer == LoginAnswer::Refused)
            throw RuntimeError(err::InvalidProcedureCall,
                               QStringLiteral("The program's login %1 could not log in to the database %2 (%3).  %4")
                                   .arg(params.user, params.database, refusal, passwordRoads),
                               kUpgradeSource);
        if (answer == LoginAnswer::Unreachable) throw;
        // It logs in: what held its session's start is the login's own.
        QStringList drops;
        try {
            drops = loginsOwnCode(params);
        } catch (const RuntimeError&) {   // told without them
        }
        QString words = QStringLiteral("The program's login %1 logs in to the database %2, but its session's start "
                                       "did not finish: the server answers, and what held it is something that login "
                                       "made, which its own sessions run (an operator, a function or a setting of "
                                       "its own).  Nothing was done.")
                            .arg(params.user, params.database);
        if (!drops.isEmpty()) {
            constexpr int kNamed = 5;
            words += QStringLiteral("  What it made in public and dbo that no step of the program creates: %1%2.  "
                                    "Drop what is not wanted there, as that login: psql -X -d %3 -U %4 -c %5; then run "
                                    "the command again.")
                         .arg(drops.mid(0, kNamed).join(QStringLiteral(", ")).remove(QStringLiteral("DROP ")),
                              drops.size() > kNamed ? QStringLiteral(" and %1 more").arg(drops.size() - kNamed) : QString(),
                              shellQuoted(params.database), shellQuoted(params.user),
                              shellQuoted(drops.join(QStringLiteral("; "))));
        }
        throw RuntimeError(err::InvalidProcedureCall, words, kUpgradeSource);
    }
    // The session is that login's own, and no superuser's.
    try {
        RequireOwnSession(cn, true);
    } catch (...) {
        cn.Close();
        throw;
    }
}

const QSet<QString>& programObjectNames() {
    static const QSet<QString> names = [] {
        QSet<QString> found;
        static const QRegularExpression comment(QStringLiteral("--[^\\n]*"));
        static const QRegularExpression created(
            QStringLiteral("\\bcreate\\s+(?:or\\s+replace\\s+)?(?:unlogged\\s+)?"
                           "(?:table|view|materialized\\s+view|sequence|function|procedure|aggregate|type|domain|"
                           "statistics)\\s+"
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

namespace {
// One kind of object of the program's schemas for schemaObjectsNotOwnedBy:
// what ALTER takes, its catalogue, and its name, owner, schema and plain
// name there (an extension's member aside).
struct ObjectKind {
    const char* kind;
    const char* catalogue;
    const char* name;
    const char* owner;
    const char* schema;
    const char* plain;
    const char* where;   // more of the kind's condition, or ""
};
constexpr ObjectKind kObjectKinds[] = {
    {"case x.relkind when 'v' then 'VIEW' when 'm' then 'MATERIALIZED VIEW' when 'S' then 'SEQUENCE' "
     "when 'f' then 'FOREIGN TABLE' else 'TABLE' end",
     "pg_class", "x.oid::pg_catalog.regclass::text", "x.relowner", "x.relnamespace", "x.relname",
     "and x.relkind in ('r', 'p', 'v', 'm', 'S', 'f') and not exists (select 1 from pg_catalog.pg_depend d "
     "where d.classid = 'pg_catalog.pg_class'::regclass and d.objid = x.oid and d.deptype in ('a', 'i'))"},
    {"'ROUTINE'", "pg_proc", "x.oid::pg_catalog.regprocedure::text", "x.proowner", "x.pronamespace", "x.proname", ""},
    // Composite types of their own, domains, enums, ranges and base types; a
    // table's row type, an array's and a range's multirange go with theirs.
    {"case x.typtype when 'd' then 'DOMAIN' else 'TYPE' end", "pg_type", "x.oid::pg_catalog.regtype::text",
     "x.typowner", "x.typnamespace", "x.typname",
     "and x.typtype in ('b', 'c', 'd', 'e', 'r') and (x.typrelid = 0 or (select c.relkind from pg_catalog.pg_class c "
     "where c.oid = x.typrelid) = 'c') and not exists (select 1 from pg_catalog.pg_depend d "
     "where d.classid = 'pg_catalog.pg_type'::regclass and d.objid = x.oid and d.deptype = 'i')"},
    {"'OPERATOR'", "pg_operator", "x.oid::pg_catalog.regoperator::text", "x.oprowner", "x.oprnamespace", "x.oprname",
     ""},
    {"'OPERATOR CLASS'", "pg_opclass",
     "pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(x.opcname) || ' USING ' || "
     "(select a.amname from pg_catalog.pg_am a where a.oid = x.opcmethod)",
     "x.opcowner", "x.opcnamespace", "x.opcname", ""},
    {"'OPERATOR FAMILY'", "pg_opfamily",
     "pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(x.opfname) || ' USING ' || "
     "(select a.amname from pg_catalog.pg_am a where a.oid = x.opfmethod)",
     "x.opfowner", "x.opfnamespace", "x.opfname", ""},
    {"'COLLATION'", "pg_collation", "pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(x.collname)",
     "x.collowner", "x.collnamespace", "x.collname", ""},
    {"'CONVERSION'", "pg_conversion", "pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(x.conname)",
     "x.conowner", "x.connamespace", "x.conname", ""},
    {"'TEXT SEARCH CONFIGURATION'", "pg_ts_config",
     "pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(x.cfgname)", "x.cfgowner", "x.cfgnamespace",
     "x.cfgname", ""},
    {"'TEXT SEARCH DICTIONARY'", "pg_ts_dict",
     "pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(x.dictname)", "x.dictowner",
     "x.dictnamespace", "x.dictname", ""},
    {"'STATISTICS'", "pg_statistic_ext",
     "pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(x.stxname)", "x.stxowner",
     "x.stxnamespace", "x.stxname", ""},
};
} // namespace

std::vector<SchemaObject> schemaObjectsNotOwnedBy(Connection& cn, const QString& login) {
    QStringList kinds;
    for (const ObjectKind& k : kObjectKinds)
        kinds << QStringLiteral(
                     " select %1 as kind, %3 as name, pg_catalog.pg_get_userbyid(%4)::text as owner, "
                     "  n.nspname::text as nspname, %6::text as objname "
                     " from pg_catalog.%2 x join pg_catalog.pg_namespace n on n.oid = %5 "
                     " where n.nspname in ('public', 'dbo') %7 and not exists (select 1 from pg_catalog.pg_depend d "
                     "  where d.classid = 'pg_catalog.%2'::regclass and d.objid = x.oid and d.deptype = 'e')")
                     .arg(QLatin1String(k.kind), QLatin1String(k.catalogue), QLatin1String(k.name),
                          QLatin1String(k.owner), QLatin1String(k.schema), QLatin1String(k.plain),
                          QLatin1String(k.where));
    const PgResult found =
        cn.exec(QStringLiteral("select o.kind, o.name, o.owner, o.nspname || '.' || o.objname from (") +
                    kinds.join(QStringLiteral(" union all ")) +
                    QStringLiteral(") o where o.owner <> $1::text order by o.name, o.kind"),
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

QStringList uncheckedSteps(Connection& cn) {
    QStringList unchecked;
    if (cn.exec(QStringLiteral("select 1 ") + QLatin1String(kVersionTableRow)).rows() == 0 || !checksumsKept(cn))
        return unchecked;
    const PgResult open =
        cn.exec(QStringLiteral("select Version from dbo.SchemaVersion where Checksum is null order by Version"));
    for (int i = 0; i < open.rows(); ++i)
        if (const SchemaStep* step = stepOf(schemaSteps(), open.value(i, 0).toInt())) unchecked << stepFileName(*step);
    return unchecked;
}

QString uncheckedStepsNote(Connection& cn) {
    const QStringList unchecked = uncheckedSteps(cn);
    if (unchecked.isEmpty()) return {};
    const bool one = unchecked.size() == 1;
    return QStringLiteral("The %1 %2 %3 not checked on this database: the file %4 it applied is not known to be the "
                          "released one (changed in place before steps were held to their files), so a change to %5 "
                          "since is not told.")
        .arg(one ? QStringLiteral("step") : QStringLiteral("steps"), unchecked.join(QStringLiteral(", ")),
             one ? QStringLiteral("is") : QStringLiteral("are"), one ? QStringLiteral("of it") : QStringLiteral("of each"),
             one ? QStringLiteral("it") : QStringLiteral("them"));
}

int upgradeSchema(Connection& cn, const std::function<bool()>& waitForOther) {
    return upgradeSchema(cn, schemaSteps(), waitForOther);
}

int upgradeSchema(Connection& cn, const std::vector<SchemaStep>& steps, const std::function<bool()>& waitForOther) {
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
        if (const QString refusal = SuperuserLoginRefusal(cn, params.user); !refusal.isEmpty())
            throw RuntimeError(err::InvalidProcedureCall, refusal, kUpgradeSource);
        // The server's own rules say how it logs in (its socket, a password file).
        params.password.clear();
        params.catalogueOnly = false;
        Connection own;
        openProgramLoginSession(own, params, QStringLiteral("tavrel-admin upgrade"));
        return upgradeSchema(own, steps, waitForOther);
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
            if (before.rows() > 0 && (!before.value(0, 0).toBool() || stepsPending(steps, recordedVersions(cn))))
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
            // Every file this database applied that can be known is held to this
            // build's before any step runs.
            const QHash<int, QString> knownFiles =
                known ? knownAppliedChecksums(cn, steps, done) : QHash<int, QString>();
            if (known) refuseChangedSteps(cn, steps, knownFiles);
            const bool pending = stepsPending(steps, done);
            if (known && pending) refuseProgramObjectsOfOthers(cn, programLogin(cn));
            if (pending) cn.setCommandTimeout(0);
            cn.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS dbo; "
                                   "CREATE TABLE IF NOT EXISTS dbo.SchemaVersion (Version integer PRIMARY KEY, "
                                   "Name text NOT NULL, AppliedOn timestamp NOT NULL DEFAULT localtimestamp)"));
            int applied = 0;
            QStringList ran;
            for (const auto& step : steps) {
                if (done.contains(step.version)) continue;
                cn.exec(step.sql);
                cn.exec(QStringLiteral("insert into dbo.SchemaVersion (Version, Name) values ($1, $2)"),
                        {step.version, step.name});
                ran << stepFileName(step).left(4);
                ++applied;
            }
            // Each step applied now is recorded with its file's checksum (the
            // column comes with a step), and so is each file known above that
            // an older build applied; what a step recorded for the steps an older
            // build applied is held to this build's files as well.
            if ((applied > 0 || !knownFiles.isEmpty()) && checksumsKept(cn)) {
                for (const auto& step : steps)
                    if (!done.contains(step.version))
                        cn.exec(QStringLiteral("update dbo.SchemaVersion set Checksum = $2 where Version = $1"),
                                {step.version, step.checksum});
                // A login that may not write the version table (nothing to apply) leaves them to the next upgrade.
                const bool mayRecord = !knownFiles.isEmpty() &&
                                       cn.exec(QStringLiteral("select has_table_privilege('dbo.schemaversion', 'UPDATE')"))
                                           .value(0, 0)
                                           .toBool();
                for (auto it = knownFiles.cbegin(); mayRecord && it != knownFiles.cend(); ++it)
                    cn.exec(QStringLiteral("update dbo.SchemaVersion set Checksum = $2 where Version = $1 "
                                           "and Checksum is null"),
                            {it.key(), it.value()});
                if (applied > 0) {
                    const QString them = applied == 1 ? QStringLiteral("it") : QStringLiteral("them");
                    refuseChangedSteps(
                        cn, steps, {},
                        QStringLiteral("The database upgrade applied %1 and %2: ")
                            .arg(applied == 1 ? QStringLiteral("the step ") + ran.first()
                                              : QStringLiteral("the steps %1 to %2").arg(ran.first(), ran.last()),
                                 ownTransaction ? QStringLiteral("rolled %1 back").arg(them)
                                                : QStringLiteral("leaves %1 to the transaction it was given "
                                                                 "to roll back")
                                                      .arg(them)));
                }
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
