/*
 * Reads and writes the enciphered database configuration file and decides which server its stored
 * passwords may go to. GetDBConfigValues finds the file, sets the pass phrase, deciphers the lines
 * and fills the gCfg globals and gDBConfigFilePath. ConfigPasswordIsFor and
 * NoteConfigPlaceConnected work from those globals, so the file has to be read first. File trouble
 * travels as RuntimeError: reading turns it into a message and false, while WriteDBConfigFile lets
 * it reach its caller.
 */
#include "startup/modDBConfig.h"

#include "core/StoredSecrets.h"
#include "core/modRegistryFunctions.h"
#include "host/InteropSecurityStore.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/modEncryption.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>

namespace tavrel {

namespace {

// File errors as users have always seen them numbered.
constexpr long kCfgInputPastEndOfFile = 62;
constexpr long kCfgPermissionDenied = 70;
constexpr long kCfgPathFileAccessError = 75;

const QString kDBConfigRegistryKey = QStringLiteral("\\SOFTWARE\\CORVANTA\\QXL\\");
const QString kDBConfigRegistryValue = QStringLiteral("DBconnectSettings");

// Call this while the file object still holds its error. A refused permission becomes number 70,
// whatever else went wrong 75.
[[noreturn]] void raiseConfigFileError(const QFileDevice& file) {
    if (file.error() == QFileDevice::PermissionsError)
        throw RuntimeError(kCfgPermissionDenied, QStringLiteral("Permission denied"), file.fileName());
    throw RuntimeError(kCfgPathFileAccessError, QStringLiteral("Path/File access error"), file.fileName());
}

// The file's lines as a text reader gives them: split at LF, one CR before it
// dropped, no line after a final line break.
QStringList readConfigLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) raiseConfigFileError(file);
    const QByteArray data = file.readAll();
    // readAll gives back whatever it got without signalling a failure, so a broken read would
    // otherwise pass for a short file.
    if (file.error() != QFileDevice::NoError) raiseConfigFileError(file);
    QList<QByteArray> raw = data.split('\n');
    // A final LF leaves an empty piece behind it: two lines ending in CR LF split into three
    // pieces, and the last is dropped. An empty file also gives one empty piece, which must not
    // count as a line.
    if (data.isEmpty() || data.endsWith('\n')) raw.removeLast();
    QStringList lines;
    for (QByteArray& line : raw) {
        if (line.endsWith('\r')) line.chop(1);
        // The lines hold hex digits; any other byte reads as itself and deciphers to nothing.
        lines << QString::fromLatin1(line);
    }
    return lines;
}

QString* dbConfigGlobal(int line) {
    static QString* const globals[kDBConfigLineCount] = {
        &gCfgSQLServerName, &gCfgDatabaseName,        &gCfgUpdatePassword,
        &gCfgReadOnlyPassword, &gCfgSettingsPassword, &gCfgUpdatedBy,
        &gCfgUpdatedOnWorkstation, &gCfgUpdatedOn,    &gCfgPreviousValues};
    return globals[line];
}

void showDBConfigReadError(const RuntimeError& e, const QString& path) {
    MsgBox(QStringLiteral("An unexpected error was encountered in the GetDBConfigValues function.  ") +
           QStringLiteral("The configuration settings could not be retrieved.  ") + QStringLiteral("\r\n\r\n") +
           QStringLiteral("Error number: ") + QString::number(e.number()) + QStringLiteral("\r\n") +
           QStringLiteral("Error description: ") + e.description() + QStringLiteral("\r\n") +
           QStringLiteral("Settings file value from registry: ") + path);
}

} // namespace

namespace {

bool isSecretHash(const QString& text) { return text.startsWith(QLatin1String("$argon2")); }

} // namespace

bool ScreenPasswordAdmits(const QString& storedLine, const QString& typed) {
    // Without this test an empty stored line would equal an empty typed text in the last
    // comparison and open the screen.
    if (storedLine.isEmpty() || typed.isEmpty()) return false;
    if (isSecretHash(storedLine)) return VerifySecret(storedLine, typed);
    return typed == storedLine;
}

QString ScreenPasswordLine(const QString& password) {
    return isSecretHash(password) ? password : HashSecret(password);
}

QString ComputerName() {
    const QString name = qEnvironmentVariable("COMPUTERNAME");
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

bool GetDBConfigValues() {
    QString path = QStringLiteral("NotRetrieved");
    try {
        if (!gWorkstationConfig) raiseError(err::ObjectVariableNotSet, QStringLiteral("GetDBConfigValues"));
        gWorkstationConfig->GetValue(kDatabaseConfigFilePathEntry, path);
        // The installation may keep its own pass phrase beside the file's location.
        const QString passPhrase = gWorkstationConfig->Value(kConfigPassPhraseEntry);
        // This has to precede the first DecryptText below. An empty entry is passed over because
        // setting it would clear a phrase set earlier.
        if (!passPhrase.isEmpty()) SetConfigPassPhrase(passPhrase);

        if (path.isEmpty()) {
            std::int32_t valueType = REG_SZ;
            if (!ReadRegistryString(HKEY_LOCAL_MACHINE, kDBConfigRegistryKey, kDBConfigRegistryValue, valueType, path)) {
                MsgBox(QStringLiteral("Location of database configuration file has not be set on this PC.  Use the "
                                      "File > Database Connection menu option to enter the configuration file location."));
                return false;
            }
            gWorkstationConfig->SetValue(kDatabaseConfigFilePathEntry, path);
        }

        if (!QFileInfo(path).isFile()) {
            MsgBox(QStringLiteral("The database configuration file, ") + path +
                   QStringLiteral(", could not be found.  Use the File > Database Connection menu option to enter the "
                                  "correct configuration file location."));
            return false;
        }

        gDBConfigFilePath = path;
        const QStringList lines = readConfigLines(path);
        // Each value is assigned as soon as it is deciphered: a file of six lines fills six
        // globals and then raises 62, leaving the other three as they were. DecryptText answers a
        // line it cannot decipher with an empty text, so a return of true does not prove that the
        // values are usable.
        for (int line = 0; line < kDBConfigLineCount; ++line) {
            if (line >= lines.size())
                throw RuntimeError(kCfgInputPastEndOfFile, QStringLiteral("Input past end of file"), path);
            *dbConfigGlobal(line) = DecryptText(lines.at(line));
        }
        const auto optionalLine = [&lines](int line) {
            return line < lines.size() ? DecryptText(lines.at(line)) : QString();
        };
        gCfgUpdatePasswordPlace = optionalLine(kDBConfigLineCount);
        gCfgReadOnlyPasswordPlace = optionalLine(kDBConfigLineCount + 1);
        return true;
    } catch (const RuntimeError& e) {
        showDBConfigReadError(e, path);
        return false;
    }
}

namespace {
// Where this workstation last connected through a configuration file: the file and its place.
const QString kLastConnectedFileEntry = QStringLiteral("DatabaseConfigLastConnectedFile");
const QString kLastConnectedPlaceEntry = QStringLiteral("DatabaseConfigLastConnectedPlace");
} // namespace

// Three cases, tried in order. A bound password needs the digest of exactly this server, database
// and login. Unbound, with no connection noted for this file, the request has to match the server
// and database the file names. Unbound, with this file noted, it has to match the noted place: if
// server A was noted and the file now names B, A is admitted and B refused.
bool ConfigPasswordIsFor(const QString& boundPlace, const QString& server, const QString& database,
                         const QString& login) {
    if (!boundPlace.isEmpty()) return boundPlace == StoredPlaceDigest(server, database, login);
    const QString lastFile = gWorkstationConfig ? gWorkstationConfig->Value(kLastConnectedFileEntry) : QString();
    if (lastFile.isEmpty() || lastFile != gDBConfigFilePath)
        return server == gCfgSQLServerName && database == gCfgDatabaseName;
    // gWorkstationConfig is set here, since a null one gave an empty lastFile and returned above.
    // The digest's empty login has to agree with the one NoteConfigPlaceConnected writes.
    return gWorkstationConfig->Value(kLastConnectedPlaceEntry) == StoredPlaceDigest(server, database, QString());
}

// Call it after a successful connection while the gCfg globals are still plain; after a save they
// hold enciphered text, and the digest would not describe the real place. An unchanged note is not
// written again.
void NoteConfigPlaceConnected() {
    if (!gWorkstationConfig || gDBConfigFilePath.isEmpty()) return;
    const QString place = StoredPlaceDigest(gCfgSQLServerName, gCfgDatabaseName, QString());
    if (gWorkstationConfig->Value(kLastConnectedFileEntry) == gDBConfigFilePath &&
        gWorkstationConfig->Value(kLastConnectedPlaceEntry) == place)
        return;
    try {
        gWorkstationConfig->SetValue(kLastConnectedFileEntry, gDBConfigFilePath);
        gWorkstationConfig->SetValue(kLastConnectedPlaceEntry, place);
    } catch (const RuntimeError& e) {
        // A workstation file that cannot be written keeps its last note: the connection stands.
        qWarning("The workstation configuration could not note the place connected with: %s",
                 qPrintable(e.description()));
    }
}

QString ConfigPasswordPlaceLine(const QString& server, const QString& database, const QString& login) {
    return EncryptText(StoredPlaceDigest(server, database, login));
}

void WriteDBConfigFile(const QString& path, const QStringList& encipheredLines) {
    // Prove the folder takes a new file before the old one is touched.
    {
        // The probe's name is the path with an x added, db.cfg giving db.cfgx. The probe
        // overwrites and removes that file, so the name must stay free for it.
        QFile probe(path + u'x');
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) raiseConfigFileError(probe);
        const bool written = probe.write("test text\r\n") >= 0;
        probe.close();
        if (!written || !probe.remove()) raiseConfigFileError(probe);
    }
    // A read-only file is not replaced.
    const QFileInfo existing(path);
    if (existing.exists() && (!existing.isFile() || !existing.isWritable()))
        throw RuntimeError(kCfgPermissionDenied, QStringLiteral("Permission denied"), path);

    QByteArray data;
    for (const QString& line : encipheredLines) data += line.toLatin1() + "\r\n";
    const bool created = !existing.exists();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) raiseConfigFileError(file);
    // The new file's permissions are set before it takes the name, so the lines
    // are never readable by others, not even for a moment.
    if (created) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write counts as a failure; cancelling keeps a partial file from taking the name.
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        raiseConfigFileError(file);
    }
    if (!file.commit()) raiseConfigFileError(file);
    if (created) QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace tavrel
