#include "records/InfantHospitalStay.h"

#include "data/DE1.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "records/RecordValue.h"

namespace tavrel {

namespace {

const QString kStayModule = QStringLiteral("Infant Hospital Stay Class Module");

std::unique_ptr<Recordset> newStayRecordset() {
    auto rs = std::make_unique<Recordset>();
    rs->setCursorType(adOpenStatic);
    rs->setLockType(adLockOptimistic);
    rs->setActiveConnection(&DE1().CNN1);
    return rs;
}

// The text of a Variant held for a text property: Empty reads "", Null raises.
QString heldText(const QVariant& value) {
    if (IsEmptyValue(value)) return {};
    if (IsNullValue(value)) raiseInvalidUseOfNull();
    return value.toString();
}

} // namespace

InfantHospitalStay::InfantHospitalStay() : mAdmitDate(QDate(1899, 12, 30), QTime(0, 0)) {
    mStay = newStayRecordset();
    mStay2 = newStayRecordset();
    RenewInfantHospitalStayErrors();
}

InfantHospitalStay::~InfantHospitalStay() {
    try {
        mStay.reset();
        mStay2.reset();
        for (const QString& name : mOpenedShared) {
            Recordset& rs = DE1().rs(name);
            if (!rs.isOpen()) continue;
            if (!rs.bof() && !rs.eof() && rs.EditMode() != adEditNone) rs.CancelUpdate();
            rs.Close();
        }
    } catch (const RuntimeError& e) {
        LogRecordCriticalError(e.number(), e.description(), kStayModule, QStringLiteral("Terminate"));
    }
    gInfantHospitalStayErrors.reset();
}

void InfantHospitalStay::setInfantPatientID(const QString& value) {
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok) raiseError(err::TypeMismatch);
    if (number < -2147483648.5 || number >= 2147483647.5) raiseError(err::Overflow);
    mInfantID = static_cast<std::int32_t>(std::nearbyint(number));
}

void InfantHospitalStay::setAdmitDate(const QVariant& value) {
    if (IsNullValue(value)) raiseInvalidUseOfNull();
    if (IsEmptyValue(value)) {
        mAdmitDate = QDateTime(QDate(1899, 12, 30), QTime(0, 0));
        return;
    }
    QDateTime date;
    if (value.typeId() == QMetaType::QDate) date = QDateTime(value.toDate(), QTime(0, 0));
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

bool InfantHospitalStay::openStay(const QString& sql, const QVariantList& values) {
    if (mStay->isOpen()) mStay->Close();
    mStay->Open(sql, values);
    return !mStay->eof();
}

void InfantHospitalStay::critical(long number, const QString& description, const QString& procedure) {
    if (!gInfantHospitalStayErrors) RenewInfantHospitalStayErrors();
    AddCriticalError(*gInfantHospitalStayErrors, number, description, kStayModule, procedure);
}

Recordset& InfantHospitalStay::executeShared(const QString& command, const QString& sql, const QVariantList& values) {
    NamedCommand& named = DE1().Commands(command);
    Recordset& rs = named.recordset();
    if (rs.isOpen()) rs.Close();
    named.CommandText = sql;
    rs.setActiveConnection(&DE1().CNN1);
    rs.setCursorType(named.cursorType());
    rs.setLockType(named.lockType());
    rs.Open(sql, values);
    if (!mOpenedShared.contains(named.Name(), Qt::CaseInsensitive)) mOpenedShared.append(named.Name());
    return rs;
}

void InfantHospitalStay::RetrieveHospitalAdmitDischageData() {
    try {
        if (mAdmitID.isNull() || mAdmitID.toDouble() == 0) {
            mAdmitID = 0;
            return;
        }
        const QVariant admitID = mAdmitID;
        if (!openStay(QStringLiteral("select InfantAdmits.*, InfantAdmits.Weight as AdmitWeight, "
                                     "InfantAdmits.AdmitID as \"InfantAdmits.AdmitID\", InfantDischarges.* "
                                     "from InfantAdmits left join InfantDischarges "
                                     "on InfantAdmits.OrgID = InfantDischarges.OrgID "
                                     "and InfantAdmits.AdmitID = InfantDischarges.AdmitID "
                                     "where InfantAdmits.OrgID = $1 and InfantAdmits.AdmitID = $2"),
                      {gOrgID, admitID})) {
            mAdmitID = 0;
            mStay->Close();
            return;
        }
        Recordset& rs = *mStay;
        auto present = [&](const char* column) { return !rs[column].isNull(); };
        auto text = [&](const char* column) { return rs[column].toString(); };
        auto date = [&](const char* column) {
            const QVariant v = rs[column].Value();
            return v.typeId() == QMetaType::QDate ? QVariant(QDateTime(v.toDate(), QTime(0, 0)))
                                                  : QVariant(v.toDateTime());
        };
        mAdmitID = rs["InfantAdmits.AdmitID"].Value();
        if (!present("AdmitDate")) raiseInvalidUseOfNull();
        setAdmitDate(date("AdmitDate"));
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
        mStay->Close();

        if (openStay(QStringLiteral("select WorkingWeight from Vitals where OrgID = $1 and AdmitID = $2"),
                     {gOrgID, mAdmitID})
            && present("WorkingWeight"))
            mAdmitWorkingWeight = rs["WorkingWeight"].Value();
        mStay->Close();
    } catch (const RuntimeError& e) {
        critical(e.number(), e.description(), QStringLiteral("RetrieveHospitalAdmitDischargeData"));
    }
}

} // namespace tavrel
