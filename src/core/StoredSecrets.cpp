/*
 * Ties each stored connection password to the server, database and login it was saved with.
 * BindStoredPassword has the database digest those three settings and keeps the result beside the
 * password's name; StoredPasswordIsFor later compares it with the digest of the place a caller
 * names. The check holds only while dbo.StoredPlaceDigest and StoredPlaceDigest here form the same
 * text.
 */
#include "core/StoredSecrets.h"

#include "data/Connection.h"

#include <QCryptographicHash>

namespace tavrel {

namespace {

// Each entry gives the password, server, database and login settings, then the wording for
// messages. Callers receive pointers into this table, which lasts as long as the program.
constexpr StoredSecretConnection kConnections[] = {
    {"PelidraDatabasePassword", "PelidraSQLServerName", "PelidraDatabaseName", "PelidraDatabaseLogin",
     "Pelidra database"},
    {"VONCommonLoginPassword", "VONeNICQServerName", "VONeNICQDatabaseName", "VONeNICQCommonLoginName",
     "Vermont Oxford eNICQ database"},
    {"DailyExtractSQLPassword", "DailyExtractSQLInstance", "DailyExtractSQLDatabase", "DailyExtractSQLUser",
     "Daily Extraction database"},
};

bool sameKey(const QString& key, const char* name) {
    return key.trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The stored place of the connection, read from the settings as they are now.
const char* const kPlaceNowSql =
    "select dbo.StoredPlaceDigest((select CurrentValue::text from Settings where Setting = $2), "
    "(select CurrentValue::text from Settings where Setting = $3), "
    "(select CurrentValue::text from Settings where Setting = $4))";

// The order is fixed by the SQL: $1 is the password's setting, and $2 to $4 are the server,
// database and login read by kPlaceNowSql.
QVariantList placeKeys(const StoredSecretConnection& c) {
    return {QString::fromLatin1(c.password), QString::fromLatin1(c.server), QString::fromLatin1(c.database),
            QString::fromLatin1(c.login)};
}

} // namespace

std::span<const StoredSecretConnection> StoredSecretConnections() { return kConnections; }

const StoredSecretConnection* ConnectionMovedBy(const QString& key) {
    for (const StoredSecretConnection& c : kConnections)
        if (sameKey(key, c.server) || sameKey(key, c.database) || sameKey(key, c.login)) return &c;
    return nullptr;
}

QString StoredPlaceDigest(const QString& server, const QString& database, const QString& login) {
    // The line feeds keep the parts apart: without them "ab" with "c" and "a" with "bc" would give
    // one digest.
    const QByteArray place = (server + u'\n' + database + u'\n' + login).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(place, QCryptographicHash::Sha256).toHex());
}

bool StoredPasswordIsFor(Connection& cn, const StoredSecretConnection& connection, const QString& server,
                         const QString& database, const QString& login) {
    // The two subselects bring back one row even when no place is kept; the first column is then
    // Null.
    const PgResult stored = cn.exec(
        QStringLiteral("select (select StoredFor from dbo.StoredPasswordPlaces where Setting = $1), "
                       "exists (select 1 from Settings where Setting = $1 and coalesce(CurrentValue, '') <> '')"),
        {QString::fromLatin1(connection.password)});
    if (stored.rows() != 1 || stored.text(0, 1) != QLatin1String("t")) return true;
    // A password stored without its place (written past the program, its row lost) is for no place:
    // it is asked for again, never sent to wherever the settings name now.
    if (stored.value(0, 0).isNull()) return false;
    // The digest is over the exact text, so even a change of case in the server line makes it
    // another place.
    return stored.text(0, 0) == StoredPlaceDigest(server, database, login);
}

void BindStoredPassword(Connection& cn, const StoredSecretConnection& connection) {
    // The place is read from Settings by this very statement, so new server, database and login
    // values must be written before the call. A second binding replaces the first.
    cn.Execute(QStringLiteral("insert into dbo.StoredPasswordPlaces (Setting, StoredFor) values ($1, (") +
                   QString::fromLatin1(kPlaceNowSql) +
                   QStringLiteral(")) on conflict (Setting) do update set StoredFor = excluded.StoredFor"),
               placeKeys(connection));
}

QString StoredPasswordElsewhereText(const StoredSecretConnection& connection) {
    return QStringLiteral("The stored password of the %1 (%2) was stored for another server, database or login than "
                          "the settings now name, and was not sent.  Type the password again on the settings screen.")
        .arg(QString::fromLatin1(connection.place), QString::fromLatin1(connection.password));
}

} // namespace tavrel
