#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/OwnSession.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "data/SchemaUpgrade.h"
#include "data/UnitClock.h"
#include "host/DatabaseRoles.h"
#include "host/InteropSecurityStore.h"
#include "host/UserAdministration.h"
#include "inbound/modPopulate.h"
#include "startup/SiteSettingKinds.h"
#include "startup/modDBConfig.h"
#include "startup/modEncryption.h"
#include "startup/modSettingsDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include "data/RuntimeError.h"

using namespace tavrel;

namespace {

const QString kPasswordVariable = QStringLiteral("TAVREL_ADMIN_PASSWORD");
const char* const kOwnerPasswordVariable = "TAVREL_OWNER_PASSWORD";
const char* const kReaderPasswordVariable = "TAVREL_READER_PASSWORD";

// The password of the login given (PGPASSWORD), taken out of the environment
// at the start: the connection library offers it to no other login.
QString gGivenPassword;

[[noreturn]] void usageError(const QString& message) {
    throw RuntimeError(err::InvalidProcedureCall, message, QStringLiteral("tavrel-admin"));
}

ConnectionParams givenLogin(const QCommandLineParser& args, const QString& database) {
    ConnectionParams params;
    params.host = args.value(QStringLiteral("host"));
    params.port = args.value(QStringLiteral("port")).toInt();
    params.user = args.value(QStringLiteral("user"));
    // Named even when the connection library would choose it (the system
    // user's name), so that the session is held to it.
    if (params.user.isEmpty())
        if (const passwd* entry = getpwuid(geteuid())) params.user = QString::fromLocal8Bit(entry->pw_name);
    params.database = database;
    params.password = gGivenPassword;
    params.applicationName = QStringLiteral("tavrel-admin");
    return params;
}

// Closes a session that is not its own login's before anything is read in it.
void requireOwn(Connection& cn, bool superuserBarred) {
    try {
        RequireOwnSession(cn, superuserBarred);
    } catch (...) {
        cn.Close();
        throw;
    }
}

// A session of the login given, as itself: for a login that is not above the
// program's, or the program's login itself.
Connection& openDatabase(Connection& cn, const QCommandLineParser& args) {
    cn.Open(givenLogin(args, args.value(QStringLiteral("dbname"))));
    requireOwn(cn, false);
    return cn;
}

// A session of the login given in which nothing the program's login can
// create or set is found by name or shapes it: the roles, their rights, the
// database and its owners are all it touches.
Connection& openCatalogueSession(Connection& cn, const QCommandLineParser& args, const QString& database) {
    ConnectionParams params = givenLogin(args, database);
    params.catalogueOnly = true;
    cn.Open(params);
    requireOwn(cn, false);
    // Told once a run for each database: what this session held off reaches every other one.
    static QSet<QString> told;
    if (!told.contains(database)) {
        told.insert(database);
        if (const QString note = HeldOffSettingsNote(cn); !note.isEmpty()) QTextStream(stderr) << note << '\n';
    }
    return cn;
}

// A word of a command line as a shell reads it back.
QString shellWord(const QString& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=,@+-]+$"));
    return plain.match(word).hasMatch() ? word : u'\'' + QString(word).replace(u'\'', QLatin1String("'\\''")) + u'\'';
}

// This command line again, for advice; --user and its value left out, since
// the advice names the login to use, unless `keepUser`.
QString commandLine(bool keepUser = false) {
    QStringList words{QStringLiteral("tavrel-admin")};
    const QStringList given = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QString& word = given[i];
        if (word == QLatin1String("--user") && !keepUser) {
            ++i;
            continue;
        }
        if (word.startsWith(QLatin1String("--user=")) && !keepUser) continue;
        words << shellWord(word);
    }
    return words.join(u' ');
}

// Where the login given stands towards the program's login.
struct Standing {
    QString login;
    bool superuser = false;
    QString program;      // the owner of the schema; empty before the first upgrade
    bool actsForProgram = false;
    QString programIsSuperuser;   // the refusal when the program's login is a superuser
};

Standing standingOf(Connection& catalogue) {
    const PgResult who = catalogue.exec(QStringLiteral(
        "select current_user::text, (select r.rolsuper from pg_catalog.pg_roles r where r.rolname = current_user)"));
    Standing standing;
    standing.login = who.text(0, 0);
    standing.superuser = who.value(0, 1).toBool();
    standing.program = programLoginOf(catalogue);
    if (!standing.program.isEmpty())
        standing.actsForProgram = catalogue.exec(QStringLiteral("select pg_catalog.pg_has_role($1::text::name, 'MEMBER')"),
                                                 {standing.program})
                                      .value(0, 0)
                                      .toBool();
    if (!standing.program.isEmpty() && standing.program != standing.login)
        standing.programIsSuperuser = SuperuserLoginRefusal(catalogue, standing.program);
    return standing;
}

// A session of the program's login, on the server and database given.
void openProgramSession(Connection& cn, const QCommandLineParser& args, const QString& program) {
    ConnectionParams params = givenLogin(args, args.value(QStringLiteral("dbname")));
    params.user = program;
    // Its own password, a password file's line for it or the server's own
    // rules: never the password of the login given.
    params.password = qEnvironmentVariable(kOwnerPasswordVariable);
    openProgramLoginSession(cn, params, commandLine());
}

// Opens the session a command's work runs in. A login above the program's (a
// superuser, or one that may act for it) never runs what the program's login
// owns or can create: the work runs in a session of that login's own.
Connection& openWorkSession(Connection& cn, const QCommandLineParser& args) {
    Standing standing;
    {
        Connection catalogue;
        openCatalogueSession(catalogue, args, args.value(QStringLiteral("dbname")));
        standing = standingOf(catalogue);
    }
    if (standing.program.isEmpty() && standing.superuser)
        usageError(QStringLiteral("The database %1 has no Tavrel schema yet.  Create it first, with the program's own "
                                  "logins: tavrel-admin upgrade --create-database --owner tavrel_owner --reader "
                                  "tavrel_reader")
                       .arg(args.value(QStringLiteral("dbname"))));
    if (standing.program.isEmpty() || standing.login == standing.program ||
        (!standing.superuser && !standing.actsForProgram))
        return openDatabase(cn, args);
    // Its session would run whatever it made with a superuser's rights.
    if (!standing.programIsSuperuser.isEmpty()) usageError(standing.programIsSuperuser);
    openProgramSession(cn, args, standing.program);
    return cn;
}

QString required(const QCommandLineParser& args, const char* option) {
    const QString name = QString::fromLatin1(option);
    const QString value = args.value(name);
    if (value.trimmed().isEmpty()) usageError(QStringLiteral("--%1 is required.").arg(name));
    return value;
}

int integerOption(const QCommandLineParser& args, const char* option) {
    bool ok = false;
    const int value = required(args, option).toInt(&ok);
    if (!ok) usageError(QStringLiteral("--%1 must be a whole number.").arg(QString::fromLatin1(option)));
    return value;
}

// One line from the terminal with echo off.
QString readHidden(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
    if (!got) usageError(QStringLiteral("No password was typed."));
    return QString::fromStdString(line);
}

// The password from the environment (unattended installs) or typed twice at the terminal.
QString newPassword(const std::function<QString(const QString&)>& problem) {
    if (qEnvironmentVariableIsSet(qPrintable(kPasswordVariable))) {
        const QString password = qEnvironmentVariable(qPrintable(kPasswordVariable));
        if (const QString p = problem(password); !p.isEmpty()) usageError(p);
        return password;
    }
    if (!isatty(STDIN_FILENO))
        usageError(QStringLiteral("No terminal to type the password at: set %1.").arg(kPasswordVariable));
    for (;;) {
        const QString password = readHidden("Password: ");
        if (const QString p = problem(password); !p.isEmpty()) {
            QTextStream(stderr) << p << '\n';
            continue;
        }
        if (readHidden("Type it again: ") == password) return password;
        QTextStream(stderr) << "The two entries differ.\n";
    }
}

int upgrade(const QCommandLineParser& args) {
    const QString database = args.value(QStringLiteral("dbname"));
    const QString owner = args.value(QStringLiteral("owner"));
    const QString reader = args.value(QStringLiteral("reader"));
    const bool roles = !owner.isEmpty() || !reader.isEmpty();
    if (roles && (owner.trimmed().isEmpty() || reader.trimmed().isEmpty()))
        usageError(QStringLiteral("--owner and --reader go together: tavrel-admin upgrade --owner %1 --reader %2")
                       .arg(owner.trimmed().isEmpty() ? QStringLiteral("tavrel_owner") : owner,
                            reader.trimmed().isEmpty() ? QStringLiteral("tavrel_reader") : reader));
    if (args.isSet(QStringLiteral("create-database"))) {
        // The server's maintenance database is where a new database is made.
        Connection server;
        openCatalogueSession(server, args, QStringLiteral("postgres"));
        if (server.exec(QStringLiteral("select 1 from pg_catalog.pg_database where datname = $1::text"), {database})
                .rows() == 0) {
            server.Execute(QStringLiteral("CREATE DATABASE ") + quoteIdentifier(database));
            QTextStream(stdout) << "Database " << database << " created.\n";
        }
    }
    QTextStream out(stdout);
    Connection admin;
    openCatalogueSession(admin, args, database);
    const Standing standing = standingOf(admin);
    // What the login could not limit is said, and the upgrade goes on; so is every ownership given.
    if (roles) {
        QStringList notes;
        try {
            notes = SetUpDatabaseRoles(admin, owner, reader);
        } catch (const RuntimeError& e) {
            if (standing.superuser || e.sqlState() != QLatin1String("42501")) throw;
            usageError(QStringLiteral("The login %1 may not give the database its logins (%2).  Run it as a database "
                                      "superuser: %3 --user postgres (or that superuser's name).")
                           .arg(standing.login, e.description(), commandLine()));
        }
        for (const QString& note : notes) out << note << '\n';
    }
    // A new database's schema is made by the login upgrading, unless the program's is named.
    QString program = roles ? owner : standing.program;
    if (program.isEmpty()) program = standing.login;
    const bool actsForProgram =
        standing.superuser ||
        admin.exec(QStringLiteral("select pg_catalog.pg_has_role($1::text::name, 'MEMBER')"), {program}).value(0, 0).toBool();
    if (program != standing.login)
        if (const QString refusal = SuperuserLoginRefusal(admin, program); !refusal.isEmpty()) usageError(refusal);
    if (program != standing.login && !actsForProgram)
        usageError(QStringLiteral("The database upgrade was not started: the database belongs to the login %1, which "
                                  "the login %2 may not act for.  Run tavrel-admin upgrade --user %1 (its password in "
                                  "PGPASSWORD), or as a database superuser: tavrel-admin upgrade --user postgres (or "
                                  "that superuser's name).")
                       .arg(program, standing.login));
    QStringList readers;
    if (roles) readers << reader;
    // The shared connection: the default lab translation rows are written through it.
    Connection& cn = DE1().CNN1;
    if (program == standing.login) {
        // As itself: the program's login.
        admin.Close();
        openDatabase(cn, args);
    } else {
        // A superuser's upgrade gives back what is the program's and names what is another login's.
        if (!roles && standing.superuser)
            for (const QString& note : GiveBackProgramObjects(admin, program)) out << note << '\n';
        if (!roles) readers = ReadersOf(admin, program);
        admin.Close();
        openProgramSession(cn, args, program);
    }
    const int before = appliedSchemaVersion(cn);
    const int applied = upgradeSchema(cn);
    // A new database has its login tables only now; what was given back gets
    // the reader's grants a fresh database has.
    for (const QString& name : readers) GrantTheReader(cn, program, name);
    out << "Schema of database " << database << ": version " << before << " -> " << appliedSchemaVersion(cn) << " ("
        << applied << " step(s) applied)\n";
    // Rows an older database held under no parent are kept, and named here.
    if (applied > 0)
        for (const QString& finding : upgradeFindings(cn, before)) out << finding << '\n';
    // Said at every upgrade: a step whose applied file is not known is never held to this build's.
    if (const QString unchecked = uncheckedStepsNote(cn); !unchecked.isEmpty()) out << unchecked << '\n';
    if (LoadDefaultLabNamesIfEmpty()) out << "Default lab translation rows loaded.\n";
    // Said at every upgrade until the zone is set: no upgrade guesses it.
    if (const QString notChosen = UnitTimeZoneNotChosen(cn); !notChosen.isEmpty()) out << notChosen << '\n';
    return 0;
}

int createSite(const QCommandLineParser& args) {
    const QString orgId = required(args, "org-id");
    const QString name = required(args, "name");
    Connection cn;
    openWorkSession(cn, args);
    const QString servedBefore = NullToString(StoredSiteSetting(cn, QStringLiteral("SiteOrgID")));
    const bool makeCurrent = args.isSet(QStringLiteral("make-current"));
    const QString served = CreateSite(cn, orgId, name, QCoreApplication::applicationDirPath(), makeCurrent);
    QTextStream out(stdout);
    out << "Site " << orgId << " (" << name << ") set. ";
    if (served != orgId)
        out << "The database still serves site " << served << "; --make-current makes it serve " << orgId
            << " instead.\n";
    else if (!servedBefore.trimmed().isEmpty() && servedBefore != orgId)
        out << "The database now serves it in place of site " << servedBefore << ".\n";
    else
        out << "The database serves it.\n";
    const QVariant zone = StoredSiteSetting(cn, QString::fromLatin1(kUnitTimeZoneSetting));
    if (!zone.isNull()) out << "The unit's clock is in time zone " << zone.toString() << ".\n";
    return 0;
}

// Checks the administrator's password against the login's rules before a
// first set-up writes anything.
int checkPassword(const QCommandLineParser&) {
    newPassword(PasswordProblem);
    QTextStream(stdout) << "The password can be used.\n";
    return 0;
}

// The built-in defaults mark the settings stored enciphered, whatever their names.
bool markedEnciphered(const QString& key) {
    for (const DefaultSettingEntry& entry : defaultSettingTable())
        if (key.trimmed().compare(QLatin1String(entry.key), Qt::CaseInsensitive) == 0) return entry.attributes & 1;
    return false;
}

// A site setting the settings screen does not show (NursingFlowsheetEnabled
// among them), or any other that is not enciphered.
int setSetting(const QCommandLineParser& args) {
    const QString key = required(args, "key");
    if (!args.isSet(QStringLiteral("value"))) usageError(QStringLiteral("--value is required."));
    QString value = args.value(QStringLiteral("value"));
    const bool zoneSetting = key.trimmed().compare(QLatin1String(kUnitTimeZoneSetting), Qt::CaseInsensitive) == 0;
    // A zone given as a zone file's path is taken by its name, as create-site and upgrade take it.
    if (zoneSetting) value = ZoneNameOf(value.trimmed());
    // A value that would not read as the setting's kind, or that the settings screen refuses, is refused
    // before anything is written.
    if (const QString refusal = SiteSettingWriteRefusal(key, value); !refusal.isEmpty()) {
        QTextStream(stderr) << "tavrel-admin: " << refusal << '\n';
        return 1;
    }
    Connection cn;
    openWorkSession(cn, args);
    QString warning;
    if (zoneSetting) {
        const QString zone = value;
        const PgResult known = cn.exec(QStringLiteral("select name from pg_catalog.pg_timezone_names "
                                                      "where lower(name) = lower($1) order by name = $1 desc limit 1"),
                                       {zone});
        if (known.rows() == 0) {
            QTextStream(stderr) << "tavrel-admin: The time zone \"" << zone
                                << "\" is not known to the database server. Give the unit's zone by a name it "
                                   "knows, such as America/New_York.\n";
            return 1;
        }
        // The unit's clock as it reads now: its zone, or this workstation's where it has none.
        const QString stored = NullToString(StoredSiteSetting(cn, QString::fromLatin1(kUnitTimeZoneSetting))).trimmed();
        const QString now = !stored.isEmpty() ? stored : workstationZoneAsServerNamesIt(cn);
        if (ZoneChangesItsClocks(cn, now) && !ZoneChangesItsClocks(cn, known.text(0, 0)))
            warning = QStringLiteral("Warning: the time zone %1 keeps one offset all year, while the unit's clock "
                                     "until now (%2) changes for daylight saving time: for part of the year the "
                                     "unit's clock will be an hour off. A zone named after a place (America/New_York, "
                                     "say) changes its clocks as the place does.")
                          .arg(known.text(0, 0), now);
        // Stored as the server spells it.
        value = known.text(0, 0);
    }
    setEncipheredSettingMark(&markedEnciphered);
    const QString before = SetSiteSetting(cn, key, value);
    // Read back by the setting's own name: the key as typed may carry blanks.
    const QString tableKey = QString::fromLatin1(FindSiteSetting(key)->key);
    QTextStream(stdout) << "Setting " << tableKey << ": \"" << before << "\" -> \""
                        << NullToString(StoredSiteSetting(cn, tableKey))
                        << "\". A running program reads it when it is started again.\n";
    if (!warning.isEmpty()) QTextStream(stdout) << warning << '\n';
    return 0;
}

int createRole(const QCommandLineParser& args) {
    RoleDefinition role;
    role.roleId = integerOption(args, "role-id");
    role.name = required(args, "name");
    role.defaultAccessLevel = args.isSet(QStringLiteral("default-level")) ? integerOption(args, "default-level") : 0;
    for (const QString& item : args.values(QStringLiteral("level"))) {
        const int equals = item.lastIndexOf(u'=');
        bool ok = false;
        const int level = equals > 0 ? item.mid(equals + 1).toInt(&ok) : 0;
        if (!ok) usageError(QStringLiteral("--level takes FEATURE=LEVEL, not \"%1\".").arg(item));
        role.featureLevels.emplace_back(item.left(equals), level);
    }
    Connection cn;
    CreateRole(openWorkSession(cn, args), role);
    QTextStream(stdout) << "Role " << role.roleId << " (" << role.name << ") set.\n";
    return 0;
}

int createUser(const QCommandLineParser& args) {
    UserDefinition user;
    user.userId = required(args, "user-id");
    user.firstName = required(args, "first-name");
    user.middleName = args.value(QStringLiteral("middle-name"));
    user.lastName = required(args, "last-name");
    user.staffCategory = args.value(QStringLiteral("staff-category"));
    user.staffTypeId = args.value(QStringLiteral("staff-type"));
    user.staffTypeDescription = args.value(QStringLiteral("staff-type-description"));
    user.departmentId = args.value(QStringLiteral("department"));
    user.normalRoleId = integerOption(args, "role-id");
    if (args.isSet(QStringLiteral("breakglass-role-id"))) user.breakGlassRoleId = integerOption(args, "breakglass-role-id");
    Connection cn;
    openWorkSession(cn, args);
    const QString password = newPassword(PasswordProblem);
    // A case rule that does not read is told, and the program's reading of it used.
    if (const QString told = CreateUser(cn, user, password); !told.isEmpty())
        QTextStream(stderr) << "tavrel-admin: " << told << '\n';
    QTextStream(stdout) << "User " << user.userId << " created: log in with User ID \"" << user.userId
                        << "\" and the password just set.\n";
    return 0;
}

int setScreenPassword(const QCommandLineParser& args) {
    Connection cn;
    openWorkSession(cn, args);
    const QString password = newPassword([](const QString& p) {
        return p.size() < 4 ? QStringLiteral("The password must have at least 4 characters.") : QString();
    });
    SetScreenPassword(cn, password);
    QTextStream(stdout) << "Screen password set.\n";
    return 0;
}

// Creates the folders of the path that are missing, each for its owner alone.
void makeOwnerOnlyFolders(const QString& filePath) {
    QDir folder = QFileInfo(filePath).absoluteDir();
    QStringList missing;
    for (QDir d = folder; !d.exists(); d = QFileInfo(d.absolutePath()).absoluteDir()) {
        missing.prepend(d.absolutePath());
        if (d.isRoot()) break;
    }
    for (const QString& path : missing) {
        if (!QDir().mkdir(path) && !QFileInfo(path).isDir())
            throw RuntimeError(75, QStringLiteral("The folder %1 could not be created.").arg(path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// The screen password line of an existing file (its hash), or "" when there is none.
QString existingScreenPasswordLine(const QString& file) {
    QFile existing(file);
    if (!existing.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> old = existing.readAll().split('\n');
    if (old.size() < 5) return {};
    const QString line = DecryptText(QString::fromLatin1(old.at(4)).trimmed());
    // A line of an earlier installation holds the password itself: it is kept as its hash.
    return line.isEmpty() ? QString() : ScreenPasswordLine(line);
}

// The password a workstation logs in as `login` with: its own variable's, the
// given login's own (PGPASSWORD) when it is that login, else typed without
// echo; none where the server lets the login in without one. Refused unless
// it logs that login in.
QString loginsOwnPassword(const QCommandLineParser& args, const QString& login, const char* variable,
                          const QString& running) {
    ConnectionParams params = givenLogin(args, args.value(QStringLiteral("dbname")));
    params.user = login;
    const bool given = qEnvironmentVariableIsSet(variable);
    params.password = given ? qEnvironmentVariable(variable) : login == running ? gGivenPassword : QString();
    const QString again = QStringLiteral("Set %1 to the login %2's own password and run %3 again.")
                              .arg(QString::fromLatin1(variable), login, commandLine(true));
    for (int typed = 0;; ++typed) {
        QString words;
        const LoginAnswer answer = probeLogin(params, &words);
        if (answer == LoginAnswer::LogsIn) return params.password;
        if (answer == LoginAnswer::Unreachable)
            throw RuntimeError(dberr::ConnectionFailed,
                               QStringLiteral("The database server %1:%2 cannot be reached.").arg(params.host).arg(params.port),
                               QStringLiteral("tavrel-admin"));
        if (answer == LoginAnswer::NeedsPassword)
            words = QStringLiteral("the server asks for a password");
        // Typed at the terminal when no variable gave it; three tries.
        if (!given && isatty(STDIN_FILENO) && typed < 3) {
            if (typed > 0) QTextStream(stderr) << "The login " << login << " could not log in with it (" << words << ").\n";
            params.password = readHidden(QStringLiteral("Password of the database login %1: ").arg(login).toLocal8Bit().constData());
            continue;
        }
        usageError(QStringLiteral("Nothing was written: the login %1 does not log in to the database %2 with %3 (%4), "
                                  "and a workstation's file holds only each login's own password.  %5")
                       .arg(login, params.database,
                            given ? QStringLiteral("the password in %1").arg(QString::fromLatin1(variable))
                                  : params.password.isEmpty() ? QStringLiteral("no password")
                                                              : QStringLiteral("the password typed"),
                            words, again));
    }
}

// Writes the enciphered database configuration file for the connection given
// on the command line and points the workstation configuration at it. The
// update login must not be a superuser; the files are their owner's alone.
int writeConfig(const QCommandLineParser& args) {
    const QString file = QFileInfo(required(args, "file")).absoluteFilePath();
    const QString workstationFile = QFileInfo(required(args, "workstation-config")).absoluteFilePath();
    const QString host = args.value(QStringLiteral("host"));
    const QString port = args.value(QStringLiteral("port"));
    const QString server = port.isEmpty() ? host : host + u':' + port;
    const QString user = givenLogin(args, QString()).user;
    const QString updateLogin = args.value(QStringLiteral("owner")).isEmpty() ? user : args.value(QStringLiteral("owner"));
    const QString readOnlyLogin =
        args.value(QStringLiteral("reader")).isEmpty() ? updateLogin : args.value(QStringLiteral("reader"));
    {
        Connection cn;
        openCatalogueSession(cn, args, args.value(QStringLiteral("dbname")));
        const bool ownersNamed = !args.value(QStringLiteral("owner")).isEmpty();
        // The logins to name: the ones given, or the program's usual names in place of a superuser.
        const auto superuserRole = [&](const QString& login) {
            const PgResult role = cn.exec(QStringLiteral("select rolsuper from pg_roles where rolname = $1::text"), {login});
            return role.rows() > 0 && role.value(0, 0).toBool();
        };
        const bool superuser = superuserRole(updateLogin);
        const QString ownerName = superuser && !ownersNamed ? QStringLiteral("tavrel_owner") : shellWord(updateLogin);
        const QString readerName = readOnlyLogin == updateLogin || (superuser && !ownersNamed)
                                       ? QStringLiteral("tavrel_reader")
                                       : shellWord(readOnlyLogin);
        const QString roles = QStringLiteral("tavrel-admin upgrade --owner %1 --reader %2").arg(ownerName, readerName);
        const QString writeAgain = QStringLiteral("tavrel-admin write-config --file %1 --workstation-config %2 --owner "
                                                  "%3 --reader %4")
                                       .arg(shellWord(file), shellWord(workstationFile), ownerName, readerName);
        for (const QString& login : {updateLogin, readOnlyLogin}) {
            if (cn.exec(QStringLiteral("select 1 from pg_roles where rolname = $1::text"), {login}).rows() == 0)
                usageError(QStringLiteral("The role %1 does not exist.  Give the database its logins first: %2 (as a "
                                          "database superuser); then %3")
                               .arg(login, roles, writeAgain));
            if (!superuserRole(login)) continue;
            // A login named as the program's that became a superuser loses that right first;
            // a superuser given for the program's own logins is told which to give.
            if (ownersNamed) usageError(SuperuserLoginRefusal(cn, login));
            usageError(QStringLiteral("The role %1 is a database superuser; the program must not log in with it.  "
                                      "Give the database its own logins with %2 (as a database superuser); then %3")
                           .arg(login, roles, writeAgain));
        }
    }
    // Each login's own password, checked by logging in as it before anything is written.
    const QString running = givenLogin(args, QString()).user;
    const QString ownerPassword = loginsOwnPassword(args, updateLogin, kOwnerPasswordVariable, running);
    const QString readerPassword = readOnlyLogin == updateLogin
                                       ? ownerPassword
                                       : loginsOwnPassword(args, readOnlyLogin, kReaderPasswordVariable, running);

    makeOwnerOnlyFolders(workstationFile);
    makeOwnerOnlyFolders(file);
    if (!QFileInfo::exists(workstationFile)) {
        QFile created(workstationFile);
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw RuntimeError(75, QStringLiteral("The workstation configuration %1 could not be written.").arg(workstationFile));
        created.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QSettings workstation(workstationFile, QSettings::IniFormat);

    // The installation's pass phrase: the one the workstation keeps, else the one
    // named in the environment, else a new one for a first set-up. A file written
    // before installations had their own phrase keeps the built-in one.
    QString passPhrase = workstation.value(kConfigPassPhraseEntry).toString();
    if (passPhrase.isEmpty()) passPhrase = qEnvironmentVariable("TAVREL_CONFIG_PASSPHRASE");
    if (passPhrase.isEmpty() && !QFileInfo::exists(file)) passPhrase = GenerateSitePassPhrase();
    SetConfigPassPhrase(passPhrase);

    // Rewriting an existing file keeps its screen password; a new file asks for one.
    QString screenPasswordLine = existingScreenPasswordLine(file);
    if (screenPasswordLine.isEmpty())
        screenPasswordLine = HashSecret(newPassword([](const QString& p) {
            return p.size() < 4 ? QStringLiteral("The password must have at least 4 characters.") : QString();
        }));
    const QStringList values = {server, args.value(QStringLiteral("dbname")), ownerPassword, readerPassword,
                                screenPasswordLine, QStringLiteral("tavrel-admin"), ComputerName(),
                                QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yy HH:mm")), QString()};
    QStringList lines;
    for (const QString& value : values) lines << EncryptText(value);
    // Each password bound to the place it is written for.
    lines << ConfigPasswordPlaceLine(server, args.value(QStringLiteral("dbname")), updateLogin)
          << ConfigPasswordPlaceLine(server, args.value(QStringLiteral("dbname")), readOnlyLogin);
    WriteDBConfigFile(file, lines);
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    if (!passPhrase.isEmpty()) workstation.setValue(kConfigPassPhraseEntry, passPhrase);
    workstation.setValue(kDatabaseConfigFilePathEntry, file);
    workstation.setValue(QStringLiteral("DatabaseUpdateLogin"), updateLogin);
    workstation.setValue(QStringLiteral("DatabaseReadOnlyLogin"), readOnlyLogin);
    workstation.sync();
    if (workstation.status() != QSettings::NoError)
        throw RuntimeError(75, QStringLiteral("The workstation configuration %1 could not be written.").arg(workstationFile));
    QFile::setPermissions(workstationFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QTextStream(stdout) << "Database configuration written to " << file << "; workstation configuration "
                        << workstationFile << " points at it.\n";
    return 0;
}

struct AdminCommand {
    const char* name;
    int (*run)(const QCommandLineParser&);
};

const AdminCommand kAdminCommands[] = {
    {"upgrade", upgrade},
    {"create-site", createSite},
    {"check-password", checkPassword},
    {"set-setting", setSetting},
    {"create-role", createRole},
    {"create-user", createUser},
    {"set-screen-password", setScreenPassword},
    {"write-config", writeConfig},
};

} // namespace

int main(int argc, char** argv) {
    gGivenPassword = qEnvironmentVariable("PGPASSWORD");
    qunsetenv("PGPASSWORD");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrel-admin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Tavrel database administration.\n\nCommands:\n"
        "  upgrade              bring the database schema up to date [--create-database]\n"
        "                       [--owner ROLE --reader ROLE: the program's owner and read-only roles];\n"
        "                       without --owner, what the steps create belongs to the login that owns\n"
        "                       the schema, which the login upgrading must be or may act for;\n"
        "                       a site whose unit's clock (UnitTimeZone) is not set yet is told so\n"
        "  create-site          --org-id ID --name NAME [--make-current]: a site and its hospital.\n"
        "                       The database serves the site its setting SiteOrgID names: its\n"
        "                       first site, or this one with --make-current; otherwise\n"
        "                       SiteOrgID is left as it is. A new site's clock (UnitTimeZone)\n"
        "                       is this machine's time zone (TZ, a zone file path read by its name)\n"
        "  check-password       whether the password can be a login's (4 to 15 characters)\n"
        "  set-setting          --key KEY --value VALUE: a site setting, also one the settings\n"
        "                       screen does not show (NursingFlowsheetEnabled True switches the\n"
        "                       nursing flowsheet on; UnitTimeZone America/New_York sets the\n"
        "                       unit's clock, a zone the database server knows by that name);\n"
        "                       audited while the site's audit trail is on\n"
        "  create-role          --role-id N --name NAME [--default-level N] [--level FEATURE=N ...]\n"
        "  create-user          --user-id ID --first-name F --last-name L --role-id N\n"
        "                       [--middle-name M] [--staff-type T [--staff-type-description D]]\n"
        "                       [--staff-category C] [--department D] [--breakglass-role-id N]\n"
        "  set-screen-password  the password of the connection settings screen\n"
        "  write-config         --file PATH --workstation-config INI [--owner ROLE --reader ROLE]:\n"
        "                       the enciphered database configuration for this connection (its\n"
        "                       screen password is asked) and the installation's pass phrase;\n"
        "                       each login's own password from TAVREL_OWNER_PASSWORD and\n"
        "                       TAVREL_READER_PASSWORD (else typed, or none where the server lets\n"
        "                       it in without), checked by logging in as it before anything is written\n\n"
        "Passwords are typed twice at the terminal without echo, or taken from the\n"
        "environment variable TAVREL_ADMIN_PASSWORD for unattended installs.\n\n"
        "Run as a database superuser, the tool itself touches only the roles, their\n"
        "rights, the database and ownership; the program's work (the schema's steps,\n"
        "sites, settings, roles, users) runs in a session of the program's login (the\n"
        "schema's owner), opened on the same server by the server's rules (the private\n"
        "cluster's socket, a password file) or with its password in TAVREL_OWNER_PASSWORD;\n"
        "PGPASSWORD is the password of the login given alone, offered to no other login.\n"
        "A superuser's session fixes at its start every setting the database's owner\n"
        "could give it (role, search_path, ...) and is refused unless it is its own."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("upgrade, create-site, check-password, set-setting, create-role, create-user, set-screen-password "
                                                "or write-config"));
    parser.addOption({QStringLiteral("host"), QStringLiteral("Server host or socket folder."), QStringLiteral("host"),
                      qEnvironmentVariable("PGHOST", QStringLiteral("localhost"))});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Server port."), QStringLiteral("port"),
                      qEnvironmentVariable("PGPORT", QStringLiteral("5432"))});
    parser.addOption({QStringLiteral("user"), QStringLiteral("Database user."), QStringLiteral("user"),
                      qEnvironmentVariable("PGUSER")});
    parser.addOption({QStringLiteral("dbname"), QStringLiteral("Database name."), QStringLiteral("name"),
                      qEnvironmentVariable("PGDATABASE", QStringLiteral("tavrel"))});
    const struct {
        const char* name;
        const char* description;
    } valueOptions[] = {
        {"org-id", "The site's org ID."},
        {"key", "Name of a site setting."},
        {"value", "New value of the setting."},
        {"name", "Hospital or role name."},
        {"role-id", "Role number."},
        {"default-level", "Access level of every feature the role does not name."},
        {"level", "FEATURE=LEVEL for one feature; repeatable."},
        {"user-id", "User ID typed at login (at most 15 characters)."},
        {"first-name", "First name."},
        {"middle-name", "Middle name."},
        {"last-name", "Last name."},
        {"staff-type", "Staff type ID."},
        {"staff-type-description", "Description of a staff type to create when missing."},
        {"staff-category", "Staff category."},
        {"department", "Primary department ID."},
        {"breakglass-role-id", "Role taken during emergency access."},
        {"file", "Path of the database configuration file to write."},
        {"workstation-config", "Path of the workstation configuration (INI) to point at it."},
        {"owner", "Role that owns the database; the program's update login."},
        {"reader", "Role with read rights only; the program's read-only login."},
    };
    for (const auto& option : valueOptions)
        parser.addOption({QString::fromLatin1(option.name), QString::fromLatin1(option.description),
                          QStringLiteral("value")});
    parser.addOption({QStringLiteral("make-current"),
                      QStringLiteral("create-site: the database serves the new site from now on.")});
    parser.addOption({QStringLiteral("create-database"), QStringLiteral("upgrade: create the database first when it is missing.")});
    parser.process(app);
    const QString command = parser.positionalArguments().value(0);
    for (const AdminCommand& c : kAdminCommands) {
        if (command != QLatin1String(c.name)) continue;
        try {
            return c.run(parser);
        } catch (const RuntimeError& e) {
            // A refusal says why in words; only a failure of another kind carries its number.
            static const QStringList refusers{QStringLiteral("UserAdministration"), QStringLiteral("tavrel-admin"),
                                              QStringLiteral("SchemaUpgrade"), QStringLiteral("DatabaseRoles"),
                                              QStringLiteral("Session")};
            const bool refusal = e.number() == err::InvalidProcedureCall && refusers.contains(e.source());
            QTextStream(stderr) << "tavrel-admin: " << e.description();
            if (!refusal) QTextStream(stderr) << " (error " << e.number() << ")";
            // A refusal that names no command points at the one that lists them all.
            if (e.number() == err::InvalidProcedureCall && !e.description().contains(QLatin1String("tavrel-admin ")) &&
                !e.description().contains(QLatin1String(" psql ")))
                QTextStream(stderr) << "  tavrel-admin --help says how to run " << command << '.';
            QTextStream(stderr) << "\n";
            return 1;
        }
    }
    parser.showHelp(2);
}
