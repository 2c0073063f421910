#pragma once
#include <QCoreApplication>
#include <QString>
#include <functional>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

namespace tavrel {

class Connection;

// A role: its default access level and the levels of the features it treats otherwise.
struct RoleDefinition {
    int roleId = 0;
    QString name;
    int defaultAccessLevel = 0;
    std::vector<std::pair<QString, int>> featureLevels;   // feature name, level
};

// A user: the staff row, the security row and the password.
struct UserDefinition {
    QString userId;
    QString firstName;
    QString middleName;
    QString lastName;
    QString staffCategory;
    QString staffTypeId;
    // When given, the staff type is created with this description if it does not exist.
    QString staffTypeDescription;
    QString departmentId;
    int normalRoleId = 0;
    std::optional<int> breakGlassRoleId;
};

// Gives the site orgId its Hospitals row with the name. The database serves the
// site its setting SiteOrgID names: a database without one comes to serve
// orgId (and gets LockNFailedAttempts 5); one that serves another site goes on
// serving it unless makeCurrent. Returns the site served afterwards.
// Raises error 5 with the reason for a blank id or one holding an apostrophe.
// A new site's file settings name the files the installation in
// `programFolder` ships (reports, help); a setting the site already has stays.
QString CreateSite(Connection& cn, const QString& orgId, const QString& hospitalName,
                   const QString& programFolder = QCoreApplication::applicationDirPath(), bool makeCurrent = false);

// Sets a site setting as the settings screen stores one: the value, who and
// when, and (while the site's audit trail is on) its audit row, in one
// transaction. The value must read as the setting's kind in the kinds table
// and is stored in the form every reader reads ("3" for "3.0", "True" for
// "-1"); a setting without a row yet is added. Refuses in words a key the
// table does not name, a value not of its kind, a database without a site and
// a setting stored enciphered (as the mark installed below says), and a
// server, database or login of a connection whose password is stored (it
// would be sent to the new place). Returns the value before.
QString SetSiteSetting(Connection& cn, const QString& key, const QString& value,
                       const QString& updatedBy = QStringLiteral("tavrel-admin"));

// Whether the settings' built-in defaults mark a setting as stored
// enciphered. The layer that keeps the defaults installs it (tavrel-admin
// does); without one, a setting named "...Password..." is taken for one.
using EncipheredSettingMark = std::function<bool(const QString& key)>;
void setEncipheredSettingMark(EncipheredSettingMark mark);

// Creates the role or replaces its name, default level and the named feature levels.
void CreateRole(Connection& cn, const RoleDefinition& role);

// Creates the user with an Argon2id hash of the password, hashed case-folded unless
// setting PasswordsCaseSensitive is True. Raises error 5 with the reason when the user
// exists, the role does not, or the user id or password breaks the login screen's rules.
// The same user created again on a connection whose last create of it lost its
// COMMIT's answer is done, untold, when that create is found stored. Returns
// the words that tell a PasswordsCaseSensitive that does not read (its
// default used), or "".
QString CreateUser(Connection& cn, const UserDefinition& user, const QString& password);

// The stored text of a site setting (Null without a row or a value), for a
// reader outside the settings store, which reads it through its kind.
QVariant StoredSiteSetting(Connection& cn, const QString& key);

// Sets the password that opens the connection settings screen (kept as a hash).
void SetScreenPassword(Connection& cn, const QString& password);

// The reason the password cannot be used at the login screen, or "" when it can.
QString PasswordProblem(const QString& password);

} // namespace tavrel
