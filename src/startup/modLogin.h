#pragma once
#include <QString>
#include <cstdint>
#include <functional>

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

// Runs one step of a logout (the logoff row, the one-login marker) so that the
// logout goes on whatever the step meets: a failure (the server out of reach,
// say) is noted in the program's log, never waited on by a message, and false
// is returned. An error no guard tells is also kept as a critical error row
// when the server takes one.
bool RunAtLogoff(const QString& step, const std::function<void()>& work);
// Rolls back what the shared connection holds open, by RunAtLogoff: the first
// step of every logout, so that the logoff row is never part of unsaved work.
void RollBackAtLogoff();

// Ends the logged-in session and the program as closing the main window does:
// what the shared connection holds undone, the logoff row and the one-login
// marker each by RunAtLogoff, then the end of the program in any case.
[[noreturn]] void LogOffAndEndProgram();

// Does nothing; called where the working date has changed.
void DoNothing();

} // namespace tavrel
