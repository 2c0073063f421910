/*
 * Stands in for the interop host in tests: most calls append a line to a shared list, and those
 * with a result answer from fields the test has set. A test calls install() first, adjusts the
 * returned state, runs the program code and then reads the recorded calls in order. The objects
 * hold no data themselves, so it does not matter how many the factory creates or when they are
 * destroyed.
 */
#include "support/FakeInterop.h"
#include "data/RuntimeError.h"
#include "data/DbErrorNumbers.h"

namespace tavrel::test {

// Built on first use and kept for the whole process, so references to it stay valid across tests.
FakeInteropState& FakeInterop::state() {
    static FakeInteropState s;
    return s;
}

FakeInteropState& FakeInterop::install() {
    // Assigning in place drops the calls, callbacks and answers of an earlier test, while
    // references handed out before now see the fresh state.
    state() = FakeInteropState{};
    setInteropFactory([] { return std::make_unique<FakeInterop>(); });
    return state();
}

namespace {
void record(const QString& call) { FakeInterop::state().calls << call; }
}

void FakeInterop::RegisterCallbacks(const InteropCallbacks& callbacks) {
    record(QStringLiteral("RegisterCallbacks"));
    state().callbacks = callbacks;
}
void FakeInterop::Initialize() { record(QStringLiteral("Initialize")); }
// The password parameter is unnamed and left out of the recorded line, so tests can check server,
// database and user only.
void FakeInterop::SetDatabaseConnection(const QString& server, const QString& database, const QString& user, const QString&) {
    record(QStringLiteral("SetDatabaseConnection(%1,%2,%3)").arg(server, database, user));
}
bool FakeInterop::CheckDatabaseLogin(const QString& server, const QString& database, const QString& user, const QString&) {
    record(QStringLiteral("CheckDatabaseLogin(%1,%2,%3)").arg(server, database, user));
    return state().loginAccepted;
}
bool FakeInterop::IsUpgradeCheckSkipped() { record(QStringLiteral("IsUpgradeCheckSkipped")); return state().upgradeCheckSkipped; }
bool FakeInterop::IsUpgradeAvailable(const QString& folder) {
    record(QStringLiteral("IsUpgradeAvailable(%1)").arg(folder));
    return state().upgradeAvailable;
}
bool FakeInterop::UpdateDatabase(std::int16_t revision) {
    record(QStringLiteral("UpdateDatabase(%1)").arg(revision));
    return state().updateSucceeds;
}
// This and UpdateFindings only read the state and leave no line in calls, so a test cannot tell
// from the list whether they were asked.
QString FakeInterop::UpdateFailureReason() const { return state().updateFailureReason; }
QStringList FakeInterop::UpdateFindings() const { return state().updateFindings; }
void FakeInterop::SettingsLoaded() { record(QStringLiteral("SettingsLoaded")); }
void FakeInterop::StartSession() { record(QStringLiteral("StartSession")); }
bool FakeInterop::LoginUser(const QString& userId, const QString&) {
    record(QStringLiteral("LoginUser(%1)").arg(userId));
    return state().loginAccepted;
}
bool FakeInterop::LoginUserWithoutPassword(const QString& userId) {
    record(QStringLiteral("LoginUserWithoutPassword(%1)").arg(userId));
    return state().loginAccepted;
}
std::int32_t FakeInterop::QueryAccessLevel(const QString& feature, bool, bool, bool) {
    record(QStringLiteral("QueryAccessLevel(%1)").arg(feature));
    // A feature's own level wins over the general one: with accessLevel 3 and one feature set to
    // 1, that feature answers 1 and others 3.
    return state().featureLevels.value(feature, state().accessLevel);
}
void FakeInterop::NotifyAccessDenied(const QString& feature) { record(QStringLiteral("NotifyAccessDenied(%1)").arg(feature)); }
bool FakeInterop::CheckScreenPassword(const QString&) {
    record(QStringLiteral("CheckScreenPassword"));
    return state().screenPasswordAccepted;
}
void FakeInterop::SetBreakGlass(bool active) { record(QStringLiteral("SetBreakGlass(%1)").arg(active)); }
void FakeInterop::PatientListOpening() { record(QStringLiteral("PatientListOpening")); }
void FakeInterop::DataRangesChanged() { record(QStringLiteral("DataRangesChanged")); }
void FakeInterop::FeedingCodesChanged() { record(QStringLiteral("FeedingCodesChanged")); }
void FakeInterop::ReminderRulesChanged() { record(QStringLiteral("ReminderRulesChanged")); }
void FakeInterop::ResetScreenLock(const QString& screenName, QString& message, bool& succeeded) {
    record(QStringLiteral("ResetScreenLock(%1)").arg(screenName));
    // Both outputs are written whether or not the reset succeeds, so a test can pair a message
    // with either result.
    message = state().resetMessage;
    succeeded = state().resetSucceeds;
}
void FakeInterop::ResetTopicSortOrders(QString& message, bool& succeeded) {
    record(QStringLiteral("ResetTopicSortOrders"));
    message = state().resetMessage;
    succeeded = state().resetSucceeds;
}
void FakeInterop::FixO2TherapyFlowsheets() {
    record(QStringLiteral("FixO2TherapyFlowsheets"));
    // The hook is optional, and calling an empty std::function would throw std::bad_function_call.
    if (state().onFixO2TherapyFlowsheets) state().onFixO2TherapyFlowsheets();
}
void FakeInterop::RecalculateO2TherapyRun(double runID) {
    record(QStringLiteral("RecalculateO2TherapyRun(%1)").arg(runID));
}
void FakeInterop::OpenDocument(const QString& path) { record(QStringLiteral("OpenDocument(%1)").arg(path)); }
void FakeInterop::DisplayHelp(const QString& topic) { record(QStringLiteral("DisplayHelp(%1)").arg(topic)); }
void FakeInterop::SetTimeZone(const QString& zone) {
    record(QStringLiteral("SetTimeZone(%1)").arg(zone));
    // The call is recorded before the throw, so a refused zone still shows in the list. The empty
    // check matters because refusedTimeZone is empty by default, and an empty zone would otherwise
    // match it.
    if (!zone.isEmpty() && zone == state().refusedTimeZone)
        throw RuntimeError(err::InvalidProcedureCall, QStringLiteral("The time zone \"%1\" is not known.").arg(zone));
}
bool FakeInterop::GetTimeZoneNames(QString& names) {
    // The names are handed over even when empty; the result only says whether there were any.
    names = state().timeZoneNames;
    return !names.isEmpty();
}

} // namespace tavrel::test
