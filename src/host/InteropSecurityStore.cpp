/*
 * Decides who may log in and with what access, using database rows and password hashes checked
 * through libsodium. Both login methods read the site rules first and then pass a series of gates,
 * where the first refusal writes a LoginFailures row and ends the attempt. mUserID is emptied at
 * the start and set after the last gate, and QueryAccessLevel and NotifyAccessDenied work from it.
 * LoginLockouts holds the run of wrong answers, which password logins and ConfirmUser share, so a
 * wrong PIN and a wrong password add up toward the same lockout.
 */
#include "host/InteropSecurityStore.h"
#include "platform/Workstation.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "host/InteropHost.h"
#include "host/OneLogin.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"

#include <QSysInfo>

#include <algorithm>

#include <sodium.h>

namespace tavrel {

// The site settings that govern accounts; a number of 0 (or less) switches its rule off.
struct AccountRules {
    // At 0 or less, lockedOut does not query LoginLockouts either, so a lock still standing there
    // has no effect.
    int lockAfterFailures = 0;
    // At 0 a run of failures never grows too old: it lasts until a right answer or a lockout ends
    // it.
    int countMinutes = 0;
    int lockoutMinutes = 0;
    bool allUsersDisabled = false;
    int inactiveDays = 0;
    int maxPasswordDays = 0;
    bool oneLoginPerUser = false;
};

namespace {

// A right password or PIN ends the user's run of wrong ones.
void endFailureRun(Connection& cn, const QString& userId) {
    // Deleting the whole row drops the count, the window's start and any LockedUntil together; the
    // next failure inserts a fresh row with a count of 1.
    cn.Execute(QStringLiteral("delete from LoginLockouts where UserID = $1"), {userId});
}

const QString kSecuritySource = QStringLiteral("QXLICLInterop");
constexpr long kOutOfMemory = 7;

// sodium_init returns 1 when the library was already started, hence the test for >= 0. The static
// keeps the first outcome, so a failed start raises the error again on each later call.
void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw RuntimeError(err::ObjectVariableNotSet, QStringLiteral("The password library could not start."),
                                   kSecuritySource);
}

std::unique_ptr<Recordset> storeRows(Connection& cn, const QString& sql, const QVariantList& values) {
    auto rs = std::make_unique<Recordset>();
    rs->setActiveConnection(&cn);
    rs->Open(sql, values);
    return rs;
}

// A hash to verify against when the user is unknown, so that the answer takes
// as long as for a known user with a wrong password.
const QString& storeDecoyHash() {
    // Made once, on first use, and through HashSecret, so it carries the same cost parameters as a
    // newly stored password; a cheaper hash would make unknown users answer faster.
    static const QString hash = HashSecret(QStringLiteral("decoy"));
    return hash;
}


int accountSettingNumber(const char* key) { return ConfigItemNumber(QString::fromLatin1(key)); }

// Read once per login or confirmation and then handed on, so a single attempt is judged by one set
// of rules throughout.
AccountRules accountRules() {
    AccountRules rules;
    rules.lockAfterFailures = accountSettingNumber("LockNFailedAttempts");
    rules.countMinutes = accountSettingNumber("FailedCheckMinutes");
    rules.lockoutMinutes = accountSettingNumber("FailedLockoutMinutes");
    rules.allUsersDisabled = ConfigItemBool(QStringLiteral("DisableUsers"));
    rules.inactiveDays = accountSettingNumber("UserInactiveDays");
    rules.maxPasswordDays = accountSettingNumber("MaxPasswordDays");
    // Despite the setting's name, true restricts: it makes both login methods claim the user
    // through claimOneLogin.
    rules.oneLoginPerUser = ConfigItemBool(QStringLiteral("AllowOneLogin"));
    return rules;
}

void showLoginRefusal(const QString& text) { MsgBox(text, vbOKOnly, QStringLiteral("Error Message")); }

} // namespace

// The salt is random, so hashing the same secret twice gives two different texts. Compare through
// VerifySecret, never by hashing again and testing for equality.
QString HashSecret(const QString& secret) {
    ensureSodium();
    const QByteArray bytes = secret.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // A result other than 0 means that the memory the hash needs could not be had; out is then not
    // usable, so the error is raised before it is read.
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw RuntimeError(kOutOfMemory, QStringLiteral("Out of memory"), kSecuritySource);
    return QString::fromLatin1(out);
}

bool VerifySecret(const QString& hash, const QString& secret) {
    ensureSodium();
    const QByteArray encoded = hash.toLatin1();
    // crypto_pwhash_STRBYTES (128) counts the closing zero, so a genuine hash has at most 127
    // characters; 127 pass on to the library and 128 are refused here.
    if (encoded.isEmpty() || encoded.size() >= crypto_pwhash_STRBYTES) return false;
    const QByteArray bytes = secret.toUtf8();
    return crypto_pwhash_str_verify(encoded.constData(), bytes.constData(),
                                    static_cast<unsigned long long>(bytes.size())) == 0;
}

// A hash cannot be compared without regard to case, so the folding has to happen both before
// hashing and before verifying: "Secret" and "SECRET" both become "secret".
QString PasswordHashInput(const QString& password, bool caseFolded) {
    return caseFolded ? password.toCaseFolded() : password;
}

InteropSecurityStore::InteropSecurityStore(Connection* connection) : mConnection(connection) { ensureSodium(); }

// Looked up at each call, so a store built without a connection works on whatever DE1 holds as the
// shared one at that moment.
Connection& InteropSecurityStore::cn() const { return mConnection ? *mConnection : DE1().CNN1; }

// Keeps history only; the lockout is driven by countFailure. The id is stored as typed and may
// belong to no account.
void InteropSecurityStore::recordFailure(const QString& userId, const QString& reason) {
    cn().Execute(QStringLiteral("insert into LoginFailures (UserID, Workstation, AttemptTime, Reason) "
                                "values ($1, $2, dbo.CVTGetDate(), $3)"),
                 {userId, QSysInfo::machineHostName(), reason});
}

// A lock ends by itself once the database's clock passes LockedUntil; no step has to remove the
// row.
bool InteropSecurityStore::lockedOut(const QString& userId, int lockAfterFailures) {
    if (lockAfterFailures <= 0) return false;
    auto rs = storeRows(cn(), QStringLiteral("select 1 from LoginLockouts where UserID = $1 "
                                             "and LockedUntil > dbo.CVTGetDate()"),
                        {userId});
    return !rs->eof();
}

// The window runs from the first failure, not the latest. With a limit of 3 and 10 minutes,
// failures at 9:00, 9:04 and 9:08 count 1, 2, 3 and lock. Had the third come at 9:12, the 9:00
// start would be too old, so the count would return to 1 with 9:12 as the new start.
void InteropSecurityStore::countFailure(const QString& userId, const AccountRules& rules) {
    if (rules.lockAfterFailures <= 0) return;
    // One statement, so that failures at two workstations both count. A failure
    // after the counting window has passed starts a new count.
    const PgResult counted = cn().exec(
        QStringLiteral("insert into LoginLockouts (UserID, FailedCount, FirstFailureAt) "
                       "values ($1, 1, dbo.CVTGetDate()) on conflict (UserID) do update set "
                       "FailedCount = case when LoginLockouts.FirstFailureAt is null or ($2 > 0 and "
                       "LoginLockouts.FirstFailureAt < dbo.CVTGetDate() - make_interval(mins => $2)) "
                       "then 1 else LoginLockouts.FailedCount + 1 end, "
                       "FirstFailureAt = case when LoginLockouts.FirstFailureAt is null or ($2 > 0 and "
                       "LoginLockouts.FirstFailureAt < dbo.CVTGetDate() - make_interval(mins => $2)) "
                       "then dbo.CVTGetDate() else LoginLockouts.FirstFailureAt end "
                       "returning FailedCount"),
        {userId, rules.countMinutes});
    if (counted.rows() == 0 || counted.value(0, 0).toInt() < rules.lockAfterFailures) return;
    // Resetting the count together with the lock gives the user the full number of tries
    // afterwards. With 15 minutes, a lock set at 9:08 holds until 9:23.
    cn().Execute(QStringLiteral("update LoginLockouts set FailedCount = 0, FirstFailureAt = null, "
                                "LockedUntil = dbo.CVTGetDate() + make_interval(mins => $2) where UserID = $1"),
                 {userId, std::max(rules.lockoutMinutes, 0)});
}

bool InteropSecurityStore::claimOneLogin(const QString& storedId) {
    bool cleared = false;
    if (!ClaimOneLogin(cn(), gOrgID, storedId, &cleared)) return false;
    // The passwordless login shows this too, although it keeps its refusals silent.
    if (cleared) MsgBox(kStaleLoginClearedMessage, vbOKOnly, QStringLiteral("Login"));
    return true;
}

// Runs before mUserID is set, so an error raised by either statement leaves nobody logged in.
void InteropSecurityStore::recordLogin(const QString& storedId) {
    endFailureRun(cn(), storedId);
    cn().Execute(QStringLiteral("update SecurityInfo set LastLoginOn = dbo.CVTGetDate() where MedStaffID = $1"),
                 {storedId});
}

// A limit of 0 makes its flag false. Because the later of the two dates counts, with 90 days an
// account last used 100 days ago is not Inactive if its password was set 5 days ago. Staff whose
// Active is 0 or Null give no row, just like an unknown id.
std::unique_ptr<Recordset> InteropSecurityStore::accountRow(const QString& userId, int inactiveDays,
                                                            int maxPasswordDays) const {
    // greatest() passes over Null: a user who never logged in counts from the password's setting.
    return storeRows(cn(),
                     QStringLiteral("select s.MedStaffID, s.PasswordHash, s.PasswordCaseFolded, "
                                    "($2 > 0 and greatest(s.LastLoginOn, s.PasswordChangedOn) < "
                                    "dbo.CVTGetDate() - make_interval(days => $2)) as Inactive, "
                                    "($3 > 0 and s.PasswordChangedOn < "
                                    "dbo.CVTGetDate() - make_interval(days => $3)) as PasswordExpired "
                                    "from SecurityInfo s join MedicalStaff m on m.MedicalStaffID = s.MedStaffID "
                                    "where s.MedStaffID = $1 and coalesce(m.Active, 0) <> 0"),
                     {userId, inactiveDays, maxPasswordDays});
}

bool InteropSecurityStore::LoginUser(const QString& userId, const QString& password) {
    // Cleared before any gate, so a refused attempt also ends the previous user's access:
    // QueryAccessLevel then answers 0.
    mUserID.clear();
    const AccountRules rules = accountRules();
    if (rules.allUsersDisabled) {
        recordFailure(userId, QStringLiteral("All user accounts disabled"));
        showLoginRefusal(kAllAccountsDisabledMessage);
        return false;
    }
    // A locked id is refused before its password is looked at, so the answer tells nothing about it.
    if (lockedOut(userId, rules.lockAfterFailures)) {
        // The result is dropped on purpose; the call only spends the time a real check would take.
        VerifySecret(storeDecoyHash(), password);
        recordFailure(userId, QStringLiteral("Locked out"));
        showLoginRefusal(kLockedOutMessage);
        return false;
    }
    auto rs = accountRow(userId, rules.inactiveDays, rules.maxPasswordDays);
    bool accepted = false;
    if (rs->eof()) {
        // An unknown id ends in the same message and the same counting as a wrong password, so the
        // two look alike to the person typing.
        VerifySecret(storeDecoyHash(), password);
    } else {
        const QString hash = (*rs)["PasswordHash"].toString();
        const bool folded = (*rs)["PasswordCaseFolded"].toBool();
        accepted = VerifySecret(hash, PasswordHashInput(password, folded));
        if (accepted) {
            const QString storedId = (*rs)["MedStaffID"].toString();
            // A password set under the other case rule, or with weaker parameters,
            // is hashed again now that its clear text is at hand.
            const bool wantFolded = !ConfigItemBool(QStringLiteral("PasswordsCaseSensitive"));
            const QByteArray encoded = hash.toLatin1();
            // Hash and flag change in one statement, because a hash read with the wrong flag would
            // be checked against the wrong text. If "Secret" was hashed unfolded and the site now
            // ignores case, this login stores the hash of "secret" with the flag true.
            if (wantFolded != folded ||
                crypto_pwhash_str_needs_rehash(encoded.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                               crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
                cn().Execute(QStringLiteral("update SecurityInfo set PasswordHash = $1, PasswordCaseFolded = $2 "
                                            "where MedStaffID = $3"),
                             {HashSecret(PasswordHashInput(password, wantFolded)), wantFolded, storedId});
        }
    }
    if (!accepted) {
        recordFailure(userId, QStringLiteral("Invalid user ID or password"));
        // Only this refusal adds to the run; the disabled, locked, inactive, expired and
        // already-logged-in ones are recorded without being counted.
        countFailure(userId, rules);
        showLoginRefusal(kInvalidLoginMessage);
        return false;
    }
    // The rules below speak only to whoever knows the password.
    const QString storedId = (*rs)["MedStaffID"].toString();
    // An accepted password implies that a row was found, so rs can be read here without another
    // eof test.
    if ((*rs)["Inactive"].toBool()) {
        recordFailure(userId, QStringLiteral("Inactive account"));
        showLoginRefusal(kInactiveAccountMessage.arg(rules.inactiveDays));
        return false;
    }
    if ((*rs)["PasswordExpired"].toBool()) {
        recordFailure(userId, QStringLiteral("Password expired"));
        showLoginRefusal(kPasswordExpiredMessage);
        return false;
    }
    // Kept as the last gate because success claims the user; a refusal after it would leave the
    // claim standing for a login that never happened.
    if (rules.oneLoginPerUser && !claimOneLogin(storedId)) {
        recordFailure(userId, QStringLiteral("Already logged in"));
        showLoginRefusal(kAlreadyLoggedInMessage);
        return false;
    }
    recordLogin(storedId);
    mUserID = storedId;
    return true;
}

bool InteropSecurityStore::LoginUserWithoutPassword(const QString& userId) {
    mUserID.clear();
    // The sibling product vouches for the user, but the account itself must still be open.
    const AccountRules rules = accountRules();
    QString refusal;
    if (rules.allUsersDisabled) refusal = QStringLiteral("All user accounts disabled");
    else if (lockedOut(userId, rules.lockAfterFailures)) refusal = QStringLiteral("Locked out");
    // The 0 switches password ageing off, as no password is used on this path.
    auto rs = accountRow(userId, rules.inactiveDays, 0);
    // Each test runs only while refusal is empty, so the first reason is the one recorded, and
    // Inactive is read only once a row is known to exist.
    if (refusal.isEmpty() && rs->eof()) refusal = QStringLiteral("Unknown or inactive user");
    if (refusal.isEmpty() && (*rs)["Inactive"].toBool()) refusal = QStringLiteral("Inactive account");
    if (!refusal.isEmpty()) {
        recordFailure(userId, refusal);
        return false;
    }
    const QString storedId = (*rs)["MedStaffID"].toString();
    // The hand-off is a login as the password's is: one program at a time.
    if (rules.oneLoginPerUser && !claimOneLogin(storedId)) {
        recordFailure(userId, QStringLiteral("Already logged in"));
        return false;
    }
    recordLogin(storedId);
    mUserID = storedId;
    return true;
}

// Leaves mUserID alone: it confirms a user without logging anyone in. The PIN is checked before
// the password, and the run of failures ends only when everything given was right.
QString InteropSecurityStore::ConfirmUser(const QString& userId, const std::optional<QString>& signingPIN,
                                         const std::optional<QString>& password) {
    const AccountRules rules = accountRules();
    if (lockedOut(userId, rules.lockAfterFailures)) {
        recordFailure(userId, QStringLiteral("Locked out"));
        return kLockedOutMessage;
    }
    auto rs = storeRows(cn(), QStringLiteral("select SigningPassword, PasswordHash, PasswordCaseFolded from SecurityInfo "
                                             "where MedStaffID = $1"),
                        {userId});
    // Hands the message back so that a wrong answer can be recorded, counted and returned in one
    // expression.
    const auto refused = [&](const QString& reason, const QString& message) {
        recordFailure(userId, reason);
        countFailure(userId, rules);
        return message;
    };
    if (signingPIN) {
        const QString stored = rs->eof() ? QString() : (*rs)["SigningPassword"].toString();
        // A missing PIN is not a wrong guess, so it is neither recorded nor counted, and a
        // password given along with it is not looked at.
        if (stored.trimmed().isEmpty()) return kNoSigningPINMessage;
        // The PIN was stored lower-cased where PINs compare without regard to case.
        const QString typed = ConfigItemBool(QStringLiteral("SigningPINCaseSensitive")) ? *signingPIN
                                                                                         : signingPIN->toLower();
        if (!VerifySecret(stored, typed)) return refused(QStringLiteral("Wrong signing PIN"), kWrongSigningPINMessage);
    }
    if (password) {
        const bool known = !rs->eof();
        const QString hash = known ? (*rs)["PasswordHash"].toString() : storeDecoyHash();
        const bool folded = known && (*rs)["PasswordCaseFolded"].toBool();
        // VerifySecret stands first so that its time is spent for unknown users too; !known then
        // refuses them even if the typed text happens to match the decoy.
        if (!VerifySecret(hash, PasswordHashInput(*password, folded)) || !known)
            return refused(QStringLiteral("Wrong password"), kWrongPasswordMessage);
    }
    // A right answer ends a run of wrong ones, as a login does.
    endFailureRun(cn(), userId);
    return {};
}

std::int32_t InteropSecurityStore::QueryAccessLevel(const QString& feature, bool, bool, bool) {
    if (mUserID.isEmpty()) return 0;
    auto user = storeRows(cn(), QStringLiteral("select NormalRoleID, BreakGlassRoleID from SecurityInfo "
                                               "where MedStaffID = $1"),
                          {mUserID});
    if (user->eof()) return 0;
    QVariant role = (*user)["NormalRoleID"].Value();
    const QVariant breakGlassRole = (*user)["BreakGlassRoleID"].Value();
    // The callback comes last because it raises error 91 when it was never registered; it is asked
    // only for a user with an emergency role while the host's own flag is on.
    if (!breakGlassRole.isNull() && InteropHost::breakGlassActive() && InteropHost::IsBreakGlassActive())
        role = breakGlassRole;
    if (role.isNull()) return 0;
    // coalesce skips Null but not 0, so a feature row with level 0 beats a role default of 2. The
    // select has no from clause and so yields exactly one row, which is why eof is not tested.
    auto level = storeRows(cn(),
                           QStringLiteral("select coalesce((select AccessLevel from UserRoleDetails "
                                          "where RoleID = $1 and Feature = $2), "
                                          "(select DefaultAccessLevel from UserRoleDefinitions where RoleID = $1), "
                                          "0) as AccessLevel"),
                           {role.toInt(), feature});
    return (*level)["AccessLevel"].toInt();
}

// With nobody logged in the row is still written, with Null as its user.
void InteropSecurityStore::NotifyAccessDenied(const QString& feature) {
    // The workstation is named as the login rows name it.
    cn().Execute(QStringLiteral("insert into SystemUserActivityLog (UserID, ActivityDateTime, UserSystemActivity, "
                                "UserSystemActivityCode, ComputerName, OrgID) "
                                "values ($1, dbo.CVTGetDate(), $2, $3, $4, $5)"),
                 {mUserID.isEmpty() ? QVariant() : QVariant(mUserID), QStringLiteral("Access Denied: ") + feature,
                  kAccessDeniedActivityCode, WorkstationName(), gOrgID});
}

bool InteropSecurityStore::CheckScreenPassword(const QString& typedText) {
    // The connection settings screen is also the way back from a failed connection:
    // a database that is unreachable or not yet upgraded simply has no such password.
    if (!cn().isOpen() || typedText.isEmpty()) return false;
    // A query that fails, for instance because the table does not exist yet, counts as a wrong
    // password instead of stopping the settings screen.
    try {
        auto rs = storeRows(cn(), QStringLiteral("select SecretHash from HostSecrets where SecretName = $1"),
                            {QStringLiteral("ScreenPassword")});
        return !rs->eof() && VerifySecret((*rs)["SecretHash"].toString(), typedText);
    } catch (const RuntimeError&) {
        return false;
    }
}

// The host takes ownership of the store, replacing the default that refuses every login.
void installInteropSecurityStore() { InteropHost::setSecurity(std::make_unique<InteropSecurityStore>()); }

} // namespace tavrel
