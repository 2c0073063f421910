/*
 * Derives respiratory figures from the flowsheet: the lowest ratio of blood oxygen to oxygen
 * percent, the days with apnea, and the days on each oxygen device. The device count loads an
 * infant's oxygen runs, walks day by day from the first start to the last end, and leaves its
 * results in global counters. For cannula and hood it asks IsO2RunAboveRoomAir, which keeps the
 * details of one run in memory because the walk tends to ask about the same run on many days in a
 * row. ResetO2RunDetailCache must be called when those details may have changed.
 */
#include "calc/modRespiratoryDays.h"

#include "calc/CalcCommon.h"
#include "calc/modFlowsheetDays.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"

#include <algorithm>
#include <vector>

namespace tavrel {

namespace {

bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Both days are kept because they can differ: with a day starting at 07:00, a detail at 03:00 on 5
// May belongs to flowsheet day 4 May.
struct RunDetail {
    QDate flowsheetDay;
    QVariant o2Percent;
    QDate dataDate;
    QTime dataTime;
};

// The details of the run named by gO2RunDetailRunID, in moment order; the search for the latest
// earlier reading relies on that order.
std::vector<RunDetail> gO2RunDetailRows;
// 0 stands for no run loaded.
std::int32_t gO2RunDetailRunID = 0;

} // namespace

// Pairs each arterial gas in the window, both ends included, with the oxygen percent in force at
// its moment and keeps the smallest quotient. The result is -1 when no gas could be paired.
double GetLowestPaFiRatio(std::int32_t patientID, const QDateTime& windowStart, const QDateTime& windowEnd) {
    double lowest = -1;
    auto gases = OpenReadOnly(QStringLiteral("select dbo.CombineDateTime(DataDate, DataTime) as DataDateTime, O2 from "
                                             "NrsBloodGases where OrgID = $1 and PatientID = $2 and "
                                             "dbo.CombineDateTime(DataDate, DataTime) >= $3 and "
                                             "dbo.CombineDateTime(DataDate, DataTime) <= $4 and Type = 'ABG' and "
                                             "O2 is not null"),
                              {gOrgID, patientID, windowStart, windowEnd});
    for (; !gases->eof(); gases->MoveNext()) {
        const double o2 = (*gases)["O2"].Value().toDouble();
        // The two newest details up to the gas: the one in force and the one before it.
        auto details = OpenReadOnly(
            QStringLiteral("select O2Percent, DeliveryMode from InfantO2TherapyRunDetails where OrgID = $1 and "
                           "PatientID = $2 and dbo.CombineDateTime(DataDate, DataTime) <= $3 and Revised = 0 and "
                           "(O2Percent <> 0 or O2Percent is null) order by dbo.CombineDateTime(DataDate, DataTime) "
                           "desc limit 2"),
            {gOrgID, patientID, (*gases)["DataDateTime"].Value()});
        // Without any detail up to the gas there is no percent to divide by, so the gas is left
        // out.
        if (details->eof()) continue;
        const QString mode = (*details)["DeliveryMode"].Value().toString();
        QVariant percent;
        if (mode == u"Discontinued") {
            // After therapy has been discontinued the infant breathes room air, so the detail's
            // own percent is not used.
            percent = 21;
        } else if (mode == u"DCO2") {
            // A DCO2 detail takes its percent from the detail before it, which is why the
            // statement fetches two. Without an earlier one the gas is skipped.
            details->MoveNext();
            if (details->eof()) continue;
            percent = (*details)["O2Percent"].Value();
        } else {
            percent = (*details)["O2Percent"].Value();
        }
        // The statement lets null percents through so that a Discontinued detail without one is
        // still found; here such a null, or a zero, would spoil the division.
        if (isNull(percent) || percent.toDouble() == 0) continue;
        // The percent is used as a whole number, not a fraction: an O2 of 80 at 40 percent gives
        // 2, not 200.
        const double ratio = o2 / percent.toDouble();
        // The -1 marks that nothing has been found yet and must not win as the smallest value.
        if (lowest == -1 || ratio < lowest) lowest = ratio;
    }
    return lowest;
}

std::int32_t CountApneaDays(std::int32_t patientID, double shift) {
    // An infant without apnea days is missing from the hash and counts as 0.
    return CountApneaDays(std::vector<std::int32_t>{patientID}, shift).value(patientID, 0);
}

// A day counts when a single entry carries both a listed activity and a listed respiratory
// pattern; the two on separate entries do not add up to one.
QHash<std::int32_t, std::int32_t> CountApneaDays(const std::vector<std::int32_t>& patients, double shift) {
    const QString activities = GetDataPointTranslations(QStringLiteral("SleepApneaDays"), QStringLiteral("ABsActivity"));
    const QString patterns =
        GetDataPointTranslations(QStringLiteral("SleepApneaDays"), QStringLiteral("RespiratoryPattern"));
    // The two lateral joins pair each activity of an entry with each of its patterns, so one entry
    // can give several rows. Counting distinct days removes these repeats.
    auto rs = OpenReadOnly(
        QStringLiteral("select PatientID, count(distinct ") + FlowsheetDayExpr(QStringLiteral("$3")) +
            QStringLiteral(") from NrsABs cross join lateral dbo.BuildNrsChildTable('ABsActivity', InternalActivity) "
                           "activities cross join lateral dbo.BuildNrsChildTable('RespiratoryPattern', "
                           "InternalRespPattern) respirations where NrsABs.OrgID = $1 and PatientID = any($2::int[]) "
                           "and Revised = 0 and respirations.FSCodeID in (select FSCodeID from "
                           "dbo.BuildNrsChildTable('', $4::text)) and activities.FSCodeID in (select FSCodeID from "
                           "dbo.BuildNrsChildTable('', $5::text)) group by PatientID"),
        {gOrgID, PatientIdArray(patients), shift, patterns, activities});
    QHash<std::int32_t, std::int32_t> counts;
    for (; !rs->eof(); rs->MoveNext())
        counts.insert((*rs)[0].Value().toInt(), static_cast<std::int32_t>((*rs)[1].Value().toLongLong()));
    return counts;
}

// A day goes to at most one device, in the order vent, CPAP, cannula, hood. Cannula and hood days
// also need oxygen above room air. A day that meets none of this is not counted.
void CountO2DeviceDays(std::int32_t patientID, double shift) {
    // Cleared before the query, so an infant without runs ends with zeros and not with the
    // previous infant's days.
    gVentO2Days = gCPAPO2Days = gCannulaO2Days = gHoodO2Days = 0;
    // The end is moved back a minute more, so a run ending exactly at the
    // flowsheet start ends on the day before; an open run ends now.
    auto rs = OpenReadOnly(
        QStringLiteral("select InfantO2TherapyRuns.InfantO2TherapyRunID, ") +
            FlowsheetDayExpr(QStringLiteral("$3"), QStringLiteral("StartDate"), QStringLiteral("StartTime")) +
            QStringLiteral(" as StartDay, coalesce(") +
            FlowsheetDayExpr(QStringLiteral("$4"), QStringLiteral("EndDate"), QStringLiteral("EndTime")) +
            QStringLiteral(", dbo.CVTGetDate()::date) as EndDay, coalesce(IsVent, false) as IsVent, "
                           "coalesce(IsCPAP, false) as IsCPAP, coalesce(IsCannula, false) as IsCannula, "
                           "coalesce(IsHood, false) as IsHood from InfantO2TherapyRuns left join O2DeliveryModes on "
                           "InfantO2TherapyRuns.DeliveryMode = O2DeliveryModes.O2DeliveryModeID where OrgID = $1 and "
                           "PatientID = $2 order by StartDay"),
        {gOrgID, patientID, shift, shift + 1.0 / 1440});
    // Start and end are flowsheet days, and both belong to the run.
    struct Run {
        std::int32_t id;
        QDate start, end;
        bool vent, cpap, cannula, hood;
    };
    std::vector<Run> runs;
    for (; !rs->eof(); rs->MoveNext())
        runs.push_back({(*rs)["InfantO2TherapyRunID"].Value().toInt(), (*rs)["StartDay"].Value().toDate(),
                        (*rs)["EndDay"].Value().toDate(), (*rs)["IsVent"].Value().toBool(),
                        (*rs)["IsCPAP"].Value().toBool(), (*rs)["IsCannula"].Value().toBool(),
                        (*rs)["IsHood"].Value().toBool()});
    if (runs.empty()) return;
    // The rows are ordered by start day, so the first one has the earliest start.
    const QDate first = runs.front().start;
    // Walk to the latest end of any run: a long run that started early may
    // outlast the run that starts last.
    QDate last = runs.front().end;
    for (const Run& r : runs) last = std::max(last, r.end);
    // An invalid date compares below any valid one and stays invalid when a day is added, so
    // without the isValid test a missing start would loop forever.
    for (QDate d = first; d.isValid() && d <= last; d = d.addDays(1)) {
        // Finds the first run, in start order, that has the given device flag and includes day d.
        // The flag is passed as a member pointer so that one search serves all four devices.
        auto covering = [&](bool Run::*kind) -> const Run* {
            for (const Run& r : runs)
                if (r.*kind && r.start <= d && r.end >= d) return &r;
            return nullptr;
        };
        if (covering(&Run::vent)) {
            ++gVentO2Days;
        } else if (covering(&Run::cpap)) {
            ++gCPAPO2Days;
        } else {
            const Run* cannula = covering(&Run::cannula);
            // A cannula run without oxygen above room air does not end the search: the hood is
            // still tried for that day.
            if (cannula && IsO2RunAboveRoomAir(d, cannula->id, patientID)) {
                ++gCannulaO2Days;
            } else if (const Run* hood = covering(&Run::hood); hood && IsO2RunAboveRoomAir(d, hood->id, patientID)) {
                ++gHoodO2Days;
            }
        }
    }
}

// Looks for a reading above 21 on the day itself, then for a reading exactly at the day's start,
// and last at the newest reading from an earlier day, which is taken to hold until something
// replaces it.
bool IsO2RunAboveRoomAir(const QDate& flowsheetDay, std::int32_t runID, std::int32_t patientID) {
    // Only a change of run reads the database. The rows keep the flowsheet days worked out with
    // the gFlowsheetDayShift of that moment, so a new shift needs a cache reset.
    if (runID != gO2RunDetailRunID) {
        gO2RunDetailRows.clear();
        auto rs = OpenReadOnly(QStringLiteral("select ") + FlowsheetDayExpr(QStringLiteral("$4")) +
                                   QStringLiteral(" as FlowsheetDate, O2Percent, DataDate, DataTime from "
                                                  "InfantO2TherapyRunDetails where OrgID = $1 and PatientID = $2 and "
                                                  "InfantO2TherapyRunID = $3 and Revised = 0 order by DataDate, DataTime"),
                               {gOrgID, patientID, runID, gFlowsheetDayShift});
        for (; !rs->eof(); rs->MoveNext())
            gO2RunDetailRows.push_back({(*rs)["FlowsheetDate"].Value().toDate(), (*rs)["O2Percent"].Value(),
                                        (*rs)["DataDate"].Value().toDateTime().date(),
                                        (*rs)["DataTime"].Value().toDateTime().time()});
        gO2RunDetailRunID = runID;
    }
    if (gO2RunDetailRows.empty()) return false;
    // Exactly 21 is room air and does not count, nor does a missing percent.
    auto above = [](const QVariant& p) { return !isNull(p) && p.toDouble() > 21; };
    // One reading above 21 is enough, whatever the others on that day say.
    for (const RunDetail& r : gO2RunDetailRows)
        if (r.flowsheetDay == flowsheetDay && above(r.o2Percent)) return true;
    // Without a configured start time the flowsheet day begins at midnight.
    const QTime dayStart = gFlowsheetStartTime.isValid() ? gFlowsheetStartTime.time() : QTime(0, 0);
    // A reading at the very start of the day settles the day's opening state, and the search above
    // found nothing higher, so an earlier day's value must not carry over. Comparing as text
    // ignores fractions of a second.
    for (const RunDetail& r : gO2RunDetailRows)
        if (r.dataDate == flowsheetDay && r.dataTime.toString(QStringLiteral("HH:mm:ss")) ==
                                              dayStart.toString(QStringLiteral("HH:mm:ss")))
            return false;
    // If the last earlier reading was 30 percent on 3 May and 4 May has none, 4 May counts as
    // above room air. Without an earlier reading, or when the latest one has no percent, the
    // answer is false.
    const RunDetail* latest = nullptr;
    for (const RunDetail& r : gO2RunDetailRows)
        if (r.flowsheetDay < flowsheetDay) latest = &r;   // rows are in moment order
    return latest && above(latest->o2Percent);
}

// Clearing the ID makes the next question about a run read its details again, even for the run
// that was loaded last.
void ResetO2RunDetailCache() {
    gO2RunDetailRows.clear();
    gO2RunDetailRunID = 0;
}

} // namespace tavrel
