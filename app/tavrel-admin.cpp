#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "core/Connection.h"
#include "core/SchemaUpgrade.h"
#include "platform/RuntimeError.h"

using namespace tavrel;

namespace {

int upgrade(const QCommandLineParser& args) {
    ConnectionParams params;
    params.host = args.value(QStringLiteral("host"));
    params.port = args.value(QStringLiteral("port")).toInt();
    params.user = args.value(QStringLiteral("user"));
    params.database = args.value(QStringLiteral("dbname"));
    params.password = qEnvironmentVariable("PGPASSWORD");
    params.applicationName = QStringLiteral("tavrel-admin");
    Connection cn;
    cn.Open(params);
    const int before = appliedSchemaVersion(cn);
    const int applied = upgradeSchema(cn);
    QTextStream(stdout) << "Schema of database " << params.database << ": version " << before << " -> "
                        << appliedSchemaVersion(cn) << " (" << applied << " step(s) applied)\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrel-admin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tavrel database administration.\n\nCommands:\n"
                                                    "  upgrade   bring the database schema up to date"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("upgrade"));
    parser.addOption({QStringLiteral("host"), QStringLiteral("Server host or socket folder."), QStringLiteral("host"),
                      qEnvironmentVariable("PGHOST", QStringLiteral("localhost"))});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Server port."), QStringLiteral("port"),
                      qEnvironmentVariable("PGPORT", QStringLiteral("5432"))});
    parser.addOption({QStringLiteral("user"), QStringLiteral("Database user."), QStringLiteral("user"),
                      qEnvironmentVariable("PGUSER")});
    parser.addOption({QStringLiteral("dbname"), QStringLiteral("Database name."), QStringLiteral("name"),
                      qEnvironmentVariable("PGDATABASE", QStringLiteral("tavrel"))});
    parser.process(app);
    const QStringList positional = parser.positionalArguments();
    try {
        if (positional.value(0) == QLatin1String("upgrade")) return upgrade(parser);
    } catch (const RuntimeError& e) {
        QTextStream(stderr) << "tavrel-admin: " << e.description() << " (error " << e.number() << ")\n";
        return 1;
    }
    parser.showHelp(2);
}
