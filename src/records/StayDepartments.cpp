/*
 * Opens, corrects and ends an infant's department stays inside a hospital admission, and records
 * location transfers. The three stay operations follow one path: renew the shared error list, open
 * a transaction, hold the infant's row, gather refusals, then write and audit the row and commit.
 * Refusals go to gInfantHospitalStayErrors with mOperationFailed set, and a RuntimeError is caught
 * and reported, so callers read the outcome from that state. The checks load their rows into mStay
 * through openStay, which means a row must be used before the next openStay call. The location
 * transfer has no refusals of its own and lets exceptions pass to its caller.
 */
#include "records/InfantHospitalStay.h"

#include "records/BirthRecordValues.h"

#include "core/BoxesAsRead.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/TransactionScope.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "records/RecordValue.h"
#include "records/StayFailures.h"
#include "records/StayValues.h"

#include <functional>
#include <optional>

namespace tavrel {

using namespace stay_values;

namespace stay_departments_detail {
namespace {

// Handed to saveUnderNewKey when a new department stay is saved.
const QString kDeptKeyGenText =
    QStringLiteral("Over 1000 attempts were made to update the infant department stay table without success.  "
                   "Please contact your support team.");
// Ends in two spaces because the caller appends its own mark, such as (DL-133) for an admit and
// (DL-136) for a discharge.
const QString kDeadlockText =
    QStringLiteral("Your action could not be completed due to the activities of another user.  Please try again.  ");

// The site's word for a department stay, read where each message uses it.
QString deptLabel() { return VbText(ConfigItem(QStringLiteral("DeptLabel"))); }

// A start or end moment of a department stay: the time tested, then the date.
// Adds the refusals; the moment when both are sound.
std::optional<QDateTime> checkDeptMoment(QVariant& date, const QVariant& time, const QString& which,
                                         const QString& dateField, const QString& timeField, bool blankDateBecomesNull,
                                         bool showInvalidDate, const std::function<void(QString, QString)>& refuse) {
    // Time and date are judged separately, so one call can add a refusal for both and the user
    // sees the two problems together.
    const QString label = deptLabel();
    std::optional<QTime> clock;
    // A missing time is filed under the field name with a trailing space, an invalid one under the
    // bare name. For a start these are the two distinct keys "DeptTimeStarted " and
    // "DeptTimeStarted".
    if (isBlank(time)) refuse(timeField + QStringLiteral(" "), label + QStringLiteral(" stay ") + which + QStringLiteral(" time must be provided."));
    else if (!(clock = timeOf(time)))
        refuse(timeField, label + QStringLiteral(" stay ") + which + QStringLiteral(" time is not a valid time."));
    std::optional<QDateTime> day;
    // The date is taken by reference: with blankDateBecomesNull the caller's own member is changed
    // to Null, not just a local copy. The start checks ask for this, the end check leaves the
    // blank as it came.
    if (isBlank(date)) {
        if (blankDateBecomesNull) date = NullValue();
        refuse(dateField, deptLabel() + QStringLiteral(" stay ") + which + QStringLiteral(" date must be provided."));
    } else if (!(day = momentOf(date))) {
        refuse(dateField, deptLabel() + QStringLiteral(" stay ") + which + QStringLiteral(" date")
                              + (showInvalidDate ? QStringLiteral(" (") + VbText(date) + QStringLiteral(")") : QString())
                              + QStringLiteral(" is not a valid date."));
    } else if (day->date() > GetServerDate().date()) {
        // Only the calendar day is compared with the server's, so a time later today passes. The
        // day stays set after this refusal and a moment is still returned, which is why callers
        // test mOperationFailed as well as the returned optional.
        refuse(dateField, deptLabel() + QStringLiteral(" stay ") + which + QStringLiteral(" date must be today or earlier."));
    }
    // Without both halves there is no moment, and callers skip their comparisons with the
    // admission, end or discharge instead of comparing half a value.
    if (!clock || !day) return std::nullopt;
    return combine(*day, *clock);
}

QString momentShown(const QDateTime& moment) { return dateText(moment) + QStringLiteral(" ") + hhmm(moment.time()); }

// Holds the row of the admission's infant until the transaction ends, so that
// a stay's moments are tested against its own end and its admission as they
// stand, and no other save of the infant moves them meanwhile.
void lockAdmissionsInfant(std::int32_t infant, const QVariant& admitId) {
    // An infant number of 0 means the infant is not known here, and the admission alone must lead
    // to the row to hold.
    if (infant != 0) {
        // An admission not named yet is the open one, found under the infant's hold.
        if (noId(admitId)) LockInfantRows(DE1().CNN1, gOrgID, infant);
        else LockAdmissionRows(DE1().CNN1, gOrgID, infant, boundId(admitId));
        return;
    }
    // Neither named: the operation refuses on its own checks.
    if (noId(admitId)) return;
    // The infant is found through its admission. If the admission is gone the subquery yields
    // null, which matches no infant, so a missing admission and a missing infant both end in zero
    // rows. This lock mode makes other updates and deletes of the infant row wait, yet lets
    // foreign key checks against it proceed.
    const PgResult held = DE1().CNN1.exec(QStringLiteral("select 1 from Infants where OrgID = $1 and PatientID = "
                                                         "(select PatientID from InfantAdmits where OrgID = $1 and AdmitID = $2) "
                                                         "for no key update"),
                                          {gOrgID, boundId(admitId)});
    // Going on without a held row would leave the later checks open to concurrent changes, so this
    // raises; the stay operations turn it into a reported failure in their catch blocks.
    if (held.rows() == 0) throw RuntimeError(dberr::ChangedElsewhere, kGoneAdmissionText, QStringLiteral("LockInfantRows"));
}

// Expects the recordset to stand on a department row. Null counts as active and only a numeric
// zero as inactive: Null gives false, 1 gives false, 0 gives true.
bool inactive(Recordset& rs) {
    const QVariant active = rs["active"].Value();
    return !active.isNull() && active.toDouble() == 0;
}

} // namespace
} // namespace stay_departments_detail

using namespace stay_departments_detail;

// Looks up the infant's open admission and answers whether the operation may go on; on false the
// refusal and mOperationFailed are already set, so the caller just returns. The operation word,
// "admit" or "discharge", only fills the message.
bool InfantHospitalStay::openAdmissionFor(const QString& operation) {
    RetrieveOpenNoData();
    // Any error already in the list counts as a failed lookup, so the caller must have renewed the
    // list before coming here.
    if (gInfantHospitalStayErrors->count() > 0 || mOperationFailed) {
        mOperationFailed = true;
        return false;
    }
    if (!noId(mAdmitID)) return true;
    gInfantHospitalStayErrors->Add(QStringLiteral("NoAdmit"),
                                   QStringLiteral("This infant does not have an open hospital admission record.  No  ") +
                                       deptLabel() + u' ' + operation + QStringLiteral(" can be done."));
    mOperationFailed = true;
    return false;
}

// Starts a new department stay under the infant's open admission. The checks run to the end where
// they can, so several refusals may be gathered at once, and the row is written only if none was
// added.
void InfantHospitalStay::DepartmentAdmit() {
    RenewInfantHospitalStayErrors();
    mOperationFailed = false;
    const QString procedure = QStringLiteral("DepartmentAdmit");
    // Reaches the list through the global pointer at each call and does not keep a reference to
    // it. Setting the flag here ties every refusal made through it to the later stop before the
    // write.
    auto refuse = [this](const QString& field, const QString& message) {
        gInfantHospitalStayErrors->Add(field, message);
        mOperationFailed = true;
    };
    // Held in an optional outside the try so that the catch block can end the transaction before
    // it reports. An early return leaves without a commit.
    std::optional<TransactionScope> transaction;
    try {
        // The open-stay test and the new stay's write hold the infant's row
        // between them: of two presses at once one writes its stay and the
        // other, waiting, then finds it open.
        transaction.emplace(DE1().CNN1, QStringLiteral("department_admit"));
        // An infant merged into another chart or deleted meanwhile raises, told so.
        lockAdmissionsInfant(mInfantID, QVariant());
        // Comes after the hold on purpose: an admission looked up before it could be changed by
        // another save while this one waited.
        if (!openAdmissionFor(QStringLiteral("admit"))) return;
        if (!noId(mDeptStayID)) {
            refuse(QStringLiteral("OpenDeptStay"), QStringLiteral("This infant has an open  ") + deptLabel()
                                                       + QStringLiteral(" stay.  Cannot create a new  ") + deptLabel()
                                                       + QStringLiteral(" stay until this one is closed."));
            return;
        }
        const std::optional<QDateTime> started =
            checkDeptMoment(mDeptDateStarted, mDeptTimeStarted, QStringLiteral("start"), QStringLiteral("DeptDateStarted"),
                            QStringLiteral("DeptTimeStarted"), true, false, refuse);
        // The department's row is left in mStay for the inactive test in the next branch. Both
        // must come before the admission query below, which puts another row there.
        if (!openStay(QStringLiteral("select * from Departments where OrgID = $1 and DepartmentID = $2"),
                      {gOrgID, boundText(mDeptID)}))
            refuse(QStringLiteral("DeptID"), QStringLiteral("Department ID not found."));
        else if (inactive(*mStay))
            refuse(QStringLiteral("DeptID"), QStringLiteral("Department ID is marked as inactive."));
        // From here mStay holds the admission. Its date and time sit in separate columns and are
        // combined for the comparison.
        if (!openStay(QStringLiteral("select * from InfantAdmits where OrgID = $1 and AdmitID = $2"),
                      {gOrgID, boundId(mAdmitID)})) {
            refuse(QStringLiteral("AdmitID"), QStringLiteral("Hospital AdmitID could not be found while processing  ")
                                                  + deptLabel() + QStringLiteral(" admit."));
        } else if (started) {
            const QDateTime admitDate = (*mStay)["AdmitDate"].toDateTime();
            const QTime admitTime = (*mStay)["AdmitTime"].toDateTime().time();
            // Only an earlier start is refused. With an admission at 10:00, a department start at
            // 09:59 the same day is refused and one at 10:00 passes.
            if (*started < combine(admitDate, admitTime))
                refuse(QStringLiteral("DeptDateStarted"),
                       deptLabel() + QStringLiteral(" admit date/time cannot be prior to hospital admit date/time which is ")
                           + dateText(admitDate) + QStringLiteral(" ") + hhmm(admitTime));
        }
        // A blank room is allowed and becomes Null. Otherwise up to 9 characters pass and 10 are
        // refused.
        if (isBlank(mDeptRoomnumber)) mDeptRoomnumber = NullValue();
        else if (VbText(mDeptRoomnumber).size() > 9)
            refuse(QStringLiteral("DeptRoomNumber"), QStringLiteral("Room number must be no more than 9 characters."));
        // The last gate before writing. Both tests are needed: a refusal can come with a sound
        // start moment, as when the department is inactive.
        if (mOperationFailed || !started) return;

        // The query serves to open the table for AddNew; no row it might return is used.
        Recordset& stay = executeShared(QStringLiteral("InfantDepartmentStays"),
                                        QStringLiteral("select * from InfantDepartmentStays where OrgID = $1 and PatientID = 0"),
                                        {gOrgID});
        // The key is drawn before AddNew because the new row carries it from the start, and the
        // member then names the new stay.
        mDeptStayID = static_cast<qlonglong>(
            NewKey(DE1().CNN1, QStringLiteral("InfantDepartmentStays"), QStringLiteral("InfantDepartmentStayID")));
        stay.AddNew();
        stay["OrgID"] = gOrgID;
        stay["InfantDepartmentStayID"] = mDeptStayID;
        stay["PatientID"] = mInfantID;
        stay["AdmitID"] = boundId(mAdmitID);
        stay["DepartmentID"] = boundText(mDeptID);
        stay["RoomNumber"] = isBlank(mDeptRoomnumber) ? QVariant() : QVariant(VbText(mDeptRoomnumber));
        // The checked moment is split into a date column and a time column, which is why readers
        // of the stay have to combine the two again.
        stay["DateStarted"] = makeDateTime(started->date());
        stay["TimeStarted"] = storedTime(started->time());
        stay["UpdatedBy"] = isBlank(mUpdatedBy) ? QVariant() : mUpdatedBy;
        stay["UpdatedOn"] = GetServerDateTime();
        // A false result leaves before the audit and the commit, so no audit row is written for a
        // stay that was not saved.
        if (!saveUnderNewKey(stay, "InfantDepartmentStayID", mDeptStayID, kDeptKeyGenText)) {
            mOperationFailed = true;
            return;
        }
        // The insert is audited after the save, when the row has its final key, and inside the
        // same transaction, so the stay and its audit row are committed together or not at all.
        Audit_Insert_Or_Delete(stay, QStringLiteral("InfantDepartmentStays"), mInfantID, QStringLiteral("ins"), {});
        transaction->commit();
    } catch (const RuntimeError& e) {
        // Takes the same table name the shared recordset was opened under, since that recordset
        // outlives this call and must not carry an unfinished row into the next one.
        cancelPending(QStringLiteral("InfantDepartmentStays"));
        // The transaction ends before the failure is reported: after an error PostgreSQL refuses
        // further statements in a transaction until it is rolled back.
        transaction.reset();
        mOperationFailed = true;
        ReportStayFailure(e, procedure, kDeadlockText + QStringLiteral("(DL-133)"));
    }
}

// Corrects the department, room and start of an existing stay. Unlike the admit it does not look
// up the open admission but works on the admission and stay already named in the members, so an
// admission that has a discharge can be corrected too, within that discharge.
void InfantHospitalStay::DepartmentAdmitUpdate() {
    RenewInfantHospitalStayErrors();
    mOperationFailed = false;
    auto refuse = [this](const QString& field, const QString& message) {
        gInfantHospitalStayErrors->Add(field, message);
        mOperationFailed = true;
    };
    std::optional<TransactionScope> transaction;
    try {
        // Both ids are tested before the transaction is opened, so a call without them takes no
        // lock.
        if (noId(mAdmitID)) {
            refuse(QStringLiteral("NoAdmit"), QStringLiteral("This infant does not have an open hospital admission record.  No  ")
                                                  + deptLabel() + QStringLiteral(" admit can be done."));
            return;
        }
        if (noId(mDeptStayID)) {
            refuse(QStringLiteral("NoDeptStay"), QStringLiteral("Department stay id is required."));
            return;
        }
        transaction.emplace(DE1().CNN1, QStringLiteral("department_admit_update"));
        lockAdmissionsInfant(mInfantID, mAdmitID);
        const std::optional<QDateTime> started =
            checkDeptMoment(mDeptDateStarted, mDeptTimeStarted, QStringLiteral("start"), QStringLiteral("DeptDateStarted"),
                            QStringLiteral("DeptTimeStarted"), true, true, refuse);
        // A department kept as the stay has it (one closed since) is not checked again.
        const PgResult storedDepartment = DE1().CNN1.exec(
            QStringLiteral("select DepartmentID from InfantDepartmentStays where OrgID = $1 and InfantDepartmentStayID = $2"),
            {gOrgID, boundId(mDeptStayID)});
        // Compared as text. A blank department never counts as kept, and if the stay's row is not
        // found nothing is kept and the department goes through the full check.
        const bool departmentKept = !isBlank(mDeptID) && storedDepartment.rows() > 0 &&
                                    VbText(mDeptID) == VbText(storedDepartment.value(0, 0));
        // The order of the branches matters: inactive reads mStay, which holds a department only
        // if openStay in the branch before it has just found one. For a kept department both are
        // skipped.
        if (isBlank(mDeptID))
            refuse(QStringLiteral("DeptID"), QStringLiteral("A department ID must be entered."));
        else if (!departmentKept &&
                 !openStay(QStringLiteral("select * from Departments where OrgID = $1 and DepartmentID = $2"),
                           {gOrgID, boundText(mDeptID)}))
            refuse(QStringLiteral("DeptID"), QStringLiteral("Department ID not found."));
        else if (!departmentKept && inactive(*mStay))
            refuse(QStringLiteral("DeptID"), QStringLiteral("Department ID is marked as inactive."));
        if (!isBlank(mDeptRoomnumber) && VbText(mDeptRoomnumber).size() > 9)
            refuse(QStringLiteral("DeptRoomNumber"), QStringLiteral("Room number must be no more than 9 characters."));
        // Returns at once, because the comparison below reads the admission's row from mStay.
        if (!openStay(QStringLiteral("select * from InfantAdmits where OrgID = $1 and AdmitID = $2"),
                      {gOrgID, boundId(mAdmitID)})) {
            refuse(QStringLiteral("AdmitID"), QStringLiteral("Hospital AdmitID could not be found while processing  ")
                                                  + deptLabel() + QStringLiteral(" admit."));
            return;
        }
        // The stay lies inside its own end and its admission, as they stand now.
        if (started) {
            const QDateTime admitted =
                combine((*mStay)["AdmitDate"].toDateTime(), (*mStay)["AdmitTime"].toDateTime().time());
            if (*started < admitted)
                refuse(QStringLiteral("DeptDateStarted"),
                       deptLabel() + QStringLiteral(" stay start date/time (") + momentShown(*started)
                           + QStringLiteral(") cannot be prior to the hospital admit date/time (") + momentShown(admitted)
                           + QStringLiteral(")."));
            // One query fetches both upper bounds: column 0 is the stay's own end, column 1 the
            // hospital discharge. A null in either means there is no such bound to test.
            const PgResult bounds = DE1().CNN1.exec(
                QStringLiteral("select dbo.CombineDateTime(s.DateEnded, s.TimeEnded), "
                               "(select dbo.CombineDateTime(d.DischargeDate, d.DischargeTime) from InfantDischarges d "
                               "where d.OrgID = s.OrgID and d.AdmitID = s.AdmitID limit 1) "
                               "from InfantDepartmentStays s where s.OrgID = $1 and s.InfantDepartmentStayID = $2"),
                {gOrgID, boundId(mDeptStayID)});
            // Equality is allowed: with an end at 14:00, a start at 14:00 passes and 14:01 is
            // refused. The discharge is tested only if this bound did not refuse, so a start past
            // both gives one message.
            if (bounds.rows() > 0 && !bounds.isNull(0, 0) && *started > bounds.value(0, 0).toDateTime())
                refuse(QStringLiteral("DeptDateStarted"),
                       deptLabel() + QStringLiteral(" stay start date/time (") + momentShown(*started)
                           + QStringLiteral(") cannot be later than its end date/time (")
                           + momentShown(bounds.value(0, 0).toDateTime()) + QStringLiteral(")."));
            else if (bounds.rows() > 0 && !bounds.isNull(0, 1) && *started > bounds.value(0, 1).toDateTime())
                refuse(QStringLiteral("DeptDateStarted"),
                       deptLabel() + QStringLiteral(" stay start date/time (") + momentShown(*started)
                           + QStringLiteral(") cannot be later than the hospital discharge date/time (")
                           + momentShown(bounds.value(0, 1).toDateTime()) + QStringLiteral(")."));
        }
        if (mOperationFailed || !started) return;

        // The admission is part of the condition, so a stay id belonging to another admission
        // finds no row and raises below instead of being changed.
        Recordset& stay = executeShared(QStringLiteral("InfantDepartmentStays"),
                                        QStringLiteral("select * from InfantDepartmentStays where OrgID = $1 "
                                                       "and AdmitID = $2 and InfantDepartmentStayID = $3"),
                                        {gOrgID, boundId(mAdmitID), boundId(mDeptStayID)});
        if (stay.eof()) raiseError(err::BofOrEof);
        // The patient of the audit row is the stay's own infant.
        if (mInfantID == 0) mInfantID = stay["PatientID"].toInt();
        stay["DepartmentID"] = boundText(mDeptID);
        stay["RoomNumber"] = isBlank(mDeptRoomnumber) ? QVariant() : QVariant(VbText(mDeptRoomnumber));
        stay["DateStarted"] = makeDateTime(started->date());
        stay["TimeStarted"] = storedTime(started->time());
        stay["UpdatedBy"] = isBlank(mUpdatedBy) ? QVariant() : mUpdatedBy;
        stay["UpdatedOn"] = GetServerDateTime();
        // UpdatedOn was just given the current time, so the row always differs in its stamps. When
        // nothing else changed, neither an audit row nor an update is written.
        if (KeepChangeBeyondStamps(stay)) {
            // The change is audited before Update, while the edit is still pending; the insert
            // path does it the other way round.
            auditOwnChange(ChangeAuditTable::InfantDepartmentStays);
            stay.Update();
        }
        transaction->commit();
    } catch (const RuntimeError& e) {
        cancelPending(QStringLiteral("InfantDepartmentStays"));
        transaction.reset();
        mOperationFailed = true;
        ReportStayFailure(e, QStringLiteral("DepartmentAdmitUpdate"));
    }
}

// Ends the infant's open department stay. It first makes sure that the stay on the screen is the
// open one, then tests the end moment against the stay's start, and writes only the end and the
// stamps.
void InfantHospitalStay::DepartmentDischarge() {
    RenewInfantHospitalStayErrors();
    mOperationFailed = false;
    auto refuse = [this](const QString& field, const QString& message) {
        gInfantHospitalStayErrors->Add(field, message);
        mOperationFailed = true;
    };
    std::optional<TransactionScope> transaction;
    try {
        transaction.emplace(DE1().CNN1, QStringLiteral("department_discharge"));
        // An infant merged into another chart or deleted, or the admission gone, raises, told so.
        lockAdmissionsInfant(mInfantID, mAdmitID);
        if (!openAdmissionFor(QStringLiteral("discharge"))) return;
        // The screen's end boxes belong to the stay it shows: another stay is never ended at their moment. A
        // shown stay that has ended is told as such, with the infant's open stay in whichever department it is.
        if (mDeptStayShown.isValid() && (noId(mDeptStayID) || mDeptStayShown.toLongLong() != mDeptStayID.toLongLong())) {
            // Tells the reasons for a mismatch apart. If the screen shows stay 41 while stay 57 is
            // open, an ended 41 leads to a message naming the open stay, and a 41 without an end
            // date to the plainer message that it is not the open one.
            const bool shownEnded =
                openStay(QStringLiteral("select 1 from InfantDepartmentStays where OrgID = $1 and "
                                        "InfantDepartmentStayID = $2 and DateEnded is not null"),
                         {gOrgID, mDeptStayShown.toLongLong()});
            // Runs only if the shown stay has ended, and on success leaves the open stay in mStay
            // for the message below. The highest id wins if several are open, and a blank
            // department name falls back to the department's id.
            const bool anyOpen = shownEnded &&
                                 openStay(QStringLiteral("select s.DateStarted, s.TimeStarted, "
                                                         "coalesce(nullif(trim(d.DeptName), ''), s.DepartmentID) as Dept "
                                                         "from InfantDepartmentStays s left join Departments d on "
                                                         "d.OrgID = s.OrgID and d.DepartmentID = s.DepartmentID "
                                                         "where s.OrgID = $1 and s.AdmitID = $2 and "
                                                         "s.DateStarted is not null and s.DateEnded is null "
                                                         "order by s.InfantDepartmentStayID desc"),
                                          {gOrgID, boundId(mAdmitID)});
            if (anyOpen)
                refuse(QStringLiteral("DeptStayID"),
                       QStringLiteral("The  ") + deptLabel() + QStringLiteral(" stay shown has ended.  The infant's open  ") +
                           deptLabel() + QStringLiteral(" stay is the one in ") + VbText((*mStay)["Dept"].Value()) +
                           QStringLiteral(" since ") + dateText((*mStay)["DateStarted"].toDateTime()) +
                           QStringLiteral(" ") + hhmm((*mStay)["TimeStarted"].toDateTime().time()) +
                           QStringLiteral(": choose it to end it."));
            else if (shownEnded)
                refuse(QStringLiteral("NoDeptStay"),
                       QStringLiteral("The  ") + deptLabel() + QStringLiteral(" stay shown has ended, and this infant has no "
                                                                          "open  ") +
                           deptLabel() + QStringLiteral(" stay.  No  ") + deptLabel() +
                           QStringLiteral(" discharge can be done."));
            else if (noId(mDeptStayID))
                refuse(QStringLiteral("NoDeptStay"), QStringLiteral("This infant has no open  ") + deptLabel() +
                                                         QStringLiteral(" stay.  No  ") + deptLabel() +
                                                         QStringLiteral(" discharge can be done."));
            else
                refuse(QStringLiteral("DeptStayID"), QStringLiteral("The stay shown is not the infant's open  ") +
                                                         deptLabel() + QStringLiteral(" stay.  No  ") + deptLabel() +
                                                         QStringLiteral(" discharge can be done."));
            // A mismatch always ends here with a refusal; the end moment typed for one stay is not
            // applied to another.
            return;
        }
        // Reached without a stay only when no shown stay was given, since the block above already
        // handles a shown stay with none open.
        if (noId(mDeptStayID)) {
            refuse(QStringLiteral("NoDeptStay"), QStringLiteral("This infant has no open  ") + deptLabel()
                                                     + QStringLiteral(" stay.  No  ") + deptLabel()
                                                     + QStringLiteral(" discharge can be done."));
            return;
        }
        const std::optional<QDateTime> ended =
            checkDeptMoment(mDeptDateEnded, mDeptTimeEnded, QStringLiteral("end"), QStringLiteral("DeptDateEnded"),
                            QStringLiteral("DeptTimeEnded"), false, false, refuse);
        // Built once because the stay can be found missing at two points, in the check and again
        // when the row is opened for the write.
        const QString notFound = QStringLiteral("Department Stay ID could not be found while processing  ") + deptLabel()
                                 + QStringLiteral(" discharge.");
        if (!openStay(QStringLiteral("select * from InfantDepartmentStays where OrgID = $1 and InfantDepartmentStayID = $2"),
                      {gOrgID, boundId(mDeptStayID)})) {
            refuse(QStringLiteral("DeptStayID"), notFound);
            return;
        }
        if (ended) {
            const QDateTime startDate = (*mStay)["DateStarted"].toDateTime();
            const QTime startTime = (*mStay)["TimeStarted"].toDateTime().time();
            // An end equal to the start is accepted: for a stay begun at 08:00, 08:00 passes and
            // 07:59 the same day is refused.
            if (*ended < combine(startDate, startTime))
                refuse(QStringLiteral("DeptDateEnded"), deptLabel() + QStringLiteral(" discharge date/time cannot be prior to  ")
                                                            + deptLabel() + QStringLiteral(" admit date/time which is ")
                                                            + dateText(startDate) + QStringLiteral(" ") + hhmm(startTime));
        }
        if (mOperationFailed || !ended) return;

        Recordset& stay = executeShared(QStringLiteral("InfantDepartmentStays"),
                                        QStringLiteral("select * from InfantDepartmentStays where OrgID = $1 "
                                                       "and InfantDepartmentStayID = $2"),
                                        {gOrgID, boundId(mDeptStayID)});
        if (stay.eof()) {
            refuse(QStringLiteral("DeptStayID"), notFound);
            return;
        }
        stay["DateEnded"] = makeDateTime(ended->date());
        stay["TimeEnded"] = storedTime(ended->time());
        stay["UpdatedBy"] = isBlank(mUpdatedBy) ? QVariant() : mUpdatedBy;
        stay["UpdatedOn"] = GetServerDateTime();
        if (KeepChangeBeyondStamps(stay)) {
            auditOwnChange(ChangeAuditTable::InfantDepartmentStays);
            stay.Update();
        }
        // Also reached when nothing but the stamps differed; the commit then just ends the
        // transaction and releases the infant's row.
        transaction->commit();
    } catch (const RuntimeError& e) {
        cancelPending(QStringLiteral("InfantDepartmentStays"));
        transaction.reset();
        mOperationFailed = true;
        ReportStayFailure(e, QStringLiteral("DepartmentDischarge"), kDeadlockText + QStringLiteral("(DL-136)"));
    }
}

// Adds one row to the location history with the date, time and locations as given, without
// checking them. There is no catch here: an exception leaves through the transaction scope before
// the commit and reaches the caller, and neither the error list nor mOperationFailed is touched.
void InfantHospitalStay::LocationTransfer(const QDate& fromDate, const QTime& fromTime, const QString& location1,
                                          const QString& location2) {
    Connection& cn = DE1().CNN1;
    TransactionScope transaction(cn, QStringLiteral("location_transfer"));
    // A writer of the admission's rows holds the infant, as the admission's other writers do.
    lockAdmissionsInfant(mInfantID, mAdmitID);
    Recordset rs;
    rs.setCursorType(adOpenStatic);
    rs.setLockType(adLockOptimistic);
    rs.setActiveConnection(&cn);
    // The condition matches nothing, so the recordset opens with the table's columns and no rows,
    // ready for AddNew.
    rs.Open(QStringLiteral("select * from LocationsHistory where false"));
    rs.AddNew();
    rs["OrgID"] = gOrgID;
    rs["LocationsHistoryID"] = NewKey(cn, QStringLiteral("LocationsHistory"), QStringLiteral("LocationsHistoryID"));
    rs["PatientID"] = mInfantID;
    rs["DataDate"] = makeDateTime(fromDate);
    rs["DataTime"] = storedTime(fromTime);
    rs["AdmitID"] = boundId(mAdmitID);
    rs["CurrentLocation1ID"] = location1;
    rs["CurrentLocation2ID"] = location2;
    rs["UpdatedBy"] = gUserID;
    rs["UpdatedOn"] = GetServerDateTime();
    rs.Update();
    // Audited after Update and before the commit, so the history row and its audit row stand or
    // fall together.
    Audit_Insert_Or_Delete(rs, QStringLiteral("LocationsHistory"), mInfantID, QStringLiteral("ins"), {});
    transaction.commit();
}

} // namespace tavrel
