#pragma once
#include <QString>
#include <span>

namespace tavrel {

class Connection;

// A site connection whose password the settings keep (enciphered): the
// password's setting and the settings that say where it is sent.
struct StoredSecretConnection {
    const char* password;
    const char* server;     // the server line, with its port
    const char* database;
    const char* login;
    const char* place;      // the database, as a refusal names it
};

// The Pelidra link, the Vermont Oxford eNICQ database and the daily extract's.
std::span<const StoredSecretConnection> StoredSecretConnections();

// The connection whose server, database or login the setting names (any
// case); none for any other setting, its password included.
const StoredSecretConnection* ConnectionMovedBy(const QString& key);

// The digest of a place a password is stored for: the server line (with its
// port), database and login as stored, one to a line; the database's
// dbo.StoredPlaceDigest forms the same.
QString StoredPlaceDigest(const QString& server, const QString& database, const QString& login);

// Whether the connection's stored password was stored for this place: the
// digest kept with it (dbo.StoredPasswordPlaces), or, for a password stored
// without one, the place stored beside it. True when no password is stored.
bool StoredPasswordIsFor(Connection& cn, const StoredSecretConnection& connection, const QString& server,
                         const QString& database, const QString& login);

// Binds the connection's stored password to the place stored beside it now
// (on the caller's transaction): a password just typed goes with the place
// it was saved with.
void BindStoredPassword(Connection& cn, const StoredSecretConnection& connection);

// What an opener tells when the stored password is for another place and
// nothing was sent (%1: the database, as a refusal names it; %2: the
// password's setting).
QString StoredPasswordElsewhereText(const StoredSecretConnection& connection);

} // namespace tavrel
