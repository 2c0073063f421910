/*
 * Loads an infant's admission and department stay, finds the ones that are open or hold at a given
 * moment, reverses a discharge, checks staff ids and writes audit rows. Lookups made with openStay
 * share the recordset mStay, so each one ends the previous result and values must be copied out
 * first. Finders such as RetrieveLatestOpenNoData leave ids in mAdmitID and mDeptStayID, from
 * which the two data loaders then fill the other members. Problems go into the shared
 * gInfantHospitalStayErrors, which callers read after a call and before the object is destroyed.
 */
#include "records/InfantHospitalStay.h"

#include "data/DateTimes.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"
#include "records/RecordValue.h"

#include <cmath>
#include <optional>

#include "core/ConfigItem.h"
#include "data/VbText.h"
#include "core/modAuditRoutines.h"
#include "records/RecordAuditWriter.h"
#include "records/StayValues.h"

namespace tavrel {

using stay_values::boundId;
using stay_values::boundText;
using stay_values::noId;

namespace {

const QString kStayModule = QStringLiteral("Infant Hospital Stay Class Module");
// One or more errors occurred in a multi-step operation: treated as a collision.
constexpr long kErrorsOccurred = -2147217887;

// The optimistic lock type matters because ReverseDischarge edits a row through one of these
// recordsets; plain lookups would not need it.
std::unique_ptr<Recordset> newStayRecordset() {
    auto rs = std::make_unique<Recordset>();
    rs->setCursorType(adOpenStatic);
    rs->setLockType(adLockOptimistic);
    rs->setActiveConnection(&DE1().CNN1);
    return rs;
}

RecordAuditWriter stayWriter(const char* table, std::initializer_list<const char*> keys,
                             const KeyLiteralForm& serverLiterals) {
    return {QString::fromLatin1(table), AuditNames(keys), {}, serverLiterals, kWideKeyLiterals,
            AuditPatientSource::CurrentPatient};
}

// In ChangeAuditTable order. The billing table has no DataDate or DataTime;
// those names then match nothing.
const RecordAuditWriter& changeWriter(InfantHospitalStay::ChangeAuditTable table) {
    // Built once on the first call, so the returned reference stays valid for later calls.
    static const RecordAuditWriter writers[] = {
        stayWriter("InfantAdmits", {"AdmitID", "OrgID"}, kWideKeyLiterals),
        stayWriter("Vitals", {"DataTime", "DataDate", "OrgID", "PatientID"}, kWideKeyLiterals),
        stayWriter("InfantDepartmentStays", {"InfantDepartmentStayID", "OrgID"}, kWideKeyLiterals),
        stayWriter("InfantDataForStandAloneBilling", {"DataTime", "DataDate", "OrgID", "PatientID"}, kWideKeyLiterals),
        stayWriter("Infants", {"OrgID", "PatientID"}, kWideKeyLiterals),
    };
    // The enumerator is the index into the array. A new table needs its writer at the same
    // position as its enumerator, or the audit rows name the wrong table.
    return writers[static_cast<int>(table)];
}

// In DeleteAuditTable order.
const RecordAuditWriter& deleteWriter(InfantHospitalStay::DeleteAuditTable table) {
    static const RecordAuditWriter writers[] = {
        stayWriter("InfantDepartmentStays", {"InfantDepartmentStayID", "OrgID"}, kNarrowKeyLiterals),
        stayWriter("DischargeInformation", {"AdmitID", "OrgID"}, kNarrowKeyLiterals),
        stayWriter("InfantAdmits", {"AdmitID", "OrgID"}, kNarrowKeyLiterals),
        stayWriter("Vitals", {"DataDate", "DataTime", "OrgID", "PatientID"}, kNarrowKeyLiterals),
    };
    return writers[static_cast<int>(table)];
}

// A plain date becomes midnight of that day. Null does not convert and raises a type mismatch, so
// callers test for it first.
QVariant asDate(const QVariant& v) {
    if (v.typeId() == QMetaType::QDate) return makeDateTime(v.toDate());
    const QDateTime moment = v.toDateTime();
    if (!moment.isValid()) raiseError(err::TypeMismatch);
    return moment;
}

// The text of a Variant held for a text property: Empty reads "", Null raises.
QString heldText(const QVariant& value) {
    if (IsEmptyValue(value)) return {};
    if (IsNullValue(value)) raiseInvalidUseOfNull();
    return value.toString();
}

} // namespace

// Renewing here also empties the birth record's error collection when there is one, so its entries
// must be read before a stay is constructed.
InfantHospitalStay::InfantHospitalStay() : mAdmitDate(QDate(1899, 12, 30), QTime(0, 0)) {
    mStay = newStayRecordset();
    mStay2 = newStayRecordset();
    RenewInfantHospitalStayErrors();
}

InfantHospitalStay::~InfantHospitalStay() {
    try {
        mStay.reset();
        mStay2.reset();
        // Only the shared recordsets that this object opened through executeShared are closed;
        // others may be in use elsewhere. A pending edit is cancelled before the close, and the
        // edit mode is asked for only while there is a current row.
        for (const QString& name : mOpenedShared) {
            Recordset& rs = DE1().rs(name);
            if (!rs.isOpen()) continue;
            if (!rs.bof() && !rs.eof() && rs.EditMode() != adEditNone) rs.CancelUpdate();
            rs.Close();
        }
    } catch (const RuntimeError& e) {
        // The failure is only logged: an exception must not leave a destructor, and the error
        // collection is dropped just below.
        LogRecordCriticalError(e.number(), e.description(), kStayModule, QStringLiteral("Terminate"));
    }
    // The collection is global, so this ends it for every other stay object too, and critical has
    // to be ready to create it again.
    gInfantHospitalStayErrors.reset();
}

void InfantHospitalStay::setInfantPatientID(const QString& value) {
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok) raiseError(err::TypeMismatch);
    // The limits are those of the rounded number. 2147483647.5 would round up beyond the 32-bit
    // range and is refused, while -2147483648.5 rounds to the even -2147483648 and is accepted.
    if (number < -2147483648.5 || number >= 2147483647.5) raiseError(err::Overflow);
    // Halves round to the even neighbour in the default rounding mode: "12.5" gives 12 and "13.5"
    // gives 14.
    mInfantID = static_cast<std::int32_t>(std::nearbyint(number));
}

// Null raises, Empty resets to the zero date, and a value that yields no valid date raises a type
// mismatch. The member is assigned last, so a refused value leaves the earlier date in place.
void InfantHospitalStay::setAdmitDate(const QVariant& value) {
    if (IsNullValue(value)) raiseInvalidUseOfNull();
    if (IsEmptyValue(value)) {
        mAdmitDate = zeroDateTime();
        return;
    }
    QDateTime date;
    if (value.typeId() == QMetaType::QDate) date = makeDateTime(value.toDate());
    else if (value.canConvert<QDateTime>()) date = value.toDateTime();
    if (!date.isValid()) raiseError(err::TypeMismatch);
    mAdmitDate = date;
}

void InfantHospitalStay::setLoc1WriteOnly(const QVariant& value) {
    if (IsNullValue(value)) raiseInvalidUseOfNull();
    mLoc1WriteOnly = value.toString();
}

void InfantHospitalStay::setLoc2WriteOnly(const QVariant& value) {
    if (IsNullValue(value)) raiseInvalidUseOfNull();
    mLoc2WriteOnly = value.toString();
}

QString InfantHospitalStay::DischargeDispositionCodeID() const { return heldText(mDischargeDispositionCodeID); }

QString InfantHospitalStay::InfantReferredBy() const { return heldText(mInfantReferredBy); }

// Returns whether the query found a row and leaves the recordset open on the first one. Closing
// the earlier result first lets callers chain lookups without closing in between; any reference
// into that earlier result is then stale.
bool InfantHospitalStay::openStay(const QString& sql, const QVariantList& values) {
    if (mStay->isOpen()) mStay->Close();
    mStay->Open(sql, values);
    return !mStay->eof();
}

// Meant to be called from a catch block. AddCriticalError throws a passing failure on instead of
// recording it, so methods that trap errors this way can still throw.
void InfantHospitalStay::critical(long number, const QString& description, const QString& procedure) {
    // The destructor of another stay object may have dropped the shared collection.
    if (!gInfantHospitalStayErrors) RenewInfantHospitalStayErrors();
    AddCriticalError(*gInfantHospitalStayErrors, number, description, kStayModule, procedure);
}

Recordset& InfantHospitalStay::executeShared(const QString& command, const QString& sql, const QVariantList& values) {
    const NamedCommand& named = DE1().Commands(command);
    Recordset& rs = DE1().Execute(command, sql, values);
    // Noted only after the command has run, under the command's own name and once whatever the
    // letter case, so that the destructor closes each recordset a single time.
    if (!mOpenedShared.contains(named.Name(), Qt::CaseInsensitive)) mOpenedShared.append(named.Name());
    return rs;
}

// Fills the members from the admission in mAdmitID and its discharge, if any. An unknown or
// missing id sets mAdmitID to 0 and adds no error, so callers test the id afterwards. A Null
// column leaves its member as it was, so values already in the object remain.
void InfantHospitalStay::RetrieveHospitalAdmitDischageData() {
    try {
        if (noId(mAdmitID)) {
            mAdmitID = 0;
            return;
        }
        const QVariant admitID = boundId(mAdmitID);
        // Both tables have an AdmitID, and the discharge's is Null while the infant is still
        // admitted. The quoted alias gives the admission's own id a name that cannot be mistaken
        // for the other.
        const QString stay = QStringLiteral(
            "select InfantAdmits.*, InfantAdmits.Weight as AdmitWeight, "
            "InfantAdmits.AdmitID as \"InfantAdmits.AdmitID\", InfantDischarges.* "
            "from InfantAdmits left join InfantDischarges on InfantAdmits.OrgID = InfantDischarges.OrgID "
            "and InfantAdmits.AdmitID = InfantDischarges.AdmitID "
            "where InfantAdmits.OrgID = $1 and InfantAdmits.AdmitID = $2");
        // The admission's own measurement: its row at the admit moment (the row
        // it joined there), else the one an earlier change of the moment left behind.
        const QString workingWeight = AdmitMeasurementQuery();
        // Both rows are known by the stay's number: one round trip.
        const Connection::ReadsAhead ahead =
            DE1().CNN1.readAhead({{stay, {gOrgID, admitID}}, {workingWeight, {gOrgID, admitID}}});
        if (!openStay(stay, {gOrgID, admitID})) {
            mAdmitID = 0;
            mStay->Close();
            return;
        }
        Recordset& rs = *mStay;
        // These helpers read whatever row the recordset is on at the time of the call, not a copy
        // of the row.
        auto present = [&](const char* column) { return !rs[column].isNull(); };
        auto text = [&](const char* column) { return rs[column].toString(); };
        auto date = [&](const char* column) { return asDate(rs[column].Value()); };
        mAdmitID = rs["InfantAdmits.AdmitID"].Value();
        // An admission has to have a date: a Null here raises, and the catch below reports it as a
        // critical error. The other columns may be Null and are then skipped.
        if (!present("AdmitDate")) raiseInvalidUseOfNull();
        setAdmitDate(date("AdmitDate"));
        // The guard is needed because asDate raises on Null.
        if (present("AdmitTime")) mAdmitTime = date("AdmitTime");
        if (present("DoctorIDAdmit")) mAdmitDocID = text("DoctorIDAdmit");
        if (present("DateTeamReturned")) mInfantDateTeamReturned = rs["DateTeamReturned"].Value();
        if (present("DoctorIDPrimary")) mDoctorIDPrimary = text("DoctorIDPrimary");
        if (present("ResidentID")) mResidentID = text("ResidentID");
        if (present("DoctorIDPediatrician")) mDoctorIDPediatrician = text("DoctorIDPediatrician");
        if (present("AdmitWeight")) mAdmitWeight = rs["AdmitWeight"].Value();
        if (present("HospitalIDTransferedFrom")) mHospTransFrom = rs["HospitalIDTransferedFrom"].Value();
        if (present("referredby")) mInfantReferredBy = rs["referredby"].Value();
        if (present("AccountNumber")) mAccountNumber = rs["AccountNumber"].Value();
        if (present("DischargeDate")) mDischargeDate = rs["DischargeDate"].Value();
        if (present("DischargeTime")) mDischargeTime = date("DischargeTime");
        if (present("DoctorIDDischarge")) mDischargeDocID = text("DoctorIDDischarge");
        if (present("DischargeDispositionCodeID")) mDischargeDispositionCodeID = rs["DischargeDispositionCodeID"].Value();
        if (present("HospitalIDTransferedTo")) mHospitalIDTransferedTo = rs["HospitalIDTransferedTo"].Value();
        if (present("TransLTcareProviderID")) mTransLTcareProviderID = rs["TransLTcareProviderID"].Value();
        if (present("TransOtherAgencyID")) mTransOtherAgencyID = rs["TransOtherAgencyID"].Value();
        if (present("DischargedToDeptID")) mTransToDeptID = rs["DischargedToDeptID"].Value();
        if (present("AgencyContactName")) mAgencyContactName = rs["AgencyContactName"].Value();
        if (present("AgencyContactPhone")) mAgencyContactPhone = rs["AgencyContactPhone"].Value();
        if (present("CauseOfDeath")) mCauseOfDeath = text("CauseOfDeath");
        if (present("AdmitTypeID")) mAdmitTypeID = text("AdmitTypeID");
        // All admission values have been taken over by now; the next query reuses the same
        // recordset.
        mStay->Close();

        // The second test runs only when a row was found, and present then looks at this new
        // query's row, since it refers to the recordset that was just reopened.
        if (openStay(workingWeight, {gOrgID, boundId(mAdmitID)})
            && present("WorkingWeight"))
            mAdmitWorkingWeight = rs["WorkingWeight"].Value();
        mStay->Close();
    } catch (const RuntimeError& e) {
        critical(e.number(), e.description(), QStringLiteral("RetrieveHospitalAdmitDischargeData"));
    }
}

// Picks the admission with the latest combined date and time. PostgreSQL puts Nulls first in a
// descending order, so "nulls last" keeps an undated admission from winning, and at equal moments
// the higher AdmitID is taken. No admission sets mAdmitID to 0. The error collection is not
// renewed here, so entries from before remain.
void InfantHospitalStay::RetrieveLast(const std::int32_t& InfantID) {
    try {
        if (!openStay(QStringLiteral("select AdmitID, AdmitDate, AdmitTime from InfantAdmits "
                                     "where OrgID = $1 and PatientID = $2 "
                                     "order by dbo.CombineDateTime(AdmitDate, AdmitTime) desc nulls last, AdmitID desc "
                                     "limit 1"),
                      {gOrgID, InfantID})) {
            mAdmitID = 0;
            return;
        }
        // The id is copied out before the loader is called, because the loader closes and reopens
        // mStay.
        mAdmitID = (*mStay)["AdmitID"].Value();
        RetrieveHospitalAdmitDischageData();
    } catch (const RuntimeError& e) {
        critical(e.number(), e.description(), QStringLiteral("RetrieveLast"));
    }
}

// An admission is open when it has no discharge row or one without a date. Of several, the highest
// AdmitID wins; with none the result is 0, which callers test with noId. mInfantID must be set
// before.
QVariant InfantHospitalStay::openAdmission() {
    if (!openStay(QStringLiteral("select InfantAdmits.AdmitID as SelAdmitID from InfantAdmits "
                                 "left join InfantDischarges on InfantAdmits.OrgID = InfantDischarges.OrgID "
                                 "and InfantAdmits.AdmitID = InfantDischarges.AdmitID "
                                 "where InfantAdmits.OrgID = $1 and InfantAdmits.PatientID = $2 "
                                 "and InfantDischarges.DischargeDate is null order by InfantAdmits.AdmitID desc"),
                  {gOrgID, mInfantID}))
        return 0;
    return (*mStay)["SelAdmitID"].Value();
}

// Finds the infant's open admission and the open stay in the department given by mDeptID, without
// loading their data. The checks run in order and the first failure adds one entry and returns. No
// open admission is not an error. mDeptStayID is set only when an admission was found, so test
// mAdmitID first.
void InfantHospitalStay::RetrieveOpenNoData() {
    RenewInfantHospitalStayErrors();
    // Taken after the renewal, which replaces the collection object; a reference from before would
    // point to the old one.
    InfantHospitalStayErrors& errors = *gInfantHospitalStayErrors;
    try {
        if (mInfantID == 0) {
            errors.Add(QStringLiteral("InfantID"), QStringLiteral("InfantID must be provided."));
            return;
        }
        // Empty, a blank text and a non-text value without an id count as missing. A text is
        // tested only for being blank, so "0" goes on to the department lookup, and so does Null.
        const bool noDept = IsEmptyValue(mDeptID)
                            || (mDeptID.typeId() == QMetaType::QString ? mDeptID.toString().trimmed().isEmpty()
                                                                       : noId(mDeptID) && !IsNullValue(mDeptID));
        if (noDept) {
            errors.Add(QStringLiteral("Department ID"), QStringLiteral("Department ID must be provided."));
            return;
        }
        if (!openStay(QStringLiteral("select * from Infants where OrgID = $1 and PatientID = $2"), {gOrgID, mInfantID})) {
            errors.Add(QStringLiteral("InfantID"), QStringLiteral("Infant with that id not found."));
            return;
        }
        if (!openStay(QStringLiteral("select * from Departments where OrgID = $1 and DepartmentID = $2"),
                      {gOrgID, boundText(mDeptID)})) {
            errors.Add(QStringLiteral("DepartmentID"),
                       QStringLiteral("No Department with the id of ") + VbText(mDeptID) + QStringLiteral(" found."));
            return;
        }
        mAdmitID = openAdmission();
        if (!noId(mAdmitID)) {
            // A stay is open when it has a start date and no end date. Of several, the newest id
            // is taken.
            if (!openStay(QStringLiteral("select InfantDepartmentStayID from InfantDepartmentStays "
                                         "where OrgID = $1 and AdmitID = $2 and DepartmentID = $3 "
                                         "and DateStarted is not null and DateEnded is null "
                                         "order by InfantDepartmentStayID desc"),
                          {gOrgID, boundId(mAdmitID), boundText(mDeptID)}))
                mDeptStayID = 0;
            else
                mDeptStayID = (*mStay)["InfantDepartmentStayID"].Value();
        }
    } catch (const RuntimeError& e) {
        const QString procedure = QStringLiteral("RetrieveOpenNoData");
        // A deadlock is recognised by the error's text, whatever its number. It is logged and gets
        // its own message asking to try again, and mOperationFailed tells the caller that the
        // lookup did not finish. As critical is bypassed, this failure is not thrown on.
        if (e.description().contains(QStringLiteral("deadlock"), Qt::CaseInsensitive)) {
            LogRecordCriticalError(e.number(), e.description(), kStayModule, procedure);
            errors.Add(QStringLiteral("Deadlock"),
                       QStringLiteral("Your action could not be completed due to the activities of another user.  "
                                      "Please try again.  (DL-307)"));
            mOperationFailed = true;
        } else {
            critical(e.number(), e.description(), procedure);
        }
    }
}

// Fills the department members from the stay in mDeptStayID; an unknown id becomes 0 without an
// error. As in the admission loader, Null columns leave their members untouched.
void InfantHospitalStay::RetrieveDepartmentStayData() {
    try {
        if (noId(mDeptStayID)) {
            mDeptStayID = 0;
            return;
        }
        if (!openStay(QStringLiteral("select * from ListInfantDepartmentStays where OrgID = $1 and "
                                     "InfantDepartmentStayID = $2"),
                      {gOrgID, boundId(mDeptStayID)})) {
            mDeptStayID = 0;
            return;
        }
        Recordset& rs = *mStay;
        auto present = [&](const char* column) { return !rs[column].isNull(); };
        if (present("RoomNumber")) mDeptRoomnumber = rs["RoomNumber"].Value();
        if (present("DeptName")) mDeptName = rs["DeptName"].Value();
        if (present("DateStarted")) mDeptDateStarted = rs["DateStarted"].Value();
        // The start time is also tested for blank text, which asDate would refuse with a type
        // mismatch.
        if (present("TimeStarted") && !VbText(rs["TimeStarted"].Value()).trimmed().isEmpty())
            mDeptTimeStarted = asDate(rs["TimeStarted"].Value());
        if (present("DateEnded")) mDeptDateEnded = rs["DateEnded"].Value();
        if (present("TimeEnded")) mDeptTimeEnded = asDate(rs["TimeEnded"].Value());
        if (present("ResidentName")) mDeptResidentName = rs["ResidentName"].Value();
        if (present("AttendingName")) mDeptAttendingName = rs["AttendingName"].Value();
        // The three ids from here on and the referral are the same members that the admission
        // loader fills. When both loaders run, the later one decides their values.
        if (present("DoctorIDPrimary")) mDoctorIDPrimary = rs["DoctorIDPrimary"].toString();
        if (present("ResidentID")) mResidentID = rs["ResidentID"].toString();
        if (present("DoctorIDPediatrician")) mDoctorIDPediatrician = rs["DoctorIDPediatrician"].toString();
        if (present("referredby")) mInfantReferredBy = rs["referredby"].Value();
    } catch (const RuntimeError& e) {
        critical(e.number(), e.description(), QStringLiteral("RetrieveDepartmentStayData"));
    }
}

// The error collection must exist, so callers renew it first. On success mStay is left open on the
// infant's row, to be closed by the next lookup.
bool InfantHospitalStay::checkInfant() {
    InfantHospitalStayErrors& errors = *gInfantHospitalStayErrors;
    if (mInfantID == 0) {
        errors.Add(QStringLiteral("InfantID"), QStringLiteral("InfantID must be provided."));
        return false;
    }
    if (!openStay(QStringLiteral("select * from Infants where OrgID = $1 and PatientID = $2"), {gOrgID, mInfantID})) {
        errors.Add(QStringLiteral("InfantID"), QStringLiteral("InfantID not found."));
        return false;
    }
    return true;
}

// Like RetrieveOpenNoData, but for a stay in any department of our own service, so mDeptID is
// neither needed nor set. Without an open admission it returns with no error added and leaves
// mDeptStayID as it was.
void InfantHospitalStay::RetrieveLatestOpenNoData() {
    RenewInfantHospitalStayErrors();
    try {
        if (!checkInfant()) return;
        mAdmitID = openAdmission();
        if (noId(mAdmitID)) return;
        // The test on OurService also drops a stay that has no matching department: the joined
        // column is then Null and fails the comparison.
        if (!openStay(QStringLiteral("select InfantDepartmentStays.* from InfantDepartmentStays "
                                     "left join Departments on InfantDepartmentStays.DepartmentID = Departments.DepartmentID "
                                     "and InfantDepartmentStays.OrgID = Departments.OrgID "
                                     "where InfantDepartmentStays.OrgID = $1 and InfantDepartmentStays.PatientID = $2 "
                                     "and InfantDepartmentStays.AdmitID = $3 and Departments.OurService <> 0 "
                                     "and DateStarted is not null and DateEnded is null "
                                     "order by InfantDepartmentStays.InfantDepartmentStayID desc"),
                      {gOrgID, mInfantID, boundId(mAdmitID)}))
            mDeptStayID = 0;
        else
            mDeptStayID = (*mStay)["InfantDepartmentStayID"].Value();
    } catch (const RuntimeError& e) {
        critical(e.number(), e.description(), QStringLiteral("RetrieveLatestOpenNoData"));
    }
}

// Finds the admission and the own-service department stay that cover a moment. The admission is
// settled first and the stay is sought only within it, so mAdmitID can be set while mDeptStayID is
// 0.
void InfantHospitalStay::RetrieveStaysForDateNoData(const QDateTime& asOfDate, const QDateTime& AsOfTime) {
    RenewInfantHospitalStayErrors();
    try {
        if (!checkInfant()) return;
        // The time of day is added to the date, so asOfDate should be at midnight: 5 March 00:00
        // with 14:30 gives 5 March 14:30, but a date already carrying 02:00 would give 16:30.
        const QDateTime moment = asOfDate.addMSecs(AsOfTime.time().msecsSinceStartOfDay());
        // Both ends are inclusive. If one admission ended at 14:30 and another began at 14:30,
        // both match that moment and the higher AdmitID is taken.
        if (!openStay(QStringLiteral("select AdmitID from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 "
                                     "and dbo.CombineDateTime(AdmitDate, AdmitTime) <= $3 "
                                     "and (DischargeDate is null or dbo.CombineDateTime(DischargeDate, DischargeTime) >= $3) "
                                     "order by AdmitID desc"),
                      {gOrgID, mInfantID, moment})) {
            mAdmitID = 0;
            return;
        }
        mAdmitID = (*mStay)["AdmitID"].Value();
        // Asked separately so that a site without any own-service department gets an error,
        // whereas an infant who simply had no stay there at the moment gets only a 0.
        if (!openStay(QStringLiteral("select DepartmentID from Departments where OrgID = $1 and OurService <> 0"),
                      {gOrgID})) {
            mDeptID = 0;
            gInfantHospitalStayErrors->Add(QStringLiteral("Dept"),
                                           QStringLiteral("Departments for our service have not been established."));
            return;
        }
        // The same inclusive test, now on the stay's own start and end. A stay that has not ended
        // matches every moment from its start on.
        if (!openStay(QStringLiteral("select * from InfantDepartmentStays where OrgID = $1 and PatientID = $2 "
                                     "and AdmitID = $3 and dbo.CombineDateTime(DateStarted, TimeStarted) <= $4 "
                                     "and (DateEnded is null or dbo.CombineDateTime(DateEnded, TimeEnded) >= $4) "
                                     "and DepartmentID in (select DepartmentID from Departments "
                                     "where OrgID = $1 and OurService <> 0) "
                                     "order by InfantDepartmentStayID desc"),
                      {gOrgID, mInfantID, boundId(mAdmitID), moment})) {
            mDeptStayID = 0;
            return;
        }
        // Both values come from one row, so the department always belongs to the stay found.
        mDeptStayID = (*mStay)["InfantDepartmentStayID"].Value();
        mDeptID = (*mStay)["DepartmentID"].Value();
    } catch (const RuntimeError& e) {
        critical(e.number(), e.description(), QStringLiteral("RetrieveStaysForDateNoData"));
    }
}

// Removes the discharge of mAdmitID and reopens the department stay that started last, with an
// audit row for each change, all in one transaction. The discharge and the stay must change
// together: a refusal or failure in either part takes both back. A missing id is refused before
// any transaction is begun.
void InfantHospitalStay::ReverseDischarge() {
    RenewInfantHospitalStayErrors();
    InfantHospitalStayErrors& errors = *gInfantHospitalStayErrors;
    if (noId(mAdmitID)) {
        mAdmitID = 0;
        errors.Add(QStringLiteral("AdmitID"), QStringLiteral("No admission record provided."));
        return;
    }
    Connection& cn = DE1().CNN1;
    // Inside a caller's transaction the reversal is one savepoint of it.
    std::optional<TransactionScope> transaction;
    // Marks a refusal that already has its entry in the collection, as opposed to an exception;
    // neither one reaches the commit.
    bool failed = false;
    try {
        const QVariantList key{gOrgID, boundId(mAdmitID)};
        // Begun inside the try block so that a failure to begin is reported like any other.
        transaction.emplace(cn, QStringLiteral("reverse_discharge"));

        Recordset& discharge = executeShared(QStringLiteral("InfantDischarges"),
                                             QStringLiteral("select * from InfantDischarges where OrgID = $1 and AdmitID = $2"),
                                             key);
        if (discharge.eof()) {
            errors.Add(QStringLiteral("AdmitID"), QStringLiteral("This admission has no discharge to reverse."));
            discharge.Close();
            failed = true;
        } else {
            // The audit rows name the stay's own infant.
            const std::int32_t patientID = mInfantID != 0 ? mInfantID : discharge["PatientID"].toInt();
            // The audit is written from the discharge row, so it has to come before the recordset
            // is closed and the row deleted.
            Audit_Insert_Or_Delete(discharge, QStringLiteral("InfantDischarges"), patientID, QStringLiteral("del"), {});
            discharge.Close();
            cn.Execute(QStringLiteral("delete from InfantDischarges where OrgID = $1 and AdmitID = $2"), key);

            // Only the first row of this order is reopened, which is the stay with the latest
            // start. Earlier stays keep their ends, and a stay without a start comes last.
            if (!openStay(QStringLiteral("select * from InfantDepartmentStays where OrgID = $1 and AdmitID = $2 "
                                         "order by dbo.CombineDateTime(DateStarted, TimeStarted) desc nulls last, "
                                         "InfantDepartmentStayID desc"),
                          key)) {
                errors.Add(QStringLiteral("AdmitID"), QStringLiteral("Could not locate any  ")
                                                          + VbText(ConfigItem(QStringLiteral("DeptLabel")))
                                                          + QStringLiteral(" stay records to reopen."));
                // The discharge has already been deleted at this point, so leaving out the commit
                // is what brings it back.
                failed = true;
            } else {
                Recordset& stay = *mStay;
                stay.MoveFirst();
                // An empty end date is what the finders take as an open stay; date and time are
                // cleared together so that no stray end time remains.
                stay["DateEnded"] = QVariant();
                stay["TimeEnded"] = QVariant();
                // Audited while the edit is still pending: after Update the old end would no
                // longer be the field's original value.
                Audit_Change(stay, QStringLiteral("InfantDepartmentStays"), patientID, QStringLiteral("chg"), {});
                stay.Update();
            }
        }
        if (!failed) transaction->commit();
        transaction.reset();   // a refused reversal goes back here
    } catch (const RuntimeError& e) {
        try {
            // The pending edit is dropped first, so that mStay can be closed and used again by a
            // later lookup.
            if (mStay->isOpen() && mStay->EditMode() != adEditNone) mStay->CancelUpdate();
        } catch (const RuntimeError&) {
            // The original failure is what the caller must hear of.
        }
        // PostgreSQL refuses further statements in a failed transaction until it is rolled back,
        // so it is ended before the error is reported.
        transaction.reset();
        // Both numbers mean that the row changed under this edit. They get the collision message
        // and no critical-error log entry.
        if (e.number() == kErrorsOccurred || e.number() == dberr::ConcurrencyConflict)
            errors.Add(QStringLiteral("MultiuserCollision"),
                       QStringLiteral("Someone else has updated the same data.  Your changes could not be made.\""));
        else
            critical(e.number(), e.description(), QStringLiteral("ReverseDischarge"));
    }
}

// The outcome is left in mCheckMessage: empty when the id is accepted, otherwise the reason. It is
// cleared first, so an earlier check's reason does not linger. The flag doctor changes only the
// wording and the procedure name, while the categories decide who is found.
void InfantHospitalStay::checkStaff(const QString& id, const QStringList& categories, bool doctor) {
    mCheckMessage.clear();
    const QString procedure = doctor ? QStringLiteral("Check_Doctor_ID") : QStringLiteral("Check_Staff_ID");
    try {
        if (id.contains(QLatin1Char('\''))) {
            mCheckMessage = doctor ? QStringLiteral(" doctor ID cannot contain the single quote (') character (") + id
                                         + QStringLiteral(").")
                                   : QStringLiteral(" Staff ID cannot contain the single quote (') character(") + id
                                         + QStringLiteral(") .");
            return;
        }
        QVariantList values{id};
        QStringList placeholders;
        for (const QString& category : categories) {
            values.append(category);
            // The id is already the first value, so the categories count from $2: two of them give
            // "StaffCategory in ($2, $3)". The number is taken after the append, which keeps it in
            // step with the value's position.
            placeholders.append(QStringLiteral("$%1").arg(values.size()));
        }
        // SQL does not accept an empty list after "in", so without categories the test is the
        // constant false and the id is reported as not found.
        const QString categoryTest = placeholders.isEmpty() ? QStringLiteral("false")
                                                            : QStringLiteral("StaffCategory in (%1)").arg(placeholders.join(QStringLiteral(", ")));
        const QString word = doctor ? QStringLiteral(" doctor ID (") : QStringLiteral(" staff ID (");
        if (!openStay(QStringLiteral("select FirstName, MiddleName, LastName, MedicalGroupID, Active from MedicalStaff "
                                     "where MedicalStaffID = $1 and ")
                          + categoryTest,
                      values)) {
            mCheckMessage = word + id + QStringLiteral(") cannot be found.");
            return;
        }
        const QVariant active = (*mStay)["Active"].Value();
        // Only a stored 0 means inactive; a Null is accepted as active.
        if (!active.isNull() && active.toDouble() == 0) mCheckMessage = word + id + QStringLiteral(") is marked as Inactive.");
    } catch (const RuntimeError& e) {
        critical(e.number(), e.description(), procedure);
        mCheckMessage = QStringLiteral(" Critical Error");
    }
}

void InfantHospitalStay::Check_Doctor_ID(const QString& doctorID) {
    checkStaff(doctorID, {QStringLiteral("D")}, true);
}

void InfantHospitalStay::Check_Staff_ID(const QString& staffID, const QStringList& staffCategories) {
    checkStaff(staffID, staffCategories, false);
}

// The patient of the audit row comes from the writer's own source, the current patient, whereas
// auditOwnChange names the infant of this object.
void InfantHospitalStay::AuditStayTableChange(ChangeAuditTable table) {
    const RecordAuditWriter& writer = changeWriter(table);
    WriteListChangesAudit(writer, AuditPatientID(writer, nullptr));
}

// Needs mInfantID to be set; the open patient may be a different one.
void InfantHospitalStay::auditOwnChange(ChangeAuditTable table) {
    WriteListChangesAudit(changeWriter(table), mInfantID);
}

void InfantHospitalStay::auditOwnDelete(DeleteAuditTable table, Recordset& rs) {
    WriteDeletionAudit(deleteWriter(table), rs, mInfantID);
}

void InfantHospitalStay::AuditStayTableDelete(DeleteAuditTable table) {
    const RecordAuditWriter& writer = deleteWriter(table);
    WriteDeletionAudit(writer, AuditPatientID(writer, nullptr));
}

// Writes a deletion audit row from the current row of any recordset, so it has to be called while
// that row can still be read. The key columns come from AuditKeyColumns, and each must be among
// the recordset's fields.
void InfantHospitalStay::AuditStayGeneric(Recordset& rs, const QString& tableName, std::int32_t patientID) {
    QString tableKey;
    QString keyLiterals;
    for (const QString& column : AuditKeyColumns(tableName)) {
        const QString value = VbText(rs[column].Value());
        // Key values are joined without a separator while the literals carry names. Key columns
        // AdmitID 25 and OrgID 1, in that order, give "251" and "AdmitID:  25   OrgID:  1   ".
        tableKey += value;
        keyLiterals += rs[column].Name() + QStringLiteral(":  ") + value + QStringLiteral("   ");
    }
    QString changes;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field field = rs.field(i);
        const QString name = field.Name();
        // The verification stamps and computed fields are left out of the list. The two names are
        // compared with exact letter case.
        if (name == QLatin1String("VerifiedBy") || name == QLatin1String("VerifiedOn") || field.IsComputed()) continue;
        // Each field adds its name and its value, both followed by the separator, so the list also
        // ends with one. Booleans are flagged because AuditValueText treats them separately.
        changes += name + kAuditSeparator + AuditValueText(field.Value(), field.Type() == adBoolean) + kAuditSeparator;
    }
    Recordset& audit = AddAuditTrailRow();
    audit["TableName"] = tableName;
    audit["updateDateTime"] = GetServerDateTime();
    audit["UpdateUser"] = gUserID;
    audit["UpdateType"] = QStringLiteral("Del");
    audit["listchanges"] = changes;
    audit["tableKey"] = tableKey;
    audit["TableKeyLiterals"] = keyLiterals;
    audit["PatientID"] = patientID;
    // The new audit row is only pending until this call; a failure in an assignment above leaves
    // it unwritten.
    audit.Update();
}

} // namespace tavrel
