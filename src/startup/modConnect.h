#pragma once
#include "data/Connection.h"
#include "platform/UiSeam.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tavrel {

// Connection state of the run.
inline bool gDBConnected = false;
// The interop host could not bring the database schema up to date.
inline bool gDBUpdateFailed = false;
inline QString gDBServerName;
inline QString gDBName;
inline QString gDBUpdatePassword;
inline QString gDBReadOnlyPassword;
// ";password=" and the update password, for connection strings of other parts.
inline QString gDBPasswordClause;
// The main window's caption; the connection adds the database server to it.
inline QString gAppCaption = QString::fromLatin1(kDefaultTitle);

// The program's two database logins; the workstation configuration may rename them.
inline const QString kDefaultUpdateLogin = QStringLiteral("corvantauser");
inline const QString kDefaultReadOnlyLogin = QStringLiteral("qxlreader");

// Why the connection refuses a superuser login (%1: the login), and its number
// (permission denied, as file errors are numbered).
inline const QString kSuperuserLoginRefused = QStringLiteral(
    "The login %1 is a database superuser.  Tavrel logs in only with the database's own owner role.");
inline constexpr long kSuperuserLoginError = 70;

// The login of the shared connection (entry "DatabaseUpdateLogin", default "corvantauser").
QString UpdateLoginName();
// The read-only login handed to the interop host (entry "DatabaseReadOnlyLogin", default "qxlreader").
QString ReadOnlyLoginName();

// Why the database configuration's passwords may not be sent where it names
// (one was stored for another server, database or login); empty when they may.
QString ConfigPasswordsStoredElsewhere();

// The shared connection's string as the outside components take it: its
// server, port, database and login, followed by gDBPasswordClause.
QString SharedConnectionString();

// Opens the shared connection CNN1 from the database configuration file with
// the update login and has the interop host confirm that login; the outcome is
// gDBConnected. Failures are told to the user here, a refused login is not.
void Connect_To_Database();

// When the interop host offers a newer program in the folder of setting
// ServerUpdatePath, starts the updater of the program folder and ends the
// program. Any failure ends the check silently.
void CheckForApplicationUpgrade();

// Starts a program detached with its arguments (never through a shell);
// returns false when it could not be started.
using UpdaterStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
// Replaces the starter (tests); an empty one restores QProcess::startDetached.
void setUpdaterStarter(UpdaterStarter starter);

} // namespace tavrel
