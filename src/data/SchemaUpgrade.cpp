#include "data/SchemaUpgrade.h"

#include "data/ReferenceWords.h"
#include "data/Connection.h"
#include "data/RuntimeError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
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
} // namespace

int schemaUpgradeCount() { return upgradeCounter(); }

int upgradeSchema(Connection& cn) {
    const bool ownTransaction = !cn.inTransaction();
    if (ownTransaction) cn.BeginTrans();
    try {
        // Two workstations upgrading at once: the second waits, then finds nothing to do.
        cn.exec(QStringLiteral("SET LOCAL statement_timeout = 0"));   // a large database may take a while
        // It waits for another workstation's upgrade, and for the tables it alters, as long as they take.
        cn.exec(QStringLiteral("SET LOCAL lock_timeout = 0"));
        cn.exec(QStringLiteral("select pg_advisory_xact_lock(7366322)"));
        cn.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS dbo; "
                               "CREATE TABLE IF NOT EXISTS dbo.SchemaVersion (Version integer PRIMARY KEY, "
                               "Name text NOT NULL, AppliedOn timestamp NOT NULL DEFAULT localtimestamp)"));
        // Every step not yet recorded, in order, so that a step merged later
        // under a lower number is applied too.
        QSet<int> done;
        PgResult recorded = cn.exec(QStringLiteral("select Version from dbo.SchemaVersion"));
        for (int i = 0; i < recorded.rows(); ++i) done.insert(std::atoi(PQgetvalue(recorded.get(), i, 0)));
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
