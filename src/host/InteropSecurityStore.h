#pragma once
#include "host/InteropSecurity.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace tavrel {

class Connection;
class Recordset;
struct AccountRules;

// What a refused login tells the user (title "Error Message").
inline const QString kInvalidLoginMessage = QStringLiteral("Invalid User ID or Password.");
inline const QString kLockedOutMessage = QStringLiteral(
    "This user account is locked after too many failed login attempts.  Try again later or ask your system "
    "administrator to unlock it.");
inline const QString kAllAccountsDisabledMessage =
    QStringLiteral("All user accounts are disabled.  Please contact your system administrator.");
// %1: the setting UserInactiveDays.
inline const QString kInactiveAccountMessage = QStringLiteral(
    "This user account is disabled because it was not used for more than %1 days.  Please contact your system "
    "administrator.");
inline const QString kPasswordExpiredMessage =
    QStringLiteral("Your password has expired.  Please ask your system administrator to set a new one.");
inline const QString kNoSigningPINMessage = QStringLiteral(
    "You have no signing PIN.  Set one with File, Set Signing PIN before you sign.");
inline const QString kWrongSigningPINMessage = QStringLiteral("The signing PIN is not correct.");
inline const QString kWrongPasswordMessage = QStringLiteral("The password is not correct.");
inline const QString kAlreadyLoggedInMessage =
    QStringLiteral("This user is already logged in on another workstation.");
inline const QString kStaleLoginClearedMessage = QStringLiteral(
    "This user's last session ended without logging out (its program was stopped or lost the database server), and "
    "it no longer holds the user: the login goes ahead.");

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
    // False the password compares case-folded. The account settings apply: DisableUsers,
    // LockNFailedAttempts (counted over FailedCheckMinutes, locking for
    // FailedLockoutMinutes), UserInactiveDays, MaxPasswordDays and AllowOneLogin (which
    // claims the user for this server session, ClaimOneLogin; a marker whose
    // session is over is cleared first, told). Every refusal is recorded in
    // LoginFailures and tells the user.
    bool LoginUser(const QString& userId, const QString& password) override;
    // Accepts an active user without a password (the sibling product's hand-off has
    // checked its one-time key before it asks), unless all accounts are disabled, the
    // id is locked out or the account lies unused too long; AllowOneLogin claims the user
    // as for the password's login. Refusals are recorded, not shown.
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

    // Confirms who is at the keyboard for the logged-in user: the signing PIN
    // (SecurityInfo.SigningPassword) when one is given, the login password when
    // one is given. Returns "" when each given matches, else what to tell the
    // user. A wrong one counts toward the lockout as a failed login does, and a
    // locked-out user is refused.
    QString ConfirmUser(const QString& userId, const std::optional<QString>& signingPIN,
                        const std::optional<QString>& password);

    // The user of the last accepted login, as stored; "" when none.
    const QString& loggedInUser() const { return mUserID; }

    // Activity code of the access-denied rows.
    static constexpr int kAccessDeniedActivityCode = 17;

private:
    Connection& cn() const;
    // The active user's security row with the flags Inactive and PasswordExpired; no row otherwise.
    std::unique_ptr<Recordset> accountRow(const QString& userId, int inactiveDays, int maxPasswordDays) const;
    void recordFailure(const QString& userId, const QString& reason);
    bool lockedOut(const QString& userId, int lockAfterFailures);
    // Counts a failed password; the failure that reaches the limit starts the lockout.
    void countFailure(const QString& userId, const AccountRules& rules);
    // Clears the failures counted against the user and notes the login's moment.
    void recordLogin(const QString& storedId);
    // Claims the user for this server session (ClaimOneLogin), telling a
    // marker cleared as over; false when a live session holds the user.
    bool claimOneLogin(const QString& storedId);

    Connection* mConnection;
    QString mUserID;
};

// Installs a store on the shared connection as the interop host's security.
void installInteropSecurityStore();

} // namespace tavrel
