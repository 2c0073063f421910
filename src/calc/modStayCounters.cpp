/*
 * Computes growth and stay figures for infants from their weights, hospital stays, first admission
 * and birth record. Apart from the growth velocity, which is plain arithmetic, each figure comes
 * in two forms: the form for many infants runs the queries and fills a hash, and the form for one
 * infant calls it with a single ID and turns a missing entry into its default. An infant whose
 * figure cannot be computed is therefore left out of the hash, not stored with a marker value. No
 * results are kept between calls.
 */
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
    // Widened before subtracting, so that day numbers far apart cannot overflow; the test below
    // then rejects a difference that does not fit 32 bits.
    const std::int64_t days = static_cast<std::int64_t>(laterDay) - earlierDay;
    if (days == 0 || laterWeight == 0 || days > std::numeric_limits<std::int32_t>::max() ||
        days < std::numeric_limits<std::int32_t>::min())
        return kNone;
    // The gain is taken per kilogram of the later weight, which is why that weight must not be
    // zero. From 1000 g on day 10 to 1100 g on day 15 this gives 100 / 1.1 / 5 = 18.18, returned
    // as 18.
    const double velocity = (laterWeight - earlierWeight) / (laterWeight / 1000) / static_cast<double>(days);
    if (!std::isfinite(velocity)) return kNone;
    return std::nearbyint(velocity);
}

std::int32_t CountHospitalDays(std::int32_t patientID) {
    return CountHospitalDays(std::vector<std::int32_t>{patientID}).value(patientID, 0);
}

QHash<std::int32_t, std::int32_t> CountHospitalDays(const std::vector<std::int32_t>& patients) {
    auto rs = OpenReadOnly(QStringLiteral("select PatientID, AdmitDate, DischargeDate from ListInfantHospitalStays "
                                          "where OrgID = $1 and PatientID = any($2::int[])"),
                           {gOrgID, PatientIdArray(patients)});
    QHash<std::int32_t, std::int32_t> totals;
    QDate today;
    for (; !rs->eof(); rs->MoveNext()) {
        const QVariant admit = (*rs)["AdmitDate"].Value();
        if (isNull(admit)) continue;
        QVariant discharge = (*rs)["DischargeDate"].Value();
        QDate end;
        if (isNull(discharge)) {
            // Asked for at the first open stay and then kept, so all open stays of one call end on
            // the same date.
            if (!today.isValid()) today = GetServerDate().date();
            end = today;
        } else {
            end = discharge.toDateTime().date();
        }
        // daysTo leaves out the first day, hence the + 1: 1 March to 3 March counts 3. A new hash
        // entry starts at 0, so several stays add up.
        totals[(*rs)["PatientID"].Value().toInt()] += static_cast<std::int32_t>(admit.toDateTime().date().daysTo(end)) + 1;
    }
    return totals;
}

double GetUrineOutputAfterAdmit(std::int32_t patientID) {
    return GetUrineOutputAfterAdmit(std::vector<std::int32_t>{patientID}).value(patientID, -1);
}

QHash<std::int32_t, double> GetUrineOutputAfterAdmit(const std::vector<std::int32_t>& patients) {
    // Each infant's first admission, with its urine up to 12 hours after it.
    auto admits = OpenReadOnly(
        QStringLiteral("select First.PatientID, First.Weight, (select sum(UrineCC) from NrsOutputs where "
                       "NrsOutputs.OrgID = $1 and NrsOutputs.PatientID = First.PatientID and NrsOutputs.AdmitID = "
                       "First.AdmitID and dbo.CombineDateTime(NrsOutputs.DataDate, NrsOutputs.DataTime) <= "
                       "coalesce(dbo.CombineDateTime(First.AdmitDate, First.AdmitTime), First.AdmitDate::date) + "
                       "interval '12 hours' and NrsOutputs.Revised = 0) as TotUrine from (select distinct on "
                       "(PatientID) * from InfantAdmits where OrgID = $1 and PatientID = any($2::int[]) order by "
                       "PatientID, dbo.CombineDateTime(AdmitDate, AdmitTime) asc) as First"),
        {gOrgID, PatientIdArray(patients)});
    QHash<std::int32_t, double> rates;
    for (; !admits->eof(); admits->MoveNext()) {
        // A null weight converts to 0 and is skipped just like a stored zero.
        const double weight = std::nearbyint((*admits)["Weight"].Value().toDouble());
        // Without an admission weight there is no rate per kilogram.
        if (weight == 0) continue;
        const QVariant total = (*admits)["TotUrine"].Value();
        // The SQL sum is null when no urine row matches, which gives a rate of 0 instead of a
        // missing entry. With 36 ml and 1200 g the rate is 36 / 1.2 / 12 = 2.5.
        rates.insert((*admits)["PatientID"].Value().toInt(),
                     isNull(total) ? 0 : total.toDouble() / (weight / 1000) / 12);
    }
    return rates;
}

std::int32_t GetBirthWeightRegainedDay(std::int32_t patientID) {
    return GetBirthWeightRegainedDay(std::vector<std::int32_t>{patientID}).value(patientID, 0);
}

QHash<std::int32_t, std::int32_t> GetBirthWeightRegainedDay(const std::vector<std::int32_t>& patients) {
    const QString ids = PatientIdArray(patients);
    auto birth = OpenReadOnly(QStringLiteral("select PatientID, BirthWeight, BirthDate from InfantLiveBirths where "
                                             "OrgID = $1 and PatientID = any($2::int[])"),
                              {gOrgID, ids});
    QHash<std::int32_t, std::pair<double, QDate>> births;
    for (; !birth->eof(); birth->MoveNext()) {
        const QVariant birthWeightValue = (*birth)["BirthWeight"].Value();
        const QVariant birthDateValue = (*birth)["BirthDate"].Value();
        if (isNull(birthWeightValue) || isNull(birthDateValue)) continue;
        births.insert((*birth)["PatientID"].Value().toInt(),
                      {std::nearbyint(birthWeightValue.toDouble()), birthDateValue.toDateTime().date()});
    }
    QHash<std::int32_t, std::int32_t> regained;
    if (births.isEmpty()) return regained;
    // Every weighing day's largest weight, read once; a day at or above the
    // birth weight after the birth day qualifies.
    auto days = OpenReadOnly(QStringLiteral("select PatientID, DataDate::date as Day, max(Weight) as MaxWeight from "
                                            "Vitals where OrgID = $1 and PatientID = any($2::int[]) and Weight is not "
                                            "null group by 1, 2 order by 1, 2"),
                             {gOrgID, ids});
    QHash<std::int32_t, QList<QDate>> ordered;
    for (; !days->eof(); days->MoveNext()) {
        const std::int32_t patient = (*days)["PatientID"].Value().toInt();
        const auto b = births.find(patient);
        if (b == births.end()) continue;
        const QDate d = (*days)["Day"].Value().toDate();
        if (d > b->second && (*days)["MaxWeight"].Value().toDouble() >= b->first) ordered[patient] << d;
    }
    for (auto it = ordered.begin(); it != ordered.end(); ++it) {
        const QSet<QDate> qualifying(it->begin(), it->end());
        for (const QDate& d : *it) {
            // All three calendar days must qualify, so a day without a weighing breaks the run.
            // The query delivers the dates in ascending order, so the first hit is the earliest
            // start and the search can stop there.
            if (qualifying.contains(d.addDays(1)) && qualifying.contains(d.addDays(2))) {
                // The birth day is day 1: born on 1 May, with 10, 11 and 12 May qualifying, the
                // result is 9 + 1 = 10.
                regained.insert(it.key(), static_cast<std::int32_t>(births.value(it.key()).second.daysTo(d)) + 1);
                break;
            }
        }
    }
    return regained;
}

} // namespace tavrel
