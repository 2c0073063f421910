#pragma once
#include "host/WorkstationConfig.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace tavrel {

// The database configuration file's values, in the order of its nine lines:
// plain after GetDBConfigValues, enciphered after a save.
inline QString gCfgSQLServerName;
inline QString gCfgDatabaseName;
inline QString gCfgUpdatePassword;
inline QString gCfgReadOnlyPassword;
inline QString gCfgSettingsPassword;
inline QString gCfgUpdatedBy;
inline QString gCfgUpdatedOnWorkstation;
inline QString gCfgUpdatedOn;
inline QString gCfgPreviousValues;
// Lines 10 and 11: the place (core/StoredSecrets' digest of server line,
// database and login) each password was stored for; empty in a file written
// before passwords were bound to their place.
inline QString gCfgUpdatePasswordPlace;
inline QString gCfgReadOnlyPasswordPlace;
// The full path of the configuration file last read.
inline QString gDBConfigFilePath;

// The workstation configuration, loaded at start-up.
inline std::unique_ptr<WorkstationConfig> gWorkstationConfig;

// Workstation entry naming the database configuration file.
inline const QString kDatabaseConfigFilePathEntry = QStringLiteral("DatabaseConfigFilePath");
// Workstation entry holding the pass phrase of enciphered configuration values.
inline const QString kConfigPassPhraseEntry = QStringLiteral("ConfigPassPhrase");

// What a saved change of the database configuration or its location tells the user.
inline const QString kProgramMustCloseMessage = QStringLiteral(
    "The program must be closed for these changes to take effect for your PC.  When you press OK the program will "
    "be closed and you will need to re-run.");

// The number of lines of the database configuration file.
inline constexpr int kDBConfigLineCount = 9;

// Finds the database configuration file (the workstation entry, else the
// machine-wide registry value, which is then written into the entry) and reads
// its nine deciphered lines into the gCfg globals and its path into
// gDBConfigFilePath. When the workstation configuration holds a pass phrase,
// that phrase deciphers the file and every enciphered value after it.
// Returns false after telling the user why the file could not be read.
bool GetDBConfigValues();

// Whether a password of the file goes to the place: the place its line binds
// it to. A file without its binding lines (nine lines, as an older program's
// Save writes it) binds its passwords to the server and database this
// workstation last connected with through that file, with whatever login, so
// that a server moved past this program asks for the passwords again; a file
// this workstation never connected with yet, to its own server and database.
bool ConfigPasswordIsFor(const QString& boundPlace, const QString& server, const QString& database,
                         const QString& login);
// Notes, in the workstation configuration, the server and database this
// workstation has just connected with through the file (gDBConfigFilePath).
void NoteConfigPlaceConnected();

// The line that binds a password to the place it is stored for, enciphered.
QString ConfigPasswordPlaceLine(const QString& server, const QString& database, const QString& login);

// Writes the nine enciphered lines (CR LF after each) to the file, replacing
// it in one step so that no reader ever meets half a file. A new file is
// readable by its owner only; a replaced one keeps its permissions. Raises the
// file error when it cannot be written; an old file then stays as it was.
void WriteDBConfigFile(const QString& path, const QStringList& encipheredLines);

// Returns true when the typed text opens the connection settings screen by the
// file's own screen password (line 5): an Argon2id hash verified by the host's
// secret check. A line from an earlier installation that holds the password itself
// still admits that exact text. An empty or damaged line admits nobody.
bool ScreenPasswordAdmits(const QString& storedLine, const QString& typed);

// Returns what line 5 keeps for the screen password: a hash kept as it is, any
// other text hashed.
QString ScreenPasswordLine(const QString& password);

// The name of this computer as users know it.
QString ComputerName();

} // namespace tavrel
