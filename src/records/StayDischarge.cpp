/*
 * Closes an infant's open hospital admission by testing the discharge entered on the stay object
 * and then writing it to the database. HospitalDischarge checks the date and time first, then
 * opens a transaction, locks the infant's rows and tests the discharge against the admission, the
 * department stays, other hospital stays, the entered codes and the latest clinical entries.
 * Problems go to gInfantHospitalStayErrors and set mDischargeErrorFlag; some end the run at once,
 * while others are gathered and stop it just before the write. Lookups made through openStay share
 * mStay, so values from one lookup must be copied out before the next. The discharge row, its
 * audit entry and the closing location transfer come before a single commit.
 */
#include "records/InfantHospitalStay.h"

#include "core/BoxesAsRead.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/modAuditRoutines.h"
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

namespace stay_discharge_detail {
namespace {

// The comparison is exact and case-sensitive, so "home" or "Home " is refused although "Home" is
// accepted.
const QStringList kDispositions{QStringLiteral("Home"), QStringLiteral("OtherHosp"), QStringLiteral("LTCare"),
                                QStringLiteral("OthrAgncy"), QStringLiteral("OtherDept"), QStringLiteral("Died")};

// One clinical table of the last-entry test.
struct LastEntryMember {
    // Four of these names are also compared literally in dischargeAfterLastEntries: NrsVitals1,
    // InfantO2TherapyRuns, LocationsHistory and InfantProblems. Renaming one here without changing
    // it there silently drops its special handling.
    const char* table;
    // The date and time columns are lowercased before they are checked and quoted, so the mixed
    // case here is only for reading.
    const char* date;
    const char* time;
    // Ends in a space because the moment is appended directly, as in "Discharge date/time must be
    // later than the last CBC date/time which is 03/05/24 14:30".
    const char* what;
};

// In the order they are tested; the user grids come before the last one.
constexpr LastEntryMember kMembers[] = {
    {"CBC", "DataDate", "DataTime", "the last CBC date/time which is "},
    {"Bili", "DataDate", "DataTime", "the last Bili date/time which is "},
    {"NrsBloodGases", "DataDate", "DataTime", "the last blood gas date/time which is "},
    {"BloodCulture", "DataDate", "DataTime", "the last blood culture date/time which is "},
    {"LocationsHistory", "DataDate", "DataTime", "the last location transfer date/time which is "},
    {"InfantBloodScreens", "SpecimanDate", "SpecimanTime", "the last Illinois state screen date/time which is "},
    {"UrineCulture", "DataDate", "DataTime", "the last urine culture date/time which is "},
    {"SpinalFluidCulture", "DataDate", "DataTime", "the last spinal fluid culture date/time which is "},
    {"TrachealAspirateCulture", "DataDate", "DataTime", "the last tracheal aspirate culture date/time which is "},
    {"NeoProfile", "DataDate", "DataTime", "the last neo profile date/time which is "},
    {"LFTs", "DataDate", "DataTime", "the last liver function test date/time which is "},
    {"CTScans", "DataDate", "DataTime", "the last CT scan date/time which is "},
    {"HeadUltrasound", "DataDate", "DataTime", "the last head ultrasound test date/time which is "},
    {"Vitals", "DataDate", "DataTime", "the last vitals entry date/time which is "},
    {"PhysicalExam", "DataDate", "DataTime", "the last physical exam date/time which is "},
    {"ABs", "DataDate", "DataTime", "the last apnea/bradycardia test date/time which is "},
    {"InfantO2TherapyRuns", "EndDate", "EndTime", "the last O2 therapy entry date/time which is "},
    {"InfantO2TherapyRunDetails", "DataDate", "DataTime", "the last O2 therapy detail entry date/time which is "},
    {"FluidNutrition", "DataDate", "DataTime", "the last fluid nutrition entry date/time which is "},
    {"Immunizations2", "DataDate", "DataTime", "the last immunization entry date/time which is "},
    {"EyeExam", "DataDate", "DataTime", "the last eye exam date/time which is "},
    {"GeneralComments", "DataDate", "DataTime", "the last general comments entry date/time which is "},
    {"InfantProblems", "DateIdentified", "TimeIdentified", "the last patient problem entry date/time which is "},
    {"InfantProcedures", "DateStarted", "TimeStarted", "the last patient procedure entry date/time which is "},
    {"Transfusions", "DataDate", "DataTime", "the last transfusion entry date/time which is "},
    {"NrsABs", "DataDate", "DataTime", "the last flowsheet apnea/bradycardia entry date/time which is "},
    {"NrsAssessCVResps", "DataDate", "DataTime", "the last flowsheet assessment CV respirations entry date/time which is "},
    {"NrsAssessments", "DataDate", "DataTime", "the last flowsheet assessment entry date/time which is "},
    {"NrsEnvironments", "DataDate", "DataTime", "the last flowsheet environments entry date/time which is "},
    {"NrsIntakes", "DataDate", "DataTime", "the last flowsheet intake entry date/time which is "},
    {"NrsIVEntries", "DataDate", "DataTime", "the last flowsheet IV entry date/time which is "},
    {"NrsMonitors", "DataDate", "DataTime", "the last flowsheet monitor entry date/time which is "},
    {"NrsNursingCares", "DataDate", "DataTime", "the last flowsheet nursing care entry date/time which is "},
    {"NrsOutputs", "DataDate", "DataTime", "the last flowsheet output entry date/time which is "},
    {"NrsParentCares", "DataDate", "DataTime", "the last flowsheet parent care entry date/time which is "},
    {"NrsVitals", "DataDate", "DataTime", "the last flowsheet Vitals 2 entry date/time which is "},
    {"NrsVitals1", "DataDate", "DataTime", "the last flowsheet Vitals 1 entry date/time which is "},
};

// A null flag counts as active; only a value that converts to 0, such as a false boolean, makes
// the record inactive. The recordset must stand on a row, so it is called only after openStay has
// reported one.
bool inactive(Recordset& rs) {
    const QVariant active = rs["active"].Value();
    return !active.isNull() && active.toDouble() == 0;
}

} // namespace
} // namespace stay_discharge_detail

using namespace stay_discharge_detail;

// Walks kMembers in order and stops at the first table whose latest entry rules the discharge out,
// so one call adds at most one message. On false the message and mDischargeErrorFlag are already
// set, and the caller only has to return.
bool InfantHospitalStay::dischargeAfterLastEntries(const QDateTime& discharge) {
    Connection& cn = DE1().CNN1;
    const QStringList stayColumns{QStringLiteral("orgid"), QStringLiteral("admitid"), QStringLiteral("patientid")};
    // The latest entry of the table's stay (of the infant, for the problems) against the discharge.
    auto passes = [&](const QString& table, const QString& dateColumn, const QString& timeColumn,
                      const QString& prefix, const QString& what, bool failsWhenEqual, bool wholeInfant) {
        // PostgreSQL folds unquoted names to lower case but takes quoted ones literally, so the
        // column names are lowercased both for this check and for the quoted names in the query.
        const QStringList needed = QStringList(stayColumns) << dateColumn.toLower() << timeColumn.toLower();
        // A whole-infant test does not filter on the admission, so the table is not required to
        // have an admitid column.
        const QStringList columns = wholeInfant ? QStringList{QStringLiteral("orgid"), QStringLiteral("patientid"),
                                                              dateColumn.toLower(), timeColumn.toLower()}
                                                : needed;
        // When fixedTable gives no name, the table is skipped and counts as passed, unlike a
        // missing user grid below, which raises an error.
        const std::optional<QString> name = fixedTable(cn, table, columns, QStringLiteral("HospitalDischarge"));
        if (!name) return true;
        // Identifiers cannot be bound as parameters, so the table and column names are placed in
        // the text through quotedName, while the ids are bound as $1 to $3.
        const QString sql = QStringLiteral("select max(dbo.CombineDateTime(%1, %2)) as LastDateTime from %3 where OrgID = $1 ")
                                .arg(quotedName(dateColumn.toLower()), quotedName(timeColumn.toLower()), quotedName(*name))
                            + (wholeInfant ? QStringLiteral("and PatientID = $2") : QStringLiteral("and PatientID = $2 and AdmitID = $3"));
        const PgResult last = cn.exec(sql, wholeInfant ? QVariantList{gOrgID, mInfantID}
                                                       : QVariantList{gOrgID, mInfantID, boundId(mAdmitID)});
        const QVariant value = last.value(0, 0);
        // max over no rows still returns one row holding null, so a stay without entries in this
        // table arrives here and passes.
        if (value.isNull()) return true;
        // The stored moment goes through combine just as the discharge did, so both sides are
        // compared in the same form.
        const QDateTime moment = combine(value.toDateTime(), value.toDateTime().time());
        // An entry at the discharge minute normally passes: with a discharge at 14:30, a CBC at
        // 14:30 is accepted and one at 14:31 is refused. With failsWhenEqual set, 14:30 is refused
        // as well.
        if (moment < discharge || (!failsWhenEqual && moment == discharge)) return true;
        gInfantHospitalStayErrors->Add(QStringLiteral("DischargeDate"),
                                       prefix + what + moment.toString(QStringLiteral("MM/dd/yy HH:mm")));
        mDischargeErrorFlag = true;
        return false;
    };
    const QString prefix = QStringLiteral("Discharge date/time must be later than ");
    for (const LastEntryMember& member : kMembers) {
        const QString table = QString::fromLatin1(member.table);
        // The user grids have no entry of their own in kMembers; their test hangs on reaching
        // NrsVitals1. Removing or renaming that entry would also stop the grids from being tested.
        if (table == QLatin1String("NrsVitals1")) {
            // The user's own flowsheet grids.
            const PgResult grids = cn.exec(QStringLiteral("select TableName, Caption from GridDefinitions "
                                                          "where TableName like 'NrsUser%' order by TableName"));
            for (int row = 0; row < grids.rows(); ++row) {
                const QString gridTable = grids.value(row, 0).toString();
                // The table name comes from a data row rather than from this source, so it is
                // looked up together with the columns the query needs before it goes into any SQL.
                const std::optional<QString> name =
                    catalogueTable(cn, gridTable, QStringList(stayColumns) << QStringLiteral("datadate") << QStringLiteral("datatime"));
                // A grid that is defined but has no matching table stops the discharge. The throw
                // is caught in HospitalDischarge, which drops the transaction and reports the
                // failure.
                if (!name)
                    throw RuntimeError(dberr::CommandError,
                                       QStringLiteral("The flowsheet grid table ") + gridTable
                                           + QStringLiteral(" is not in the database."),
                                       QStringLiteral("HospitalDischarge"));
                // The two false arguments accept an entry at the discharge minute itself and limit
                // the test to this admission.
                if (!passes(*name, QStringLiteral("DataDate"), QStringLiteral("DataTime"), prefix,
                            QStringLiteral("the last flowsheet ") + grids.value(row, 1).toString()
                                + QStringLiteral(" entry date/time which is "),
                            false, false))
                    return false;
            }
        }
        const bool o2 = table == QLatin1String("InfantO2TherapyRuns");
        // LocationsHistory alone refuses an equal moment; HospitalDischarge later calls
        // LocationTransfer with the discharge's own date and time, which would otherwise meet an
        // existing entry at that moment. InfantProblems alone is tested over the whole infant, so
        // a later problem recorded under another admission also blocks the discharge.
        if (!passes(table, QString::fromLatin1(member.date), QString::fromLatin1(member.time),
                    o2 ? QStringLiteral("The discharge date/time must be later than ") : prefix,
                    QString::fromLatin1(member.what), table == QLatin1String("LocationsHistory"),
                    table == QLatin1String("InfantProblems")))
            return false;
    }
    return true;
}

// Returns nothing: the outcome is read from mDischargeErrorFlag and gInfantHospitalStayErrors. The
// discharge fields must be filled in beforehand, and blank optional ones are set to null on the
// way. A RuntimeError raised inside the try block is reported here instead of reaching the caller.
void InfantHospitalStay::HospitalDischarge() {
    // Messages and flag are both reset first, so nothing from an earlier attempt can block this
    // one.
    RenewInfantHospitalStayErrors();
    mDischargeErrorFlag = false;
    // Records a problem but does not leave the method. Each place that calls it decides whether to
    // return or to go on gathering messages.
    auto note = [this](const QString& field, const QString& message) {
        gInfantHospitalStayErrors->Add(field, message);
        mDischargeErrorFlag = true;
    };
    auto label = [] { return VbText(ConfigItem(QStringLiteral("DeptLabel"))); };
    // Declared outside the try block so that the catch can end the transaction itself, and left
    // empty at first because the date and time checks need no lock.
    std::optional<TransactionScope> transaction;
    try {
        if (isBlank(mDischargeDate)) {
            mDischargeDate = NullValue();
            note(QStringLiteral("DischargeDate"), QStringLiteral("Infant Discharge date must be provided."));
            return;
        }
        const std::optional<QDateTime> day = momentOf(mDischargeDate);
        if (!day) {
            note(QStringLiteral("DischargeDate"), QStringLiteral("Infant Discharge date is not a valid date."));
            return;
        }
        if (isBlank(mDischargeTime)) {
            note(QStringLiteral("DischargeTime"), QStringLiteral("Infant Discharge time must be provided."));
            return;
        }
        const std::optional<QTime> time = timeOf(mDischargeTime);
        if (!time) {
            note(QStringLiteral("DischargeTime"), QStringLiteral("Infant discharge time is not a valid time."));
            return;
        }
        const QDateTime discharge = combine(*day, *time);
        // The server's clock is the reference, so a wrong workstation clock cannot let a future
        // discharge through.
        const QDateTime now = GetServerDateTime();
        // While gLabTransferActive is set, the limit is an hour later. At a server time of
        // 14:30:20 a discharge at 15:30 then passes and 15:31 is refused; without the flag 14:31
        // is already refused.
        if (toMinute(discharge) > (gLabTransferActive ? now.addSecs(3600) : now)) {
            note(QStringLiteral("DischargeDate"), QStringLiteral("Infant Discharge date/time cannot be in the future."));
            return;
        }

        // The open admission and stays are tested and the discharge written
        // holding the infant's row, as a new stay is.
        transaction.emplace(DE1().CNN1, QStringLiteral("hospital_discharge"));
        // Must follow the start of the transaction, since row locks last only until a transaction
        // ends, and must precede RetrieveOpenNoData, so that the open stay is read under the lock.
        LockInfantRows(DE1().CNN1, gOrgID, mInfantID);
        RetrieveOpenNoData();
        // The earlier checks return as soon as they add a message, so anything found here was
        // added during the lock or the retrieval. Those messages did not pass through note, so the
        // flag is set by hand.
        if (gInfantHospitalStayErrors->count() > 0) {
            mDischargeErrorFlag = true;
            return;
        }
        if (noId(mAdmitID)) {
            note(QStringLiteral("NoAdmit"),
                 QStringLiteral("This infant does not have an open hospital admission record.  No discharge can be done."));
            return;
        }
        if (!noId(mDeptStayID)) {
            // The department is named: the label alone says no more than "stay".
            const PgResult department = DE1().CNN1.exec(
                QStringLiteral("select coalesce(nullif(DeptName, ''), DepartmentID) from Departments where OrgID = $1 "
                               "and DepartmentID = $2"),
                {gOrgID, boundText(mDeptID)});
            // An empty DeptName already falls back to the id inside the query; this covers the
            // case where no department row is found at all.
            const QString name = department.rows() ? department.text(0, 0) : VbText(mDeptID);
            note(QStringLiteral("OpenDeptStay"), QStringLiteral("This infant has an open  ") + label()
                                                     + QStringLiteral(" stay in ") + name
                                                     + QStringLiteral(".  Cannot be discharged from hospital until this  ")
                                                     + label() + QStringLiteral(" stay is closed."));
            return;
        }
        // A stay left open in another department would outlive the admission.
        if (openStay(QStringLiteral("select InfantDepartmentStays.DepartmentID, Departments.DeptName "
                                    "from InfantDepartmentStays left join Departments "
                                    "on Departments.OrgID = InfantDepartmentStays.OrgID "
                                    "and Departments.DepartmentID = InfantDepartmentStays.DepartmentID "
                                    "where InfantDepartmentStays.OrgID = $1 and InfantDepartmentStays.AdmitID = $2 "
                                    "and DateStarted is not null and DateEnded is null "
                                    "order by InfantDepartmentStays.InfantDepartmentStayID"),
                     {gOrgID, boundId(mAdmitID)})) {
            // The left join keeps a stay whose department row is missing. DeptName is then null,
            // and the department id is shown in its place.
            const QString name = (*mStay)["DeptName"].isNull() ? VbText((*mStay)["DepartmentID"].Value())
                                                                : VbText((*mStay)["DeptName"].Value());
            note(QStringLiteral("OpenDeptStay"), QStringLiteral("This infant has an open  ") + label()
                                                     + QStringLiteral(" stay in ") + name
                                                     + QStringLiteral(".  Cannot be discharged from hospital until this  ")
                                                     + label() + QStringLiteral(" stay is closed."));
            return;
        }

        if (!openStay(QStringLiteral("select * from InfantAdmits where OrgID = $1 and AdmitID = $2"),
                      {gOrgID, boundId(mAdmitID)})) {
            note(QStringLiteral("AdmitID"), QStringLiteral("Admit ID not found while processing discharge."));
            return;
        }
        // The admission's values are copied out now because the next openStay puts another result
        // behind mStay. The stored doctor of record is not used until the doctor checks further
        // down.
        const QDateTime admitDate = (*mStay)["AdmitDate"].toDateTime();
        const QTime admitTime = (*mStay)["AdmitTime"].toDateTime().time();
        // The doctor of record the screen shows is the stay's attending.
        const QVariant storedDoctorOfRecord = (*mStay)["DoctorIDPrimary"].Value();
        const QDateTime admitted = combine(admitDate, admitTime);
        // Equality is refused: for an admission at 10:00, a discharge at 10:00 fails and one at
        // 10:01 passes.
        if (discharge <= admitted) {
            note(QStringLiteral("DischargeDate"), QStringLiteral("Discharge date/time must be later than admit date/time which is ")
                                                      + dateText(admitDate) + QStringLiteral(" ") + hhmm(admitTime));
            return;
        }

        // Only the latest closed department stay matters, since a discharge not before that one is
        // not before the others either. An admission without closed department stays skips the
        // test.
        if (openStay(QStringLiteral("select DateEnded, TimeEnded from InfantDepartmentStays where OrgID = $1 "
                                    "and AdmitID = $2 and DateEnded is not null "
                                    "order by dbo.CombineDateTime(DateEnded, TimeEnded) desc nulls last limit 1"),
                     {gOrgID, boundId(mAdmitID)})) {
            const QDateTime endDate = (*mStay)["DateEnded"].toDateTime();
            // A stay that ended without a time counts as ended at midnight at the start of its end
            // date, so any discharge on that day passes.
            const QTime endTime = (*mStay)["TimeEnded"].isNull() ? QTime(0, 0) : (*mStay)["TimeEnded"].toDateTime().time();
            // The discharge may fall on the very minute the department stay ended, unlike the
            // admission test above.
            if (discharge < combine(endDate, endTime)) {
                note(QStringLiteral("DischargeDate"), QStringLiteral("Discharge date/time must be later than last ") + label()
                                                          + QStringLiteral(" stay date/time which is ") + dateText(endDate)
                                                          + QStringLiteral(" ") + hhmm(endTime));
                return;
            }
        }

        // Looks for another admission strictly between this one and the discharge; the strict
        // comparison keeps this admission out of its own search. With an admission on 1 March at
        // 10:00 and a discharge on 9 March at 12:00, one on 5 March is reported, while one on 9
        // March at 12:00 is not. The earliest match supplies the message.
        if (openStay(QStringLiteral("select * from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 "
                                    "and dbo.CombineDateTime(AdmitDate, AdmitTime) > $3 "
                                    "and dbo.CombineDateTime(AdmitDate, AdmitTime) < $4 order by AdmitDate, AdmitTime"),
                     {gOrgID, mInfantID, toMinute(admitted), discharge})) {
            Recordset& rs = *mStay;
            const QVariant otherTime = rs["DischargeTime"].Value();
            // There is no return here: the doctor, disposition and destination checks still run,
            // so the user can see several problems from one attempt. The flag stops the write
            // later.
            note(QStringLiteral("DischargeDate"),
                 QStringLiteral("The discharge date/time overlaps with another service stay  which ran from ")
                     + VbText(rs["AdmitDate"].Value()) + QStringLiteral(" ") + hhmm(rs["AdmitTime"].toDateTime().time())
                     + QStringLiteral("  to  ") + VbText(rs["DischargeDate"].Value()) + QStringLiteral(" ")
                     + (otherTime.isNull() ? QString() : hhmm(otherTime.toDateTime().time())));
        }

        if (mDischargeDocID.trimmed().isEmpty()) {
            note(QStringLiteral("DischargeDocID"), QStringLiteral("Discharge Doctor ID must be entered."));
        } else {
            // Check_Doctor_ID answers through mCheckMessage, where empty text means the id was
            // accepted. A refused id ends the run, while a blank one is only noted.
            Check_Doctor_ID(mDischargeDocID);
            if (!mCheckMessage.isEmpty()) {
                note(QStringLiteral("DischargeDocID"), QStringLiteral("Discharge") + mCheckMessage);
                return;
            }
        }
        if (isBlank(mDoctorIDNeoOfRecord)) {
            note(QStringLiteral("DoctorIDNeoOfRecord"), QStringLiteral("Discharge Doctor ID of record must be entered."));
            return;
        }
        // The stay's own doctor of record stands, whatever became of it since.
        if (CodeKeptAsStored(mDoctorIDNeoOfRecord, storedDoctorOfRecord)) mCheckMessage.clear();
        else Check_Doctor_ID(VbText(mDoctorIDNeoOfRecord));
        // The branch that keeps the stored doctor clears mCheckMessage because a blank discharge
        // doctor skips the earlier check, and the member could then still hold text from before
        // this call.
        if (!mCheckMessage.isEmpty()) {
            note(QStringLiteral("DoctorIDNeoOfRecord"), QStringLiteral("Discharge") + mCheckMessage);
            return;
        }

        // Trimming serves only to recognise a blank entry; the text as entered is what gets
        // compared with kDispositions and later stored.
        const QString disposition = IsNullValue(mDischargeDispositionCodeID) ? QString() : mDischargeDispositionCodeID.toString();
        if (disposition.trimmed().isEmpty())
            note(QStringLiteral("DischargeDispositionCodeID"), QStringLiteral("Discharge disposition must be entered."));
        else if (!kDispositions.contains(disposition))
            note(QStringLiteral("DischargeDispositionCodeID"), QStringLiteral("Discharge disposition is an invalid code."));

        // Checks one optional destination. A blank id is set to null in the member itself and adds
        // no message; otherwise the id must exist and must not be inactive. It does not stop the
        // method, so all four destinations can be reported together. Each lookup replaces mStay.
        auto destination = [&](QVariant& id, const QString& sql, const QVariantList& values, const QString& field,
                               const QString& notFound, const QString& isInactive) {
            if (isBlank(id)) {
                id = NullValue();
                return;
            }
            if (!openStay(sql, values)) note(field, notFound);
            else if (inactive(*mStay)) note(field, isInactive);
        };
        destination(mTransLTcareProviderID, QStringLiteral("select * from LongTermProviders where LongTermProviderID = $1"),
                    {boundText(mTransLTcareProviderID)}, QStringLiteral("Transltcareproviderid"),
                    QStringLiteral("Long term provider id not found."), QStringLiteral("Long term provider id is marked as inactive."));
        destination(mTransOtherAgencyID, QStringLiteral("select * from OtherAgencies where OtherAgencyID = $1"),
                    {boundText(mTransOtherAgencyID)}, QStringLiteral("TransOtherAgencyID"),
                    QStringLiteral("Transfer to agency id not found."), QStringLiteral("Transfer to agency id is marked as inactive."));
        destination(mTransToDeptID, QStringLiteral("select * from Departments where OrgID = $1 and DepartmentID = $2"),
                    {gOrgID, boundText(mTransToDeptID)}, QStringLiteral("TransToDeptID"),
                    QStringLiteral("Tranfer to department ID not found."),
                    QStringLiteral("Transfer to department ID is marked as inactive."));
        // The lookup sits in the else branch, so an id containing a quote gets this one message
        // and not a "not found" message as well.
        if (!isBlank(mHospitalIDTransferedTo) && VbText(mHospitalIDTransferedTo).contains(QLatin1Char('\'')))
            note(QStringLiteral("HospitalIDTransferedTo"),
                 QStringLiteral("Hospital ID to transfer to cannot contain the single quote (') character."));
        else
            destination(mHospitalIDTransferedTo, QStringLiteral("select * from Hospitals where HospitalID = $1"),
                        {boundText(mHospitalIDTransferedTo)}, QStringLiteral("HospitalIDTransferedTo"),
                        QStringLiteral("Transfer to Hospital ID not found."),
                        QStringLiteral("Transfer to Hospital ID is marked as inactive."));

        // Runs even when earlier checks have noted problems, so a late clinical entry is reported
        // along with them.
        if (!dischargeAfterLastEntries(discharge)) return;
        // The gate for everything gathered since the overlap test: if any message was noted,
        // nothing is written.
        if (mDischargeErrorFlag) return;

        Recordset& row = executeShared(QStringLiteral("InfantDischarges"),
                                       QStringLiteral("select * from InfantDischarges where OrgID = $1 and AdmitID = $2"),
                                       {gOrgID, boundId(mAdmitID)});
        // Keeps to one discharge row per admission. The test and the insert both happen under the
        // infant's lock, so another run taking the same lock cannot slip in between them.
        if (!row.eof()) {
            note(QStringLiteral("AdmitID"), QStringLiteral("Discharge record already exists for AdmitID ") + VbText(mAdmitID));
            return;
        }
        // Blank optional fields are stored as database null rather than as empty text.
        auto valueOrNull = [](const QVariant& v) { return isBlank(v) ? QVariant() : v; };
        // The new row stays pending in the shared recordset until Update. An exception in between
        // leaves it in edit mode, which the catch block undoes.
        row.AddNew();
        row["OrgID"] = gOrgID;
        row["AdmitID"] = boundId(mAdmitID);
        row["PatientID"] = mInfantID;
        // Date and time go into separate columns; any time of day that came with the entered date
        // is dropped here, and the entered time is stored on its own.
        row["DischargeDate"] = makeDateTime(day->date());
        row["DischargeTime"] = storedTime(*time);
        row["DoctorIDDischarge"] = mDischargeDocID;
        row["DischargeDispositionCodeID"] = disposition;
        row["UpdatedBy"] = valueOrNull(mUpdatedBy);
        row["UpdatedOn"] = GetServerDateTime();
        row["TransLTcareProviderID"] = valueOrNull(mTransLTcareProviderID);
        row["TransOtherAgencyID"] = valueOrNull(mTransOtherAgencyID);
        row["DischargedToDeptID"] = valueOrNull(mTransToDeptID);
        row["HospitalIDTransferedTo"] = valueOrNull(mHospitalIDTransferedTo);
        row["AgencyContactName"] = valueOrNull(mAgencyContactName);
        row["AgencyContactPhone"] = valueOrNull(mAgencyContactPhone);
        row["CauseOfDeath"] = mCauseOfDeath.trimmed().isEmpty() ? QVariant() : QVariant(mCauseOfDeath);
        row.Update();
        // Comes after Update, so the audit reads the completed row, and before the commit, so a
        // failure here leaves the discharge uncommitted.
        Audit_Insert_Or_Delete(row, QStringLiteral("InfantDischarges"), mInfantID, QStringLiteral("ins"), {});

        // The location history closes at the discharge when the infant still has a location.
        if (openStay(QStringLiteral("select CurrentLocation1ID, CurrentLocation2ID from LocationsHistory "
                                    "where OrgID = $1 and AdmitID = $2 and PatientID = $3 "
                                    "order by dbo.CombineDateTime(DataDate, DataTime) desc nulls last, LocationsHistoryID desc "
                                    "limit 1"),
                     {gOrgID, boundId(mAdmitID), mInfantID})
            && (!isBlank((*mStay)["CurrentLocation1ID"].Value()) || !isBlank((*mStay)["CurrentLocation2ID"].Value())))
            LocationTransfer(day->date(), *time, QString(), QString());
        // The only commit. Every return above leaves without it, and moving it ahead of the audit
        // or the location transfer would let a discharge stand without them.
        transaction->commit();
    } catch (const RuntimeError& e) {
        try {
            // The failure may have come before this recordset was opened or after its update was
            // finished, so both states are checked. A pending row left behind would meet the next
            // user of the shared recordset.
            Recordset& rs = DE1().rs(QStringLiteral("InfantDischarges"));
            if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
        } catch (const RuntimeError&) {
            // The failure itself is what the caller hears of.
        }
        // Ended before the failure is reported, because after a failed statement PostgreSQL
        // refuses further commands in the same transaction. The infant's lock goes with it.
        transaction.reset();
        mDischargeErrorFlag = true;
        ReportStayFailure(e, QStringLiteral("HospitalDischarge"));
    }
}

} // namespace tavrel
