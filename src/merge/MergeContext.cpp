/*
 * Holds what the steps of a patient merge share: the mode, both patient IDs, the recordsets, the
 * cached stays, the progress and the outcome flags. BeginRun must come first, as it clears what an
 * earlier run left and takes the IDs from the globals. Steps then announce themselves with
 * BeginStep, read through Open and Stays, and hand a failure to StepFailed, which rolls back and
 * marks the run as aborted.
 */
#include "merge/MergeContext.h"
#include "core/AccessLevels.h"
#include "core/modErrorHandling.h"

#include "core/CriticalErrorLog.h"
#include "core/Globals.h"
#include "core/StayLookups.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

namespace tavrel {

MergeContext::MergeContext() = default;
MergeContext::~MergeContext() = default;

// Only the exact text "report" selects a report run; any other text, including "Report", selects a
// real merge. The wording follows the mode, so the same sentences can say what will be or what was
// done.
void MergeContext::BeginRun(const QString& text) {
    MergeAborted = false;
    MergeRolledBack = false;
    ServerLost = false;
    UnmergedEventFlowsheetIDs.clear();
    UnmergedProcedureIDs.clear();
    UnmergedTaskIDs.clear();
    mStays.clear();
    SourceStaysCache.reset();
    SourceRecordNumber.clear();
    mode = text == QLatin1String("report") ? Mode::Report : Mode::Merge;
    IsReportRun = mode == Mode::Report;
    MergeWording = IsReportRun ? QStringLiteral("will be") : QStringLiteral("was");
    SourcePatientID = MergeSourcePatientID;
    TargetPatientID = MergeTargetPatientID;
}

QString MergeContext::modeText() const {
    return IsReportRun ? QStringLiteral("report") : QStringLiteral("merge");
}

// Replaces whatever the variable held, so references from an earlier Open on it must not be used
// any more.
Recordset& MergeContext::Open(RecordsetVar& rows, const QString& sql, const QVariantList& values) {
    CloseRecordset(rows);
    rows = std::make_unique<Recordset>();
    rows->setActiveConnection(&DE1().CNN1);
    rows->setCursorType(adOpenStatic);
    // The variable is recognised by its address: rsLookup itself is opened read-only, and any
    // other one can be updated.
    rows->setLockType(&rows == &rsLookup ? adLockReadOnly : adLockOptimistic);
    rows->Open(sql, values);
    return *rows;
}

// Reads a patient's stays once, in order of admission, and answers later calls from the cache; a
// patient without stays is cached too. The returned reference ends with ForgetStays or the next
// BeginRun.
const std::vector<MergeStay>& MergeContext::Stays(std::int32_t patientID) {
    auto found = mStays.find(patientID);
    if (found != mStays.end()) return found->second;
    std::vector<MergeStay> stays;
    Recordset rs;
    rs.setActiveConnection(&DE1().CNN1);
    rs.setLockType(adLockReadOnly);
    rs.Open(QStringLiteral("select AdmitID, dbo.CombineDateTime(AdmitDate, AdmitTime) as AdmitDateTime, "
                           "dbo.CombineDateTime(DischargeDate, DischargeTime) as DischargeDateTime "
                           "from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 "
                           "order by dbo.CombineDateTime(AdmitDate, AdmitTime)"),
            {gOrgID, patientID});
    for (; !rs.eof(); rs.MoveNext())
        stays.push_back({rs["AdmitID"].toDouble(), rs["AdmitDateTime"].toDateTime(),
                         rs["DischargeDateTime"].toDateTime()});
    return mStays.emplace(patientID, std::move(stays)).first->second;
}

// To be called once stays have been changed, or Stays goes on returning the old list.
void MergeContext::ForgetStays() {
    mStays.clear();
}

void MergeContext::WriteReportLine(const QString& heading, const QString& message) {
    QString text = message;
    WriteMergeReportRecord(heading, text);
}

void MergeContext::BeginStep(const QString& status) {
    StatusMessage = status;
    ++ProgressValue;
    // The callback is optional, so a run without a screen still counts its steps.
    if (repaint) repaint();
}

void MergeContext::RaiseProgressMaximum(int count) {
    ProgressMaximum += count;
    if (repaint) repaint();
}

// Level 2 is the lowest that may merge; anyone below is told so by RefuseByLevel before false is
// returned.
bool MayMaintainMerges() {
    const QString feature = QStringLiteral("MergePatientRecords");
    if (GetAccessLevel(feature, false, true, false) >= 2) return true;
    RefuseByLevel(feature);
    return false;
}

void ReportMergeFailure(const RuntimeError& e, const QString& procedure) {
    gErrDescription = e.description();
    gErrNumber = QString::number(e.number());
    gErrModule = QStringLiteral("frmMerge");
    gErrProcedure = procedure;
    // Logged on a connection of its own, so the row outlives the run's rollback.
    LogCriticalError(gErrNumber, gErrDescription, gErrModule, gErrProcedure);
    MsgBox(CriticalErrorMessageText(gErrNumber, gErrDescription, gErrModule, gErrProcedure), vbOKOnly | vbCritical,
           QStringLiteral("Critical Error"));
}

void MergeContext::StepFailed(const QString& procedure) {
    // The failure is captured before the rollback, whose own error would otherwise be the one at
    // hand.
    const RuntimeError e = CurrentRuntimeError();
    MergeRolledBack = true;
    MergeAborted = true;
    try {
        if (DE1().CNN1.inTransaction()) DE1().CNN1.RollbackTrans();
    } catch (const RuntimeError&) {
        // A connection that is gone has nothing left to roll back.
    }
    // A lost server is no critical error: the user may run it again once it is back.
    if (ReportPassingDbError(e)) {
        ServerLost = true;
        return;
    }
    // A refused reference (often the commit's deferred check) is told once,
    // in its words; the program's own miss is logged for support as well.
    if (e.sqlState() == QLatin1String("23503")) {
        if (e.number() != dberr::ChangedElsewhere)
            LogCriticalError(QString::number(e.number()), e.description(), QStringLiteral("frmMerge"), procedure);
        MsgBox(e.description(), vbOKOnly | vbExclamation, QStringLiteral("Error Message"));
        return;
    }
    ReportMergeFailure(e, procedure);
}

} // namespace tavrel
