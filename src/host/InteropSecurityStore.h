#pragma once
#include "host/InteropSecurity.h"

#include <QString>
#include <cstdint>

namespace tavrel {

class Connection;

// Returns the Argon2id hash (libsodium's encoded form, salt included) of the secret.
QString HashSecret(const QString& secret);
// Returns true when the secret is the one the hash was made of; false for an empty or malformed hash.
bool VerifySecret(const QString& hash, const QString& secret);

// The text a password is hashed from: case-folded when the password compares without regard to case.
QString PasswordHashInput(const QString& password, bool caseFolded);

// The interop host's user security kept in the database: passwords in
// SecurityInfo (Argon2id hashes), access levels per role and feature in
// UserRoleDefinitions and UserRoleDetails, the settings-screen password in
// HostSecrets. It remembers the user of the last accepted login.
class InteropSecurityStore : public InteropSecurity {
public:
    // Works on the connection given, the shared one by default.
    explicit InteropSecurityStore(Connection* connection = nullptr);

    // Accepts an active user whose password matches; with setting PasswordsCaseSensitive
    // False the password compares case-folded. A refusal tells the user.
    bool LoginUser(const QString& userId, const QString& password) override;
    // Accepts an active user without a password (the sibling product's hand-off has
    // checked its one-time key before it asks).
    bool LoginUserWithoutPassword(const QString& userId) override;
    // The logged-in user's level for the feature: the role's level for that feature,
    // else the role's default level; 0 with nobody logged in. The role is the
    // emergency-access role while emergency access is in effect. The three flags are
    // not needed for that answer.
    std::int32_t QueryAccessLevel(const QString& feature, bool flag1, bool flag2, bool flag3) override;
    // Writes an activity-log row "Access Denied: " + feature for the logged-in user.
    void NotifyAccessDenied(const QString& feature) override;
    // True when the text is the settings-screen password kept in HostSecrets; false
    // without a connection or without such a password.
    bool CheckScreenPassword(const QString& typedText) override;

    // The user of the last accepted login, as stored; "" when none.
    const QString& loggedInUser() const { return mUserID; }

    // Activity code of the access-denied rows.
    static constexpr int kAccessDeniedActivityCode = 17;

private:
    Connection& cn() const;
    // The stored user id when the user exists and is active, else "".
    QString activeUser(const QString& userId) const;

    Connection* mConnection;
    QString mUserID;
};

// Installs a store on the shared connection as the interop host's security.
void installInteropSecurityStore();

} // namespace tavrel
