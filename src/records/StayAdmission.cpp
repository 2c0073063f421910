/*
 * Admits an infant to a hospital stay and changes the fields of an existing admission. Both paths
 * collect refusals as field and message entries in gInfantHospitalStayErrors and start writing
 * only when there are none. An admission is checked and written in one transaction that holds the
 * infant's row; a change is checked first and opens its transaction for the writes alone. The
 * checks share mStay, which openStay fills, so a result must be read before the next query
 * replaces it. The writes dereference parsed times and weights without testing them and therefore
 * depend on the checks having passed.
 */
#include "records/InfantHospitalStay.h"
#include "records/BirthRecordValues.h"

#include "core/BoxesAsRead.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/RulesEvents.h"
#include "core/SiteSettings.h"
#include "core/StringBuilder.h"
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
#include "records/StoredCodes.h"

#include <optional>

namespace tavrel {

using namespace stay_values;

namespace stay_admission_detail {
namespace {

// A duplicate of the new key is retried with the next number this often.
constexpr int kKeyRetries = 1000;

const QString kAdmitKeyGenText = QStringLiteral(
    "Over 1000 attempts were made to update the infant admit table without success.  Please contact your support team.");
const QString kRulesCollisionText =
    QStringLiteral("Someone else has updated the same data or accessing the same resources you were attempting to use.  "
                   "Your changes could not be made.  Please try again.");

// "MM/dd/yy hh:mm", the overlap check's form of a moment.
QString shortMoment(const QDateTime& moment) { return moment.toString(QStringLiteral("MM/dd/yy HH:mm")); }

// A stored date plus a stored time of day, read leniently: Null or no date counts as day 0, 00:00.
QDateTime lenientMoment(const QVariant& date, const QVariant& time) {
    // The type is tested before the conversion, so text that merely looks like a date falls back
    // as well. A date of 5 March with a Null time gives 5 March 00:00.
    const QDateTime d = date.typeId() == QMetaType::QDateTime && date.toDateTime().isValid() ? date.toDateTime()
                                                                                             : zeroDateTime();
    const QTime t = time.typeId() == QMetaType::QDateTime && time.toDateTime().isValid() ? time.toDateTime().time()
                                                                                         : QTime(0, 0);
    return combine(d, t);
}

} // namespace
} // namespace stay_admission_detail

using namespace stay_admission_detail;

// Adding an entry does not stop the checks. A caller that cannot go on has to return itself, and
// one run can therefore report several fields.
void InfantHospitalStay::noteAdmit(const QString& field, const QString& message) {
    gInfantHospitalStayErrors->Add(field, message);
    mAdmitErrorFlag = true;
}

// Expects a moment already cut to the minute. The limit is the server's clock, not the
// workstation's, so that all stations judge a moment alike.
void InfantHospitalStay::checkFuture(const QDateTime& minute, const QString& field, const QString& inFuture,
                                     const QString& laterThan) {
    const QDateTime now = GetServerDateTime();
    // While a lab transfer is active the moment may lie up to one hour ahead: at 14:00:00 server
    // time, 15:00 passes and 15:01 is refused with the current time in the message. Otherwise, at
    // 14:00:30, 14:00 passes and 14:01 is refused.
    if (gLabTransferActive) {
        if (minute > now.addSecs(3600))
            noteAdmit(field, laterThan + GetServerDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm")));
    } else if (minute > now) {
        noteAdmit(field, inFuture);
    }
}

// Refuses an account number that another patient's admission already carries. A blank number is
// refused only where RequireAccountNumber is set, and is not looked up.
void InfantHospitalStay::checkAccountNumber() {
    if (isBlank(mAccountNumber)) {
        if (ConfigItemBool(QStringLiteral("RequireAccountNumber")))
            noteAdmit(QStringLiteral("AccountNumber"), QStringLiteral("Account number is required."));
        return;
    }
    // The infant's own admissions are excluded, so a readmission may reuse its account number. An
    // admission not yet written binds 0 as its id. The left join keeps a hit even when no Infants
    // row matches it.
    if (openStay(QStringLiteral("select InfantAdmits.*, MedicalRecordNumber from InfantAdmits "
                                "left join Infants on InfantAdmits.OrgID = Infants.OrgID "
                                "and InfantAdmits.PatientID = Infants.PatientID "
                                "where InfantAdmits.OrgID = $1 and InfantAdmits.AdmitID <> $2 "
                                "and InfantAdmits.PatientID <> $3 and InfantAdmits.AccountNumber = $4 "
                                "order by InfantAdmits.AdmitID"),
                 {gOrgID, noId(mAdmitID) ? QVariant(0) : boundId(mAdmitID), mInfantID, boundText(mAccountNumber)}))
        noteAdmit(QStringLiteral("AccountNumber "),
                  QStringLiteral(" Account number is already being used on patient with MRN of ")
                      + VbText((*mStay)["MedicalRecordNumber"].Value()) + QStringLiteral("."));
}

void InfantHospitalStay::checkHospTransFrom(const QString& subject) {
    // A blank id is no error: it becomes Null here, which is the form the write stores. The later
    // branches run only for an id that was given.
    if (isBlank(mHospTransFrom)) {
        mHospTransFrom = NullValue();
    } else if (VbText(mHospTransFrom).contains(QLatin1Char('\''))) {
        noteAdmit(QStringLiteral("HospTransFrom"), QStringLiteral("Hospital ID cannot contain the single quote (') character."));
    } else if (!openStay(QStringLiteral("select * from Hospitals where HospitalID = $1"), {boundText(mHospTransFrom)})) {
        noteAdmit(QStringLiteral("HospTransFrom"), subject + QStringLiteral(" not found."));
    } else {
        const QVariant active = (*mStay)["active"].Value();
        // A hospital whose active column is Null counts as active; only a stored 0 refuses it.
        if (!active.isNull() && active.toDouble() == 0)
            noteAdmit(QStringLiteral("HospTransFrom"), subject + QStringLiteral(" is marked as inactive."));
    }
}

// Changes the caller's weight as well as judging it: a blank one is replaced by emptyBecomes and
// still refused. Callers that allow a blank weight must therefore test for it before calling.
void InfantHospitalStay::checkWeight(QVariant& weight, const QString& field, const QString& word,
                                     const QVariant& emptyBecomes) {
    if (isBlank(weight)) {
        weight = emptyBecomes;
        noteAdmit(field, QStringLiteral("Infant ") + word + QStringLiteral(" must be entered."));
        return;
    }
    // Both ends of the range are allowed: 1 and 32000 pass, 0.5 and 32001 are refused. Text that
    // gives no number gets its own message and skips the range test.
    const std::optional<double> number = numberOf(weight);
    if (!number) noteAdmit(field, QStringLiteral("Infant ") + word + QStringLiteral(" must be numeric."));
    else if (*number < 1 || *number > 32000)
        noteAdmit(field, QStringLiteral("Invalid ") + word + QStringLiteral(" (out of range)."));
}

void InfantHospitalStay::HospitalAdmit() { admit(false); }

// Runs the same checks as HospitalAdmit but lets the referral, birth data, attending doctor,
// account number and weights be missing. What is given is still checked.
void InfantHospitalStay::HospitalAdmitEntry() { admit(true); }

// Works in three steps: the checks under the infant's lock, the write, and the clean-up when the
// write is refused or fails. The transaction is committed in one place, after writeAdmission
// returns true; each other way out leaves it uncommitted.
void InfantHospitalStay::admit(bool fromEntry) {
    RenewInfantHospitalStayErrors();
    mAdmitErrorFlag = false;
    const QString procedure = QStringLiteral("HospitalAdmit");
    bool firstAdmission = false;
    // The open admission is tested and the admission written holding the
    // infant's row, as a new stay and a discharge are: of two Admits at once
    // the second finds the first's admission.
    std::optional<TransactionScope> transaction;
    try {
        // Started inside the try block, so a failure to begin the transaction or to lock the row
        // is reported like a failed check.
        transaction.emplace(DE1().CNN1, QStringLiteral("hospital_admit"));
        LockInfantRows(DE1().CNN1, gOrgID, mInfantID);
        // The infant and its open admission.
        if (fromEntry && isBlank(mDeptID)) {
            // Without a department, HospitalAdmitEntry needs only the infant itself and the id of
            // an open admission.
            if (!checkInfant()) {
                mAdmitErrorFlag = true;
                return;
            }
            mAdmitID = openAdmission();
        } else {
            // An admission that names a department goes this way even from HospitalAdmitEntry.
            // Entries left by the lookup end the admission before the other checks run.
            RetrieveOpenNoData();
            if (gInfantHospitalStayErrors->count() > 0) {
                mAdmitErrorFlag = true;
                return;
            }
        }
        InfantHospitalStayErrors& errors = *gInfantHospitalStayErrors;
        // An open admission refuses the new one whatever the other fields hold. The query below
        // only fetches the start for the message; if it finds no row, the refusal is given without
        // a start.
        if (!noId(mAdmitID)) {
            if (openStay(QStringLiteral("select * from InfantAdmits where OrgID = $1 and PatientID = $2 and AdmitID = $3"),
                         {gOrgID, mInfantID, boundId(mAdmitID)})) {
                const QVariant time = (*mStay)["AdmitTime"].Value();
                noteAdmit(QStringLiteral("InfantIDAdmittedNotDischarged"),
                          QStringLiteral("The patient has an open service stay which began on ")
                              + VbText((*mStay)["AdmitDate"].Value()) + QStringLiteral(" ")
                              + (time.isNull() ? QString() : hhmm(time.toDateTime().time()))
                              + QStringLiteral(", the patient must be discharged from this service stay before "
                                               "another admission can be entered."));
            } else {
                noteAdmit(QStringLiteral("InfantIDAdmittedNotDischarged"),
                          QStringLiteral("The patient has an open service stay, the patient must be discharged from "
                                         "this service stay before another admission can be entered."));
            }
            return;
        }
        // No admission is open from here on. The 0 stands until writeAdmission draws a key, and
        // the account number check binds it as the id to exclude.
        mAdmitID = 0;
        // True when the infant has no admission at all, open or closed. It must be read before the
        // new row is written, since that row would itself match; writeAdmission uses it to decide
        // on the admit1st event.
        firstAdmission =
            !openStay(QStringLiteral("select AdmitID from InfantAdmits where OrgID = $1 and PatientID = $2"),
                      {gOrgID, mInfantID});

        // The admission moment; without a time there is none to test.
        std::optional<QTime> time;
        // The second test also fills time. A blank or unreadable time leaves it empty, so the
        // checks against the clock, the birth and other stays drop out instead of adding entries
        // about a moment that does not exist.
        if (isBlank(mAdmitTime)) noteAdmit(QStringLiteral("AdmitTime"), QStringLiteral("Infant admit time must be provided."));
        else if (!(time = timeOf(mAdmitTime)))
            noteAdmit(QStringLiteral("AdmitTime"), QStringLiteral("Infant admit time is not a valid time."));
        const std::optional<QDateTime> admitted = time ? std::optional(combine(mAdmitDate, *time)) : std::nullopt;
        if (admitted)
            checkFuture(toMinute(*admitted), QStringLiteral("AdmitDate"),
                        QStringLiteral("Infant admit date/time cannot be in the future."),
                        QStringLiteral("Infant admit date/time cannot be later than the current date/time which is "));

        const QString referral = IsNullValue(mInfantReferredBy) ? QString() : mInfantReferredBy.toString();
        // Only HospitalAdmitEntry may leave the referral blank. From HospitalAdmit even a blank
        // one goes to validReferral, which decides.
        if (!(fromEntry && referral.trimmed().isEmpty()) && !validReferral(referral))
            noteAdmit(QStringLiteral("InfantReferredBy"), QStringLiteral("Invalid infant referred by."));

        if (!openStay(QStringLiteral("select * from InfantLiveBirths where OrgID = $1 and PatientID = $2"),
                      {gOrgID, mInfantID})) {
            // HospitalAdmit needs the birth row and stops here without it, so the remaining checks
            // add no entries. HospitalAdmitEntry carries on without a birth to compare against.
            if (!fromEntry) {
                noteAdmit(QStringLiteral("InfantID"), QStringLiteral("Infant birth data not found."));
                return;
            }
        } else {
            const QVariant birthDate = (*mStay)["BirthDate"].Value();
            const QVariant birthTime = (*mStay)["BirthTime"].Value();
            // A birth without its date or time gives no moment to compare.
            if (admitted && !birthDate.isNull() && !birthTime.isNull()) {
                const QDateTime born = combine(birthDate.toDateTime(), birthTime.toDateTime().time());
                // The comparison is strict: for a birth at 10:30:00 an admission at 10:30:00
                // passes and one at 10:29:00 is refused.
                if (*admitted < born)
                    noteAdmit(QStringLiteral("AdmitDate"),
                              QStringLiteral("Infant admit date/time (") + dateText(mAdmitDate) + QStringLiteral(" ")
                                  + hhmm(*time) + QStringLiteral(") cannot be prior to infant birth date/time which is ")
                                  + dateText(born) + QStringLiteral(" ") + hhmm(born.time()));
            }
        }

        // A blank id is accepted here; where one is required, the caller tests that itself. The
        // check methods answer through mCheckMessage, where any text means refusal, and that text
        // is appended to the role to form the message.
        auto checkDoctor = [&](const QString& id, bool doctor, const QString& field, const QString& role) {
            if (id.trimmed().isEmpty()) return;
            if (doctor) Check_Doctor_ID(id);
            else Check_Staff_ID(id, {QStringLiteral("D"), QStringLiteral("N")});
            if (!mCheckMessage.isEmpty()) noteAdmit(field, role + mCheckMessage);
        };
        checkDoctor(mAdmitDocID, true, QStringLiteral("AdmitDocID"), QStringLiteral("Admitting"));

        // Blank becomes Null. Anything else has to be readable by momentOf, because writeAdmission
        // dereferences its result.
        if (isBlank(mInfantDateTeamReturned)) mInfantDateTeamReturned = NullValue();
        else if (!momentOf(mInfantDateTeamReturned))
            noteAdmit(QStringLiteral("InfantDateTeamReturned"), QStringLiteral("Invalid date team returned."));

        // A missing attending doctor is refused only for HospitalAdmit, and only where
        // RequirePrimaryID is set. One that is given is checked on both paths.
        if (mDoctorIDPrimary.trimmed().isEmpty()) {
            if (!fromEntry && ConfigItemBool(QStringLiteral("RequirePrimaryID")))
                noteAdmit(QStringLiteral("InfantDoctorIDPrimary"),
                          QStringLiteral("Attending (Primary) Doctor ID must be entered."));
        } else {
            checkDoctor(mDoctorIDPrimary, true, QStringLiteral("InfantDoctorIDPrimary"), QStringLiteral("Attending"));
        }
        checkDoctor(mResidentID, false, QStringLiteral("ResidentID"), QStringLiteral(" Resident"));

        // A blank number from HospitalAdmitEntry passes by checkAccountNumber altogether, so
        // RequireAccountNumber does not apply to it.
        if (fromEntry && isBlank(mAccountNumber)) mAccountNumber = NullValue();
        else checkAccountNumber();

        checkDoctor(mDoctorIDPediatrician, true, QStringLiteral("PediatricianID"), QStringLiteral("Pediatrician"));

        if (admitted) {
            // Looks for a finished stay that contains the moment, both ends included: after a stay
            // from 08:00 to 12:00, an admission at 12:00 is still refused. Only the first match is
            // reported.
            if (openStay(QStringLiteral("select * from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 "
                                        "and dbo.CombineDateTime(AdmitDate, AdmitTime) <= $3 "
                                        "and dbo.CombineDateTime(DischargeDate, DischargeTime) >= $3 "
                                        "and DischargeDate is not null order by AdmitDate, AdmitTime, AdmitID"),
                         {gOrgID, mInfantID, *admitted})) {
                Recordset& rs = *mStay;
                noteAdmit(QStringLiteral("AdmitDate"),
                          QStringLiteral("The admit date/time overlaps with another service stay  which ran from ")
                              + VbText(rs["AdmitDate"].Value()) + QStringLiteral(" ")
                              + hhmm(rs["AdmitTime"].toDateTime().time()) + QStringLiteral("  to  ")
                              + VbText(rs["DischargeDate"].Value()) + QStringLiteral(" ")
                              + hhmm(rs["DischargeTime"].toDateTime().time()));
            }
            // Looks for a stay that begins at or after the moment, since admissions may only be
            // added in order of time. An admission at the very start of a finished stay matches
            // both queries and gets two entries.
            if (openStay(QStringLiteral("select * from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 "
                                        "and dbo.CombineDateTime(AdmitDate, AdmitTime) >= $3 "
                                        "order by AdmitDate, AdmitTime, AdmitID"),
                         {gOrgID, mInfantID, *admitted})) {
                Recordset& rs = *mStay;
                // This query does not ask for a discharge, unlike the one before it, so the
                // discharge time can be Null and is then left out of the message.
                const QVariant dischargeTime = rs["DischargeTime"].Value();
                noteAdmit(QStringLiteral("AdmitDate"),
                          QStringLiteral("The admit date/time is prior to another service stay  which ran from ")
                              + VbText(rs["AdmitDate"].Value()) + QStringLiteral(" ")
                              + hhmm(rs["AdmitTime"].toDateTime().time()) + QStringLiteral("  to  ")
                              + VbText(rs["DischargeDate"].Value()) + QStringLiteral(" ")
                              + (dischargeTime.isNull() ? QString() : hhmm(dischargeTime.toDateTime().time()))
                              + QStringLiteral(".   Prior admissions are not allowed."));
            }
        }

        // HospitalAdmitEntry may leave a weight blank, which is stored as Null. In the other cases
        // checkWeight refuses a blank one.
        if (!(fromEntry && isBlank(mAdmitWeight)))
            checkWeight(mAdmitWeight, QStringLiteral("AdmitWeight"), QStringLiteral("admit weight"), NullValue());
        else mAdmitWeight = NullValue();
        if (!(fromEntry && isBlank(mAdmitWorkingWeight)))
            checkWeight(mAdmitWorkingWeight, QStringLiteral("AdmitWorkingWeight"), QStringLiteral("admit working weight"),
                        NullValue());
        else mAdmitWorkingWeight = NullValue();

        checkHospTransFrom(QStringLiteral("Hospital Transported From ID"));
        // The count is tested beside the flag because entries can be added without going through
        // noteAdmit, which is what raises the flag.
        if (mAdmitErrorFlag || errors.count() > 0) {
            mAdmitErrorFlag = true;
            return;
        }
    } catch (const RuntimeError& e) {
        // The transaction is let go before the failure is reported, so that the reporting does not
        // run inside it.
        transaction.reset();
        mAdmitErrorFlag = true;
        ReportStayFailure(e, procedure);
        return;
    }

    // The write: everything or nothing.
    QString logAfterRollback;
    try {
        // True means everything is written and may be committed. False is a refusal whose entries
        // are already in the error list, and it falls through to the rollback below; a failure
        // arrives as an exception.
        if (writeAdmission(firstAdmission, logAfterRollback)) {
            transaction->commit();
            return;
        }
    } catch (const RuntimeError& e) {
        try {
            // These record sets outlive the call, so an edit left pending would meet their next
            // user. The edit mode is tested first so that nothing is cancelled where nothing is
            // pending.
            for (Recordset* rs : {&DE1().rs(QStringLiteral("InfantAdmits")), mStay2.get()})
                if (rs->isOpen() && rs->EditMode() != adEditNone) rs->CancelUpdate();
        } catch (const RuntimeError&) {
            // The failure itself is what the caller hears of.
        }
        transaction.reset();
        mAdmitErrorFlag = true;
        // The key belonged to a row that the rollback has removed, so neither this object nor the
        // global may go on naming it.
        mAdmitID = 0;
        gCurrentAdmitID = 0;
        ReportStayFailure(e, procedure);
        return;
    }
    // A refusal inside the write: its entries stand, nothing stays.
    transaction.reset();
    mAdmitErrorFlag = true;
    mAdmitID = 0;
    gCurrentAdmitID = 0;
    // The rules processor's log row comes after the rollback, so it stays.
    if (!logAfterRollback.isEmpty()) {
        try {
            DE1().CNN1.Execute(logAfterRollback);
        } catch (const RuntimeError&) {
            // A log that cannot be written is passed over, as every critical-error log is.
        }
    }
}

// Saves a new row and moves to the next number while its key is taken. The key is passed by
// reference, so after success the caller holds the number really stored. The row must still be
// pending from AddNew when this is called.
bool InfantHospitalStay::saveUnderNewKey(Recordset& rs, const char* keyColumn, QVariant& key,
                                         const QString& keyGenMessage) {
    for (int retries = 0;; ++retries) {
        try {
            rs.Update();
            return true;
        } catch (const RuntimeError& e) {
            // Only a duplicate of the new key is another workstation's key.
            if (e.number() != dberr::DuplicateKey) throw;
            // The first try is not a retry, so up to 1001 updates are made. Starting at key 500,
            // the last number tried is 1500; if that is taken too, the pending row is dropped and
            // the caller gets false.
            if (retries >= kKeyRetries) {
                rs.CancelUpdate();
                gInfantHospitalStayErrors->Add(QStringLiteral("DatabaseKeyGen"), keyGenMessage);
                return false;
            }
            key = key.toLongLong() + 1;
            rs[keyColumn] = key;
        }
    }
}

// Writes the admission and all that follows from it inside the caller's transaction, without
// starting or ending one. Expects the fields as the checks in admit left them. On false or an
// exception the caller has to roll back, since earlier rows may already be written.
bool InfantHospitalStay::writeAdmission(bool firstAdmission, QString& logAfterRollback) {
    Connection& cn = DE1().CNN1;
    InfantHospitalStayErrors& errors = *gInfantHospitalStayErrors;
    // Reading the result without a test holds because admit refuses a missing or unreadable time
    // before it calls this.
    const QTime time = *timeOf(mAdmitTime);
    const QDateTime stored = storedTime(time);
    // Built from the time as stored rather than as entered, so that the rule events carry the same
    // time as the admission row.
    const QDateTime eventMoment = combine(mAdmitDate, stored.time());

    Recordset& admit = executeShared(QStringLiteral("InfantAdmits"),
                                     QStringLiteral("select * from InfantAdmits where OrgID = $1 and AdmitID = 0"), {gOrgID});
    // This number is a first proposal only: saveUnderNewKey may raise it if another workstation
    // stores the same one first.
    mAdmitID = static_cast<qlonglong>(NewKey(DE1().CNN1, QStringLiteral("InfantAdmits"), QStringLiteral("AdmitID")));
    admit.AddNew();
    admit["OrgID"] = gOrgID;
    admit["PatientID"] = mInfantID;
    admit["AdmitID"] = mAdmitID;
    admit["AdmitDate"] = makeDateTime(mAdmitDate.date());
    admit["AdmitTime"] = stored;
    admit["referredby"] = textOrNull(IsNullValue(mInfantReferredBy) ? QString() : mInfantReferredBy.toString());
    admit["DoctorIDPrimary"] = textOrNull(mDoctorIDPrimary);
    admit["ResidentID"] = textOrNull(mResidentID);
    admit["DoctorIDPediatrician"] = textOrNull(mDoctorIDPediatrician);
    admit["DateTeamReturned"] = isBlank(mInfantDateTeamReturned) ? QVariant() : QVariant(*momentOf(mInfantDateTeamReturned));
    admit["Weight"] = isBlank(mAdmitWeight) ? QVariant() : QVariant(*numberOf(mAdmitWeight));
    admit["UpdatedBy"] = valueOrNull(mUpdatedBy);
    admit["UpdatedOn"] = GetServerDateTime();
    admit["HospitalIDTransferedFrom"] = valueOrNull(mHospTransFrom);
    admit["DoctorIDAdmit"] = textOrNull(mAdmitDocID);
    admit["AccountNumber"] = valueOrNull(mAccountNumber);
    admit["AdmitTypeID"] = textOrNull(mAdmitTypeID);
    if (!saveUnderNewKey(admit, "AdmitID", mAdmitID, kAdmitKeyGenText)) return false;
    // Audited after the save because the key can still change during it; an earlier audit could
    // name a number that was not stored. The global below is set after the save for the same
    // reason.
    Audit_Insert_Or_Delete(admit, QStringLiteral("InfantAdmits"), mInfantID, QStringLiteral("ins"), {});
    gCurrentAdmitID = mAdmitID.toDouble();

    if (!mLoc1WriteOnly.isEmpty() || !mLoc2WriteOnly.isEmpty())
        LocationTransfer(mAdmitDate.date(), stored.time(), mLoc1WriteOnly, mLoc2WriteOnly);

    // A failure of the rules processor undoes the admission.
    auto rulesFailed = [&] {
        // Returns true when the last event failed, having turned the failure into an entry. A
        // collision is cleared and asks the user to try again. Other failures hand their log
        // statement to the caller, since a log row written now would be undone with the admission.
        if (!gRulesErrorFlag) return false;
        if (gRulesCollision) {
            gRulesCollision = false;
            errors.Add(QStringLiteral("MultiuserCollision"), kRulesCollisionText);
        } else {
            errors.Add(kCriticalErrorField, gRulesErrorText);
            logAfterRollback = gRulesErrorLogSQL;
        }
        return true;
    };
    // Raises one event and returns true on success. The flag is cleared first, so that an error
    // left from earlier work is not charged to this event.
    auto raise = [&](const QString& code, const QDateTime& moment, const QString& key) {
        gRulesErrorFlag = false;
        RaiseRuleEvent(gOrgID, mInfantID, code, moment, key);
        return !rulesFailed();
    };
    if (!raise(QStringLiteral("admit"), eventMoment, QStringLiteral("0"))) return false;
    // The extra event is raised after the ordinary one and only for an infant's first admission. A
    // failure of either gives up the whole admission.
    if (firstAdmission && !raise(QStringLiteral("admit1st"), eventMoment, QStringLiteral("0"))) return false;

    // Vitals at the admission's minute are joined: they take the weights
    // given (a weight not given leaves the row's own) and what they held is
    // remembered; else a row is written. An entry without weights has none
    // to record.
    if (!isBlank(mAdmitWeight) || !isBlank(mAdmitWorkingWeight)) {
        Recordset& vitals = executeShared(QStringLiteral("Vitals"),
                                          QStringLiteral("select * from Vitals where OrgID = $1 and PatientID = $2 "
                                                         "and DataDate = $3 and DataTime = $4"),
                                          {gOrgID, mInfantID, makeDateTime(mAdmitDate.date()), stored});
        // Kept in a variable because the choice between new and existing row is needed again
        // below, after AddNew has moved the record set off its end.
        const bool add = vitals.eof();
        // Has to run before the weights are assigned, because it remembers what the row held until
        // then.
        if (!add) joinAdmitMeasurement(vitals, boundId(mAdmitID), !isBlank(mAdmitWeight), !isBlank(mAdmitWorkingWeight));
        if (add) {
            vitals.AddNew();
            vitals["OrgID"] = gOrgID;
            vitals["PatientID"] = mInfantID;
            vitals["DataDate"] = makeDateTime(mAdmitDate.date());
            vitals["DataTime"] = stored;
        }
        // A new row gets both columns, with Null for a weight not given. On an existing row only a
        // given weight is assigned: with an admit weight of 900 alone, a stored WorkingWeight of
        // 880 stays.
        if (add || !isBlank(mAdmitWeight))
            vitals["Weight"] = isBlank(mAdmitWeight) ? QVariant() : QVariant(*numberOf(mAdmitWeight));
        if (add || !isBlank(mAdmitWorkingWeight))
            vitals["WorkingWeight"] = isBlank(mAdmitWorkingWeight) ? QVariant() : QVariant(*numberOf(mAdmitWorkingWeight));
        vitals["AdmitID"] = mAdmitID;
        vitals["UpdatedBy"] = valueOrNull(mUpdatedBy);
        vitals["UpdatedOn"] = GetServerDateTime();
        // The order differs on purpose of the data: a new row is audited once it is stored, a
        // change while it is still pending, before Update.
        if (add) {
            vitals.Update();
            Audit_Insert_Or_Delete(vitals, QStringLiteral("Vitals"), mInfantID, QString(), {});
        } else {
            auditOwnChange(ChangeAuditTable::Vitals);
            vitals.Update();
        }
    }

    // Entries recorded before the admission join it.
    for (const QString& table : {QStringLiteral("InfantProblems"), QStringLiteral("InfantProcedures"),
                                QStringLiteral("ProcedureComments")}) {
        // mStay2 is used for each table in turn and has to be closed before it is opened again. A
        // table name cannot be a bound parameter, so it is joined into the statement from the
        // fixed list above.
        if (mStay2->isOpen()) mStay2->Close();
        mStay2->Open(QStringLiteral("select * from ") + table
                         + QStringLiteral(" where OrgID = $1 and PatientID = $2 and AdmitID = 0"),
                     {gOrgID, mInfantID});
        for (; !mStay2->eof(); mStay2->MoveNext()) {
            (*mStay2)["AdmitID"] = mAdmitID;
            // Audited before Update, while the old AdmitID of 0 and the new one can still be told
            // apart.
            if (gAuditTrailOn) Audit_Change(*mStay2, table, mInfantID, QStringLiteral("chg"), {});
            mStay2->Update();
        }
        mStay2->Close();
    }

    // The billing row takes only a pediatrician or team's return the caller
    // gave: the admission screens have no such boxes, and a blank erases
    // nothing the birth record or Change Admission stored.
    const QVariant teamReturned =
        isBlank(mInfantDateTeamReturned) ? QVariant() : QVariant(*momentOf(mInfantDateTeamReturned));
    const QVariant pediatrician = textOrNull(mDoctorIDPediatrician);
    if (!pediatrician.isNull() || !teamReturned.isNull()) {
        Recordset& billing = executeShared(QStringLiteral("InfantDataForStandAloneBilling"),
                                           QStringLiteral("select * from InfantDataForStandAloneBilling "
                                                          "where OrgID = $1 and PatientID = $2"),
                                           {gOrgID, mInfantID});
        // An infant without a billing row gets one holding both values, where the one not given is
        // Null. The branch below assigns only what was given.
        if (billing.eof()) {
            billing.AddNew();
            billing["OrgID"] = gOrgID;
            billing["PatientID"] = mInfantID;
            billing["DoctorIDPediatrician"] = pediatrician;
            billing["DateTeamReturned"] = teamReturned;
            billing.Update();
            Audit_Insert_Or_Delete(billing, QStringLiteral("InfantDataForStandAloneBilling"), mInfantID,
                                   QStringLiteral("ins"), {});
        } else {
            if (!pediatrician.isNull()) billing["DoctorIDPediatrician"] = pediatrician;
            // On an existing row the team's return is replaced only if the infant has no other
            // admission. A readmission therefore leaves the date already stored, while the
            // pediatrician is replaced each time one is given.
            if (!teamReturned.isNull() &&
                !openStay(QStringLiteral("select AdmitID from InfantAdmits where OrgID = $1 and AdmitID <> $2 "
                                         "and PatientID = $3"),
                          {gOrgID, mAdmitID, mInfantID}))
                billing["DateTeamReturned"] = teamReturned;
            // When this returns false, the row is neither audited nor updated, so an admission
            // that repeats the stored values leaves no trace in the audit.
            if (KeepChangeBeyondStamps(billing)) {
                auditOwnChange(ChangeAuditTable::InfantDataForStandAloneBilling);
                billing.Update();
            }
        }
    }

    Recordset& infant = executeShared(QStringLiteral("Infants"),
                                      QStringLiteral("select * from Infants where OrgID = $1 and PatientID = $2"),
                                      {gOrgID, mInfantID});
    // An infant without a row raises an error, which admit catches, and the admission written
    // above is rolled back with it.
    if (infant.eof()) raiseError(err::BofOrEof);
    const QString referral = IsNullValue(mInfantReferredBy) ? QString() : mInfantReferredBy.toString();
    // An entry without a referral keeps the infant's.
    if (!referral.trimmed().isEmpty()) infant["referredby"] = referral;
    infant["UpdatedBy"] = valueOrNull(mUpdatedBy);
    infant["UpdatedOn"] = GetServerDateTime();
    const QVariant pregnancyID = infant["PregnancyID"].Value();
    // Only the stamps moved: nothing to write.
    if (KeepChangeBeyondStamps(infant)) {
        auditOwnChange(ChangeAuditTable::Infants);
        infant.Update();
    }

    // One event per maternal risk of the infant's pregnancy; none without a pregnancy.
    if (!pregnancyID.isNull()) {
        const PgResult risks = cn.exec(QStringLiteral("select InfMaternalRiskID from InfMaternalRisks "
                                                      "where OrgID = $1 and PregnancyID = $2 order by InfMaternalRiskID"),
                                       {gOrgID, pregnancyID});
        // These events carry the server's current time, unlike the admission events, and the
        // risk's id as key. The first one that fails ends the loop and gives up the admission.
        for (int row = 0; row < risks.rows(); ++row)
            if (!raise(QStringLiteral("momrisk"), GetServerDateTime(), VbText(risks.value(row, 0)))) return false;
    }

    // Comes last and inside the same transaction, so entries that DepartmentAdmit leaves undo the
    // whole admission. They are counted through the global, which holds even if the list has been
    // renewed meanwhile.
    if (!isBlank(mDeptID)) {
        DepartmentAdmit();
        if (gInfantHospitalStayErrors->count() > 0) return false;
    }
    return true;
}

// Compares the admission, as a span of whole minutes, with the infant's other stays and reports
// the first overlap. The admit time must already be known to be readable, since it is dereferenced
// here.
void InfantHospitalStay::Validate_NotOverlapExistingAdmissions() {
    try {
        const QDateTime start = toMinute(combine(mAdmitDate, *timeOf(mAdmitTime)));
        static const QDateTime farFuture = makeDateTime(QDate(9999, 12, 31));
        // Without a discharge the stay is taken to run until the end of 9999, so it overlaps any
        // stay that ends at or after its start.
        QDateTime end = farFuture;
        if (!isBlank(mDischargeDate)) {
            const std::optional<QDateTime> date = momentOf(mDischargeDate);
            const std::optional<QTime> time = timeOf(mDischargeTime);
            // A discharge date that cannot be read, or one without a readable time, is raised as
            // an error and handled by the catch below, instead of being taken for an open stay.
            if (!date || !time) raiseError(err::TypeMismatch);
            end = toMinute(combine(*date, *time));
        }
        StringBuilder sql;
        sql.AppendLine(QStringLiteral(" SELECT AdmitDate, "));
        sql.AppendLine(QStringLiteral("        AdmitTime, "));
        sql.AppendLine(QStringLiteral("        DischargeDate, "));
        sql.AppendLine(QStringLiteral("        DischargeTime "));
        sql.AppendLine(QStringLiteral(" FROM   ListInfantHospitalStays "));
        sql.AppendLine(QStringLiteral(" WHERE  OrgID = $1 "));
        sql.AppendLine(QStringLiteral("        AND PatientID = $2 "));
        sql.AppendLine(QStringLiteral("        AND AdmitID <> $3 "));
        sql.AppendLine(QStringLiteral(" ORDER BY AdmitDate, AdmitTime "));
        Recordset rs;
        rs.setCursorType(adOpenStatic);
        rs.setLockType(adLockReadOnly);
        rs.setActiveConnection(&DE1().CNN1);
        // The admission's own id is excluded; otherwise its stored row would overlap with itself.
        rs.Open(sql.ToString(), {gOrgID, mInfantID, noId(mAdmitID) ? QVariant(0) : boundId(mAdmitID)});
        for (; !rs.eof(); rs.MoveNext()) {
            const QVariant dischargeDate = rs["DischargeDate"].Value();
            const QDateTime existingEnd = dischargeDate.isNull()
                                              ? farFuture
                                              : toMinute(lenientMoment(dischargeDate, rs["DischargeTime"].Value()));
            // Two stays miss each other only if one ends before the other starts, and a shared
            // minute counts as overlap. Against a stay that ended at 10:00, a start at 10:00 is
            // refused and one at 10:01 passes.
            if (start > existingEnd) continue;
            const QDateTime existingStart = toMinute(lenientMoment(rs["AdmitDate"].Value(), rs["AdmitTime"].Value()));
            if (end < existingStart) continue;
            QString message = QStringLiteral("Infant admission timeframe overlaps with another service stay that started on ")
                              + shortMoment(existingStart);
            // An existing stay without a discharge ends at the far-future date, which is left out
            // of the message.
            if (existingEnd != farFuture) message += QStringLiteral(" and ended on ") + shortMoment(existingEnd);
            noteAdmit(QStringLiteral("AdmitDate"), message + QStringLiteral("."));
            return;
        }
    } catch (const RuntimeError& e) {
        // A data problem refuses the change; it never ends the program.
        mAdmitErrorFlag = true;
        // The exception stops here, so the raised flag is what tells HospitalAdmitUpdate to refuse
        // before it writes.
        critical(e.number(), e.description(), QStringLiteral("Validate_NotOverlapExistingAdmissions"));
    }
}

// Changes the details of an existing admission but not its date or time. All checks run before the
// transaction begins, and then the InfantAdmits and Infants rows are written together.
void InfantHospitalStay::HospitalAdmitUpdate() {
    RenewInfantHospitalStayErrors();
    mAdmitErrorFlag = false;
    InfantHospitalStayErrors& errors = *gInfantHospitalStayErrors;
    const QString procedure = QStringLiteral("HospitalAdmitUpdate");
    if (noId(mAdmitID)) {
        noteAdmit(QStringLiteral("AdmitID"), QStringLiteral("No active admission record."));
        return;
    }
    std::optional<TransactionScope> transaction;
    try {
        std::optional<QTime> time;
        if (isBlank(mAdmitTime)) noteAdmit(QStringLiteral("AdmitTime"), QStringLiteral("Infant admit time must be provided."));
        else if (!(time = timeOf(mAdmitTime)))
            noteAdmit(QStringLiteral("AdmitTime"), QStringLiteral("Infant admit time is not a valid time."));
        if (time)
            checkFuture(toMinute(combine(mAdmitDate, *time)), QStringLiteral("AdmitDate"),
                        QStringLiteral("Infant admit date/time cannot be in the future."),
                        QStringLiteral("Infant admit date/time cannot be later than the current date/time which is "));
        // Run only while there are no entries, which guarantees the readable time that the overlap
        // check dereferences.
        if (errors.count() == 0) Validate_NotOverlapExistingAdmissions();

        const QString referral = IsNullValue(mInfantReferredBy) ? QString() : mInfantReferredBy.toString();
        // A referral that is the same as stored is neither validated nor written, so a code that
        // is no longer valid does not block changes to other fields.
        const bool referralKept = referralUnchanged(referral, mAdmitID);
        if (!referralKept && !validReferral(referral))
            noteAdmit(QStringLiteral("InfantReferredBy"), QStringLiteral("Invalid infant referred by."));

        if (isBlank(mInfantDateTeamReturned)) mInfantDateTeamReturned = NullValue();
        else if (!momentOf(mInfantDateTeamReturned))
            noteAdmit(QStringLiteral("InfantDateTeamReturned"), QStringLiteral("Invalid transfer in date."));

        // A blank weight is refused here as well, but the field is left at 0 rather than Null.
        checkWeight(mAdmitWeight, QStringLiteral("AdmitWeight"), QStringLiteral("admit weight"), 0);

        if (!openStay(QStringLiteral("select * from InfantAdmits where OrgID = $1 and AdmitID = $2"),
                      {gOrgID, boundId(mAdmitID)})) {
            noteAdmit(QStringLiteral("AdmitID"), QStringLiteral("No active admission record."));
            return;
        }
        // A new moment is Change Admission's: it moves the admission's
        // measurement, department stay and location with it.
        if (time) {
            const QVariant storedDate = (*mStay)["AdmitDate"].Value();
            const QVariant storedTime = (*mStay)["AdmitTime"].Value();
            // A stored date or time that is missing or unreadable counts as different from the
            // entered one, so such an admission is also sent to Change Admission.
            const std::optional<QDateTime> date = isBlank(storedDate) ? std::nullopt : momentOf(storedDate);
            const std::optional<QTime> storedAt = isBlank(storedTime) ? std::nullopt : timeOf(storedTime);
            if (!date || !storedAt
                || toMinute(combine(*date, *storedAt)) != toMinute(combine(mAdmitDate, *time)))
                noteAdmit(QStringLiteral("AdmitDate"),
                          QStringLiteral("The admit date and time are changed on Change Admission, which moves the "
                                         "admission's measurement, department stay and location with them."));
        }
        // A doctor the admission has none of reads as empty.
        auto stored = [&](const char* column) { return VbText((*mStay)[column].Value()); };
        // The stored codes are copied out now because checkAccountNumber runs another query
        // through openStay, after which mStay no longer holds this admission.
        const QString storedPrimary = stored("DoctorIDPrimary");
        const QString storedResident = stored("ResidentID");
        const QString storedPediatrician = stored("DoctorIDPediatrician");
        const QString storedAdmitting = stored("DoctorIDAdmit");
        const QString storedHospital = stored("HospitalIDTransferedFrom");
        // Only a code that differs from the stored one is checked. A doctor who has since become
        // invalid can stay on the admission, but cannot be newly entered.
        auto checkChanged = [&](const QString& id, const QString& was, bool doctor, const QString& field,
                                const QString& role) {
            if (id.trimmed().isEmpty() || CodeKeptAsStored(id, was)) return;
            if (doctor) Check_Doctor_ID(id);
            else Check_Staff_ID(id, {QStringLiteral("D"), QStringLiteral("N")});
            if (!mCheckMessage.isEmpty()) noteAdmit(field, role + mCheckMessage);
        };
        checkChanged(mDoctorIDPrimary, storedPrimary, true, QStringLiteral("InfantDoctorIDPrimary"), QStringLiteral("Attending"));
        checkChanged(mResidentID, storedResident, false, QStringLiteral("ResidentID"), QStringLiteral("Resident"));
        checkChanged(mDoctorIDPediatrician, storedPediatrician, true, QStringLiteral("PediatricianID"),
                     QStringLiteral("Pediatrician"));
        checkChanged(mAdmitDocID, storedAdmitting, true, QStringLiteral("AdmitAttendingID"), QStringLiteral("Admit Attending"));

        checkAccountNumber();

        // A hospital kept as stored (one closed since) is not checked again.
        if (isBlank(mHospTransFrom) || !CodeKeptAsStored(mHospTransFrom, storedHospital))
            checkHospTransFrom(QStringLiteral("Hospital ID"));
        if (mAdmitErrorFlag || errors.count() > 0) {
            mAdmitErrorFlag = true;
            return;
        }

        // The transaction begins only here, so a refusal by the checks has nothing to roll back.
        transaction.emplace(DE1().CNN1, QStringLiteral("hospital_admit_update"));
        Recordset& admit = executeShared(QStringLiteral("InfantAdmits"),
                                         QStringLiteral("select * from InfantAdmits where OrgID = $1 and AdmitID = $2"),
                                         {gOrgID, boundId(mAdmitID)});
        if (admit.eof()) raiseError(err::BofOrEof);
        if (!referralKept) admit["referredby"] = referral;
        admit["DoctorIDAdmit"] = textOrNull(mAdmitDocID);
        admit["DoctorIDPrimary"] = textOrNull(mDoctorIDPrimary);
        admit["ResidentID"] = textOrNull(mResidentID);
        admit["DoctorIDPediatrician"] = textOrNull(mDoctorIDPediatrician);
        admit["DateTeamReturned"] = isBlank(mInfantDateTeamReturned) ? QVariant() : QVariant(*momentOf(mInfantDateTeamReturned));
        admit["UpdatedBy"] = valueOrNull(mUpdatedBy);
        admit["UpdatedOn"] = GetServerDateTime();
        admit["HospitalIDTransferedFrom"] = valueOrNull(mHospTransFrom);
        admit["AdmitTime"] = storedTime(*time);
        admit["AdmitDate"] = makeDateTime(mAdmitDate.date());
        // checkWeight has refused blank and non-numeric weights by now, so the result can be
        // dereferenced; the same holds for the admit time above.
        admit["Weight"] = *numberOf(mAdmitWeight);
        admit["AccountNumber"] = valueOrNull(mAccountNumber);
        admit["AdmitTypeID"] = textOrNull(mAdmitTypeID);
        // False means that only the stamps differ, and the row is then neither audited nor
        // updated. The audit stands before Update because it needs the pending change.
        if (KeepChangeBeyondStamps(admit)) {
            auditOwnChange(ChangeAuditTable::InfantAdmits);
            admit.Update();
        }

        Recordset& infant = executeShared(QStringLiteral("Infants"),
                                          QStringLiteral("select * from Infants where OrgID = $1 and PatientID = $2"),
                                          {gOrgID, mInfantID});
        if (infant.eof()) raiseError(err::BofOrEof);
        // The referral is held on both rows, so it is written to both under the same condition to
        // keep them in step.
        if (!referralKept) infant["referredby"] = referral;
        infant["UpdatedBy"] = valueOrNull(mUpdatedBy);
        infant["UpdatedOn"] = GetServerDateTime();
        if (KeepChangeBeyondStamps(infant)) {
            auditOwnChange(ChangeAuditTable::Infants);
            infant.Update();
        }
        transaction->commit();
    } catch (const RuntimeError& e) {
        try {
            // Pending edits are dropped before the rollback, because these shared record sets stay
            // in use after this call.
            for (const QString& name : {QStringLiteral("InfantAdmits"), QStringLiteral("Infants")}) {
                Recordset& rs = DE1().rs(name);
                if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
            }
        } catch (const RuntimeError&) {
            // The failure itself is what the caller hears of.
        }
        // A check may have failed before the transaction began; resetting the empty optional then
        // does nothing.
        transaction.reset();
        mAdmitErrorFlag = true;
        ReportStayFailure(e, procedure);
    }
}

} // namespace tavrel
