#pragma once
#include "core/QXLICLInterop.h"

#include <QHash>
#include <QStringList>
#include <functional>

namespace tavrel::test {

// Records what the program asks of the interop host and answers from its fields.
// Every instance shares one state, as the real component does.
struct FakeInteropState {
    QStringList calls;            // "DisplayHelp(NoHelp.htm)", ...
    InteropCallbacks callbacks;
    bool loginAccepted = true;
    bool updateSucceeds = true;
    QString updateFailureReason;
    QStringList updateFindings;
    bool upgradeCheckSkipped = true;
    bool upgradeAvailable = false;
    bool screenPasswordAccepted = true;
    std::int32_t accessLevel = 3;
    // Levels of single features, before accessLevel.
    QHash<QString, std::int32_t> featureLevels;
    // The answer of ResetScreenLock and ResetTopicSortOrders.
    bool resetSucceeds = true;
    QString resetMessage;
    // Runs inside FixO2TherapyFlowsheets (to write the row the caller reads back).
    std::function<void()> onFixO2TherapyFlowsheets;
    // A zone SetTimeZone refuses, as the host refuses one it does not know.
    QString refusedTimeZone;
    // The answer of GetTimeZoneNames; empty answers false.
    QString timeZoneNames = QStringLiteral("Eastern Standard Time|Central Standard Time|Pacific Standard Time");
};

class FakeInterop : public QXLICLInterop {
public:
    // Installs the fake as the factory for a test and returns its shared state.
    static FakeInteropState& install();

    void RegisterCallbacks(const InteropCallbacks& callbacks) override;
    void Initialize() override;
    void SetDatabaseConnection(const QString& server, const QString& database, const QString& user,
                               const QString& password) override;
    bool CheckDatabaseLogin(const QString& server, const QString& database, const QString& user,
                            const QString& password) override;
    bool IsUpgradeCheckSkipped() override;
    bool IsUpgradeAvailable(const QString& updateFolder) override;
    bool UpdateDatabase(std::int16_t programRevision) override;
    QString UpdateFailureReason() const override;
    QStringList UpdateFindings() const override;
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
    void ResetScreenLock(const QString& screenName, QString& message, bool& succeeded) override;
    void ResetTopicSortOrders(QString& message, bool& succeeded) override;
    void FixO2TherapyFlowsheets() override;
    void RecalculateO2TherapyRun(double runID) override;
    void OpenDocument(const QString& pathOrAddress) override;
    void DisplayHelp(const QString& topic) override;
    void SetTimeZone(const QString& zoneName) override;
    bool GetTimeZoneNames(QString& names) override;

    static FakeInteropState& state();
};

} // namespace tavrel::test
