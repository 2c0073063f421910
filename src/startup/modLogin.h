#pragma once
#include <QString>
#include <cstdint>

namespace tavrel {

// The login context (gUserID, gUserFullName, gUserStaffTypeID, gUserStaffTypeDesc,
// gUserStaffCategory, gUserRoleID, gUserDepartmentID) and gSecurityLevel live in
// core/Globals.h.

// What the access log says of a login, by the way it came in.
inline const QString kPasswordLoginActivity = QStringLiteral("Login (password)");
inline const QString kHandOffLoginActivity = QStringLiteral("Login (hand-off from Pelidra)");
inline constexpr int kLoginActivityCode = 7;
inline constexpr int kLogoffActivityCode = 8;

// Checks the user id and password with the interop host (without the password for the
// sibling product's hand-off) and loads the user into the login context. gUserID is the
// stored user id afterwards, or "" when the login was refused. An accepted login writes
// its SystemUserActivityLog row (the server's moment, the way, the workstation). The DE1 commands
// "SecurityInfo" and "MedicalStaff" are left on the user's rows.
void Validate_Login(const QString& userId, const QString& password);

// Returns the logged-in user's access level for the feature and keeps it in gSecurityLevel.
std::int16_t GetAccessLevel(const QString& feature, bool option1, bool option2, bool option3);

// Tells the interop host that the feature was refused to the user.
void ReportAccessDenied(const QString& feature);

// Removes the user's one-login marker while setting AllowOneLogin is True.
void DeleteActiveLogin();

// Writes the logged-in user's "Logoff" row of the access log.
void WriteLogoffRow();

// Does nothing; called where the working date has changed.
void DoNothing();

} // namespace tavrel
