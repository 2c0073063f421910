#include "data/OwnSession.h"

#include "data/Connection.h"
#include "data/RuntimeError.h"

#include <QStringList>
#include <libpq-fe.h>
#include <vector>

namespace tavrel {

// Each can make a session another login's, run code at its start, or find a
// name (a function, an operator, a text search configuration) or read a
// literal otherwise than the statement means. A superuser's
// session_preload_libraries and a login granted SET on one aside, nothing
// else a database's owner may set does (the server refuses it the rest).
const SessionSetting kSessionSettings[] = {
    {"role", "none"},
    {"session_authorization", nullptr},   // fixed to the login itself
    {"search_path", "pg_catalog,pg_temp"},
    {"local_preload_libraries", ""},
    {"default_text_search_config", "pg_catalog.simple"},
    {"standard_conforming_strings", "on"},
    {"transform_null_equals", "off"},
    // Checked only: one newer servers alone know, one only a superuser sets.
    {"createrole_self_grant", nullptr},
    {"session_preload_libraries", nullptr},
};
const int kSessionSettingCount = int(std::size(kSessionSettings));

namespace {

const QString kSource = QStringLiteral("Session");

// A word of an options string: blanks and backslashes escaped.
QByteArray optionWord(const QString& value) {
    QByteArray word;
    for (const char c : value.toUtf8()) {
        if (c == ' ' || c == '\\') word += '\\';
        word += c;
    }
    return word;
}

// A shell word, quoted.
QString shellQuoted(const QString& word) { return u'\'' + QString(word).replace(u'\'', QLatin1String("'\\''")) + u'\''; }

// The command that clears a setting a session was given: run in a session
// that the setting does not make another login's, nor keep from starting.
QString clearingCommand(const QString& database, const QString& statement) {
    return QStringLiteral("PGOPTIONS='-c role=none -c local_preload_libraries=' psql -X -d %1 -c %2")
        .arg(shellQuoted(database), shellQuoted(statement));
}

// Where a setting named `names` is given to the sessions of `login` on this
// database: "ALTER ... RESET" statements, one for each place.
QStringList resetStatementsFor(Connection& cn, const QStringList& names, QStringList* values = nullptr,
                               bool databasesOwn = false) {
    const PgResult found = cn.exec(
        QStringLiteral(
            "select case when s.setrole operator(pg_catalog.=) 0 then null "
            "else pg_catalog.pg_get_userbyid(s.setrole)::pg_catalog.text end, "
            "s.setdatabase operator(pg_catalog.<>) 0, "
            "pg_catalog.split_part(c.v, '=', 1), c.v "
            "from pg_catalog.pg_db_role_setting s, pg_catalog.unnest(s.setconfig) c(v) "
            "where s.setdatabase operator(pg_catalog.=) any (array[0, (select d.oid from pg_catalog.pg_database d "
            " where d.datname operator(pg_catalog.=) pg_catalog.current_database())]::pg_catalog.oid[]) "
            "and s.setrole operator(pg_catalog.=) any (array[0, (select r.oid from pg_catalog.pg_roles r "
            " where r.rolname operator(pg_catalog.=) session_user)]::pg_catalog.oid[]) "
            "and pg_catalog.lower(pg_catalog.split_part(c.v, '=', 1)) operator(pg_catalog.=) any ($1::pg_catalog.text[]) "
            "and not ($2 and (s.setrole operator(pg_catalog.<>) 0 or s.setdatabase operator(pg_catalog.=) 0)) "
            "order by 1 nulls first, 2 desc, 3"),
        {u'{' + names.join(u',') + u'}', databasesOwn});
    const QString database = quoteIdentifier(cn.exec(QStringLiteral("select pg_catalog.current_database()::pg_catalog.text")).text(0, 0));
    QStringList statements;
    for (int row = 0; row < found.rows(); ++row) {
        const QString name = found.text(row, 2);
        const bool inDatabase = found.value(row, 1).toBool();
        QString target;
        if (found.isNull(row, 0))
            target = inDatabase ? QStringLiteral("DATABASE ") + database : QStringLiteral("ROLE ALL");
        else
            target = QStringLiteral("ROLE ") + quoteIdentifier(found.text(row, 0)) +
                     (inDatabase ? QStringLiteral(" IN DATABASE ") + database : QString());
        statements << QStringLiteral("ALTER %1 RESET %2").arg(target, name);
        if (values) *values << found.text(row, 3);
    }
    return statements;
}

QString superuserWords(const QString& login) {
    return QStringLiteral("The program's login %1 is a database superuser: the program's work never runs with a "
                          "superuser's rights, since whatever that login made would run with them.  Nothing was "
                          "done.  Take the right from it, as another database superuser: psql -X -d postgres -c %2; "
                          "then run the command again.")
        .arg(login, shellQuoted(QStringLiteral("ALTER ROLE %1 NOSUPERUSER").arg(quoteIdentifier(login))));
}

} // namespace

QString SuperuserLoginRefusal(Connection& catalogue, const QString& login) {
    const PgResult role = catalogue.exec(QStringLiteral("select r.rolsuper from pg_catalog.pg_roles r "
                                                        "where r.rolname operator(pg_catalog.=) $1::pg_catalog.text"),
                                         {login});
    return role.rows() > 0 && role.value(0, 0).toBool() ? superuserWords(login) : QString();
}

QByteArray catalogueSessionOptions(const QString& login) {
    QByteArray options;
    for (const SessionSetting& setting : kSessionSettings) {
        QString value;
        if (QLatin1String(setting.name) == QLatin1String("session_authorization")) {
            if (login.isEmpty()) continue;
            value = login;
        } else if (!setting.fixedTo) {
            continue;
        } else {
            value = QString::fromLatin1(setting.fixedTo);
        }
        if (!options.isEmpty()) options += ' ';
        options += "-c " + QByteArray(setting.name) + '=' + optionWord(value);
    }
    return options;
}

QString sessionLogin(const Connection& cn) {
    const char* user = cn.nativeHandle() ? PQuser(cn.nativeHandle()) : nullptr;
    return user ? QString::fromUtf8(user) : cn.params().user;
}

QString OwnSessionRefusal(Connection& cn, bool superuserBarred) {
    const QString login = sessionLogin(cn);
    const PgResult who = cn.exec(QStringLiteral(
        "select session_user::pg_catalog.text, current_user::pg_catalog.text, "
        "(select r.rolsuper from pg_catalog.pg_roles r where r.rolname operator(pg_catalog.=) session_user), "
        "pg_catalog.current_database()::pg_catalog.text"));
    const QString sessionUser = who.text(0, 0), currentUser = who.text(0, 1), database = who.text(0, 3);
    const QString nothingDone = QStringLiteral("Nothing was done.");
    if (sessionUser != login || currentUser != login) {
        QStringList values;
        const QStringList resets =
            resetStatementsFor(cn, {QStringLiteral("role"), QStringLiteral("session_authorization")}, &values);
        QString words = QStringLiteral("The session of the login %1 on the database %2 runs as the login %3")
                            .arg(login, database, sessionUser == login ? currentUser : sessionUser);
        if (resets.isEmpty())
            return words + QStringLiteral(", and no setting of the database's or the login's says why.  %1  A "
                                          "database superuser can tell what made it so.")
                               .arg(nothingDone);
        QStringList commands;
        for (const QString& statement : resets) commands << clearingCommand(database, statement);
        return words + QStringLiteral(": the setting %1 given to every session of %2 makes it so.  %3  Clear it, as "
                                      "a database superuser: %4; then run the command again.")
                           .arg(values.join(QStringLiteral(", ")), database, nothingDone,
                                commands.join(QStringLiteral("; ")));
    }
    if (superuserBarred && who.value(0, 2).toBool()) return superuserWords(login);
    if (!cn.params().catalogueOnly) return {};
    // A session that fixed every setting at its start took none from the database; one it could not fix is told.
    QStringList names;
    for (const SessionSetting& setting : kSessionSettings) names << QString::fromLatin1(setting.name);
    const PgResult given = cn.exec(QStringLiteral("select s.name::pg_catalog.text from pg_catalog.pg_settings s "
                                                  "where s.source operator(pg_catalog.=) 'database' "
                                                  "and s.name operator(pg_catalog.=) any ($1::pg_catalog.text[])"),
                                   {u'{' + names.join(u',') + u'}'});
    if (given.rows() == 0) return {};
    QStringList taken;
    for (int row = 0; row < given.rows(); ++row) taken << given.text(row, 0);
    QStringList values;
    QStringList commands;
    for (const QString& statement : resetStatementsFor(cn, taken, &values))
        commands << clearingCommand(database, statement);
    return QStringLiteral("The database %1's own setting %2, which its owner may set and every session of it takes, "
                          "would shape the session of the login %3.  %4  Clear it, as a database superuser: %5; then "
                          "run the command again.")
        .arg(database, values.isEmpty() ? taken.join(QStringLiteral(", ")) : values.join(QStringLiteral(", ")), login,
             nothingDone, commands.join(QStringLiteral("; ")));
}

QString HeldOffSettingsNote(Connection& catalogue) {
    QStringList names;
    for (const SessionSetting& setting : kSessionSettings) names << QString::fromLatin1(setting.name);
    QStringList values;
    // The database's own: its owner's to set. A login's own settings are its administrator's.
    const QStringList resets = resetStatementsFor(catalogue, names, &values, true);
    if (resets.isEmpty()) return {};
    const QString database = catalogue.exec(QStringLiteral("select pg_catalog.current_database()::pg_catalog.text")).text(0, 0);
    QStringList commands;
    for (const QString& statement : resets) commands << clearingCommand(database, statement);
    return QStringLiteral("The database %1 gives every session of it the setting %2, which its owner may set; this "
                          "session held it off, but it reaches every other session of the database.  Clear it, as a "
                          "database superuser: %3")
        .arg(database, values.join(QStringLiteral(", ")), commands.join(QStringLiteral("; ")));
}

void RequireOwnSession(Connection& cn, bool superuserBarred) {
    if (const QString refusal = OwnSessionRefusal(cn, superuserBarred); !refusal.isEmpty())
        throw RuntimeError(err::InvalidProcedureCall, refusal, kSource);
}

LoginAnswer probeLogin(const ConnectionParams& params, QString* words) {
    const QByteArray host = params.host.toUtf8(), port = QByteArray::number(params.port),
                     database = params.database.toUtf8(), user = params.user.toUtf8(),
                     password = params.password.toUtf8(), options = catalogueSessionOptions(params.user);
    std::vector<const char*> keys, values;
    const auto add = [&](const char* key, const QByteArray& value) {
        if (value.isEmpty()) return;
        keys.push_back(key);
        values.push_back(value.constData());
    };
    add("host", host);
    add("port", port);
    add("dbname", database);
    add("user", user);
    add("password", password);
    add("options", options);
    static const QByteArray timeout("10"), app("tavrel-admin");
    add("connect_timeout", timeout);
    add("application_name", app);
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    LoginAnswer answer = LoginAnswer::LogsIn;
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(conn));
        const qsizetype fatal = message.lastIndexOf(QLatin1String("FATAL:"));
        if (PQconnectionNeedsPassword(conn)) {
            answer = LoginAnswer::NeedsPassword;
        } else if (fatal >= 0) {
            answer = LoginAnswer::Refused;
            if (words) *words = message.mid(fatal + 6).section(QLatin1String("\n"), 0, 0).simplified();
        } else {
            answer = LoginAnswer::Unreachable;
        }
    }
    PQfinish(conn);
    return answer;
}

} // namespace tavrel
