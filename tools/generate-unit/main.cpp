/*
 * Turns the command line into UnitGeneratorOptions, has UnitGenerator write one synthetic unit to
 * a PostgreSQL database and prints what was written. The generation options are read before a
 * connection is opened. A first session, limited to the catalogue, checks which login is in use; a
 * second one checks the schema version and then carries the generation. A RuntimeError raised at
 * one of these steps goes to the single handler in main, which prints it and returns 1, while a
 * finished run returns 0.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include "data/Connection.h"
#include "data/OwnSession.h"
#include "data/SchemaUpgrade.h"
#include "generate-unit/UnitGenerator.h"
#include "data/RuntimeError.h"

using namespace tavrel;

namespace {

// Keeps an option left out, which gives the fallback, apart from one with unusable text, which
// throws: toInt alone would give 0 for both. The whole text has to be a number that fits an int,
// so "12x" and 3000000000 are refused. Negative numbers pass, as no range is checked here. Call it
// inside main's try block, whose handler prints the message.
int wholeNumber(const QCommandLineParser& args, const QString& option, int fallback) {
    if (!args.isSet(option)) return fallback;
    bool ok = false;
    const int value = args.value(option).toInt(&ok);
    if (!ok) throw RuntimeError(err::InvalidProcedureCall, QStringLiteral("--%1 must be a whole number.").arg(option));
    return value;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrel-generate"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Fills a Tavrel database with a synthetic neonatal unit: sites, staff, mothers,\n"
        "pregnancies, infants born over the years with their stays, daily doctors,\n"
        "measurements and bed locations, and a second record of one infant in the unit to\n"
        "merge. The same seed and last day give the same rows;\n"
        "keys continue after those already in the database. Everything is written in one\n"
        "transaction."));
    parser.addHelpOption();
    // The number options have no default value here: wholeNumber supplies it when isSet is false.
    // The server options do, so for them the command line wins over the PG variable, and that over
    // the built-in text. A variable that is set but empty still counts as set and gives an empty
    // value.
    parser.addOptions({
        {QStringLiteral("seed"), QStringLiteral("Seed of the random draws (default 1)."), QStringLiteral("n")},
        {QStringLiteral("infants"), QStringLiteral("Number of infants (default 1000)."), QStringLiteral("n")},
        {QStringLiteral("years"), QStringLiteral("Years of history before the last day (default 5)."), QStringLiteral("n")},
        {QStringLiteral("census"),
         QStringLiteral("Infants still in the unit on the last day (default: as many as a unit of this size holds)."),
         QStringLiteral("n")},
        {QStringLiteral("sites"), QStringLiteral("Number of sites sharing the database (default 1)."), QStringLiteral("n")},
        {QStringLiteral("lab-specimens"),
         QStringLiteral("Pending lab specimens staged for the lab interface, each for an infant in the unit "
                        "picked at random, a few for record numbers of no infant (default: three times the "
                        "infants in the unit on the last day)."),
         QStringLiteral("n")},
        {QStringLiteral("org-id"), QStringLiteral("Org ID of the first site (default: the SiteOrgID setting, or NICU1)."),
         QStringLiteral("id")},
        {QStringLiteral("until"),
         QStringLiteral("Last day of the history, yyyy-MM-dd, today at the latest (default today). Nothing is "
                        "dated after the moment of the run."),
         QStringLiteral("date")},
        {QStringLiteral("host"), QStringLiteral("Server host or socket folder."), QStringLiteral("host"),
         qEnvironmentVariable("PGHOST", QStringLiteral("localhost"))},
        {QStringLiteral("port"), QStringLiteral("Server port."), QStringLiteral("port"),
         qEnvironmentVariable("PGPORT", QStringLiteral("5432"))},
        {QStringLiteral("user"), QStringLiteral("Database user."), QStringLiteral("user"), qEnvironmentVariable("PGUSER")},
        {QStringLiteral("dbname"), QStringLiteral("Database name."), QStringLiteral("name"),
         qEnvironmentVariable("PGDATABASE", QStringLiteral("tavrel"))},
    });
    // Ends the program by itself after --help, an unknown option or a missing value, so the code
    // below sees a well-formed command line only.
    parser.process(app);

    try {
        UnitGeneratorOptions options;
        // The cast wraps negative numbers: --seed -1 seeds with 4294967295. Seeds from 2147483648
        // up do not fit the int and are refused when written as such.
        options.seed = static_cast<std::uint32_t>(wholeNumber(parser, QStringLiteral("seed"), 1));
        options.infants = wholeNumber(parser, QStringLiteral("infants"), 1000);
        options.years = wholeNumber(parser, QStringLiteral("years"), 5);
        // -1 is the options' own mark for a census worked out from the unit's size, so typing
        // --census -1 equals leaving it out.
        options.census = wholeNumber(parser, QStringLiteral("census"), -1);
        options.sites = wholeNumber(parser, QStringLiteral("sites"), 1);
        options.orgId = parser.value(QStringLiteral("org-id"));
        // Off by default in the options, but always on for this tool, which has no switch for it.
        options.duplicatePair = true;
        // Without --until the date stays invalid, which the options take as today. A date typed
        // wrongly would be invalid too, and so pass for today, hence the check: 2023-02-30 is an
        // error.
        if (parser.isSet(QStringLiteral("until"))) {
            options.until = QDate::fromString(parser.value(QStringLiteral("until")), Qt::ISODate);
            if (!options.until.isValid())
                throw RuntimeError(err::InvalidProcedureCall, QStringLiteral("--until takes a date as yyyy-MM-dd."));
        }
        // A unit comes with results waiting in the lab interface, so Transfer Lab Results has work.
        options.labSpecimens =
            wholeNumber(parser, QStringLiteral("lab-specimens"), 3 * UnitGenerator(options).censusFor());

        ConnectionParams params;
        params.host = parser.value(QStringLiteral("host"));
        params.port = parser.value(QStringLiteral("port")).toInt();
        params.user = parser.value(QStringLiteral("user"));
        params.database = parser.value(QStringLiteral("dbname"));
        // The password has no option, which keeps it out of the process's argument list.
        params.password = qEnvironmentVariable("PGPASSWORD");
        params.applicationName = QStringLiteral("tavrel-generate");
        // Asked first in a session that reads pg_catalog alone: the unit is
        // written as the program's login, never in a superuser's session, which
        // would run what that login made.
        {
            // The restriction is set on a copy, so that params still opens an ordinary session for
            // the writing below. The block ends the life of this first connection object before
            // the second is made.
            ConnectionParams catalogue = params;
            catalogue.catalogueOnly = true;
            Connection asked;
            asked.Open(catalogue);
            RequireOwnSession(asked);
            // Names and the equals operator are qualified with pg_catalog, so the session's
            // search_path has no say in what they mean. session_user is the login itself, which a
            // SET ROLE does not change.
            if (asked.exec(QStringLiteral("select r.rolsuper from pg_catalog.pg_roles r "
                                          "where r.rolname operator(pg_catalog.=) session_user"))
                    .value(0, 0)
                    .toBool()) {
                // The name serves only as advice in the message; the run stops here whichever it
                // is.
                QString program = programLoginOf(asked);
                if (program.isEmpty()) program = QStringLiteral("tavrel_owner");
                // Both texts go into one arg call, which replaces %1 and %2 in a single pass: a
                // login name that itself contains "%2" stays as it is.
                throw RuntimeError(err::InvalidProcedureCall,
                                   QStringLiteral("The login %1 is a database superuser: the unit is written as the "
                                                  "program's login, whose tables' triggers and functions a superuser's "
                                                  "session would run with a superuser's rights.  Run tavrel-generate "
                                                  "--user %2 (its password, if the server asks for one, in "
                                                  "PGPASSWORD), as scripts/generate-unit does.")
                                       .arg(sessionLogin(asked), program));
            }
        }
        Connection cn;
        cn.Open(params);
        cn.setCommandTimeout(0);   // large units take a while
        // Only an older schema stops the run: with 9 as the latest version, 8 is refused, while 9
        // and 10 go on. The check comes before generate, so nothing has been written when it
        // fails.
        const int version = appliedSchemaVersion(cn);
        if (version < latestSchemaVersion())
            throw RuntimeError(err::InvalidProcedureCall,
                               QStringLiteral("The database schema is at version %1 of %2: bring it up to date with "
                                              "tavrel-admin upgrade first.")
                                   .arg(version)
                                   .arg(latestSchemaVersion()));

        // Started after the connection and the checks, so the time printed leaves them out.
        QElapsedTimer timer;
        timer.start();
        // The report starts only once this returns, so a failed generation leaves nothing on
        // standard output.
        const UnitGeneratorResult result = UnitGenerator(options).generate(cn);
        QTextStream out(stdout);
        out << "Sites " << result.orgIds.join(QStringLiteral(", ")) << "; " << result.census
            << " infants in the unit on the last day.\n";
        // The width of -30 pads the table name on the right: "Infants" gets 23 blanks after it,
        // and the row counts start in one column.
        for (const auto& [table, rows] : result.rowsWritten) out << QStringLiteral("  %1 %2\n").arg(table, -30).arg(rows);
        for (const QString& skipped : result.skipped) out << "  skipped: " << skipped << '\n';
        // 0 means that no second record was made.
        if (result.duplicate)
            out << "Infants " << result.duplicateOf << " and " << result.duplicate
                << " are two records of one infant (the same birth moment and weight), to merge.\n";
        out << "Written in " << timer.elapsed() << " ms.\n";
        return 0;
    } catch (const RuntimeError& e) {
        // Goes to standard error, apart from the report. The unnamed stream is destroyed at the
        // end of the statement, which flushes the text before main returns.
        QTextStream(stderr) << "tavrel-generate: " << e.description() << " (error " << e.number() << ")\n";
        return 1;
    }
}
