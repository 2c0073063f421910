/*
 * Deletes the oxygen runs of both infants and derives the target's again from its current entries,
 * stay by stay and in time order. The shared runs recordset of DE1 holds the run being worked on:
 * Open_Run leaves it on the new row, Close_Run ends the row it stands on, and the rebuild reads
 * the run id from it to link entries. Patient and stay reach Open_Run through gCurrentPatientID
 * and gCurrentAdmitID, which therefore have to be set before it is called.
 */
#include "merge/modMergeO2Rebuild.h"

#include "core/Globals.h"
#include "core/StayLookups.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "data/ConnectionWatch.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/modMergeAudit.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeStop.h"
#include "platform/UiSeam.h"

namespace tavrel {

namespace {

// Serves both as the name of the shared command and as the table name given to the audit.
const QString kRunsCommand = QStringLiteral("InfantO2TherapyRuns");
const QString kModule = QStringLiteral("modNrsVitals");
// Repeats of the run insert when its key has been taken meanwhile.
constexpr int kOpenRunAttempts = 100;

// Separates a row changed by someone else, which gets its own message to the user, from other
// database errors, which are passed to FailMergeIn.
bool isConflict(const RuntimeError& e) {
    // The row changed since it was read, in either of its two numbers.
    constexpr long kChangedMeanwhile = -2147217887;
    return e.number() == dberr::ConcurrencyConflict || e.number() == kChangedMeanwhile;
}

// The shared runs command on a new statement, a pending edit given up first.
Recordset& reopenRuns(const QString& sql, const QVariantList& values) {
    Recordset& runs = DE1().rs(kRunsCommand);
    // EditMode is asked only of an open recordset. An edit left pending would otherwise stand in
    // the way when the shared recordset is given its new statement.
    if (runs.isOpen() && runs.EditMode() != adEditNone) runs.CancelUpdate();
    return DE1().Execute(kRunsCommand, sql, values);
}

[[noreturn]] void changedMeanwhile(MergeContext& ctx, const QString& afterwards) {
    StopMergeWithMessage(ctx,
                         QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same "
                                        "information; requiring your changes to be cancelled.\r\n\r\n") +
                             afterwards,
                         vbOKOnly, QStringLiteral("Error Message"));
}

// These two modes end a run and never start one. The match is exact, including case; other text,
// even empty, counts as a delivery mode.
bool isDiscontinue(const QString& mode) {
    return mode == QLatin1String("Discontinued") || mode == QLatin1String("DCO2");
}

} // namespace

void Open_Run(MergeContext& ctx, const QDateTime& startDate, const QDateTime& startTime, const QString& deliveryMode) {
    try {
        // The statement supplies the recordset to add to; AddNew then makes the new run the
        // current row, and it stays current after the return.
        Recordset& runs = reopenRuns(QStringLiteral("select * from InfantO2TherapyRuns where OrgID = $1 and "
                                                    "PatientID = $2 and AdmitID = $3"),
                                     {gOrgID, gCurrentPatientID, gCurrentAdmitID});
        // Over the whole table: the key is unique across sites, and never one a
        // deleted run had (its entries may still name it).
        qint64 key = NewKey(DE1().CNN1, QStringLiteral("InfantO2TherapyRuns"), QStringLiteral("InfantO2TherapyRunID"));
        runs.AddNew();
        runs["InfantO2TherapyRunID"] = key;
        runs["OrgID"] = gOrgID;
        runs["PatientID"] = gCurrentPatientID;
        runs["AdmitID"] = gCurrentAdmitID;
        runs["StartTime"] = startTime;
        runs["StartDate"] = startDate;
        runs["DeliveryMode"] = deliveryMode;
        runs["UpdatedBy"] = gUserID;
        runs["UpdatedOn"] = GetServerDateTime();
        // Each attempt runs under a savepoint of the connection, so a taken key
        // leaves the run's transaction usable.
        for (int failures = 0;;) {
            try {
                runs.Update();
                // Follows the update, so an insert refused for its key leaves no audit entry.
                Audit_Target(ctx, runs, kRunsCommand, gCurrentPatientID, QStringLiteral("insmrg"));
                return;
            } catch (const RuntimeError& e) {
                // Only a taken key is retried. Other errors leave the inner try and are sorted by
                // the outer handlers.
                if (!e.isUniqueViolation()) throw;
                // The first insert is not a retry, so 101 inserts are possible: starting at key
                // 500, keys 500 to 600 are tried, and the failure on 600 stops the merge.
                if (++failures > kOpenRunAttempts)
                    StopMergeWithMessage(ctx,
                                         QStringLiteral("Your changes were not made.\r\n\r\nOver 100 attempts were "
                                                        "made to update the database without success"),
                                         vbOKOnly, QStringLiteral("Error Message"));
                runs["InfantO2TherapyRunID"] = ++key;
            }
        }
    } catch (const MergeStepStopped&) {
        // Passed on unchanged, so that the stop raised at the retry limit is not handled again as
        // a failure of Open_Run by the handlers below.
        throw;
    } catch (const RuntimeError& e) {
        if (isConflict(e))
            changedMeanwhile(ctx, QStringLiteral("When you press OK, your screen will be closed.  Please come back to "
                                                 "this screen to see the most current information."));
        FailMergeIn(ctx, kModule, QStringLiteral("Open_Run"));
    } catch (...) {
        FailMergeIn(ctx, kModule, QStringLiteral("Open_Run"));
    }
}

void Close_Run(MergeContext& ctx, const QDateTime& endDate, const QDateTime& endTime) {
    try {
        // Acts on whatever row the shared recordset stands on, so it may be called only while that
        // is the open run. The end is the moment of the entry that ended it.
        Recordset& runs = DE1().rs(kRunsCommand);
        // The day and the time of day are stored apart. A set EndDate is what later tells the
        // rebuild that this run is no longer open.
        runs["EndDate"] = makeDateTime(endDate.date());
        runs["EndTime"] = timeOnZeroDate(endTime.time());
        runs["RunComplete"] = 1;
        runs["UpdatedBy"] = gUserID;
        runs["UpdatedOn"] = GetServerDateTime();
        Audit_Target(ctx, runs, kRunsCommand, gCurrentPatientID, QStringLiteral("chgmrg"));
        runs.Update();
    } catch (const RuntimeError& e) {
        if (isConflict(e))
            changedMeanwhile(ctx, QStringLiteral("When you press OK, your screen will be updated with the most current "
                                                 "information."));
        FailMergeIn(ctx, kModule, QStringLiteral("Close_Run"));
    } catch (...) {
        FailMergeIn(ctx, kModule, QStringLiteral("Close_Run"));
    }
}

void RebuildTargetO2Runs(MergeContext& ctx) {
    gCurrentPatientID = ctx.TargetPatientID;
    ctx.RecalcO2Runs = true;
    // Both infants' runs go, each with its delete audit; the target's are built again below.
    for (const std::int32_t patient : {ctx.TargetPatientID, ctx.SourcePatientID}) {
        // The source's runs go too, because its entries have been moved or deleted by now. All old
        // runs must be gone before the walk starts, or an old open run could be taken for the
        // current one.
        RecordsetVar runs;
        Recordset& rows = ctx.Open(runs,
                                   QStringLiteral("select * from InfantO2TherapyRuns where OrgID = $1 and "
                                                  "PatientID = $2 order by InfantO2TherapyRunID"),
                                   {gOrgID, patient});
        for (; !rows.eof(); rows.MoveNext()) {
            Audit_Delete(ctx, rows, kRunsCommand, patient);
            rows.Delete();
        }
    }

    const auto stays = OpenReadOnly(QStringLiteral("select AdmitDate, AdmitTime from ListInfantHospitalStays where "
                                                   "OrgID = $1 and PatientID = $2 "
                                                   "order by dbo.CombineDateTime(AdmitDate, AdmitTime)"),
                                    {gOrgID, ctx.TargetPatientID});
    for (; !stays->eof(); stays->MoveNext()) {
        // Seconds are cut before the stay is looked up: an admission at 08:15:40 is searched for
        // as 08:15.
        const QTime admitted = (*stays)["AdmitTime"].Value().toDateTime().time();
        gCurrentAdmitID = GetAdmitIDForDateTime(ctx.TargetPatientID, (*stays)["AdmitDate"].Value().toDateTime(),
                                                timeOnZeroDate(QTime(admitted.hour(), admitted.minute())), QString());
        // Puts the shared recordset on this stay, so a run left open in the previous stay is
        // neither extended nor closed by this one's entries; it simply stays open.
        reopenRuns(QStringLiteral("select * from InfantO2TherapyRuns where OrgID = $1 and PatientID = $2 and "
                                  "AdmitID = $3 order by dbo.CombineDateTime(StartDate, StartTime) limit 1"),
                   {gOrgID, gCurrentPatientID, gCurrentAdmitID});
        Recordset& entries = ctx.Open(
            ctx.rsWork,
            QStringLiteral("select PatientID, DataDate, DataTime, DeliveryMode, InfantO2TherapyRunID from "
                           "InfantO2TherapyRunDetails where OrgID = $1 and PatientID = $2 and AdmitID = $3 and "
                           "Revised = 0 order by dbo.CombineDateTime(DataDate, DataTime), InfantO2TherapyRunDetailsID"),
            {gOrgID, gCurrentPatientID, gCurrentAdmitID});
        // Example: mode A at 08:00 opens a run, A at 10:00 extends it, B at 12:00 ends it and
        // opens another at 12:00, and Discontinued at 15:00 ends that. The result is A 08:00-12:00
        // and B 12:00-15:00.
        for (; !entries.eof(); entries.MoveNext()) {
            const QDateTime date = entries["DataDate"].Value().toDateTime();
            const QDateTime time = entries["DataTime"].Value().toDateTime();
            const QString mode = NullToString(entries["DeliveryMode"].Value());
            gCurrentAdmitID = GetAdmitIDForDateTime(entries["PatientID"].Value().toInt(), date, time, QString());

            Recordset& runs = DE1().rs(kRunsCommand);
            // After Close_Run the recordset still stands on the ended run, so having a row is not
            // enough; EndDate must be null as well.
            const bool runOpen = runs.isOpen() && !runs.eof() && runs["EndDate"].Value().isNull();
            if (runOpen && mode == NullToString(runs["DeliveryMode"].Value())) {
                // The entry extends the open run.
            } else if (runOpen && !isDiscontinue(mode)) {
                Close_Run(ctx, date, time);
                Open_Run(ctx, date, time, mode);
            } else if (runOpen) {
                Close_Run(ctx, date, time);
            } else if (isDiscontinue(mode)) {
                // Reached by a second discontinue in a row, or by one that comes first in a stay:
                // there is no run for it to end.
                StopMergeWithMessage(ctx,
                                     QStringLiteral("Oxygen therapy has already been discontinued for this patient.  "
                                                    "This is a serious problem.  Please contact technical support and "
                                                    "report this error."),
                                     vbOKOnly | vbCritical, QStringLiteral("Critical Error"));
            } else {
                Open_Run(ctx, date, time, mode);
            }
            // The entries of the moment join the run, each with its change audit.
            const QVariant runID = DE1().rs(kRunsCommand)["InfantO2TherapyRunID"].Value();
            // Uses ctx.rsDetail3 because ctx.rsWork is still walking the entries. Revised is not
            // tested, so superseded versions at the same moment are linked along with the current
            // one.
            Recordset& details = ctx.Open(
                ctx.rsDetail3,
                QStringLiteral("select * from InfantO2TherapyRunDetails where OrgID = $1 and PatientID = $2 and "
                               "AdmitID = $3 and dbo.CombineDateTime(DataDate, DataTime) = $4 "
                               "order by InfantO2TherapyRunDetailsID"),
                {gOrgID, gCurrentPatientID, gCurrentAdmitID, DataMoment(date, time)});
            for (; !details.eof(); details.MoveNext()) {
                details["InfantO2TherapyRunID"] = runID;
                Audit_Target(ctx, details, QStringLiteral("InfantO2TherapyRunDetails"), gCurrentPatientID,
                             QStringLiteral("chgmrg"));
                details.Update();
            }
        }
        CloseRecordset(ctx.rsWork);
    }
}

} // namespace tavrel
