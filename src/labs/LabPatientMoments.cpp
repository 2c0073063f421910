#include "labs/LabPatientMoments.h"

#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "core/Globals.h"
#include "records/InfantHospitalStay.h"
#include "data/DE1.h"
#include "data/Recordset.h"

namespace tavrel {

namespace {
// A time of day held as a time or as a moment on 1899-12-30.
QTime timeOf(const QVariant& value) {
    if (value.isNull()) return QTime(0, 0);
    if (value.typeId() == QMetaType::QTime) return value.toTime();
    return value.toDateTime().time();
}
} // namespace

QDateTime ToTheMinute(const QDateTime& moment) {
    if (!moment.isValid()) return moment;
    const QTime t = moment.time();
    return makeDateTime(moment.date(), QTime(t.hour(), t.minute()));
}

QDateTime LabAdmissionMoment() {
    if (!gInfantHospitalStay)
        throw RuntimeError(err::ObjectVariableNotSet, QStringLiteral("Object variable or With block variable not set"));
    // An entry in the admission's own minute is no entry before it.
    return ToTheMinute(
        makeDateTime(gInfantHospitalStay->AdmitDate().toDateTime().date(), timeOf(gInfantHospitalStay->AdmitTime())));
}

QDateTime LabBirthMoment() { return ToTheMinute(gInfantBirthDate); }

CurrentStayMoments LoadCurrentStayMoments() {
    CurrentStayMoments moments;
    // Date column plus time column of the one row found, or none.
    auto momentOf = [](const QString& sql, const QVariantList& values) {
        Recordset rs;
        rs.setActiveConnection(&DE1().CNN1);
        rs.setCursorType(adOpenStatic);
        rs.setLockType(adLockReadOnly);
        rs.Open(sql, values);
        if (rs.eof() || rs[0].isNull()) return QDateTime();
        const QTime time = timeOf(rs[1].Value());
        return makeDateTime(rs[0].toDateTime().date(), QTime(time.hour(), time.minute()));
    };
    moments.admitted = gInfantHospitalStay
                           ? LabAdmissionMoment()
                           : momentOf(QStringLiteral("select AdmitDate, AdmitTime from InfantAdmits "
                                                     "where OrgID = $1 and PatientID = $2 and AdmitID = $3"),
                                      {gOrgID, gCurrentPatientID, gCurrentAdmitID});
    // The birth moment to the minute, as the lab interface keeps it.
    moments.born = gInfantBirthDate.isValid()
                       ? LabBirthMoment()
                       : momentOf(QStringLiteral("select BirthDate, BirthTime from InfantLiveBirths "
                                                 "where OrgID = $1 and PatientID = $2"),
                                  {gOrgID, gCurrentPatientID});
    return moments;
}

} // namespace tavrel
