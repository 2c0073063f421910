#include "labs/LabPatientMoments.h"

#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "records/InfantHospitalStay.h"

namespace tavrel {

namespace {
// A time of day held as a time or as a moment on 1899-12-30.
QTime timeOf(const QVariant& value) {
    if (value.isNull()) return QTime(0, 0);
    if (value.typeId() == QMetaType::QTime) return value.toTime();
    return value.toDateTime().time();
}
} // namespace

QDateTime LabAdmissionMoment() {
    if (!gInfantHospitalStay)
        throw RuntimeError(err::ObjectVariableNotSet, QStringLiteral("Object variable or With block variable not set"));
    return makeDateTime(gInfantHospitalStay->AdmitDate().toDateTime().date(), timeOf(gInfantHospitalStay->AdmitTime()));
}

QDateTime LabBirthMoment() { return gInfantBirthDate; }

} // namespace tavrel
