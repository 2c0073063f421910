#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

namespace tavrel {

// What the sibling product Pelidra hands over: the command line, and the key in
// the environment variable TAVREL_HANDOFF_KEY.
inline QString gHandOffUserID;
inline QString gHandOffMRN;
inline QDateTime gHandOffDate;
inline QString gHandOffAccessKey;
// What a normal start tells, and logs, when the schema upgrade failed; the reason follows.
inline const QString kSchemaUpgradeFailedMessage = QStringLiteral(
    "The database could not be brought up to date, so nobody can log in until it is.  Reason: ");
// What a normal start tells when the upgrade kept rows that refer to a row gone; the findings follow, one a line.
inline const QString kSchemaUpgradeFindingsMessage = QStringLiteral(
    "The database was brought up to date.  It holds rows that refer to rows no longer stored; they were kept:");

// How many seconds a hand-off access key stays good; set with a hand-off line.
inline std::int16_t gAccessKeyLifetime = 0;

// The program's entry point. The command line is blank for a normal start, which
// ends with the main window shown (also when the database cannot be reached);
// Pelidra's hand-off ("|"-separated: -, -, user id, record number, working date;
// the one-time access key in TAVREL_HANDOFF_KEY, never on the command line, where
// it is refused) ends with the user logged in and the infant's chart shown.
// Every refusal ends the program after its message; unexpected errors end in
// the critical-error display.
void Main(const QString& commandLine);

// For a run started while the database could not be reached: connects and
// runs the start's remaining steps (schema upgrade, settings, session), as a
// start would, and returns true; returns false, after telling the user why,
// while the server still cannot be reached. True at once when connected.
bool ConnectAfterStart();

// Creates gWorkstationConfig from this run's file (the data folder's, when
// TAVREL_DATA_DIR names one, else the program folder's). Returns
// false, after telling the user, when the file may not be read or written;
// other errors end in the critical-error display.
bool OpenWorkstationConfigFile();

// Shows the main window; the shell installs it, since start-up sits below it.
using MainWindowHook = std::function<void()>;
void setMainWindowHook(MainWindowHook hook);

// Answers true when another copy of the program already runs on this
// workstation for this user (on the same data folder, when the run has one).
// By default the first copy holds a lock file in the user's own runtime folder,
// or in the data folder's "config" folder, for its whole run; tests install
// their own answer (an empty one restores the lock file).
using SecondCopyCheck = std::function<bool()>;
void setSecondCopyCheck(SecondCopyCheck check);
// The lock file of the default check: in a folder only the user can enter, so
// that no other local user can hold it and keep the program from starting.
QString RunningCopyLockPath();
// Takes the lock file at the path for the rest of the run and returns true;
// returns false when a running process holds it.
bool LockRunningCopy(const QString& lockPath);

// The outbound senders the interop host calls back; the outbound documents
// subsystem installs them. Each returns its message text, "" when the item was
// queued.
struct OutboundSenders {
    std::function<QString(std::int32_t patientId, double admitId, const QDateTime& day)> SendFlowsheet;
    std::function<QString(std::int32_t documentId, std::int32_t revision)> ResendDocument;
    std::function<QString(std::int32_t noteId)> SendNote;
};
// Installs the senders; a missing one answers that sending is not available.
void setOutboundSenders(OutboundSenders senders);

// The three callbacks registered with the interop host, third to fifth.
QString SendFlowsheetCallback(std::int32_t patientId, double admitId, const QDateTime& flowsheetDay);
QString ResendDocumentCallback(std::int32_t documentId, std::int32_t revision);
QString SendNoteCallback(std::int32_t noteId);

} // namespace tavrel
