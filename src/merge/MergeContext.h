#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "data/modRecordSetFunctions.h"

namespace tavrel {

class RuntimeError;

// The pair of a merge, chosen in the merge list or on the merge screen; 0 = not chosen.
inline std::int32_t MergeSourcePatientID = 0;
inline std::int32_t MergeTargetPatientID = 0;

// Unwinds a merge step whose run has already been stopped and rolled back,
// so that nothing after the failure runs outside the run's transaction.
struct MergeStepStopped {};

// One hospital stay of an infant as the merge steps look it up.
struct MergeStay {
    double AdmitID = 0;
    QDateTime AdmitDateTime;
    QDateTime DischargeDateTime;   // invalid while the stay is open
};

// Everything one merge run hands to each of its steps. The merge pieces name
// the same things differently; the name used here, and the other names:
//   MergeAborted        the run must stop (a refusal or a failure)
//   MergeRolledBack     the failing step has rolled the run back itself
//   IsReportRun         MergeReportMode
//   MergeWording        MergeVerbTense ("will be" / "was")
//   rsWork, rsTargetWork, rsDetail1..3   MergeSourceRows, MergeTargetRows;
//                       rsMergeWork, rsMergeWork2, rsMergeWork3
//   SourceStaysCache    rsSourceStaysCache, MergeSourceStaysCache
//   UnmergedProcedureIDs, UnmergedTaskIDs   RunProcedureIDs, RunTaskIDs
//   WriteReportLine     WriteMergeReportRecord
// The context lives as long as the merge screen: RecalcO2Runs and the two
// maternal links outlast a run, everything else is reset by BeginRun.
class MergeContext {
public:
    enum class Mode { Report, Merge };

    MergeContext();
    ~MergeContext();
    MergeContext(const MergeContext&) = delete;
    MergeContext& operator=(const MergeContext&) = delete;

    // Clears the flags, the id lists and the stay cache and takes the run's mode
    // ("report"; any other text runs as a merge).
    void BeginRun(const QString& modeText);

    Mode mode = Mode::Merge;
    bool IsReportRun = false;
    QString MergeWording = QStringLiteral("was");
    // The text the steps are called with: "report" or "merge".
    QString modeText() const;

    bool MergeAborted = false;
    bool MergeRolledBack = false;
    // The run stopped because the server could not be reached: the user was
    // told so, nothing of a merge was stored unless its commit's answer was
    // lost, and the same button runs it again once the server is back.
    bool ServerLost = false;

    std::int32_t SourcePatientID = 0;
    std::int32_t TargetPatientID = 0;

    // Work rows: the source's rows, the target's rows, further rows, and read-only look-ups.
    RecordsetVar rsWork, rsTargetWork, rsDetail1, rsDetail2, rsDetail3, rsLookup;
    // Opens the work rows on the shared connection with bound values (static
    // cursor; rsLookup read-only, the others optimistic) and returns them.
    Recordset& Open(RecordsetVar& rows, const QString& sql, const QVariantList& values = {});

    // The patient's stays of the site, read once per run.
    const std::vector<MergeStay>& Stays(std::int32_t patientID);
    // Forgets the stays read so far (after a step has changed them).
    void ForgetStays();
    // The source's stays as they were before the stays were merged; a later step fills it.
    RecordsetVar SourceStaysCache;

    // Comma-separated ids of the source's rows that were not merged, read by the event flowsheet step.
    QString UnmergedEventFlowsheetIDs, UnmergedProcedureIDs, UnmergedTaskIDs;

    // The source's maternal links, taken by the infant step before it removes the source's row.
    double SourceMotherID = 0;
    // The source's record number at this site, kept once its row is merged away.
    QString SourceRecordNumber;
    double SourcePregnancyID = 0;
    bool RecalcO2Runs = false;
    bool SourceFHHInPelidra = false;

    // Runs inside a merge run's transaction after its last step and before the
    // commit (the merge history's completion), so that both stand or fall together.
    std::function<void()> BeforeCommit;
    // Runs first in a merge run's transaction, once both infants are held:
    // holds the merge's history row until the commit, so that Delete Merge
    // elsewhere waits for the run; false when the row is gone (the run then
    // merges nothing and says so).
    std::function<bool()> HoldHistory;

    // Adds one line to the merge report (through the report connection).
    void WriteReportLine(const QString& heading, const QString& message);

    // Progress: the status line, the bar's value and maximum, and a repaint.
    std::function<void()> repaint;
    QString StatusMessage;
    int ProgressValue = 0;
    int ProgressMaximum = 81;
    // A step (or a section of one) begins: its status text, one more on the bar, a repaint.
    void BeginStep(const QString& status);
    void RaiseProgressMaximum(int count);

    // The error path shared by the steps, for the error being handled: both
    // flags set, the run rolled back, the error stored, logged and shown. The
    // program goes on; the run stops at the flags.
    void StepFailed(const QString& procedure);

private:
    std::map<std::int32_t, std::vector<MergeStay>> mStays;
};

// True when the user may run merge reports, merges and delete merges (level
// 2 of the merge feature); otherwise the refusal is told and false returned.
bool MayMaintainMerges();

// Stores the error in the error globals, logs it durably and shows it; the program goes on.
void ReportMergeFailure(const RuntimeError& error, const QString& procedure);

} // namespace tavrel
