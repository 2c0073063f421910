#include "calc/modStayCounters.h"

#include "calc/CalcCommon.h"
#include "core/Globals.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"

#include <cmath>
#include <limits>

namespace tavrel {
namespace {

bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

} // namespace

double CalcGrowthVelocity(double earlierWeight, double laterWeight, std::int32_t earlierDay, std::int32_t laterDay) {
    constexpr double kNone = -999999;
    const std::int64_t days = static_cast<std::int64_t>(laterDay) - earlierDay;
    if (days == 0 || laterWeight == 0 || days > std::numeric_limits<std::int32_t>::max() ||
        days < std::numeric_limits<std::int32_t>::min())
        return kNone;
    const double velocity = (laterWeight - earlierWeight) / (laterWeight / 1000) / static_cast<double>(days);
    if (!std::isfinite(velocity)) return kNone;
    return std::nearbyint(velocity);
}

std::int32_t CountHospitalDays(std::int32_t patientID) {
    auto rs = OpenReadOnly(QStringLiteral("select AdmitDate, DischargeDate from ListInfantHospitalStays where "
                                          "OrgID = $1 and PatientID = $2"),
                           {gOrgID, patientID});
    std::int32_t total = 0;
    QDate today;
    for (; !rs->eof(); rs->MoveNext()) {
        const QVariant admit = (*rs)["AdmitDate"].Value();
        if (isNull(admit)) continue;
        QVariant discharge = (*rs)["DischargeDate"].Value();
        QDate end;
        if (isNull(discharge)) {
            if (!today.isValid()) today = GetServerDate().date();
            end = today;
        } else {
            end = discharge.toDateTime().date();
        }
        total += static_cast<std::int32_t>(admit.toDateTime().date().daysTo(end)) + 1;
    }
    return total;
}

double GetUrineOutputAfterAdmit(std::int32_t patientID) {
    auto admit = OpenReadOnly(QStringLiteral("select * from InfantAdmits where OrgID = $1 and PatientID = $2 "
                                             "order by dbo.CombineDateTime(AdmitDate, AdmitTime) asc limit 1"),
                              {gOrgID, patientID});
    if (admit->eof()) return -1;
    const double weight = std::nearbyint((*admit)["Weight"].Value().toDouble());
    // Without an admission weight there is no rate per kilogram.
    if (weight == 0) return -1;
    const QDateTime moment = CombineMoment((*admit)["AdmitDate"].Value().toDateTime(),
                                           (*admit)["AdmitTime"].Value().toDateTime());
    auto urine = OpenReadOnly(QStringLiteral("select sum(UrineCC) as TotUrine from NrsOutputs where OrgID = $1 and "
                                             "PatientID = $2 and AdmitID = $3 and "
                                             "dbo.CombineDateTime(DataDate, DataTime) <= $4 and Revised = 0"),
                              {gOrgID, patientID, (*admit)["AdmitID"].Value(), moment.addSecs(12 * 3600)});
    const QVariant total = (*urine)["TotUrine"].Value();
    if (isNull(total)) return 0;
    return total.toDouble() / (weight / 1000) / 12;
}

std::int32_t GetBirthWeightRegainedDay(std::int32_t patientID) {
    auto birth = OpenReadOnly(QStringLiteral("select * from InfantLiveBirths where OrgID = $1 and PatientID = $2"),
                              {gOrgID, patientID});
    if (birth->eof()) return 0;
    const QVariant birthWeightValue = (*birth)["BirthWeight"].Value();
    const QVariant birthDateValue = (*birth)["BirthDate"].Value();
    if (isNull(birthWeightValue) || isNull(birthDateValue)) return 0;
    const double birthWeight = std::nearbyint(birthWeightValue.toDouble());
    const QDate birthDate = birthDateValue.toDateTime().date();
    // Every weighing day at or above the birth weight after the birth day, read once.
    auto days = OpenReadOnly(QStringLiteral("select distinct DataDate::date as Day from Vitals where OrgID = $1 and "
                                            "PatientID = $2 and Weight >= $3 and DataDate::date > $4 order by 1"),
                             {gOrgID, patientID, birthWeight, makeDateTime(birthDate)});
    QSet<QDate> qualifying;
    QList<QDate> ordered;
    for (; !days->eof(); days->MoveNext()) {
        const QDate d = (*days)["Day"].Value().toDate();
        qualifying.insert(d);
        ordered << d;
    }
    for (const QDate& d : ordered)
        if (qualifying.contains(d.addDays(1)) && qualifying.contains(d.addDays(2)))
            return static_cast<std::int32_t>(birthDate.daysTo(d)) + 1;
    return 0;
}

} // namespace tavrel
