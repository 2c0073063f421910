/*
 * Writes the days of life on which feeding milestones were reached, the count of days without
 * feeds and the periods of more than 12 hours without one. Milestones and count come from
 * calculations that perBatch makes once for the infants read together; a milestone not reached
 * writes nothing, while a missing count writes 0. The periods are worked out here for one infant
 * at a time, from its feeds in time order and its discharges, and each becomes an element with a
 * start and an end.
 */
#include "calc/CalcCommon.h"
#include "calc/modFeedingMilestones.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"

#include <algorithm>
#include <vector>

namespace tavrel {
namespace {

// -1 stands for no day of life and is not written; 0 would be.
void writeDay(ExtractContext& c, std::int32_t day) {
    if (day != -1) c.write(QString::number(day));
}

void writePOShareDay(ExtractContext& c, double share) {
    // With 17 significant digits two different shares cannot give the same key: 1 and 0.5 become
    // "PO share 1" and "PO share 0.5".
    const auto day = c.perBatch<InfantDays>(QStringLiteral("PO share %1").arg(share, 0, 'g', 17), [&](const auto& patients) {
        return GetPOFeedingShareDays(patients, share);
    });
    if (day) writeDay(c, DayOfLifeOf(*day, c.birthFlowsheetDate));
}

// Without an AM/PM part hh counts 24 hours, so three in the afternoon reads 15:00.
QString episodeMoment(const QDateTime& moment) { return moment.toString(QStringLiteral("MM/dd/yy hh:mm")); }

} // namespace

void WriteFeedingsFullDay(ExtractContext& c) {
    const auto day = c.perBatch<InfantDays>(QStringLiteral("first enteral only"), [&](const auto& patients) {
        return GetFirstEnteralOnlyDays(patients, c.flowsheetDayOffset);
    });
    if (day) writeDay(c, DayOfLifeOf(*day, c.birthFlowsheetDate));
}

void WritePOFeedingsDayFull(ExtractContext& c) { writePOShareDay(c, 1); }
void WritePOFeedingsDayHalf(ExtractContext& c) { writePOShareDay(c, 0.5); }

void WritePONGFirstFeedingDOL(ExtractContext& c) {
    // Counts from the calendar birth date, not from the birth flowsheet date that the other
    // milestones use.
    const QDate born = c.column("BirthDate").toDate();
    if (!born.isValid()) return;
    const auto day = c.perBatch<InfantDays>(QStringLiteral("first intake"), GetFirstIntakeDays);
    if (day) writeDay(c, DayOfLifeOf(*day, born));
}

void WriteNPOdays(ExtractContext& c) {
    const auto days = c.perBatch<InfantCounts>(QStringLiteral("NPO days"), [&](const auto& patients) {
        return CountNPODays(patients, c.flowsheetDayOffset);
    });
    c.write(QString::number(days.value_or(0)));
}

void WriteNPOepisodes(ExtractContext& c) {
    const InfantRows::Range stays = c.staysLatestFirst();
    // The last gap takes its end from the latest stay, so there has to be one.
    if (stays.empty()) return;
    // An entry counts once for each classification of its formula other
    // than "same as NPO", and once when the formula has none.
    const InfantRows::Range feeds =
        c.rows(QStringLiteral("select PatientID, dbo.CombineDateTime(DataDate, DataTime) as EntryDateTime from "
                              "ListIntakes left join (select * from CodeClassifications where CodeType = 'Formulas') "
                              "as Classifiers on ListIntakes.DietID = Classifiers.CodeValue where OrgID = $1 and "
                              "PatientID = any($2::int[]) and Revised = 0 and (Amount > 0 or BreastMinutes > 0) and "
                              "(CodeClassifierID is null or CodeClassifierID <> 'SAMEASNPO') order by PatientID, 2"));
    // With one feed or none no period is written. A feed that the join returns twice only adds a
    // gap of 0 ms.
    if (feeds.size() < 2) return;
    const auto episode = [&c](const QDateTime& from, const QDateTime& to) {
        QDomElement e = c.doc->createElement(c.name);
        // Copies of a QDomElement refer to the same node, so appending to this one changes the
        // document.
        QDomElement infant = c.infantNode;
        infant.appendChild(e);
        c.append(e, QStringLiteral("InfantID"), QString::number(c.patientID));
        c.append(e, QStringLiteral("StartDateTime"), episodeMoment(from));
        c.append(e, QStringLiteral("EndDateTime"), episodeMoment(to));
    };
    // A gap ends at the next feed, or at a discharge before it: the infant
    // out of the unit is not fasting in it.
    std::vector<QDateTime> discharges;
    for (std::size_t i = 0; i < stays.size(); ++i) {
        const QVariant dischargeDate = stays[i]["DischargeDate"];
        if (!dischargeDate.isNull())
            discharges.push_back(CombineMoment(dischargeDate.toDateTime(), stays[i]["DischargeTime"].toDateTime()));
    }
    // The search in gap needs ascending moments, while the stays come latest first.
    std::sort(discharges.begin(), discharges.end());
    constexpr qint64 kHalfDayMs = 12 * 3600 * 1000;
    const auto gap = [&](const QDateTime& from, QDateTime to) {
        // Finds the first discharge at or after the feed. With a feed at 08:00, a discharge at
        // 10:00 and the next feed two days later, the gap is cut from 48 hours to 2 and writes
        // nothing.
        const auto discharge = std::lower_bound(discharges.begin(), discharges.end(), from);
        if (discharge != discharges.end() && *discharge < to) to = *discharge;
        // Strictly longer: 08:00 to 20:00 is exactly 12 hours and is no episode.
        if (from.msecsTo(to) > kHalfDayMs) episode(from, to);
    };
    QDateTime previous = feeds.front()["EntryDateTime"].toDateTime();
    for (std::size_t i = 1; i < feeds.size(); ++i) {
        const QDateTime entry = feeds[i]["EntryDateTime"].toDateTime();
        gap(previous, entry);
        previous = entry;
    }
    // The last feed has no next one, so its gap runs to the discharge of the latest stay, or to
    // now while that stay is open. If the feed lies after that discharge, the length is negative
    // and nothing is written.
    const InfantRows::Row stay = stays.front();
    const QVariant dischargeDate = stay["DischargeDate"];
    gap(previous,
        dischargeDate.isNull() ? c.now() : CombineMoment(dischargeDate.toDateTime(), stay["DischargeTime"].toDateTime()));
}

} // namespace tavrel
