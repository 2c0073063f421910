#include "host/InteropSecurityStore.h"

#include "core/ConfigItem.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "host/InteropHost.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"

#include <sodium.h>

namespace tavrel {

namespace {

const QString kSecuritySource = QStringLiteral("QXLICLInterop");
constexpr long kOutOfMemory = 7;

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
    static const QString hash = HashSecret(QStringLiteral("decoy"));
    return hash;
}

} // namespace

QString HashSecret(const QString& secret) {
    ensureSodium();
    const QByteArray bytes = secret.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw RuntimeError(kOutOfMemory, QStringLiteral("Out of memory"), kSecuritySource);
    return QString::fromLatin1(out);
}

bool VerifySecret(const QString& hash, const QString& secret) {
    ensureSodium();
    const QByteArray encoded = hash.toLatin1();
    if (encoded.isEmpty() || encoded.size() >= crypto_pwhash_STRBYTES) return false;
    const QByteArray bytes = secret.toUtf8();
    return crypto_pwhash_str_verify(encoded.constData(), bytes.constData(),
                                    static_cast<unsigned long long>(bytes.size())) == 0;
}

QString PasswordHashInput(const QString& password, bool caseFolded) {
    return caseFolded ? password.toCaseFolded() : password;
}

InteropSecurityStore::InteropSecurityStore(Connection* connection) : mConnection(connection) { ensureSodium(); }

Connection& InteropSecurityStore::cn() const { return mConnection ? *mConnection : DE1().CNN1; }

QString InteropSecurityStore::activeUser(const QString& userId) const {
    auto rs = storeRows(cn(),
                        QStringLiteral("select s.MedStaffID from SecurityInfo s join MedicalStaff m "
                                       "on m.MedicalStaffID = s.MedStaffID "
                                       "where s.MedStaffID = $1 and coalesce(m.Active, 0) <> 0"),
                        {userId});
    return rs->eof() ? QString() : (*rs)["MedStaffID"].toString();
}

bool InteropSecurityStore::LoginUser(const QString& userId, const QString& password) {
    mUserID.clear();
    auto rs = storeRows(cn(),
                        QStringLiteral("select s.MedStaffID, s.PasswordHash, s.PasswordCaseFolded from SecurityInfo s "
                                       "join MedicalStaff m on m.MedicalStaffID = s.MedStaffID "
                                       "where s.MedStaffID = $1 and coalesce(m.Active, 0) <> 0"),
                        {userId});
    bool accepted = false;
    if (rs->eof()) {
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
            if (wantFolded != folded ||
                crypto_pwhash_str_needs_rehash(encoded.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                               crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
                cn().Execute(QStringLiteral("update SecurityInfo set PasswordHash = $1, PasswordCaseFolded = $2 "
                                            "where MedStaffID = $3"),
                             {HashSecret(PasswordHashInput(password, wantFolded)), wantFolded, storedId});
            mUserID = storedId;
        }
    }
    if (!accepted) MsgBox(QStringLiteral("Invalid User ID or Password."), vbOKOnly, QStringLiteral("Error Message"));
    return accepted;
}

bool InteropSecurityStore::LoginUserWithoutPassword(const QString& userId) {
    mUserID = activeUser(userId);
    return !mUserID.isEmpty();
}

std::int32_t InteropSecurityStore::QueryAccessLevel(const QString& feature, bool, bool, bool) {
    if (mUserID.isEmpty()) return 0;
    auto user = storeRows(cn(), QStringLiteral("select NormalRoleID, BreakGlassRoleID from SecurityInfo "
                                               "where MedStaffID = $1"),
                          {mUserID});
    if (user->eof()) return 0;
    QVariant role = (*user)["NormalRoleID"].Value();
    const QVariant breakGlassRole = (*user)["BreakGlassRoleID"].Value();
    if (!breakGlassRole.isNull() && InteropHost::breakGlassActive() && InteropHost::IsBreakGlassActive())
        role = breakGlassRole;
    if (role.isNull()) return 0;
    auto level = storeRows(cn(),
                           QStringLiteral("select coalesce((select AccessLevel from UserRoleDetails "
                                          "where RoleID = $1 and Feature = $2), "
                                          "(select DefaultAccessLevel from UserRoleDefinitions where RoleID = $1), "
                                          "0) as AccessLevel"),
                           {role.toInt(), feature});
    return (*level)["AccessLevel"].toInt();
}

void InteropSecurityStore::NotifyAccessDenied(const QString& feature) {
    cn().Execute(QStringLiteral("insert into SystemUserActivityLog (UserID, ActivityDateTime, UserSystemActivity, "
                                "UserSystemActivityCode) values ($1, dbo.CVTGetDate(), $2, $3)"),
                 {mUserID.isEmpty() ? QVariant() : QVariant(mUserID), QStringLiteral("Access Denied: ") + feature,
                  kAccessDeniedActivityCode});
}

bool InteropSecurityStore::CheckScreenPassword(const QString& typedText) {
    // The connection settings screen is also the way back from a failed connection:
    // a database that is unreachable or not yet upgraded simply has no such password.
    if (!cn().isOpen() || typedText.isEmpty()) return false;
    try {
        auto rs = storeRows(cn(), QStringLiteral("select SecretHash from HostSecrets where SecretName = $1"),
                            {QStringLiteral("ScreenPassword")});
        return !rs->eof() && VerifySecret((*rs)["SecretHash"].toString(), typedText);
    } catch (const RuntimeError&) {
        return false;
    }
}

void installInteropSecurityStore() { InteropHost::setSecurity(std::make_unique<InteropSecurityStore>()); }

} // namespace tavrel
