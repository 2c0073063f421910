/*
 * Writes an infant's weight, head circumference and length, at birth and day by day, along with
 * the day birth weight was regained and the working weight of each flowsheet day. Birth values are
 * single columns of the infant row, while the daily ones pass through walkDays, which reduces the
 * measurements to one per date and numbers the days from birth. ExtractLargestWeights and
 * ExtractRegainDay have outside linkage so that the growth velocity points can use the same
 * figures. The regain day is kept in the context after its first lookup.
 */
#include "calc/CalcCommon.h"
#include "calc/modStayCounters.h"
#include "calc/modWorkingWeight.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"

namespace tavrel {
namespace {

const QString kDailyStatus = QStringLiteral("DailyStatus");

void writeBirthColumn(ExtractContext& c, const char* column) {
    const QVariant value = c.column(column);
    if (!value.isNull()) c.write(ExtractValueText(value));
}

// Walks measurement rows ordered by date ascending and time descending: each
// date's latest row, with its day of life (the birth date being day 1).
template <typename Use>
void walkDays(ExtractContext& c, const InfantRows::Range& rows, Use use) {
    // Days of life are counted from the birth date, so without a valid one nothing is written.
    const QDate born = c.column("BirthDate").toDate();
    if (!born.isValid()) return;
    QDate last;
    for (const InfantRows::Row row : rows) {
        const QDate date = row["DataDate"].toDate();
        // Rows of a date arrive latest first, so the first one is kept and the rest of that date
        // are skipped. With rows in another order this would pick the wrong measurement or repeat
        // a day.
        if (date == last) continue;
        last = date;
        use(born.daysTo(date) + 1, row);
    }
}

void writeDaily(ExtractContext& c, qint64 dayOfLife, const QString& text) {
    QDomElement record = c.dayOfLifeRecord(kDailyStatus, dayOfLife);
    c.append(record, c.name, text);
}

// With ageOnly the weights only decide which days get a value, and what is written is the
// postmenstrual age in weeks on that day.
void walkWeights(ExtractContext& c, bool ageOnly) {
    walkDays(c, c.measureRows("Vitals", "Weight"), [&](qint64 day, const InfantRows::Row& row) {
        writeDaily(c, day,
                   ageOnly ? QString::number(c.postMenstrualAgeWeeks(day)) : ExtractValueText(row["Measure"]));
    });
}

// Head circumference or length of each day: the flowsheet's current
// assessments while it is in use, else the vital signs.
void walkMeasure(ExtractContext& c, const char* nursingColumn, const char* vitalsColumn) {
    const InfantRows::Range rows = gNursingFlowsheetEnabled ? c.measureRows("NrsAssessments", nursingColumn)
                                                            : c.measureRows("Vitals", vitalsColumn);
    walkDays(c, rows, [&](qint64 day, const InfantRows::Row& row) {
        writeDaily(c, day, ExtractValueText(row["Measure"]));
    });
}

} // namespace

// Maps each date to its largest weight, unlike walkDays, which takes the latest. With 1500 and
// 1520 on one date the result is 1520 whichever came last. The map is sorted by date, which the
// growth velocity points rely on when they step forward through it.
QMap<QDate, QVariant> ExtractLargestWeights(ExtractContext& c) {
    QMap<QDate, QVariant> largest;
    for (const InfantRows::Row row : c.measureRows("Vitals", "Weight")) {
        const QDate date = row["DataDate"].toDate();
        const QVariant weight = row["Measure"];
        const auto found = largest.find(date);
        if (found == largest.end()) largest.insert(date, weight);
        else if (weight.toDouble() > found->toDouble()) *found = weight;
    }
    return largest;
}

// A stored -1 means not looked up yet, and 0 means there is no regain day, including when the
// batch result has no entry for the infant. The lookup covers the whole batch of patients at once.
// Callers have to test for 0 before turning the day into a date.
std::int32_t ExtractRegainDay(ExtractContext& c) {
    if (c.regainDay == -1)
        c.regainDay = c.perBatch<QHash<std::int32_t, std::int32_t>>(QStringLiteral("birth weight regained"),
                                                                    [](const auto& patients) {
                                                                        return GetBirthWeightRegainedDay(patients);
                                                                    })
                          .value_or(0);
    return c.regainDay;
}

void WriteWeightBirth(ExtractContext& c) { writeBirthColumn(c, "BirthWeight"); }
void WriteHeadCircBirth(ExtractContext& c) { writeBirthColumn(c, "headcirc"); }
void WriteLengthBirth(ExtractContext& c) { writeBirthColumn(c, "Length"); }
void WriteWeightCurrent(ExtractContext& c) { walkWeights(c, false); }
void WritePostMenstrAgeCurrent(ExtractContext& c) { walkWeights(c, true); }
void WriteHeadCircCurrent(ExtractContext& c) { walkMeasure(c, "IntHeadCirc", "HeadCirc"); }
void WriteLengthCurrent(ExtractContext& c) { walkMeasure(c, "IntLength", "Length"); }

void WriteRegainBirthWtDay(ExtractContext& c) {
    const std::int32_t day = ExtractRegainDay(c);
    if (day != 0) c.write(QString::number(day));
}

void WriteRegainBirthWtDayWeight(ExtractContext& c) {
    const std::int32_t day = ExtractRegainDay(c);
    const QDate born = c.column("BirthDate").toDate();
    if (day == 0 || !born.isValid()) return;
    // Day 1 is the birth date, hence day - 1: born on 1 March, day 8 is 8 March. A date without a
    // weight yields an invalid value and nothing is written.
    const QVariant weight = ExtractLargestWeights(c).value(born.addDays(day - 1));
    if (weight.isValid()) c.write(ExtractValueText(weight));
}

void WriteWorkingWeightFlowsheetDay(ExtractContext& c) {
    const InfantRows::Range stays = c.staysLatestFirst();
    if (stays.empty()) return;
    // Taken once, so open stays are all measured up to the same moment.
    const QDateTime now = c.now();
    for (const InfantRows::Row stay : stays) {
        const QVariant dischargeDate = stay["DischargeDate"];
        const QDateTime admitted = CombineMoment(stay["AdmitDate"].toDateTime(), stay["AdmitTime"].toDateTime());
        const QDateTime discharged =
            dischargeDate.isNull() ? now : CombineMoment(dischargeDate.toDateTime(), stay["DischargeTime"].toDateTime());
        const QDate last = FlowsheetDayOf(discharged, c.flowsheetDayOffset);
        // Both the admission and the discharge flowsheet day are included. A moment before the
        // flowsheet's start time can belong to the previous day, which is why the offset is
        // applied to both ends.
        for (QDate day = FlowsheetDayOf(admitted, c.flowsheetDayOffset); day <= last; day = day.addDays(1)) {
            const double weight = c.workingWeightOf(day);
            if (weight == -1) continue;
            QDomElement record = c.flowsheetDayRecord(QStringLiteral("FluidNutrition"),
                                                      c.birthFlowsheetDate.daysTo(day) + 1);
            // Rounded half to even before the cast, so 1234.5 becomes 1234 and 1235.5 becomes
            // 1236. The cast then only removes the decimals from the text.
            c.append(record, c.name, QString::number(qint64(RoundHalfEven(weight, 0))));
        }
    }
}

} // namespace tavrel
