/*
 * Writes counts of days, such as line, apnea, oxygen or hospital days, a line flag for each day of
 * a stay and the worst stage of a condition. Apart from the oxygen days, the figures come from
 * calculations that perBatch runs once for all infants read together; each calculator then picks
 * its own infant's value. Those results are held under a text key, so the key has to name whatever
 * can change the result. Oxygen days are counted per infant into globals that the oxygen data
 * points share.
 */
#include "calc/modFeedingMilestones.h"
#include "calc/modFlowsheetDays.h"
#include "calc/modRespiratoryDays.h"
#include "calc/modStayCounters.h"
#include "calc/CalcCommon.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"

#include <QSet>
#include <algorithm>
#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"

namespace tavrel {
namespace {

// A line data point's translation key: not always spelled like its code.
struct LineKey {
    const char* code;
    // Given to translations in place of the code, once for the IV sites and once for the wound
    // sites.
    const char* key;
};
constexpr LineKey kLineKeys[] = {
    {"CVLdays", "CVLDays"}, {"PCVCdays", "PCVCDays"}, {"UACdays", "UACDays"}, {"UVCdays", "UVCDays"}};

// The cast cuts a fraction off instead of rounding, so 2.9 would be written as 2.
void writeCount(ExtractContext& c, double count) { c.write(QString::number(qint64(count))); }

// The infant's days of stools with blood: positive guaiac entries, or with
// the flowsheet the stool types the data point translates.
QList<QDate> bloodStoolDays(ExtractContext& c, const QString& dataPointCode) {
    // Without the flowsheet the data point code plays no part: both blood stool points use the one
    // list held under this key.
    if (!gNursingFlowsheetEnabled)
        return c.perBatch<InfantDayLists>(QStringLiteral("guaiac days"), ListGuaiacPositiveDays)
            .value_or(QList<QDate>());
    const QString codes = c.translations(dataPointCode, QStringLiteral("StoolType"));
    // The codes are part of the key, so data points with different stool types do not get each
    // other's list, while equal codes share one calculation.
    return c
        .perBatch<InfantDayLists>(QStringLiteral("stool days ") + codes,
                                  [&](const auto& patients) {
                                      return ListStoolTypeDays(patients, codes, c.flowsheetDayOffset);
                                  })
        .value_or(QList<QDate>());
}

// The infant's line days of a data point's translation key.
QList<QDate> lineDays(ExtractContext& c, const QString& key) {
    const QString ivSites = c.translations(key, QStringLiteral("IVSite"));
    const QString woundSites = c.translations(key, QStringLiteral("WoundSite"));
    // Both site lists go into the key. The bar keeps apart lists that would join to the same text,
    // such as 1 with 23 and 12 with 3.
    return c
        .perBatch<InfantDayLists>(QStringLiteral("line days ") + ivSites + u'|' + woundSites,
                                  [&](const auto& patients) {
                                      return ListLineDays(patients, ivSites, woundSites, c.flowsheetDayOffset);
                                  })
        .value_or(QList<QDate>());
}

} // namespace

void WriteBloodStoolDays(ExtractContext& c) {
    const QList<QDate> days = bloodStoolDays(c, QStringLiteral("BloodStoolDays"));
    // Distinct days that are dates.
    writeCount(c, double(std::count_if(days.begin(), days.end(), [](const QDate& d) { return d.isValid(); })));
}

// Gets its day list the way WriteBloodStoolDays does, but with stool types translated for its own
// key, and hands it to CountDayRuns instead of counting the days. An infant without a list goes in
// as an empty one.
void WriteBloodStoolDaysDiscrete(ExtractContext& c) {
    writeCount(c, CountDayRuns(bloodStoolDays(c, QStringLiteral("bloodstooldaysdiscrete"))));
}

void WriteLineDays(ExtractContext& c) {
    // Without the flowsheet no element is written at all, not even a 0.
    if (!gNursingFlowsheetEnabled) return;
    for (const LineKey& line : kLineKeys) {
        if (c.code != QLatin1String(line.code)) continue;
        return writeCount(c, double(lineDays(c, QString::fromLatin1(line.key)).size()));
    }
}

// Marks the flowsheet days of each stay with Y or N, by whether the day is among the infant's line
// days. Days between stays get no mark.
void WriteLineInPlace(ExtractContext& c) {
    const QList<QDate> days = lineDays(c, QStringLiteral("LineinPlace"));
    const QSet<QDate> withLine(days.begin(), days.end());
    // Stays in the order they were admitted.
    const InfantRows::Range stays = c.staysLatestFirst();
    // The index is unsigned, so it is tested before it is lowered: with 2 stays it takes 1, then
    // 0, and with none the body does not run.
    for (std::size_t i = stays.size(); i-- > 0;) {
        const InfantRows::Row stay = stays[i];
        // Both ends are the flowsheet dates of their moments, as every entry's day is.
        const QDate first = FlowsheetDayOf(
            CombineMoment(stay["AdmitDate"].toDateTime(), stay["AdmitTime"].toDateTime()), c.flowsheetDayOffset);
        const QVariant dischargeDate = stay["DischargeDate"];
        // An open stay runs to the server's moment. That is read once per run, so open stays of
        // different infants end at the same time.
        const QDateTime discharged =
            dischargeDate.isNull() ? c.now()
                                   : CombineMoment(dischargeDate.toDateTime(), stay["DischargeTime"].toDateTime());
        const QDate last = FlowsheetDayOf(discharged, c.flowsheetDayOffset);
        // Both ends are included: a stay from the 3rd to the 5th gets three marks.
        for (QDate day = first; day <= last; day = day.addDays(1)) {
            // The birth flowsheet date is day 1, hence the + 1: a day two dates later is 2 + 1 =
            // 3.
            QDomElement record =
                c.flowsheetDayRecord(QStringLiteral("FlowsheetDayStatus"), c.birthFlowsheetDate.daysTo(day) + 1);
            c.append(record, c.name, withLine.contains(day) ? QStringLiteral("Y") : QStringLiteral("N"));
        }
    }
}

void WriteIsoletteDays(ExtractContext& c) {
    if (!gNursingFlowsheetEnabled) return;
    const QString codes = c.translations(QStringLiteral("IsoletteDays"), QStringLiteral("TempEnv"));
    const auto days = c.perBatch<QHash<std::int32_t, std::int32_t>>(
        QStringLiteral("isolette days"),
        [&](const auto& patients) { return CountTempEnvDays(patients, codes, c.flowsheetDayOffset); });
    writeCount(c, days.value_or(0));
}

// Does not ask whether the flowsheet is in use, so the element is written either way, with 0 for
// an infant the batch count leaves out.
void WriteSleepApneaDays(ExtractContext& c) {
    const auto days = c.perBatch<QHash<std::int32_t, std::int32_t>>(
        QStringLiteral("apnea days"), [&](const auto& patients) { return CountApneaDays(patients, c.flowsheetDayOffset); });
    writeCount(c, days.value_or(0));
}

void WriteTPNdays(ExtractContext& c) {
    const auto days = c.perBatch<InfantCounts>(
        QStringLiteral("TPN days"), [&](const auto& patients) { return CountTPNDays(patients, c.flowsheetDayOffset); });
    writeCount(c, days.value_or(0));
}

void WriteNICUdays(ExtractContext& c) {
    const auto days = c.perBatch<QHash<std::int32_t, std::int32_t>>(
        QStringLiteral("hospital days"), [](const auto& patients) { return CountHospitalDays(patients); });
    writeCount(c, days.value_or(0));
}

void WriteO2Days(ExtractContext& c) {
    // The first oxygen data point of an infant counts for all five.
    if (!c.o2DaysComputed) {
        // Leaves its counts in the globals read below. They hold one infant at a time, so the flag
        // has to be false again when the next infant starts, or that infant would be given these
        // counts.
        CountO2DeviceDays(c.patientID, c.flowsheetDayOffset);
        c.o2DaysComputed = true;
    }
    // A code not named below gets the sum: 3 ventilator, 2 CPAP, 4 cannula and 1 hood days are
    // written as 10.
    const QString& code = c.code;
    if (code == u"VentO2days") writeCount(c, gVentO2Days);
    else if (code == u"CPAPO2days") writeCount(c, gCPAPO2Days);
    else if (code == u"NasalCanulaO2Days") writeCount(c, gCannulaO2Days);
    else if (code == u"HoodO2Days") writeCount(c, gHoodO2Days);
    else writeCount(c, gVentO2Days + gCPAPO2Days + gCannulaO2Days + gHoodO2Days);
}

void WriteProblemStage(ExtractContext& c) {
    const QString classifier = c.code == u"IVHGrade" ? QStringLiteral("IVH") : QStringLiteral("ROP");
    const auto stage = c.perBatch<InfantCounts>(QStringLiteral("stage ") + classifier, [&](const auto& patients) {
        return GetMaxProblemStages(patients, classifier);
    });
    // An infant without a stage gets no element, unlike the day counts, which write 0.
    if (stage) writeCount(c, *stage);
}

} // namespace tavrel
