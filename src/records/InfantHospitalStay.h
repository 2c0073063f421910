#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>

#include "records/InfantHospitalStayErrors.h"

namespace tavrel {

class Recordset;

// One hospital stay of one infant: the admission, its discharge, one
// department stay within it, the admission's weights and first location.
// Its retrievals load stays by admission, department stay, open stay or
// moment; the stay operations (admission, department admission and
// discharge, hospital discharge, location transfer, change and deletion of
// an admission) join as further methods. No operation raises: problems and
// trapped failures become entries of gInfantHospitalStayErrors.
class InfantHospitalStay {
public:
    // Renews gInfantHospitalStayErrors.
    InfantHospitalStay();
    // Cancels and closes only the shared record sets this object opened, then
    // empties gInfantHospitalStayErrors.
    ~InfantHospitalStay();
    InfantHospitalStay(const InfantHospitalStay&) = delete;
    InfantHospitalStay& operator=(const InfantHospitalStay&) = delete;

    // Plain properties: X() reads, setX() stores the value as given.
#define HS_VARIANT(name) \
    const QVariant& name() const { return m##name; } \
    void set##name(const QVariant& value) { m##name = value; }
#define HS_STRING(name) \
    const QString& name() const { return m##name; } \
    void set##name(const QString& value) { m##name = value; }
#include "records/InfantHospitalStayProperties.def"
#undef HS_VARIANT
#undef HS_STRING

    // The infant (PatientID).
    std::int32_t InfantID() const { return mInfantID; }
    void setInfantID(std::int32_t value) { mInfantID = value; }
    // InfantID as decimal text; assigning text that is no number raises error 13.
    QString InfantPatientID() const { return QString::number(mInfantID); }
    void setInfantPatientID(const QString& value);

    // The statement ($1 OrgID, $2 AdmitID) that finds the admission's own
    // measurement: its moment (At), Joined, AtAdmit and WorkingWeight.
    static QString AdmitMeasurementQuery();

    // The admission date, held as a date (1899-12-30 in a new object).
    QVariant AdmitDate() const { return QVariant(mAdmitDate); }
    // Null raises error 94, a value that is no date error 13.
    void setAdmitDate(const QVariant& value);
    QVariant AdmissionDate() const { return AdmitDate(); }
    void setAdmissionDate(const QVariant& value) { setAdmitDate(value); }
    QVariant AdmissionTime() const { return mAdmitTime; }
    void setAdmissionTime(const QVariant& value) { mAdmitTime = value; }
    QVariant HospitalID() const { return mAccountNumber; }
    void setHospitalID(const QVariant& value) { mAccountNumber = value; }

    // First and second location code of the admission, held as text; Null raises error 94.
    QVariant Loc1WriteOnly() const { return QVariant(mLoc1WriteOnly); }
    void setLoc1WriteOnly(const QVariant& value);
    QVariant Loc2WriteOnly() const { return QVariant(mLoc2WriteOnly); }
    void setLoc2WriteOnly(const QVariant& value);

    // Text properties held as Variants: Empty reads "", a Null raises error 94.
    QString DischargeDispositionCodeID() const;
    void setDischargeDispositionCodeID(const QString& value) { mDischargeDispositionCodeID = value; }
    QString InfantReferredBy() const;
    void setInfantReferredBy(const QString& value) { mInfantReferredBy = value; }
    QString InfantReferredByAdmit() const { return InfantReferredBy(); }
    void setInfantReferredByAdmit(const QString& value) { setInfantReferredBy(value); }

    // Loads the infant's latest admission, open or discharged; AdmitID 0 when none.
    void RetrieveLast(const std::int32_t& InfantID);
    // Checks InfantID and DeptID and finds the open admission (AdmitID, 0 when
    // none) and its open stay in DeptID (DeptStayID); loads nothing else.
    void RetrieveOpenNoData();
    // Loads the admission AdmitID with its discharge; AdmitID 0 when not found.
    void RetrieveHospitalAdmitDischageData();
    // Loads the department stay DeptStayID; DeptStayID 0 when not found.
    void RetrieveDepartmentStayData();
    // Removes the discharge of AdmitID and reopens its latest-started department stay.
    void ReverseDischarge();
    // Finds the open admission and its open department stay of the unit's own service.
    void RetrieveLatestOpenNoData();
    // Finds the admission and the department stay of the unit's own service in
    // force at asOfDate plus AsOfTime (both limits inclusive).
    void RetrieveStaysForDateNoData(const QDateTime& asOfDate, const QDateTime& AsOfTime);

    // Set when a stay operation failed (RetrieveOpenNoData sets it on a deadlock).
    bool OperationFailed() const { return mOperationFailed; }

    // The stay operations. Each renews gInfantHospitalStayErrors and never
    // raises: an empty collection afterwards means the change was made, in one
    // transaction with its audit rows (a savepoint of the caller's when the
    // caller holds one); anything else leaves the database as it was.

    // Admits InfantID to the hospital with its first location period and its
    // first stay in DeptID; raises the admission's reminder events. Sets
    // AdmitID and gCurrentAdmitID to the new key, both 0 after a rollback.
    void HospitalAdmit();
    // The admission of an entry that carries no clinical admission data (the
    // host's new-infant and quick admissions, admission messages): the tests
    // of HospitalAdmit that the values given allow, and the same write. DeptID
    // may be blank: no department stay is opened then.
    void HospitalAdmitEntry();
    // Opens a stay in DeptID within the infant's open admission; DeptStayID is the new key.
    void DepartmentAdmit();
    // Changes the department, room and start of the stay DeptStayID of AdmitID.
    void DepartmentAdmitUpdate();
    // Closes the infant's open stay in DeptID; with a stay shown given, only
    // when that stay is the open one.
    void DepartmentDischarge();
    // The stay a screen shows for DepartmentDischarge to end; none by default.
    void setDeptStayShown(const QVariant& id) { mDeptStayShown = id; }
    // Discharges the infant's open admission and closes its location history.
    void HospitalDischarge();
    // Changes the admission AdmitID and the infant's referral.
    void HospitalAdmitUpdate();
    // Changes the general data of the admission AdmitID: its moment, doctors,
    // referral, transfer-in data, weights, account number and type; refused
    // while the new moment would leave entries of the admission, the birth,
    // the labour onset or a patient note before it. The change switches say
    // which dependants follow the new moment.
    void HospitalAdmitUpdateGeneral();
    // Deletes the admission AdmitID of InfantID with the rows that belong only
    // to it, each audited; refused, with every blocking kind of entry, while
    // anything clinical is recorded against it.
    void HospitalAdmitDelete();
    // Records that InfantID is at the two locations from the date and the
    // minute of the time on, within AdmitID. Raises on failure.
    void LocationTransfer(const QDate& fromDate, const QTime& fromTime, const QString& location1,
                          const QString& location2);

    bool AdmitErrorFlag() const { return mAdmitErrorFlag; }
    bool DischargeErrorFlag() const { return mDischargeErrorFlag; }
    bool DeptErrorFlag() const { return mOperationFailed; }

    // Checks a doctor id against the active doctors; the outcome is CheckMessage().
    void Check_Doctor_ID(const QString& doctorID);
    // Checks a staff id against the active staff of the given categories ("D", "N").
    void Check_Staff_ID(const QString& staffID, const QStringList& staffCategories);
    // Empty when the last checked id is acceptable, else a sentence without its
    // subject, as " doctor ID (X) cannot be found.".
    const QString& CheckMessage() const { return mCheckMessage; }

    // Writes the "Del" audit row of the record set's current row of any table,
    // keyed by the table's primary-key columns; raises on failure.
    void AuditStayGeneric(Recordset& rs, const QString& tableName, std::int32_t patientID);

    // The stay tables whose changed rows the record audits.
    enum class ChangeAuditTable { InfantAdmits, Vitals, InfantDepartmentStays, InfantDataForStandAloneBilling, Infants };
    // The stay tables whose deleted rows the record audits.
    enum class DeleteAuditTable { InfantDepartmentStays, DischargeInformation, InfantAdmits, Vitals };

private:
    friend struct InfantHospitalStayTestAccess;

    // Reads the open stay for a department operation ("admit", "discharge");
    // false, with the operation failed, when it could not be read or the
    // infant has no open admission.
    bool openAdmissionFor(const QString& operation);

    // Writes the "Chg" audit row, for gCurrentPatientID, of the pending change
    // of the table's DE1 record set, before the caller saves the row.
    // Every failure reaches the caller.
    void AuditStayTableChange(ChangeAuditTable table);
    // Writes the "Del" audit row, for gCurrentPatientID, of the current row of
    // the table's DE1 record set, before the caller deletes it. Every failure
    // reaches the caller.
    void AuditStayTableDelete(DeleteAuditTable table);

    // Refuses a stay whose time frame meets another stay of the infant.
    void Validate_NotOverlapExistingAdmissions();
    // HospitalAdmit and HospitalAdmitEntry: the tests, then the write.
    void admit(bool fromEntry);
    // The checks HospitalAdmit and HospitalAdmitUpdate share; each adds its entry and sets AdmitErrorFlag.
    void noteAdmit(const QString& field, const QString& message);
    void checkFuture(const QDateTime& minute, const QString& field, const QString& inFuture, const QString& laterThan);
    void checkAccountNumber();
    // The hospital the infant came from; subject names it in the not-found and inactive texts.
    void checkHospTransFrom(const QString& subject);
    void checkWeight(QVariant& weight, const QString& field, const QString& word, const QVariant& emptyBecomes);
    // The admission's writes inside the caller's transaction; false after a refusal or a rules failure.
    bool writeAdmission(bool firstAdmission, QString& logAfterRollback);
    bool saveUnderNewKey(Recordset& rs, const char* keyColumn, QVariant& key, const QString& keyGenMessage);
    // The last-entry test of the discharge; false after its refusal.
    bool dischargeAfterLastEntries(const QDateTime& discharge);
    // The "Chg" audit row of the pending change of the table's DE1 record set,
    // naming the record's own infant.
    void auditOwnChange(ChangeAuditTable table);
    // The "Del" audit row of the record set's current row, naming the record's own infant.
    void auditOwnDelete(DeleteAuditTable table, Recordset& rs);

    // The admission's measurement is the Vitals row at its admit moment. One
    // that stood there before the admission was made (the birth measurement)
    // is joined: it takes the weights the admission was given and its AdmitID,
    // keeps everything else, and what it held in those columns is remembered
    // so that the admission can leave it exactly as it was.
    struct AdmitMeasurement {
        enum Kind { None, Joined, Own, Elsewhere } kind = None;
        QDateTime at;
    };
    // Where the admission's measurement stands, by its stored admit moment;
    // Elsewhere: its earliest row, which an earlier change of the moment may
    // have left behind; it is shown, never written or taken along.
    AdmitMeasurement findAdmitMeasurement(const QVariant& admitID);
    // Whether a row other than the admission's measurement stands at the moment.
    bool measurementStandsAt(const QDateTime& moment, const AdmitMeasurement& m);
    static QString measurementTakenText(const QDateTime& moment);
    // Remembers what the row holds before the admission writes into it.
    void joinAdmitMeasurement(Recordset& row, const QVariant& admitID, bool writesWeight, bool writesWorkingWeight);
    // Gives the joined row at the moment back what it held and forgets the
    // join; answers the weights the admission had written.
    QVariantMap leaveJoinedMeasurement(const QVariant& admitID, const QDateTime& at);
    // Writes the admission's weights after a change of the admission: where
    // the measurement stands, or moved to the new moment (a joined row is
    // left, the own row goes along whole, a foreign row at an unmoved moment
    // is joined).
    void writeAdmitMeasurement(const AdmitMeasurement& m, const QDateTime& to, bool moved, const QVariant& admitID,
                               const QVariant& weight, bool weightChanged, const QVariant& workingWeight);
    // Delete Admission: a joined row gets back what it held, the own row goes.
    void dropAdmitMeasurement(const AdmitMeasurement& m, const QVariant& admitID);

    // Opens rsStay on the statement with its bound values; false when it has no row.
    bool openStay(const QString& sql, const QVariantList& values = {});
    // The infant's admission without a discharge date, or 0.
    QVariant openAdmission();
    // Checks InfantID and its Infants row for the finders; false after adding the entry.
    bool checkInfant();
    void checkStaff(const QString& id, const QStringList& categories, bool doctor);
    // Adds the critical-error entry of the procedure and logs it.
    void critical(long number, const QString& description, const QString& procedure);
    // Opens a shared named command and remembers it for the clean-up.
    Recordset& executeShared(const QString& command, const QString& sql, const QVariantList& values);

#define HS_VARIANT(name) QVariant m##name;
#define HS_STRING(name) QString m##name;
#include "records/InfantHospitalStayProperties.def"
#undef HS_VARIANT
#undef HS_STRING
    std::int32_t mInfantID = 0;
    QDateTime mAdmitDate;
    QString mLoc1WriteOnly;
    QString mLoc2WriteOnly;
    QVariant mDischargeDispositionCodeID;
    QVariant mInfantReferredBy;
    QVariant mDeptStayShown;

    bool mOperationFailed = false;   // the department operations' flag
    bool mAdmitErrorFlag = false;
    bool mDischargeErrorFlag = false;
    QString mCheckMessage;
    std::unique_ptr<Recordset> mStay;
    std::unique_ptr<Recordset> mStay2;
    // The shared record sets this object opened, closed when it ends.
    QStringList mOpenedShared;
};

// What an admission change takes along (HospitalAdmitUpdateGeneral): the
// admission's vitals, location and department stays move to the new admit
// moment; the admit weights, the department and the locations are written at it.
inline bool gMoveAdmitDependents = false;
inline bool gWriteAdmitVitals = false;
inline bool gWriteAdmitDepartment = false;
inline bool gWriteAdmitLocations = false;

// The hospital stay of the patient whose lab is being transferred; no object
// outside a lab transfer. The lab screens read its AdmitDate and AdmitTime.
inline std::unique_ptr<InfantHospitalStay> gInfantHospitalStay;

// The infant's birth date plus birth time, to the minute, set by the lab
// interface's infant lookup from the birth record.
inline QDateTime gInfantBirthDate;

} // namespace tavrel
