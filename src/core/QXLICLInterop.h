#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

namespace tavrel {

// The five procedures the interop host calls back, in registration order.
struct InteropCallbacks {
    std::function<QString(const QString& key)> SettingAsString;
    std::function<bool()> IsBreakGlassActive;
    std::function<QString(std::int32_t patientId, double admitId, const QDateTime& day)> SendFlowsheetCallback;
    std::function<QString(std::int32_t documentId, std::int32_t revision)> ResendDocumentCallback;
    std::function<QString(std::int32_t noteId)> SendNoteCallback;
};

// The interop host the program works beside: logins, access levels, the
// database upgrade, screen locks, help, documents and the time zone. Every
// instance answers as the shared one. A failed call raises a RuntimeError in
// the caller.
class QXLICLInterop {
public:
    virtual ~QXLICLInterop() = default;

    virtual void RegisterCallbacks(const InteropCallbacks& callbacks) = 0;
    virtual void Initialize() = 0;
    virtual void SetDatabaseConnection(const QString& server, const QString& database, const QString& user,
                                       const QString& password) = 0;
    // False: the login with that role failed.
    virtual bool CheckDatabaseLogin(const QString& server, const QString& database, const QString& user,
                                    const QString& password) = 0;
    virtual bool IsUpgradeCheckSkipped() = 0;
    virtual bool IsUpgradeAvailable(const QString& updateFolder) = 0;
    // False: the schema upgrade failed.
    virtual bool UpdateDatabase(std::int16_t programRevision) = 0;
    // Why the last UpdateDatabase failed, as the host can tell it; empty when it cannot.
    virtual QString UpdateFailureReason() const { return {}; }
    // What the last UpdateDatabase's steps found that the person upgrading
    // should read (rows kept under no parent); empty when nothing.
    virtual QStringList UpdateFindings() const { return {}; }
    virtual void SettingsLoaded() = 0;
    virtual void StartSession() = 0;
    virtual bool LoginUser(const QString& userId, const QString& password) = 0;
    virtual bool LoginUserWithoutPassword(const QString& userId) = 0;
    virtual std::int32_t QueryAccessLevel(const QString& feature, bool flag1, bool flag2, bool flag3) = 0;
    virtual void NotifyAccessDenied(const QString& feature) = 0;
    virtual bool CheckScreenPassword(const QString& typedText) = 0;
    // True when emergency access begins, false when it ends.
    virtual void SetBreakGlass(bool active) = 0;
    // The patient list is about to be shown.
    virtual void PatientListOpening() = 0;
    // The value-range screen, a feeding-code screen or the reminder-rule picker
    // has closed: what the host keeps of them may have changed.
    virtual void DataRangesChanged() = 0;
    virtual void FeedingCodesChanged() = 0;
    virtual void ReminderRulesChanged() = 0;
    // Frees the one-editor lock of a host screen; false in succeeded with the
    // reason in message when it could not.
    virtual void ResetScreenLock(const QString& screenName, QString& message, bool& succeeded) = 0;
    // Renumbers the sort orders of the note outline topics; answers as ResetScreenLock.
    virtual void ResetTopicSortOrders(QString& message, bool& succeeded) = 0;
    // Repairs the organisation's O2 therapy flowsheets and, before it returns,
    // records the run in its FeatureImplementations row "o2therapyfix" with the
    // corrected flowsheets in ExtraData (empty when none needed correcting).
    virtual void FixO2TherapyFlowsheets() = 0;
    // Recomputes an O2 therapy run's derived values from its detail rows.
    // Until the host builds it, it raises error 438 (not supported).
    virtual void RecalculateO2TherapyRun(double runID);
    // Opens a file or a web address for the user.
    virtual void OpenDocument(const QString& pathOrAddress) = 0;
    virtual void DisplayHelp(const QString& topic) = 0;
    virtual void SetTimeZone(const QString& zoneName) = 0;
    // Builds one day's flowsheet document with the output type (3: its request
    // and lines in the outbound tables); result tells success, message holds a
    // refusal, previewText the preview. It runs the builder the program
    // installed (setFlowsheetBuilder); without one it refuses.
    virtual void MakeFlowsheet(const QString& orgId, std::int32_t outputType, const QDateTime& day,
                               std::int32_t patientId, double admitId, bool preview, QString& message,
                               QString& previewText, bool& result);
    // Fills names with the time zones the host offers, as an item list
    // ("Caption^Value|..."); false when it cannot.
    // The major version of the database server the program works on.
    virtual void GetServerVersion(std::int32_t& version);
    virtual bool GetTimeZoneNames(QString& names) {
        names.clear();
        return false;
    }
};

using InteropFactory = std::function<std::unique_ptr<QXLICLInterop>()>;

// What builds a day's flowsheet document; its arguments are those of MakeFlowsheet.
using FlowsheetBuilder = std::function<void(const QString& orgId, std::int32_t outputType, const QDateTime& day,
                                            std::int32_t patientId, double admitId, bool preview, QString& message,
                                            QString& previewText, bool& result)>;
// Installs the flowsheet document builder that every interop instance uses.
void setFlowsheetBuilder(FlowsheetBuilder builder);

// Installs what creates interop instances (the host stand-in at start-up, a fake in tests).
void setInteropFactory(InteropFactory factory);
// The program's shared instance, created on first use and kept for the run.
QXLICLInterop& gInterop();
// A fresh instance for one call (the update-login check, the help display).
std::unique_ptr<QXLICLInterop> NewInterop();
// Drops the shared instance; the next use creates a new one.
void resetInterop();

} // namespace tavrel
