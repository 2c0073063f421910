#include "startup/modMain.h"

#include "Version.h"
#include "core/InfantIdentifiers.h"
#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "data/Recordset.h"
#include "core/SiteSettings.h"
#include "data/modDBFunctions.h"
#include "core/modDataCombos.h"
#include "core/MomentTyping.h"
#include "core/modErrorHandling.h"
#include "host/IdleWatch.h"
#include "host/PatientContext.h"
#include "host/VersionDependencyValidator.h"
#include "host/WorkstationConfig.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/DateConversion.h"
#include "startup/frmBreakGlass.h"
#include "startup/modConnect.h"
#include "startup/modDBConfig.h"
#include "startup/modLogin.h"
#include "startup/modSettingsExt.h"
#include "startup/modSiteSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace tavrel {

namespace {

const QString kMainModule = QStringLiteral("modMain");
const QString kEntryErrorTitle = QStringLiteral("Entry Error Message");
const QString kNotAuthorized = QStringLiteral("  Access to Tavrel from Pelidra is not authorized.");
const QString kPatientNotRetrieved = QStringLiteral("  Patient cannot be retrieved in Tavrel.");
const QString kSendingNotAvailable = QStringLiteral("Sending outbound documents is not available in this version.");

// True for a key older than the lifetime ($n, in whole seconds on the server's
// clock) or dated in the future. Compared, never subtracted: a row may carry any
// moment at all, and no age of it may fail the statement.
QString accessKeyExpiredSql(int lifetimeParameter) {
    return QStringLiteral("(KeyTime > dbo.CVTGetDate() or KeyTime <= dbo.CVTGetDate() - make_interval(secs => $%1 + 1))")
        .arg(lifetimeParameter);
}

// The one-time key comes in the program's environment, which no other local
// user can read; the command line is open to anyone who lists the processes.
constexpr char kHandOffKeyVariable[] = "TAVREL_HANDOFF_KEY";
// A key that came on the command line anyway: it is spent, never used.
QString exposedAccessKey;

// This program's number for the version-dependency check.
constexpr std::int32_t kVersionDependencyApplication = 2;

MainWindowHook& mainWindowHook() {
    static MainWindowHook hook;
    return hook;
}

SecondCopyCheck& secondCopyCheck() {
    static SecondCopyCheck check;
    return check;
}

OutboundSenders& outboundSenders() {
    static OutboundSenders senders;
    return senders;
}

std::unique_ptr<QLockFile>& runningCopyLock() {
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

bool anotherCopyRunning() {
    if (const SecondCopyCheck& check = secondCopyCheck()) return check();
    return !LockRunningCopy(RunningCopyLockPath());
}

void showMainWindow() {
    const MainWindowHook& hook = mainWindowHook();
    if (!hook) raiseError(err::ObjectVariableNotSet, QStringLiteral("frmMain"));
    hook();
}

[[noreturn]] void refuseHandOff(const QString& message, const QString& title) {
    MsgBox(message, vbOKOnly, title);
    EndProgram();
}

void readHandOffLine(const QString& commandLine) {
    gAccessKeyLifetime = 60;
    const QStringList fields = commandLine.split(u'|');
    gCalledFromPelidra = true;
    if (fields.size() < 5) raiseError(err::SubscriptOutOfRange);
    gHandOffUserID = fields[2];
    gHandOffMRN = fields[3];
    gHandOffDate = ToDateTime(fields[4]);
    gHandOffAccessKey = qEnvironmentVariable(kHandOffKeyVariable);
    // Nothing this program starts inherits the key.
    qunsetenv(kHandOffKeyVariable);
    exposedAccessKey = fields.size() > 5 ? fields[5] : QString();
}

// A key is good for one start and for gAccessKeyLifetime seconds. The user id and
// key travel as bound values: whatever Pelidra hands over, it only ever names a row.
void checkAccessKey() {
    Connection& cn = DE1().CNN1;
    if (!exposedAccessKey.isEmpty()) {
        // Every local user could read it while this program ran: nobody may use it.
        cn.Execute(QStringLiteral("delete from SecurityAccessKeys where UserID = $1 and AccessKey = $2"),
                   {gHandOffUserID, exposedAccessKey});
        refuseHandOff(QStringLiteral("No access key was found.") + kNotAuthorized, kEntryErrorTitle);
    }
    // Spent by the statement that finds it: of two starts with one key only the
    // first deletes a row, and the other finds none.
    const PgResult spent = cn.exec(
        QStringLiteral("delete from SecurityAccessKeys where SecurityAccessKeyID = (select SecurityAccessKeyID "
                       "from SecurityAccessKeys where UserID = $1 and AccessKey = $2 "
                       "order by SecurityAccessKeyID limit 1) returning %1 as Expired")
            .arg(accessKeyExpiredSql(3)),
        {gHandOffUserID, gHandOffAccessKey, int(gAccessKeyLifetime)});
    if (spent.rows() == 0) refuseHandOff(QStringLiteral("No access key was found.") + kNotAuthorized, kEntryErrorTitle);
    // A key dated in the future was not written by a start moments ago: it is refused like an old one.
    if (spent.value(0, 0).toBool()) {
        MsgBox(QStringLiteral("Access key has expired.") + kNotAuthorized, vbOKOnly, kEntryErrorTitle);
        EndProgram();
    }
    cn.Execute(QStringLiteral("delete from SecurityAccessKeys where %1").arg(accessKeyExpiredSql(1)),
               {int(gAccessKeyLifetime)});
}

void openHandedOverPatient() {
    const QString userId = gHandOffUserID;
    Validate_Login(userId, QString());
    if (gUserID.isEmpty())
        refuseHandOff(QStringLiteral("Could not connect with Tavrel due to login problem for UserID: ") + userId,
                      QStringLiteral("Tavrel Error Message"));

    const QString mrn = InfantIdentifier(gHandOffMRN);
    if (mrn.trimmed().isEmpty())
        refuseHandOff(QStringLiteral("The Medical Record Number is blank.") + kPatientNotRetrieved, kEntryErrorTitle);
    if (mrn.contains(u'\''))
        refuseHandOff(QStringLiteral("The Medical Record Number cannot contain the single quote (') character.") +
                          kPatientNotRetrieved,
                      kEntryErrorTitle);

    // A number two infants hold names neither: no chart is picked by it.
    if (const QString shared = SharedRecordNumberRefusal(DE1().CNN1, gOrgID, mrn); !shared.isEmpty())
        refuseHandOff(shared + kPatientNotRetrieved, kEntryErrorTitle);

    Recordset infant;
    infant.setActiveConnection(&DE1().CNN1);
    infant.setCursorType(adOpenStatic);
    infant.setLockType(adLockReadOnly);
    infant.Open(QStringLiteral("Select PatientID from Infants where OrgID = $1 and ") +
                    SameInfantIdentifier(QStringLiteral("MedicalRecordNumber"), 2) + QStringLiteral(" order by PatientID"),
                {gOrgID, mrn});
    if (infant.eof())
        refuseHandOff(QStringLiteral("Medical Record Number ") + mrn + QStringLiteral(" could not be found.") +
                          kPatientNotRetrieved,
                      kEntryErrorTitle);
    gCurrentPatientID = NullToLong(infant[QStringLiteral("PatientID")].Value());
    gCurrentMRN = mrn;
    infant.Close();

    DE1().Execute(QStringLiteral("Infants"), QStringLiteral("Select * from Infants where OrgID = $1 and PatientID = $2"),
                  {gOrgID, gCurrentPatientID});

    // A handed date no date box takes would reach every screen: the chart opens on today instead.
    gCurrentDate = gHandOffDate.isValid() && !WithinBoxRange(gHandOffDate.date()) ? GetServerDate() : gHandOffDate;
    DoNothing();

    PatientContext context;
    context.ClosePatient();
    context.OpenPatient(gCurrentPatientID, QStringLiteral("frmInitialEntry.Load_Patient_Info"));
    PatientChartLauncher().ShowPatientChart(gCurrentDate);
    // The handed-over session locks and ends after a time without input as the main window's does.
    IdleWatch::instance().start(qApp, [] { LogOffAndEndProgram(); });
}

void setStartGlobals() {
    gBackgroundPictureID = 101;
    gGridHighlightColor = QStringLiteral("16776960");
    // A state without a value is told, and the new site's state used: no setting stops the unit.
    gDefaultState = ConfigItemTextRequired(QStringLiteral("DefaultState"));
    gSharedRecordset = std::make_unique<Recordset>();
    gSharedRecordset->setCursorType(adOpenStatic);
    gSharedRecordset->setLockType(adLockOptimistic);
    gSharedRecordset->setActiveConnection(&DE1().CNN1);
    gInfantsRefreshOn = true;
    gCallerOwnsTransaction = false;
}

void registerInteropCallbacks() {
    InteropCallbacks callbacks;
    callbacks.SettingAsString = &SettingAsString;
    callbacks.IsBreakGlassActive = &IsBreakGlassActive;
    callbacks.SendFlowsheetCallback = &SendFlowsheetCallback;
    callbacks.ResendDocumentCallback = &ResendDocumentCallback;
    callbacks.SendNoteCallback = &SendNoteCallback;
    gInterop().RegisterCallbacks(callbacks);
}

void startWithDatabase(QString& step);

void runMain(const QString& commandLine, QString& step) {
    gBreakGlassActive = false;
    // libpq never prompts for missing connection values, so nothing is needed to forbid it.

    gCommandLine = commandLine;
    if (!commandLine.trimmed().isEmpty()) {
        readHandOffLine(commandLine);
    } else {
        gCalledFromPelidra = false;
        gUserID.clear();
    }

    VersionDependencyValidator().SetApplication(kVersionDependencyApplication);

    if (!OpenWorkstationConfigFile()) {
        MsgBox(QStringLiteral("There was a problem reading the workstation configuration file.  Please contact "
                              "Corvanta Technical Support and report this error."));
        EndProgram();
    }

    step = QStringLiteral("Connect_To_Database");
    Connect_To_Database();
    if (!gDBConnected) {
        MsgBox(QStringLiteral("Tavrel was unable to connect to the database.  ") +
                   QStringLiteral(" Check your database connection settings from the File menu and ensure that your "
                                  "network is operating properly."),
               vbOKOnly, QStringLiteral("Error Message"));
        gAutoLockoutSeconds = 600;
        if (gCalledFromPelidra) EndProgram();
        // The connection settings can be corrected from the main window's File menu.
        showMainWindow();
        return;
    }

    startWithDatabase(step);

    if (!gCalledFromPelidra) {
        step = QStringLiteral("frmMain.Show");
        showMainWindow();
        return;
    }

    step = QStringLiteral("CalledFromPelidra");
    checkAccessKey();
    openHandedOverPatient();
}

// The start's steps once the database is connected, up to the main window.
void startWithDatabase(QString& step) {
    step = QStringLiteral("QXLICLInterop");
    registerInteropCallbacks();
    gInterop().Initialize();
    gInterop().SetDatabaseConnection(gDBServerName, gDBName, ReadOnlyLoginName(), gDBReadOnlyPassword);

    step = QStringLiteral("CheckForApplicationUpgrade");
    CheckForApplicationUpgrade();

    gDateDelimiter = QStringLiteral("'");

    step = QStringLiteral("DatabaseUpdate");
    if (!gInterop().UpdateDatabase(std::int16_t(kVersionRevision))) {
        gDBUpdateFailed = true;
        const QString reason = gInterop().UpdateFailureReason();
        qCritical("%s", qPrintable(kSchemaUpgradeFailedMessage + reason));
        if (gCalledFromPelidra) EndProgram();
        // Without a word the user would only find Login disabled.
        MsgBox(kSchemaUpgradeFailedMessage + reason, vbOKOnly, QStringLiteral("Error Message"));
    } else if (const QStringList findings = gInterop().UpdateFindings(); !findings.isEmpty()) {
        // Said once, by the start that ran the upgrade, and logged.
        const QString told = kSchemaUpgradeFindingsMessage + QStringLiteral("\n\n") + findings.join(QLatin1Char('\n'));
        qWarning("%s", qPrintable(told));
        if (!gCalledFromPelidra) MsgBox(told, vbOKOnly | vbExclamation, QStringLiteral("Database Upgrade"));
    }

    step = QStringLiteral("Read_Config_Settings");
    Read_Config_Settings();

    // Every copy marks itself running, whatever this copy's setting says.
    const bool otherCopyRunning = anotherCopyRunning();
    if (ConfigItemBoolRequired(QStringLiteral("StartupCheck")) && otherCopyRunning) {
        MsgBox(QStringLiteral("The application is already running.  This instance will be terminated."), vbOKOnly,
               QStringLiteral("Error Message"));
        EndProgram();
    }

    step = QStringLiteral("Set Globals");
    setStartGlobals();
    if (!gDBUpdateFailed) gInterop().StartSession();
}

} // namespace

void Main(const QString& commandLine) {
    QString step = QStringLiteral("Init");
    try {
        runMain(commandLine, step);
    } catch (const RuntimeError& e) {
        if (ReportToldError(e)) {
            // Lost while starting, or a required setting unreadable: no screen is open yet to try again from.
            EndProgram();
        }
        ShowCriticalError(e, kMainModule, QStringLiteral("Main - ") + step);
    } catch (const std::exception& e) {
        ShowCriticalError(QStringLiteral("51"), QString::fromLocal8Bit(e.what()), kMainModule,
                          QStringLiteral("Main - ") + step);
    }
}

bool ConnectAfterStart() {
    if (gDBConnected) return true;
    QString step = QStringLiteral("Connect_To_Database");
    try {
        // Says why when the server still cannot be reached.
        Connect_To_Database();
        if (!gDBConnected) return false;
        startWithDatabase(step);
        return true;
    } catch (const RuntimeError& e) {
        // Lost again half-way: the next try starts over.
        gDBConnected = false;
        if (ReportToldError(e)) return false;
        ShowCriticalError(e, kMainModule, QStringLiteral("Main - ") + step);
    } catch (const std::exception& e) {
        gDBConnected = false;
        ShowCriticalError(QStringLiteral("51"), QString::fromLocal8Bit(e.what()), kMainModule,
                          QStringLiteral("Main - ") + step);
    }
}

bool OpenWorkstationConfigFile() {
    try {
        gWorkstationConfig = std::make_unique<WorkstationConfig>();
        gWorkstationConfig->Load();
        return true;
    } catch (const RuntimeError& e) {
        if (e.number() == kAccessDeniedError) {
            MsgBox(QStringLiteral("The workstation config file could not be written to.") + QStringLiteral("\r\n") +
                   QStringLiteral("This usually occurs when you do not have access to write to the folder QXL is "
                                  "intalled into or the file is in Read Only mode.  Please contact your network "
                                  "administrator or Corvanta Technical Support for assistance."));
            return false;
        }
        ShowCriticalError(e, kMainModule, QStringLiteral("OpenWorkstationConfigFile"));
    } catch (const std::exception& e) {
        ShowCriticalError(QStringLiteral("51"), QString::fromLocal8Bit(e.what()), kMainModule,
                          QStringLiteral("OpenWorkstationConfigFile"));
    }
}

void setMainWindowHook(MainWindowHook hook) { mainWindowHook() = std::move(hook); }

void setSecondCopyCheck(SecondCopyCheck check) { secondCopyCheck() = std::move(check); }

QString RunningCopyLockPath() {
    // A data folder's copy only stands in the way of another copy on the same data.
    QString folder = WorkstationConfig::DataConfigFolder();
    if (!folder.isEmpty()) {
        if (!QFileInfo(folder).isDir()) {
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return QDir(folder).filePath(QStringLiteral("Tavrel.lock"));
    }
    folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        // No runtime folder: the program's own data folder, made for the user alone.
        folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return QDir(folder).filePath(QStringLiteral("Tavrel.lock"));
}

bool LockRunningCopy(const QString& lockPath) {
    std::unique_ptr<QLockFile>& held = runningCopyLock();
    if (held && held->fileName() == lockPath) return true;
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Only a dead holder makes the lock stale, never its age: copies run for days.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) return false;
    held = std::move(lock);
    return true;
}

void setOutboundSenders(OutboundSenders senders) { outboundSenders() = std::move(senders); }

QString SendFlowsheetCallback(std::int32_t patientId, double admitId, const QDateTime& flowsheetDay) {
    const auto& send = outboundSenders().SendFlowsheet;
    return send ? send(patientId, admitId, flowsheetDay) : kSendingNotAvailable;
}

QString ResendDocumentCallback(std::int32_t documentId, std::int32_t revision) {
    const auto& send = outboundSenders().ResendDocument;
    return send ? send(documentId, revision) : kSendingNotAvailable;
}

QString SendNoteCallback(std::int32_t noteId) {
    const auto& send = outboundSenders().SendNote;
    return send ? send(noteId) : kSendingNotAvailable;
}

} // namespace tavrel
