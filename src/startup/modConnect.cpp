#include "startup/modConnect.h"
#include "host/UserAdministration.h"

#include "data/DE1.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "data/modDBFunctions.h"
#include "data/RuntimeError.h"
#include "host/DatabaseRoles.h"
#include "host/reports/ReportQueryFence.h"
#include "startup/modDBConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

namespace tavrel {

namespace {

const QString kUpdateLoginEntry = QStringLiteral("DatabaseUpdateLogin");
const QString kReadOnlyLoginEntry = QStringLiteral("DatabaseReadOnlyLogin");
const QString kUpdaterName = QStringLiteral("updater.exe");

// Servers whose name the caption shows, lower-case.
const QStringList kCaptionServers = {QStringLiteral("(local)")};

UpdaterStarter& updaterStarter() {
    static UpdaterStarter starter;
    return starter;
}

QString configuredLogin(const QString& entry, const QString& defaultLogin) {
    const QString login = gWorkstationConfig ? gWorkstationConfig->Value(entry).trimmed() : QString();
    return login.isEmpty() ? defaultLogin : login;
}

} // namespace

QString ConfigPasswordsStoredElsewhere() {
    const struct {
        const QString& place;
        QString login;
    } passwords[] = {{gCfgUpdatePasswordPlace, UpdateLoginName()}, {gCfgReadOnlyPasswordPlace, ReadOnlyLoginName()}};
    for (const auto& password : passwords)
        if (!ConfigPasswordIsFor(password.place, gCfgSQLServerName, gCfgDatabaseName, password.login))
            return QStringLiteral("The stored %1 password of the database configuration was stored for another server, "
                                  "database or login than the configuration names now, and was not sent.  Type the "
                                  "passwords again on File, Database Configuration Settings.")
                .arg(password.login.toUpper());
    return {};
}

QString UpdateLoginName() { return configuredLogin(kUpdateLoginEntry, kDefaultUpdateLogin); }

QString ReadOnlyLoginName() { return configuredLogin(kReadOnlyLoginEntry, kDefaultReadOnlyLogin); }

void Connect_To_Database() {
    // Connected once the connection is made: a window activated meanwhile (by
    // a message box of this routine, say) must not take the run for connected
    // and read through a connection that is not open.
    gDBConnected = false;
    gDatabaseType = QStringLiteral("SQLServer");
    try {
        if (!GetDBConfigValues()) {
            MsgBox(QStringLiteral("Could not retrieve database configuration settings."));
            gDBConnected = false;
            return;
        }

        // The file's passwords go only where they were stored for.
        if (const QString elsewhere = ConfigPasswordsStoredElsewhere(); !elsewhere.isEmpty()) {
            MsgBox(elsewhere, vbOKOnly, QStringLiteral("Error Message"));
            gDBConnected = false;
            return;
        }

        gDBServerName = gCfgSQLServerName;
        gDBName = gCfgDatabaseName;
        gDBUpdatePassword = gCfgUpdatePassword;
        gDBReadOnlyPassword = gCfgReadOnlyPassword;
        gDBPasswordClause = QStringLiteral(";password=") + gCfgUpdatePassword;

        // Told once, also when a run started without its server connects later.
        const QString runningUnder = QStringLiteral("  -  Running under PostgreSQL");
        if (!gAppCaption.contains(runningUnder)) {
            gAppCaption += runningUnder;
            if (kCaptionServers.contains(gCfgSQLServerName.toLower()))
                gAppCaption += QStringLiteral("  - ") + gCfgSQLServerName;
        }

        const QString login = UpdateLoginName();
        Connection& cn = DE1().CNN1;
        if (cn.isOpen()) {
            DE1().reset();
            cn.Close();
        }
        // PostgreSQL has no switch that lets Null vanish from a text concatenation:
        // the statements join texts with concat(), which reads Null as the empty text.
        // The application name goes with the connection, so a reconnect keeps it.
        ConnectionParams params = ServerLineParams(gCfgSQLServerName, gCfgDatabaseName, login, gCfgUpdatePassword);
        params.applicationName = ProgramApplicationName();
        cn.Open(params);
        // A superuser passes every check the database has; the program works with its own roles.
        if (IsSuperuserSession(cn)) {
            cn.Close();
            throw RuntimeError(kSuperuserLoginError, kSuperuserLoginRefused.arg(login), QStringLiteral("modConnect"));
        }
        gDBConnected = true;
        // A file of nine lines goes on only to this place (an older program's Save may move it).
        NoteConfigPlaceConnected();

        // Report definitions read the database only as the read-only login.
        setReportReaderLogin(ReadOnlyLoginName(), gCfgReadOnlyPassword);

        if (!NewInterop()->CheckDatabaseLogin(gCfgSQLServerName, gCfgDatabaseName, login, gCfgUpdatePassword))
            gDBConnected = false;
    } catch (const RuntimeError& e) {
        MsgBox(QStringLiteral("Problem in connection to database: ") + e.description() + QStringLiteral("\r\n"),
               vbOKOnly, QStringLiteral("Error Message"));
        gDBConnected = false;
    } catch (const std::exception& e) {
        MsgBox(QStringLiteral("Problem in connection to database: ") + QString::fromLocal8Bit(e.what()) +
                   QStringLiteral("\r\n"),
               vbOKOnly, QStringLiteral("Error Message"));
        gDBConnected = false;
    }
}

void setUpdaterStarter(UpdaterStarter starter) { updaterStarter() = std::move(starter); }

void CheckForApplicationUpgrade() {
    if (!gDBConnected) return;
    const QString programFolder = QCoreApplication::applicationDirPath();
    QString updateFolder;
    try {
        if (gInterop().IsUpgradeCheckSkipped()) return;
        // Straight from the table: the check must not create the setting.
        updateFolder = NullToString(StoredSiteSetting(DE1().CNN1, QStringLiteral("ServerUpdatePath")));
        if (updateFolder.isEmpty()) return;
        if (updateFolder.endsWith(u'\\') || updateFolder.endsWith(u'/')) updateFolder.chop(1);
        if (updateFolder.isEmpty() || !QFileInfo(updateFolder).isDir()) return;
        if (!gInterop().IsUpgradeAvailable(updateFolder)) return;

        // Two arguments of their own, never a command line for a shell.
        const QString program = QDir(programFolder).filePath(kUpdaterName);
        const QStringList arguments{updateFolder, programFolder};
        const UpdaterStarter& starter = updaterStarter();
        const bool started = starter ? starter(program, arguments) : QProcess::startDetached(program, arguments);
        if (!started) return;
    } catch (const std::exception&) {
        return;
    }
    EndProgram();
}

QString SharedConnectionString() {
    const ConnectionParams& params = DE1().CNN1.params();
    return QStringLiteral("Server=") + params.host + QStringLiteral(";Port=") + QString::number(params.port) +
           QStringLiteral(";Database=") + params.database + QStringLiteral(";User ID=") + params.user +
           gDBPasswordClause;
}

} // namespace tavrel
