/*
 * Applies an edited admission to the database inside one transaction. It first reads the stored
 * row, because both the checks and the writes depend on the admit moment and codes as they stood
 * before the edit. The checks collect their messages instead of stopping at the first, and writing
 * starts only when none was collected. The admission and infant rows are then saved, followed by
 * the measurement, location, department stay and billing rows, with global flags deciding whether
 * the first three are moved, written or left alone. A RuntimeError at any step drops the
 * transaction and is reported to the user's error list rather than thrown on.
 */
#include "records/InfantHospitalStay.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/TransactionScope.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "records/BirthRecordValues.h"
#include "records/RecordValue.h"
#include "records/UnknownPediatrician.h"
#include "records/StayFailures.h"
#include "records/StayValues.h"
#include "records/StoredCodes.h"

#include <optional>

namespace tavrel {

using namespace stay_values;

namespace stay_admit_change_detail {
namespace {

// An entry of the admission that must not lie before its admit moment.
struct AdmitGuard {
    // Looked up in the database before use; a fixed table that is not found is skipped without a
    // message.
    const char* table;
    const char* dateColumn;   // with its time column: DataDate/DataTime or StartDate/StartTime
    const char* what;         // the message up to " exists prior to the admit date."
};

// The order is the order in which messages appear. The InfantO2TherapyRuns entry also marks where
// the user's grids are tested, so removing or renaming it would leave those grids unchecked.
constexpr AdmitGuard kGuards[] = {
    {"NrsAssessments", "DataDate", "A flowsheet assessment for integument, gastrointestinal and neuro"},
    {"NrsAbs", "DataDate", "A flowsheet apneas and bradycardias entry"},
    {"NrsAssessCVResps", "DataDate", "A flowsheet assessment for cardiovascular and respiratory"},
    {"NrsBloodGases", "DataDate", "A flowsheet blood gas entry"},
    {"NrsEnvironments", "DataDate", "A flowsheet environments entry"},
    {"NrsIntakes", "DataDate", "A flowsheet intakes entry"},
    {"NrsIVs", "StartDate", "A flowsheet IV entry"},
    {"NrsMonitors", "DataDate", "A flowsheet monitors entry"},
    {"NrsNursingCares", "DataDate", "A flowsheet nursing care entry"},
    {"NrsOutputs", "DataDate", "A flowsheet outputs entry"},
    {"NrsParentCares", "DataDate", "A flowsheet parent care entry"},
    {"NrsVitals1", "DataDate", "A flowsheet Vitals 1 entry"},
    {"NrsVitals", "DataDate", "A flowsheet Vitals 2 entry"},
    // the user's flowsheet grids come here
    {"InfantO2TherapyRuns", "StartDate", "An O2 therapy run"},
    {"FluidNutrition", "DataDate", "A fluid nutrition entry"},
};

QString priorText(const QString& what) {
    return what + QStringLiteral(" exists prior to the admit date.  Cannot proceed with admit date change.");
}

// A stored date plus a stored time of day, to the minute; nothing when either is missing.
std::optional<QDateTime> storedMoment(const QVariant& date, const QVariant& time) {
    // Blank is tested first, so momentOf and timeOf see only filled values; a value they cannot
    // read ends up as "nothing" as well.
    const std::optional<QDateTime> d = isBlank(date) ? std::nullopt : momentOf(date);
    const std::optional<QTime> t = isBlank(time) ? std::nullopt : timeOf(time);
    if (!d || !t) return std::nullopt;
    // The new admit moment is built with the same toMinute and combine calls, so the two can be
    // compared directly and a difference in seconds alone does not count as a move.
    return toMinute(combine(*d, *t));
}

} // namespace
} // namespace stay_admit_change_detail

using namespace stay_admit_change_detail;

// The caller fills the members and sets the global move and write flags beforehand. The outcome is
// left in mAdmitErrorFlag and the error list: refused input leaves the database as it was, and so
// does a RuntimeError, which is caught here. The same stored moment serves all dependent rows, so
// it must be read before anything is written.
void InfantHospitalStay::HospitalAdmitUpdateGeneral() {
    RenewInfantHospitalStayErrors();
    mAdmitErrorFlag = false;
    // Taken after the renewal, so that the count tested further down belongs to this run's list.
    InfantHospitalStayErrors& errors = *gInfantHospitalStayErrors;
    // Noted before a transaction is opened, so there is nothing to undo on return.
    if (noId(mAdmitID)) {
        noteAdmit(QStringLiteral("AdmitID"), QStringLiteral("No active admission record."));
        return;
    }
    Connection& cn = DE1().CNN1;
    // Declared outside the try so that the catch can end it, and optional so that it can be
    // dropped early. It is started inside the try, which means a failure to start is reported like
    // any other.
    std::optional<TransactionScope> transaction;
    try {
        transaction.emplace(cn, QStringLiteral("hospital_admit_update_general"));
        const QVariant admitID = boundId(mAdmitID);

        // The stored admission must be there with its moment.
        if (!openStay(QStringLiteral("select AdmitDate, AdmitTime, Weight, DoctorIDAdmit, ResidentID, DoctorIDPediatrician, "
                                     "HospitalIDTransferedFrom from InfantAdmits where OrgID = $1 and AdmitID = $2"),
                      {gOrgID, admitID}))
            raiseError(err::BofOrEof);
        // A code kept as stored (an inactive doctor, a closed hospital) is not checked again.
        auto storedText = [&](const char* column) { return VbText((*mStay)[column].Value()); };
        // Copied out now because mStay is reopened for the birth, pregnancy and notes queries
        // below, after which the admission row can no longer be read from it.
        const QString storedAdmitting = storedText("DoctorIDAdmit");
        const QString storedResident = storedText("ResidentID");
        const QString storedPediatrician = storedText("DoctorIDPediatrician");
        const QString storedHospital = storedText("HospitalIDTransferedFrom");
        const std::optional<QDateTime> storedAdmit = storedMoment((*mStay)["AdmitDate"].Value(), (*mStay)["AdmitTime"].Value());
        // Kept for the measurement step, which runs after the admission row has already received
        // the new weight and needs to know whether it changed.
        const QVariant storedWeight = (*mStay)["Weight"].Value();
        // Without the stored moment, the location and department rows that belong to the admission
        // could not be found, so the change is given up here.
        if (!storedAdmit) raiseError(err::TypeMismatch);

        // Without a usable time there is no new moment: its tests are left out.
        std::optional<QTime> time;
        // The time is assigned inside the else-if condition, so it stays empty after either
        // message and holds a value only when the entry could be read.
        if (isBlank(mAdmitTime)) noteAdmit(QStringLiteral("AdmitTime"), QStringLiteral("Infant admit time must be provided."));
        else if (!(time = timeOf(mAdmitTime)))
            noteAdmit(QStringLiteral("AdmitTime"), QStringLiteral("Infant admit time is not a valid time."));
        const std::optional<QDateTime> admitted =
            time ? std::optional(toMinute(combine(mAdmitDate, *time))) : std::nullopt;
        if (admitted)
            checkFuture(*admitted, QStringLiteral("AdmitDate"),
                        QStringLiteral("Infant admit date/time cannot be in the future."),
                        QStringLiteral("Infant admit date/time cannot be later than the current date/time which is "));
        // Runs only while no error flag has been raised, so the overlap search is not made for an
        // admission that has already been refused.
        if (!mAdmitErrorFlag) Validate_NotOverlapExistingAdmissions();

        // A null referral is treated as an empty text, so the comparison, the check and the later
        // writes all work on one plain string.
        const QString referral = IsNullValue(mInfantReferredBy) ? QString() : mInfantReferredBy.toString();
        // An unchanged referral is neither checked nor written. A code that has since become
        // invalid can therefore stay on the record without blocking other edits.
        const bool referralKept = referralUnchanged(referral, admitID);
        if (!referralKept && !validReferral(referral)) noteAdmit(QStringLiteral("InfantReferredBy"), QStringLiteral("Invalid infant referred by."));

        // Blank entries become null here and anything else must be readable as a moment, which is
        // what lets the write below take the value of momentOf without testing it again.
        if (isBlank(mInfantDateTeamReturned)) mInfantDateTeamReturned = NullValue();
        else if (!momentOf(mInfantDateTeamReturned))
            noteAdmit(QStringLiteral("InfantDateTeamReturned"), QStringLiteral("Invalid transfer in date."));

        // Picks the doctor check or the staff check limited to the types D and N. Either one
        // leaves its verdict in mCheckMessage, where empty means accepted; the text is appended
        // directly to the role, so it has to supply its own leading blank.
        auto checkDoctor = [&](const QString& id, bool doctor, const QString& field, const QString& role,
                               const QString& stored) {
            // Returns before mCheckMessage is looked at, so a message left by an earlier check is
            // not charged to a code that was kept.
            if (CodeKeptAsStored(id, stored)) return;
            if (doctor) Check_Doctor_ID(id);
            else Check_Staff_ID(id, {QStringLiteral("D"), QStringLiteral("N")});
            if (!mCheckMessage.isEmpty()) noteAdmit(field, role + mCheckMessage);
        };
        // The attending doctor is the only one of the three that must be filled; the resident and
        // the pediatrician are checked only when something was entered.
        if (mAdmitDocID.trimmed().isEmpty())
            noteAdmit(QStringLiteral("InfantDoctorIDAdmit"), QStringLiteral("Attending doctor id must be entered."));
        else checkDoctor(mAdmitDocID, true, QStringLiteral("InfantDoctorIDAdmit"), QStringLiteral("Attending"), storedAdmitting);
        if (!mResidentID.trimmed().isEmpty())
            checkDoctor(mResidentID, false, QStringLiteral("ResidentID"), QStringLiteral("Resident"), storedResident);
        // A birth record's "not known" mark passes as it is.
        if (!mDoctorIDPediatrician.trimmed().isEmpty() && !IsUnknownPediatrician(mDoctorIDPediatrician))
            checkDoctor(mDoctorIDPediatrician, true, QStringLiteral("PediatricianID"), QStringLiteral("Pediatrician"),
                        storedPediatrician);

        checkAccountNumber();
        // A blank hospital goes to the check even if the stored one is blank too; only a filled
        // code that matches the stored one skips it.
        if (isBlank(mHospTransFrom) || !CodeKeptAsStored(mHospTransFrom, storedHospital))
            checkHospTransFrom(QStringLiteral("Hospital ID"));
        // The writes below take the numbers out of both weights without testing them again, so
        // they rely on these checks having refused whatever is not a number.
        checkWeight(mAdmitWeight, QStringLiteral("AdmitWeight"), QStringLiteral("admit weight"), NullValue());
        checkWeight(mAdmitWorkingWeight, QStringLiteral("AdmitWorkingWeight"), QStringLiteral("admit working weight"),
                    NullValue());

        // The admission's measurement, where it stands before the change.
        const AdmitMeasurement measurement = findAdmitMeasurement(admitID);
        if (admitted) {
            // A move never lands on another measurement: its values stay as taken.
            if ((gMoveAdmitDependents || gWriteAdmitVitals) && *admitted != *storedAdmit
                && measurementStandsAt(*admitted, measurement))
                noteAdmit(QStringLiteral("AdmitDate"), measurementTakenText(*admitted));
            // Like the first test, a lab transfer may run up to an hour ahead of the server.
            const QDateTime now = GetServerDateTime();
            // An entry equal to the limit passes. With the server at 10:00, 10:01 is refused in
            // normal use, while during a lab transfer 10:45 passes and 11:01 is refused.
            if (*admitted > (gLabTransferActive ? now.addSecs(3600) : now))
                noteAdmit(QStringLiteral("AdmitDate"), QStringLiteral("Admit date cannot be in the future."));

            const QStringList stayColumns{QStringLiteral("orgid"), QStringLiteral("patientid"), QStringLiteral("admitid")};
            // Notes the message when the table holds an entry of this admission earlier than the
            // new moment. The table is first looked up together with the columns the query needs,
            // since a missing one would make the query fail and end the whole change.
            auto before = [&](const QString& table, const QString& dateColumn, const QString& timeColumn,
                              const QString& message, bool userGrid) {
                const QStringList columns = QStringList(stayColumns) << dateColumn.toLower() << timeColumn.toLower();
                const QString procedure = QStringLiteral("HospitalAdmitUpdateGeneral");
                std::optional<QString> name;
                if (!userGrid) {
                    // A fixed table that is absent only drops its own test. A user grid is named
                    // by GridDefinitions, so its absence means that the definitions and the
                    // database disagree, and that stops the change.
                    name = fixedTable(cn, table, columns, procedure);
                    if (!name) return;
                } else if (!(name = catalogueTable(cn, table, columns))) {
                    throw RuntimeError(err::ItemNotFound,
                                       QStringLiteral("The flowsheet grid table ") + table
                                           + QStringLiteral(" is not in the database."),
                                       procedure);
                }
                // Table and column names cannot be bound as parameters, so they go into the text:
                // the table as the catalogue gave it and quoted, the columns only from literals in
                // this method and kGuards. The comparison is strict: with a new admit at 08:30, an
                // entry at 08:30 is fine and one at 08:29 is reported. One row is enough, hence
                // the limit.
                const PgResult rows =
                    cn.exec(QStringLiteral("select 1 from %1 where OrgID = $1 and PatientID = $2 and AdmitID = $3 "
                                           "and dbo.CombineDateTime(%2, %3) < $4 limit 1")
                                .arg(quotedName(*name), dateColumn, timeColumn),
                            {gOrgID, mInfantID, admitID, *admitted});
                if (rows.rows() > 0) noteAdmit(QStringLiteral("AdmitDate"), message);
            };
            // Tables dated by StartDate pair it with StartTime; the others use DataDate with
            // DataTime.
            auto timeColumnOf = [](const QString& dateColumn) {
                return dateColumn == QLatin1String("StartDate") ? QStringLiteral("StartTime") : QStringLiteral("DataTime");
            };
            for (const AdmitGuard& guard : kGuards) {
                const QString table = QString::fromLatin1(guard.table);
                // Reaching this entry triggers the user's grids first, and then its own test
                // follows as for the other entries.
                if (table == QLatin1String("InfantO2TherapyRuns")) {
                    const PgResult grids = cn.exec(QStringLiteral("select TableName, Caption from GridDefinitions "
                                                                  "where TableName like 'NrsUser%' order by TableName"));
                    for (int row = 0; row < grids.rows(); ++row)
                        before(grids.value(row, 0).toString(), QStringLiteral("DataDate"), QStringLiteral("DataTime"),
                               priorText(QStringLiteral("A flowsheet  ") + grids.value(row, 1).toString()
                                         + QStringLiteral(" entry")),
                               true);
                }
                const QString dateColumn = QString::fromLatin1(guard.dateColumn);
                before(table, dateColumn, timeColumnOf(dateColumn), priorText(QString::fromLatin1(guard.what)), false);
            }

            // A birth or labour onset without its date or time gives no moment to compare.
            QVariant pregnancyID;
            // This reopens mStay, so PregnancyID is copied out before the next query replaces the
            // birth row. Without a birth row it stays null and the labour test is skipped.
            if (openStay(QStringLiteral("select * from InfantLiveBirths where OrgID = $1 and PatientID = $2"),
                         {gOrgID, mInfantID})) {
                pregnancyID = (*mStay)["PregnancyID"].Value();
                const std::optional<QDateTime> born =
                    storedMoment((*mStay)["BirthDate"].Value(), (*mStay)["BirthTime"].Value());
                // Admission in the very minute of birth is allowed; only an earlier one is
                // refused. The labour onset test below works the same way.
                if (born && *admitted < *born)
                    noteAdmit(QStringLiteral("AdmitDate"),
                              QStringLiteral("Admit date cannot be prior to birth date.  Cannot proceed with admit date change."));
            }
            if (!pregnancyID.isNull()
                && openStay(QStringLiteral("select * from PregnancyDeliveryStatistics where OrgID = $1 and PregnancyID = $2"),
                            {gOrgID, pregnancyID})) {
                const std::optional<QDateTime> onset =
                    storedMoment((*mStay)["LaborOnsetDate"].Value(), (*mStay)["LaborOnsetTime"].Value());
                if (onset && *admitted < *onset)
                    noteAdmit(QStringLiteral("AdmitDate"),
                              QStringLiteral("Admit date cannot be prior to labor onset date.  Cannot proceed with admit date change."));
            }
            if (openStay(QStringLiteral("select 1 from PatientNotes where OrgID = $1 and PatientID = $2 and AdmitID = $3 "
                                        "and dbo.CombineDateTime(NoteDate, NoteTime) < $4 limit 1"),
                         {gOrgID, mInfantID, admitID, *admitted}))
                noteAdmit(QStringLiteral("AdmitDate"),
                          QStringLiteral("There is atleast one Patient Notes prior to the new admission date and time.  "
                                         "Cannot proceed with admit date change."));
        }

        // Messages can show up in the flag or in the list, so either one stops the change. The
        // flag is raised in both cases for the caller, and the transaction goes without a commit.
        if (mAdmitErrorFlag || errors.count() > 0) {
            mAdmitErrorFlag = true;
            transaction.reset();
            return;
        }

        // The writes.
        const QDateTime newAdmit = *admitted;
        // The moment is stored as two columns. The same pair is written to the admission, the
        // location and the department stay, which keeps their stored moments equal, so that the
        // next change can again find the rows by it.
        const QDateTime admitTime = storedTime(*time);
        const QDateTime admitDate = makeDateTime(mAdmitDate.date());
        Recordset& admit = executeShared(QStringLiteral("InfantAdmits"),
                                         QStringLiteral("select * from InfantAdmits where OrgID = $1 and AdmitID = $2"),
                                         {gOrgID, admitID});
        // The row was there for the checks; if it is gone now, the change ends as a failure and
        // nothing is kept.
        if (admit.eof()) raiseError(err::BofOrEof);
        if (!referralKept) admit["referredby"] = referral;
        admit["DoctorIDPrimary"] = textOrNull(mDoctorIDPrimary);
        admit["ResidentID"] = textOrNull(mResidentID);
        admit["DoctorIDAdmit"] = textOrNull(mAdmitDocID);
        admit["DateTeamReturned"] =
            isBlank(mInfantDateTeamReturned) ? QVariant() : QVariant(*momentOf(mInfantDateTeamReturned));
        admit["DoctorIDPediatrician"] = textOrNull(mDoctorIDPediatrician);
        admit["UpdatedBy"] = valueOrNull(mUpdatedBy);
        admit["UpdatedOn"] = GetServerDateTime();
        admit["HospitalIDTransferedFrom"] = valueOrNull(mHospTransFrom);
        admit["AdmitTime"] = admitTime;
        admit["AdmitDate"] = admitDate;
        admit["Weight"] = *numberOf(mAdmitWeight);
        admit["AccountNumber"] = valueOrNull(mAccountNumber);
        admit["AdmitTypeID"] = textOrNull(mAdmitTypeID);
        // UpdatedOn differs on every run, so a plain test for changes would always succeed. Only a
        // change in some other column leads to an audit entry and an update. The audit comes
        // before Update, while the changes are still pending on the row.
        if (KeepChangeBeyondStamps(admit)) {
            auditOwnChange(ChangeAuditTable::InfantAdmits);
            admit.Update();
        }

        // The referral is held on the infant as well as on the admission. It is the only column
        // set here besides the stamps, so with an unchanged referral this row is not updated.
        Recordset& infant = executeShared(QStringLiteral("Infants"),
                                          QStringLiteral("select * from Infants where OrgID = $1 and PatientID = $2"),
                                          {gOrgID, mInfantID});
        if (infant.eof()) raiseError(err::BofOrEof);
        if (!referralKept) infant["referredby"] = referral;
        infant["UpdatedBy"] = valueOrNull(mUpdatedBy);
        infant["UpdatedOn"] = GetServerDateTime();
        if (KeepChangeBeyondStamps(infant)) {
            auditOwnChange(ChangeAuditTable::Infants);
            infant.Update();
        }

        // A local recordset, not one of the shared ones, which is why the catch has no name for
        // it. Cursor and lock type have to be set before Open, and the optimistic lock is what
        // makes the row editable.
        Recordset locations;
        locations.setCursorType(adOpenStatic);
        locations.setLockType(adLockOptimistic);
        locations.setActiveConnection(&cn);
        // The location row at the stored admit moment, moved to the new one when asked.
        auto writeLocations = [&](bool move) {
            locations.Open(QStringLiteral("select * from LocationsHistory where OrgID = $1 and PatientID = $2 "
                                          "and AdmitID = $3 and dbo.CombineDateTime(DataDate, DataTime) = $4 "
                                          "order by LocationsHistoryID"),
                           {gOrgID, mInfantID, admitID, *storedAdmit});
            if (!locations.eof()) {
                if (move && newAdmit != *storedAdmit) {
                    locations["DataDate"] = admitDate;
                    locations["DataTime"] = admitTime;
                }
                // A change of the admission's moment that brings no locations
                // moves the stored ones; it never empties them.
                if (!move || !mLoc1WriteOnly.isEmpty() || !mLoc2WriteOnly.isEmpty()) {
                    locations["CurrentLocation1ID"] = mLoc1WriteOnly;
                    locations["CurrentLocation2ID"] = mLoc2WriteOnly;
                }
                if (KeepChangeBeyondStamps(locations)) {
                    if (gAuditTrailOn) Audit_Change(locations, QStringLiteral("LocationsHistory"), mInfantID, QString(), {});
                    locations.Update();
                }
            } else if (gWriteAdmitLocations) {
                LocationTransfer(mAdmitDate.date(), *time, mLoc1WriteOnly, mLoc2WriteOnly);
            }
            locations.Close();
        };

        if (gMoveAdmitDependents || gWriteAdmitVitals) {
            // The row keeps its weight while the admit weight is unchanged.
            const QVariant weight = *numberOf(mAdmitWeight);
            // Compared as numbers, so 2500 and 2500.0 count as equal; a stored weight that was
            // null always counts as changed.
            const bool weightChanged = storedWeight.isNull() || storedWeight.toDouble() != weight.toDouble();
            writeAdmitMeasurement(measurement, newAdmit, newAdmit != *storedAdmit, admitID, weight, weightChanged,
                                  *numberOf(mAdmitWorkingWeight));
        }
        // Moving takes precedence: with both flags set only the moving call runs, and it also
        // writes the locations brought along or enters a missing row.
        if (gMoveAdmitDependents) writeLocations(true);
        else if (gWriteAdmitLocations) writeLocations(false);

        const QString staysOfAdmission = QStringLiteral("select * from InfantDepartmentStays where OrgID = $1 "
                                                        "and PatientID = $2 and AdmitID = $3");
        const QString startingAtStored = staysOfAdmission
                                         + QStringLiteral(" and dbo.CombineDateTime(DateStarted, TimeStarted) = $4 "
                                                          "order by dbo.CombineDateTime(DateStarted, TimeStarted)");
        // Changes only the start of a stay and saves nothing; finishStay must follow to stamp,
        // audit and update the row.
        auto restart = [&](Recordset& stay) {
            stay["DateStarted"] = admitDate;
            stay["TimeStarted"] = admitTime;
        };
        auto finishStay = [&](Recordset& stay) {
            stay["UpdatedBy"] = gUserID;
            stay["UpdatedOn"] = GetServerDateTime();
            if (gWriteAdmitDepartment) stay["DepartmentID"] = valueOrNull(mDeptID);
            if (!KeepChangeBeyondStamps(stay)) return;
            auditOwnChange(ChangeAuditTable::InfantDepartmentStays);
            stay.Update();
        };
        // Without moving dependents the stays keep their times, and at most the department of the
        // stay that began at the stored admit moment is replaced.
        if (!gMoveAdmitDependents) {
            if (gWriteAdmitDepartment) {
                Recordset& stay = executeShared(QStringLiteral("InfantDepartmentStays"), startingAtStored,
                                                {gOrgID, mInfantID, admitID, *storedAdmit});
                if (!stay.eof()) finishStay(stay);
            }
        } else if (newAdmit < *storedAdmit) {
            Recordset& stay = executeShared(QStringLiteral("InfantDepartmentStays"), startingAtStored,
                                            {gOrgID, mInfantID, admitID, *storedAdmit});
            if (!stay.eof()) {
                restart(stay);
                finishStay(stay);
            }
        } else if (newAdmit > *storedAdmit) {
            // Stays over by the new moment go; the first one still running then starts at it.
            Recordset& stay = executeShared(
                QStringLiteral("InfantDepartmentStays"),
                staysOfAdmission + QStringLiteral(" order by dbo.CombineDateTime(DateStarted, TimeStarted), InfantDepartmentStayID"),
                {gOrgID, mInfantID, admitID});
            // The order by start makes the first stay still running the right one to cut. With
            // stays 10:00-12:00, 12:00-18:00 and one open from 18:00, a new admit at 13:00 deletes
            // the first, turns the second into 13:00-18:00 and leaves the third alone. A stay
            // ending exactly at the new moment is deleted.
            for (; !stay.eof(); stay.MoveNext()) {
                const QVariant ended = stay["DateEnded"].Value();
                const std::optional<QDateTime> end = storedMoment(ended, stay["TimeEnded"].Value());
                // An end that is null or lacks a readable date or time counts as still running, so
                // such a stay is shortened rather than deleted.
                if (ended.isNull() || !end || *end > newAdmit) {
                    restart(stay);
                    finishStay(stay);
                    break;
                }
                // Audited before the delete, while the values of the row can still be read.
                auditOwnDelete(DeleteAuditTable::InfantDepartmentStays, stay);
                stay.Delete();
            }
        }

        // The billing pediatrician follows the box only when the user changed
        // it: a box left as read keeps what the birth record stored there.
        if (ConfigItemBool(QStringLiteral("StandAloneBillingAllowed")) &&
            mDoctorIDPediatrician.trimmed().compare(storedPediatrician.trimmed(), Qt::CaseInsensitive) != 0) {
            Recordset& billing = executeShared(QStringLiteral("InfantDataForStandAloneBilling"),
                                               QStringLiteral("select * from InfantDataForStandAloneBilling "
                                                              "where OrgID = $1 and PatientID = $2"),
                                               {gOrgID, mInfantID});
            // Without a pediatrician there is nothing for a new billing row to hold.
            if (billing.eof() && !mDoctorIDPediatrician.trimmed().isEmpty()) {
                billing.AddNew();
                billing["OrgID"] = gOrgID;
                billing["PatientID"] = mInfantID;
                // The "not known" mark is stored in its one fixed form and is not looked up as a
                // doctor. Another code is checked again here, and a refusal adds a message that
                // makes the end of the method drop everything written so far.
                if (!mDoctorIDPediatrician.trimmed().isEmpty() && IsUnknownPediatrician(mDoctorIDPediatrician)) {
                    billing["DoctorIDPediatrician"] = kUnknownPediatrician;
                } else if (!mDoctorIDPediatrician.trimmed().isEmpty()) {
                    Check_Doctor_ID(mDoctorIDPediatrician);
                    if (mCheckMessage.isEmpty()) billing["DoctorIDPediatrician"] = mDoctorIDPediatrician;
                    else noteAdmit(QStringLiteral("PediatricianID"), QStringLiteral("Pediatrician") + mCheckMessage);
                }
                billing["UpdatedBy"] = valueOrNull(mUpdatedBy);
                billing["UpdatedOn"] = GetServerDateTime();
                billing.Update();
                // An insert is audited after Update, once the row exists, whereas changes are
                // audited before it.
                Audit_Insert_Or_Delete(billing, QStringLiteral("InfantDataForStandAloneBilling"), mInfantID,
                                       QStringLiteral("ins"), {});
            } else if (!billing.eof()) {
                // Emptying the box clears the stored pediatrician, but the billing row itself
                // stays.
                billing["DoctorIDPediatrician"] = textOrNull(mDoctorIDPediatrician);
                if (KeepChangeBeyondStamps(billing)) {
                    auditOwnChange(ChangeAuditTable::InfantDataForStandAloneBilling);
                    billing.Update();
                }
            }
        }

        // The writes can add messages of their own, such as the pediatrician check above. One
        // message is enough to give up all of them, so a partly applied change is never committed.
        if (errors.count() > 0) transaction.reset();
        else transaction->commit();
    } catch (const RuntimeError& e) {
        // Drops unsaved edits on the shared recordsets before the transaction ends, so that a
        // half-filled row is not left for the next user of the same name.
        for (const QString& name : {QStringLiteral("InfantAdmits"), QStringLiteral("Infants"), QStringLiteral("Vitals"),
                                    QStringLiteral("InfantDepartmentStays"),
                                    QStringLiteral("InfantDataForStandAloneBilling")})
            cancelPending(name);
        transaction.reset();
        mAdmitErrorFlag = true;
        ReportStayFailure(e, QStringLiteral("HospitalAdmitUpdateGeneral"));
    }
}

} // namespace tavrel
