#pragma once
#include <QString>
#include <cstdint>

namespace tavrel {

// The interop host's answers about users: password checks, access levels and
// the settings-screen password. The host delegates to one replaceable object.
class InteropSecurity {
public:
    virtual ~InteropSecurity() = default;

    // Returns true when the password is the user's.
    virtual bool LoginUser(const QString& userId, const QString& password) = 0;
    // Returns true when the user may work without typing a password.
    virtual bool LoginUserWithoutPassword(const QString& userId) = 0;
    // Returns the logged-in user's access level for the feature.
    virtual std::int32_t QueryAccessLevel(const QString& feature, bool flag1, bool flag2, bool flag3) = 0;
    // Records that the user was refused the feature.
    virtual void NotifyAccessDenied(const QString& feature) = 0;
    // Returns true when the typed text opens the settings screen.
    virtual bool CheckScreenPassword(const QString& typedText) = 0;
};

} // namespace tavrel
