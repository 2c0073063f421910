#include "records/InfantHospitalStay.h"

#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "records/BirthRecordValues.h"
#include "records/RecordValue.h"
#include "records/StayValues.h"

namespace tavrel {

using namespace stay_values;

namespace {

const QString kVitalsAt = QStringLiteral("select * from Vitals where OrgID = $1 and PatientID = $2 "
                                         "and dbo.CombineDateTime(DataDate, DataTime) = $3");

bool nothing(const QVariant& v) { return !v.isValid() || v.isNull(); }

bool sameId(const QVariant& a, const QVariant& b) { return !nothing(a) && !nothing(b) && a.toLongLong() == b.toLongLong(); }

// Keys, stay and stamps: what a row holds that is no measurement.
bool measured(const QString& column) {
    for (const char* name : {"OrgID", "PatientID", "DataDate", "DataTime", "AdmitID", "UpdatedBy", "UpdatedOn",
                             "VerifiedBy", "VerifiedOn"})
        if (column.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return false;
    return true;
}

bool holdsAMeasurement(Recordset& row) {
    for (int i = 0; i < row.FieldCount(); ++i)
        if (measured(row.field(i).Name()) && !nothing(row.field(i).Value())) return true;
    return false;
}

} // namespace

void InfantHospitalStay::joinAdmitMeasurement(Recordset& row, const QVariant& admitID, bool ownMoment) {
    Connection& cn = DE1().CNN1;
    const QVariant date = row["DataDate"].Value();
    const QVariant time = row["DataTime"].Value();
    if (ownMoment) {
        // The admission's own row, or one it joined already, keeps what it remembers.
        if (sameId(row["AdmitID"].Value(), admitID)) return;
        if (cn.exec(QStringLiteral("select 1 from AdmitJoinedVitals where OrgID = $1 and AdmitID = $2 "
                                   "and DataDate = $3 and DataTime = $4"),
                    {gOrgID, admitID, date, time})
                .rows() > 0)
            return;
    }
    cn.exec(QStringLiteral("insert into AdmitJoinedVitals (OrgID, AdmitID, DataDate, DataTime, PriorWeight, "
                           "PriorWorkingWeight, PriorAdmitID) values ($1, $2, $3, $4, $5::double precision, "
                           "$6::double precision, $7::integer) on conflict (OrgID, AdmitID) do update set "
                           "DataDate = excluded.DataDate, DataTime = excluded.DataTime, PriorWeight = excluded.PriorWeight, "
                           "PriorWorkingWeight = excluded.PriorWorkingWeight, PriorAdmitID = excluded.PriorAdmitID"),
            {gOrgID, admitID, date, time, row["Weight"].Value(), row["WorkingWeight"].Value(), row["AdmitID"].Value()});
}

QVariantMap InfantHospitalStay::leaveAdmitMeasurement(const QDateTime& at, const QVariant& admitID, bool deleting) {
    const PgResult joined = DE1().CNN1.exec(
        QStringLiteral("delete from AdmitJoinedVitals where OrgID = $1 and AdmitID = $2 returning "
                       "dbo.CombineDateTime(DataDate, DataTime) = $3, PriorWeight, PriorWorkingWeight, PriorAdmitID"),
        {gOrgID, admitID, at});
    Recordset& row = executeShared(QStringLiteral("Vitals"), kVitalsAt, {gOrgID, mInfantID, at});
    if (row.eof()) return {};
    if (joined.rows() > 0 && joined.value(0, 0).toBool()) {
        // A measurement the admission joined stays with its own values; one
        // left holding nothing, or of the admission being deleted, goes.
        const QVariant priorAdmit = joined.value(0, 3);
        if (!(deleting && sameId(priorAdmit, admitID))) {
            row["Weight"] = joined.value(0, 1);
            row["WorkingWeight"] = joined.value(0, 2);
            row["AdmitID"] = priorAdmit;
            row["UpdatedBy"] = gUserID;
            row["UpdatedOn"] = GetServerDateTime();
            if (holdsAMeasurement(row)) {
                if (KeepChangeBeyondStamps(row)) {
                    auditOwnChange(ChangeAuditTable::Vitals);
                    row.Update();
                }
                return {};
            }
            row.CancelUpdate();
        }
        auditOwnDelete(DeleteAuditTable::Vitals, row);
        row.Delete();
        return {};
    }
    // Another record's measurement is not the admission's to take.
    if (!sameId(row["AdmitID"].Value(), admitID)) return {};
    QVariantMap own;
    for (int i = 0; i < row.FieldCount(); ++i) own.insert(row.field(i).Name(), row.field(i).Value());
    auditOwnDelete(DeleteAuditTable::Vitals, row);
    row.Delete();
    return own;
}

void InfantHospitalStay::writeAdmitMeasurement(const QDateTime& at, const QVariant& admitID, const QVariant& weight,
                                               bool writeWeight, const QVariant& workingWeight,
                                               const QVariantMap& carried, bool ownMoment) {
    Recordset& row = executeShared(QStringLiteral("Vitals"), kVitalsAt, {gOrgID, mInfantID, at});
    if (row.eof()) {
        row.AddNew();
        for (auto it = carried.cbegin(); it != carried.cend(); ++it) row[it.key()] = it.value();
        row["OrgID"] = gOrgID;
        row["PatientID"] = mInfantID;
        row["DataDate"] = makeDateTime(at.date());
        row["DataTime"] = storedTime(at.time());
        row["Weight"] = weight;
        row["WorkingWeight"] = workingWeight;
        row["AdmitID"] = admitID;
        row["UpdatedBy"] = valueOrNull(mUpdatedBy);
        row["UpdatedOn"] = GetServerDateTime();
        row.Update();
        Audit_Insert_Or_Delete(row, QStringLiteral("Vitals"), mInfantID, QStringLiteral("ins"), {});
        return;
    }
    joinAdmitMeasurement(row, admitID, ownMoment);
    // What the admission's own row carried fills only what the measurement here lacks.
    for (auto it = carried.cbegin(); it != carried.cend(); ++it)
        if (measured(it.key()) && !nothing(it.value()) && nothing(row[it.key()].Value()))
            row[it.key()] = it.value();
    if (writeWeight) row["Weight"] = weight;
    row["WorkingWeight"] = workingWeight;
    row["AdmitID"] = admitID;
    row["UpdatedBy"] = gUserID;
    row["UpdatedOn"] = GetServerDateTime();
    if (KeepChangeBeyondStamps(row)) {
        auditOwnChange(ChangeAuditTable::Vitals);
        row.Update();
    }
}

} // namespace tavrel
