#pragma once
#include "data/Connection.h"
#include "core/QXLICLInterop.h"
#include "host/InteropSecurity.h"

#include <QTimeZone>
#include <QUrl>
#include <functional>
#include <memory>

class QWidget;

namespace tavrel {

// Our stand-in for the interop host. Every instance works on one shared state,
// so a fresh instance answers exactly as the program's shared one.
class InteropHost : public QXLICLInterop {
public:
    void RegisterCallbacks(const InteropCallbacks& callbacks) override;
    void Initialize() override;
    void SetDatabaseConnection(const QString& server, const QString& database, const QString& user,
                               const QString& password) override;
    // Tries a real login with that role; false when the server refuses it or cannot be reached.
    bool CheckDatabaseLogin(const QString& server, const QString& database, const QString& user,
                            const QString& password) override;
    // True unless the environment variable TAVREL_UPGRADE_CHECK is "1".
    bool IsUpgradeCheckSkipped() override;
    // True when the folder's "version.txt" names a newer major.minor.revision than this program.
    bool IsUpgradeAvailable(const QString& updateFolder) override;
    // Applies the missing schema steps on a connection of its own to the shared
    // connection's database; false (with lastError()) when any step failed.
    // The schema steps carry their own versions, so the program revision is not needed.
    bool UpdateDatabase(std::int16_t programRevision) override;
    QString UpdateFailureReason() const override { return lastError(); }
    QStringList UpdateFindings() const override { return lastUpdateFindings(); }
    void SettingsLoaded() override;
    void StartSession() override;
    bool LoginUser(const QString& userId, const QString& password) override;
    bool LoginUserWithoutPassword(const QString& userId) override;
    std::int32_t QueryAccessLevel(const QString& feature, bool flag1, bool flag2, bool flag3) override;
    void NotifyAccessDenied(const QString& feature) override;
    bool CheckScreenPassword(const QString& typedText) override;
    void SetBreakGlass(bool active) override;
    void PatientListOpening() override;
    void DataRangesChanged() override;
    void FeedingCodesChanged() override;
    void ReminderRulesChanged() override;
    // Frees the organisation's lock of the screen; a screen nobody holds counts
    // as freed. A database failure comes back as the message.
    void ResetScreenLock(const QString& screenName, QString& message, bool& succeeded) override;
    // Numbers the note outline topics 1, 2, ... in their present order, so that
    // duplicate, missing and gapped sort orders are repaired; topics without a
    // place go last, by description.
    void ResetTopicSortOrders(QString& message, bool& succeeded) override;
    // Links the organisation's current O2 detail entries that name no run, or
    // another infant's run, to their own infant's run that covers their moment;
    // the report lists each corrected flowsheet (infant and day) on a line.
    void FixO2TherapyFlowsheets() override;
    // Sets the run's MaxPercentGT2hrs: the highest oxygen percentage its current
    // entries kept for more than two hours on end (Null when none did). A
    // percentage holds until the next entry with another one, or the run's end;
    // an open run ends at its latest entry.
    void RecalculateO2TherapyRun(double runID) override;
    // Opens a web address (http, https) or an existing document file; refuses
    // anything else, and never starts a program.
    void OpenDocument(const QString& pathOrAddress) override;
    // Shows the topic's page from the program's help folder in the help window.
    void DisplayHelp(const QString& topic) override;
    // Keeps the zone; "" means the workstation's own zone.
    void SetTimeZone(const QString& zoneName) override;
    bool GetTimeZoneNames(QString& names) override;

    // The registered callbacks, as the host calls them; each raises error 91
    // when its callback was never registered. Errors inside reach the caller.
    static QString SettingAsString(const QString& key);
    static bool IsBreakGlassActive();
    static QString SendFlowsheetCallback(std::int32_t patientId, double admitId, const QDateTime& day);
    static QString ResendDocumentCallback(std::int32_t documentId, std::int32_t revision);
    static QString SendNoteCallback(std::int32_t noteId);

    // Replaces what answers logins and access levels; nullptr restores the default, which refuses.
    static void setSecurity(std::unique_ptr<InteropSecurity> security);
    // Hands an accepted document to the desktop; returns false when it could not.
    using DocumentOpener = std::function<bool(const QUrl&)>;
    // Replaces the opener (tests); an empty one restores QDesktopServices::openUrl.
    static void setDocumentOpener(DocumentOpener opener);

    // Takes the organisation's lock of a host screen for the logged-in user on
    // this workstation; false, with the holder's user id, when somebody else has it.
    static bool LockScreen(const QString& screenName, QString& heldBy);
    // Gives the lock back when this user on this workstation holds it.
    static void UnlockScreen(const QString& screenName);

    // How often each notification arrived since the last reset.
    struct Notifications {
        int patientListOpenings = 0;
        int dataRangesChanged = 0;
        int feedingCodesChanged = 0;
        int reminderRulesChanged = 0;
    };
    static const Notifications& notifications();

    static bool isInitialized();
    static bool settingsWereLoaded();
    static bool sessionStarted();
    static bool breakGlassActive();
    // The read-only connection values last given to SetDatabaseConnection.
    static ConnectionParams readOnlyConnection();
    // The zone last set; the workstation's zone until then.
    static QTimeZone timeZone();
    // Why the last UpdateDatabase failed; empty after a success.
    static QString lastError();
    // What the last UpdateDatabase's steps found for the person upgrading.
    static QStringList lastUpdateFindings();
    // The help window, or nullptr when none is open.
    static QWidget* helpViewer();
    // The text the help window shows, or "" without a window.
    static QString helpViewerText();

    // Forgets everything and closes the help window (tests).
    static void resetState();
};

// Makes the host stand-in what creates every interop instance.
void installInteropHost();

} // namespace tavrel
