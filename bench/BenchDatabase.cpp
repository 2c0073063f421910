#include "BenchDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

#include "data/DE1.h"
#include "data/SchemaUpgrade.h"

namespace tavrel::bench {

ConnectionParams benchParams(const QString& database) {
    ConnectionParams p;
    p.host = qEnvironmentVariable("PGHOST");
    p.port = qEnvironmentVariableIntValue("PGPORT") ? qEnvironmentVariableIntValue("PGPORT") : 5432;
    p.user = qEnvironmentVariable("PGUSER");
    p.password = qEnvironmentVariable("PGPASSWORD");
    p.database = database;
    return p;
}

UnitGeneratorOptions largeUnit(int seed, int infants, const QString& orgId) {
    UnitGeneratorOptions o;
    o.seed = static_cast<std::uint32_t>(seed);
    o.infants = infants;
    o.census = 40;
    o.years = 20;
    o.orgId = orgId;
    return o;
}

BenchDatabase openGeneratedDatabase(const QString& database, const UnitGeneratorOptions& options) {
    BenchDatabase result;
    const bool reuse = qEnvironmentVariableIntValue("TAVREL_BENCH_REUSE") != 0;
    {
        Connection admin;
        admin.Open(benchParams(QStringLiteral("postgres")));
        result.reused =
            reuse && admin.exec(QStringLiteral("select 1 from pg_database where datname = $1"), {database}).rows() > 0;
        if (!result.reused) {
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
            admin.exec(QStringLiteral("CREATE DATABASE %1").arg(database));
        }
    }
    Connection& cn = DE1().CNN1;
    cn.Open(benchParams(database));
    cn.setCommandTimeout(0);
    result.schemaSteps = upgradeSchema(cn);
    if (!result.reused) UnitGenerator(options).generate(cn);
    // As autovacuum leaves a settled database: hint bits set, visibility map and statistics current.
    cn.exec(QStringLiteral("VACUUM ANALYZE"));
    return result;
}

double serverSeconds(const QString& sql, const QVariantList& values) {
    const PgResult r = DE1().CNN1.exec(QStringLiteral("EXPLAIN (ANALYZE, TIMING OFF, FORMAT JSON) ") + sql, values);
    const QJsonObject plan = QJsonDocument::fromJson(r.text(0, 0).toUtf8()).array().at(0).toObject();
    return (plan.value(QStringLiteral("Planning Time")).toDouble() + plan.value(QStringLiteral("Execution Time")).toDouble()) /
           1000.0;
}

MsgBoxResult YesUi::MsgBox(const QString&, int buttons, const QString&) {
    return (buttons & 0x7) == vbYesNo ? vbYes : vbOK;
}

void YesUi::EndProgram(int exitCode) { std::exit(exitCode); }

} // namespace tavrel::bench
