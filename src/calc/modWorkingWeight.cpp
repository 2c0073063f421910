/*
 * Finds an infant's working weight for a flowsheet day and uses it to turn classified feeds into
 * an average intake per kilogram and day. The weights of one infant at a time are cached in
 * globals: GetWorkingWeightByDay counts the stored entries on each call and reloads when the
 * infant or the count has changed. The intake average asks it for a weight for each day with an
 * amount, so a window usually costs one load and many cheap counts.
 */
#include "calc/modWorkingWeight.h"

#include "calc/CalcCommon.h"
#include "core/Globals.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"

#include <vector>

namespace tavrel {
namespace {

// The cached weights of gWorkingWeightPatientID.
WorkingWeightDays gWorkingWeightRows;

// These conditions must select the same rows as readMany, because the count is compared with the
// number of rows loaded; if they differed, each call would reload.
const QString kWeighed = QStringLiteral(
    " from Vitals where PatientID = $1 and OrgID = $2 and WorkingWeight is not null and WorkingWeight <> 0");

} // namespace

WorkingWeightDays WorkingWeightDays::read(std::int32_t patientID, double shift) {
    std::map<std::int32_t, WorkingWeightDays> days = readMany({patientID}, shift);
    // An infant without weights has no map entry and gets an empty object, whose of() answers -1.
    return days.empty() ? WorkingWeightDays() : std::move(days.begin()->second);
}

std::map<std::int32_t, WorkingWeightDays> WorkingWeightDays::readMany(const std::vector<std::int32_t>& patients,
                                                                     double shift) {
    std::map<std::int32_t, WorkingWeightDays> days;
    auto rs = OpenReadOnly(QStringLiteral("select PatientID, WorkingWeight, ") + FlowsheetDayExpr(QStringLiteral("$3")) +
                               QStringLiteral(" as FlowsheetDate from Vitals where PatientID = any($1::int[]) and "
                                              "OrgID = $2 and WorkingWeight is not null and WorkingWeight <> 0 order "
                                              "by PatientID, DataDate asc, DataTime desc"),
                           {PatientIdArray(patients), gOrgID, shift});
    // Rows are kept in query order, which decides the weight of a day with several entries, since
    // of() takes the first match.
    for (; !rs->eof(); rs->MoveNext())
        days[(*rs)["PatientID"].Value().toInt()].mRows.push_back(
            {(*rs)["FlowsheetDate"].Value().toDate(), (*rs)["WorkingWeight"].Value().toDouble()});
    return days;
}

double WorkingWeightDays::of(const QDate& flowsheetDay) const {
    // The requested day is searched through all rows before the previous day is tried, so an older
    // weight cannot win by standing earlier in the list.
    for (const QDate& day : {flowsheetDay, flowsheetDay.addDays(-1)})
        for (const Row& w : mRows)
            if (w.flowsheetDay == day) return w.weight;
    return -1;
}

double GetWorkingWeightByDay(std::int32_t patientID, double shift, const QDate& flowsheetDay) {
    auto count = OpenReadOnly(QStringLiteral("select count(*) as NumEntries") + kWeighed, {patientID, gOrgID});
    const auto entries = static_cast<std::int32_t>((*count)[0].Value().toLongLong());
    if (patientID != gWorkingWeightPatientID || entries != gWorkingWeightEntryCount) {
        gWorkingWeightRows = WorkingWeightDays::read(patientID, shift);
        gWorkingWeightPatientID = patientID;
        // Taken from the rows really loaded, not from the count above, so an entry added between
        // the two queries makes the next call reload.
        gWorkingWeightEntryCount = static_cast<std::int32_t>(gWorkingWeightRows.size());
    }
    return gWorkingWeightRows.of(flowsheetDay);
}

double GetClassifiedIntakePerKgAverage(std::int32_t patientID, double shift, const QDateTime& windowStart,
                                       const QDateTime& windowEnd, const QString& classifier) {
    return GetClassifiedIntakePerKgAverage(patientID, shift, windowStart, windowEnd, classifier,
                                           GetServerDate().date());
}

double GetClassifiedIntakePerKgAverage(std::int32_t patientID, double shift, const QDateTime& windowStart,
                                       const QDateTime& windowEnd, const QString& classifier, const QDate& today) {
    if (windowEnd.date() > today) return -1;
    const QDate firstDay = FlowsheetDayOf(windowStart, shift);
    const QDate lastDay = FlowsheetDayOf(windowEnd, shift);
    // Both end days count, so a window within one flowsheet day gives 1; a window whose end lies
    // before its start gives 0 or less and is refused.
    const qint64 days = firstDay.daysTo(lastDay) + 1;
    if (days <= 0) return -1;
    const QString day = FlowsheetDayExpr(QStringLiteral("$3"));
    // The test for a non-null CodeValue drops the unmatched rows of the left join, so feeds
    // without the classifier do not count.
    auto rs = OpenReadOnly(
        QStringLiteral("select sum(Amount) as MilkAmount, ") + day +
            QStringLiteral(" as FlowsheetEntryDate from NrsIntakes left join (select * from CodeClassifications "
                           "where CodeType = 'Formulas' and CodeClassifierID = $4) as Classifiers on "
                           "NrsIntakes.DietID = Classifiers.CodeValue where OrgID = $1 and PatientID = $2 and ") +
            day + QStringLiteral(" >= $5::date and ") + day +
            QStringLiteral(" <= $6::date and Revised = 0 and Classifiers.CodeValue is not null group by ") + day,
        {gOrgID, patientID, shift, classifier, makeDateTime(firstDay), makeDateTime(lastDay)});
    double total = 0;
    for (; !rs->eof(); rs->MoveNext()) {
        const QVariant amount = (*rs)["MilkAmount"].Value();
        if (!amount.isValid() || amount.isNull()) continue;
        const double weight = GetWorkingWeightByDay(patientID, shift, (*rs)["FlowsheetEntryDate"].Value().toDate());
        if (weight == -1) return -1;
        // The running total is rounded after each day, so rounding once at the end could give
        // another result. 225 ml at 1500 g adds 225 / 1.5 = 150.
        total = RoundHalfEven(total + amount.toDouble() / (weight / 1000), 1);
    }
    // Days without intake still count in the divisor: a total of 400 over 3 days gives 133.3.
    return RoundHalfEven(total / static_cast<double>(days), 1);
}

} // namespace tavrel
