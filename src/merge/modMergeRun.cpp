#include "merge/modMergeRun.h"
#include "data/TransactionScope.h"
#include "merge/modMergeReport.h"

#include "core/BoxesAsRead.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/StayLookups.h"
#include "data/DE1.h"
#include "data/ReferenceWords.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "merge/MergeContext.h"
#include "merge/modMergeCodedLists.h"
#include "merge/modMergeHistory.h"
#include "merge/modMergeInfant.h"
#include "merge/modMergeLabs.h"
#include "merge/modMergeMedications.h"
#include "merge/modMergeIVs.h"
#include "merge/modMergeMotherPregnancy.h"
#include "merge/modMergeNrsFlowsheets.h"
#include "merge/modMergeO2.h"
#include "merge/modMergeProcedures.h"
#include "platform/UiSeam.h"
#include "merge/modMergePerDay.h"

#include <algorithm>
#include <memory>

namespace tavrel {

namespace {

// The report connection: lines written through it are not part of the run's
// transaction, so they outlive its rollback.
std::unique_ptr<Connection>& reportConnection() {
    static std::unique_ptr<Connection> connection;
    return connection;
}

std::vector<MergeStepCall> buildOrder() {
    std::vector<MergeStepCall> order;
    const auto add = [&](const char* procedure, const QString& table = {}) {
        order.push_back({QString::fromLatin1(procedure), table});
    };
    for (const char* p : {"ProcessMergeInfant", "ProcessMergeFamilyHealthHistory", "ProcessMergeInfantRaces",
                          "ProcessMergeBirth", "ProcessMergeBallardScores", "ProcessMergeMotherPregnancy",
                          "ProcessMergeDataVerifications", "ProcessMergeResuscitations", "ProcessMergeBills",
                          "ProcessMergePatientDataForDate", "ProcessMergePatientAccessLog",
                          "ProcessMergeInfantServiceStay", "ProcessMergeMedicationAllergies",
                          "ProcessMergeAdmissionDataForDate", "ProcessMergeAdmitHistory",
                          "ProcessMergeLocationsHistory"})
        add(p);
    // L: timed lab rows, E: exams and cultures, M: moved whole.
    static const struct {
        char kind;
        const char* table;
    } kTableSteps[] = {
        {'L', "ABs"},         {'L', "Bili"},          {'E', "BloodCulture"},
        {'L', "BloodDraw"},   {'L', "CBC"},           {'L', "ConsultComments"},
        {'L', "DischargePlanMinutes"}, {'L', "FluidNutrition"}, {'L', "FluidTargets"},
        {'L', "GeneralComments"}, {'L', "Images"},    {'L', "Immunizations2"},
        {'M', "InfantLines"}, {'L', "InformationEvents"}, {'L', "LFTs"},
        {'E', "MedLevel"},    {'L', "Neoprofile"},    {'L', "NrsBloodGases"},
        {'L', "PhysicalExam"}, {'E', "SpinalFluidCulture"}, {'E', "TrachealAspirateCulture"},
        {'L', "Transfusions"}, {'L', "Urinalysis"},   {'E', "UrineCulture"},
        {'L', "Vitals"},      {'L', "SpecialExam"},   {'E', "InfantBloodScreens"},
        {'E', "DrugScreen"},  {'E', "EyeExam"},       {'E', "HeadUltrasound"},
        {'E', "HearingTest"}, {'E', "CTScans"},       {'E', "Tasks"},
    };
    for (const auto& step : kTableSteps)
        add(step.kind == 'L'   ? "ProcessMergeLabs"
            : step.kind == 'E' ? "ProcessMergeExams"
                               : "MoveSourceRecordToTarget",
            QString::fromLatin1(step.table));
    for (const char* p : {"ProcessMergeReferrals", "ProcessMergeProcedures", "ProcessMergeMedications",
                          "ProcessMergeReminders", "ProcessMergeProblems", "ProcessMergeIVs", "ProcessMergeO2",
                          "ProcessMergeNotes"})
        add(p);
    for (const char* t : {"NrsABs", "NrsAssessCVResps", "NrsAssessments", "NrsVitals", "NrsVitals1", "NrsEnvironments"})
        add("ProcessMergeNrsFlowsheets", QString::fromLatin1(t));
    add("ProcessMergeNrsIntakes");
    for (const char* t : {"NrsMonitors", "NrsNursingCares", "NrsOutputs", "NrsParentCares"})
        add("ProcessMergeNrsFlowsheets", QString::fromLatin1(t));
    order.push_back({kNrsUserTablesMarker, {}});
    for (const char* p : {"ProcessMergeInterfaceLabs", "ProcessMergeInterfaceLabsSupplemental", "ProcessMergeFlowsheets",
                          "ProcessMergeEventFlowsheet", "ProcessMergeClassifications"})
        add(p);
    return order;
}

bool runStopped(const MergeContext& ctx) {
    return ctx.MergeAborted || ctx.MergeRolledBack;
}

// A step of a later version: a report run says so and goes on; a merge run
// refuses, since the source's rows of that kind would be left behind.
void stepNotAvailable(MergeContext& ctx, const MergeStepCall& call) {
    ctx.BeginStep(QStringLiteral("Processing ") + (call.tableName.isEmpty() ? call.procedure : call.tableName) +
                  QStringLiteral(" ..."));
    const QString what = call.tableName.isEmpty() ? call.procedure : call.procedure + u' ' + call.tableName;
    ctx.WriteReportLine(QStringLiteral("MERGE:  "),
                        QStringLiteral("The merge step ") + what + QStringLiteral(" is not available in this version.") +
                            (ctx.IsReportRun ? QString() : QStringLiteral("  NO MERGE CAN TAKE PLACE")));
    if (!ctx.IsReportRun) ctx.MergeAborted = true;
}

// Calls one step; answers whether the run goes on.
bool runStep(MergeContext& ctx, const MergeStepCall& call) {
    const auto found = MergeStepRegistry().find(call.procedure);
    if (found == MergeStepRegistry().end()) {
        stepNotAvailable(ctx, call);
    } else {
        try {
            found->second(ctx, call.tableName);
        } catch (const MergeStepStopped&) {
            // The failure has taken the error path already.
        } catch (...) {
            ctx.StepFailed(call.procedure);
        }
    }
    // Shared key generation reports its failures through the core's merge flags.
    if (gMergeErrorFlag) ctx.MergeAborted = true;
    if (gMergeRolledBack) ctx.MergeRolledBack = true;
    return !runStopped(ctx);
}

bool runUserNursingTables(MergeContext& ctx) {
    std::vector<QString> tables;
    {
        Recordset rs;
        rs.setActiveConnection(&DE1().CNN1);
        rs.setLockType(adLockReadOnly);
        rs.Open(QStringLiteral("select TableName from griddefinitions where tablename like 'NrsUser%'"));
        for (; !rs.eof(); rs.MoveNext()) tables.push_back(rs["TableName"].toString());
    }
    ctx.RaiseProgressMaximum(static_cast<int>(tables.size()));
    for (const QString& table : tables)
        if (!runStep(ctx, {QStringLiteral("ProcessMergeNrsFlowsheets"), table})) return false;
    return true;
}

void recalculateTargetO2Runs(const MergeContext& ctx) {
    std::vector<double> runs;
    {
        Recordset rs;
        rs.setActiveConnection(&DE1().CNN1);
        rs.setLockType(adLockReadOnly);
        rs.Open(QStringLiteral("select InfantO2TherapyRunID from InfantO2TherapyRuns where PatientID = $1 and "
                               "OrgID = $2 order by dbo.CombineDateTime(StartDate, StartTime)"),
                {ctx.TargetPatientID, gOrgID});
        for (; !rs.eof(); rs.MoveNext()) runs.push_back(rs["InfantO2TherapyRunID"].toDouble());
    }
    for (double run : runs) gInterop().RecalculateO2TherapyRun(run);
}

} // namespace

const std::vector<MergeStepCall>& MergeStepOrder() {
    static const std::vector<MergeStepCall> order = buildOrder();
    return order;
}

std::map<QString, MergeStep>& MergeStepRegistry() {
    static std::map<QString, MergeStep> registry;
    return registry;
}

void RegisterMergeStep(const QString& procedure, MergeStep step) {
    MergeStepRegistry()[procedure] = std::move(step);
}

void RegisterMergeStepsOfThisVersion() {
    const auto plain = [](void (*step)(MergeContext&)) {
        return [step](MergeContext& ctx, const QString&) { step(ctx); };
    };
    RegisterMergeStep(QStringLiteral("ProcessMergeInfant"), plain(ProcessMergeInfant));
    RegisterMergeStep(QStringLiteral("ProcessMergeInfantRaces"), plain(ProcessMergeInfantRaces));
    RegisterMergeStep(QStringLiteral("ProcessMergeClassifications"), plain(ProcessMergeClassifications));
    RegisterMergeStep(QStringLiteral("ProcessMergeBirth"), plain(ProcessMergeBirth));
    RegisterMergeStep(QStringLiteral("ProcessMergeMotherPregnancy"), plain(ProcessMergeMotherPregnancy));
    RegisterMergeStep(QStringLiteral("ProcessMergeResuscitations"), plain(ProcessMergeResuscitations));
    RegisterMergeStep(QStringLiteral("ProcessMergeAdmitHistory"), plain(ProcessMergeAdmitHistory));
    RegisterMergeStep(QStringLiteral("ProcessMergeO2"), plain(ProcessMergeO2));
    RegisterMergeStep(QStringLiteral("ProcessMergeNrsFlowsheets"), ProcessMergeNrsFlowsheets);
    RegisterLabAndExamMergeSteps();
    RegisterNotesProblemsProceduresMergeSteps();
    RegisterReferralReminderAndMedicationMergeSteps();
    RegisterIVAndFlowsheetMergeSteps();
    RegisterPerDayMergeSteps();
}

void OpenMergeReportConnection(bool linesGoWithTheRun) {
    CloseMergeReportConnection();
    std::unique_ptr<Connection> connection;
    if (!linesGoWithTheRun) {
        connection = std::make_unique<Connection>();
        connection->Open(DE1().CNN1.params());
    }
    auto rs = std::make_unique<Recordset>();
    rs->setActiveConnection(connection ? connection.get() : &DE1().CNN1);
    rs->setCursorType(adOpenStatic);
    rs->setLockType(adLockOptimistic);
    rs->Open(QStringLiteral("Select * from MergeReportRecords where orgid = $1 and UserID = ' '"), {gOrgID});
    MergeReportRecordset = std::move(rs);
    reportConnection() = std::move(connection);
}

void CloseMergeReportConnection() {
    MergeReportRecordset.reset();
    if (reportConnection()) reportConnection()->Close();
    reportConnection().reset();
}

namespace {

// A merge one of whose infants another workstation merged away or deleted
// meanwhile (the same pair merged the other way, say): nothing runs, told so.
void refuseGoneInfant(MergeContext& ctx, std::int32_t infant) {
    Connection& cn = DE1().CNN1;
    const QString chart = MergedIntoText(cn, gOrgID, infant);
    if (cn.inTransaction()) cn.RollbackTrans();
    ctx.MergeRolledBack = true;
    ctx.MergeAborted = true;
    CloseMergeReportConnection();
    const QString which = infant == ctx.SourcePatientID ? QStringLiteral("source") : QStringLiteral("target");
    MsgBox(chart.isEmpty()
               ? QStringLiteral("The merge was not run: the %1 infant was deleted at another workstation.  Nothing "
                                "was merged.")
                     .arg(which)
               : QStringLiteral("The merge was not run: the %1 infant was merged at another workstation into the "
                                "chart of %2.  Nothing was merged.")
                     .arg(which, chart),
           vbOKOnly, QStringLiteral("Error Message"));
}

// A merge whose history row another workstation deleted (Delete Merge) before
// the run could hold it: nothing runs, told so.
void refuseGoneHistory(MergeContext& ctx, const QString& text) {
    Connection& cn = DE1().CNN1;
    if (cn.inTransaction()) cn.RollbackTrans();
    ctx.MergeRolledBack = true;
    ctx.MergeAborted = true;
    CloseMergeReportConnection();
    MsgBox(text, vbOKOnly, QStringLiteral("Error Message"));
}

// Every row whose children the merge moves or deletes, held before its
// first read: the source's own (its infant, stays, mother and pregnancy,
// which may go) against any row added under them, the target's against
// changes. A writer that adds under them meanwhile waits, then meets them
// gone or moved in its own words.
void holdParentsOfTheMerge(const MergeContext& ctx) {
    Connection& cn = DE1().CNN1;
    const QString infantOf = QStringLiteral("(select %1 from Infants where OrgID = $1 and PatientID = $2)");
    for (const auto& [infant, lock] : {std::pair{ctx.SourcePatientID, QStringLiteral("for update")},
                                       std::pair{ctx.TargetPatientID, QStringLiteral("for no key update")}}) {
        const QVariantList key{gOrgID, infant};
        if (infant == ctx.SourcePatientID)
            cn.exec(QStringLiteral("select 1 from Infants where OrgID = $1 and PatientID = $2 for update"), key);
        cn.exec(QStringLiteral("select 1 from InfantAdmits where OrgID = $1 and PatientID = $2 order by AdmitID ") +
                    lock,
                key);
        cn.exec(QStringLiteral("select 1 from Mothers where OrgID = $1 and MotherID = ") +
                    infantOf.arg(QStringLiteral("MotherID")) + u' ' + lock,
                key);
        cn.exec(QStringLiteral("select 1 from Pregnancies where OrgID = $1 and PregnancyID = ") +
                    infantOf.arg(QStringLiteral("PregnancyID")) + u' ' + lock,
                key);
    }
    // The classifiers the source's classifications go to the target under:
    // Setup's delete of one waits for the merge, or the merge for the delete
    // and then finds the classifier and its rows gone.
    cn.exec(QStringLiteral("select 1 from CodeClassifiers where CodeClassifierID in (select CodeClassifierID from "
                           "CodeClassifications where CodeType = 'Infants' and CodeValue = $1) "
                           "order by CodeClassifierID for key share"),
            {QString::number(ctx.SourcePatientID)});
}

} // namespace

void ProcessMerge(MergeContext& ctx, const QString& mode) {
    // Both infants are held from the first step to the commit.
    const HoldingRoad holding(DE1().CNN1);
    ctx.BeginRun(mode);
    gMergeErrorFlag = false;
    gMergeRolledBack = false;
    try {
        DE1().CNN1.BeginTrans();
        // The source infant goes in the first step, its rows move in the later
        // ones: the database checks that every row has its parent at the commit.
        deferReferenceChecks(DE1().CNN1);
        // Both infants are held as every writer of their rows holds them (a
        // flowsheet left open on the source waits, then hears where it went),
        // the lower key first so that two merges of one pair never deadlock.
        if (!ctx.IsReportRun) {
            for (const std::int32_t infant : {std::min(ctx.SourcePatientID, ctx.TargetPatientID),
                                              std::max(ctx.SourcePatientID, ctx.TargetPatientID)}) {
                try {
                    LockInfantRows(DE1().CNN1, gOrgID, infant);
                } catch (const RuntimeError& e) {
                    if (e.number() != dberr::ChangedElsewhere) throw;
                    refuseGoneInfant(ctx, infant);
                    return;
                }
            }
            holdParentsOfTheMerge(ctx);
            if (ctx.HoldHistory && !ctx.HoldHistory()) {
                refuseGoneHistory(ctx, kMergeRecordGoneText);
                return;
            }
        }
        // The lines of an earlier run of this merge give way to the merge's
        // own only if the merge happens.
        if (!ctx.IsReportRun) DeleteReportRecords();
        for (const MergeStepCall& call : MergeStepOrder()) {
            const bool goesOn = call.procedure == kNrsUserTablesMarker ? runUserNursingTables(ctx) : runStep(ctx, call);
            if (!goesOn) {
                ProcessDiscontinue(ctx);
                return;
            }
        }
        if (ctx.IsReportRun) {
            DE1().CNN1.RollbackTrans();
        } else {
            if (ctx.BeforeCommit) {
                try {
                    ctx.BeforeCommit();
                } catch (const RuntimeError& e) {
                    if (e.number() == dberr::ChangedElsewhere) {
                        refuseGoneHistory(ctx, e.description());
                        return;
                    }
                    ctx.StepFailed(QStringLiteral("UpdateMergeHistoryForMerge"));
                    CloseMergeReportConnection();
                    return;
                } catch (...) {
                    ctx.StepFailed(QStringLiteral("UpdateMergeHistoryForMerge"));
                    CloseMergeReportConnection();
                    return;
                }
            }
            DE1().CNN1.CommitTrans();
            // After the commit: a failure here leaves the merge as committed.
            try {
                if (ctx.RecalcO2Runs) recalculateTargetO2Runs(ctx);
            } catch (...) {
                ReportMergeFailure(CurrentRuntimeError(), QStringLiteral("ProcessMerge"));
            }
        }
        CloseMergeReportConnection();
    } catch (...) {
        // The run control's own failure: nothing of the run may count as done.
        ctx.StepFailed(QStringLiteral("ProcessMerge"));
        CloseMergeReportConnection();
    }
}

void ProcessDiscontinue(MergeContext& ctx) {
    try {
        if (!ctx.MergeRolledBack && DE1().CNN1.inTransaction()) DE1().CNN1.RollbackTrans();
    } catch (...) {
        ctx.StepFailed(QStringLiteral("ProcessDiscontinue"));
    }
    CloseMergeReportConnection();
}

} // namespace tavrel
