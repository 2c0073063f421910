/*
 * Places an infant's birth and daily measurements in percentile bands and works out growth
 * velocities from the weights. For the bands, the data point's code selects a Measure, which names
 * the columns and the reference chart, and the References for it are loaded once per run and
 * looked up by week. The velocities use the largest weight of each date and the regain day that
 * the growth points also use. Daily results go into the DailyStatus record of the day of life.
 */
#include "calc/modGrowthChart.h"
#include "calc/modStayCounters.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/Recordset.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"

#include <map>
#include <optional>

namespace tavrel {
namespace {

// One measure: its birth column, the built-in reference's range type, the
// site's own table, and its per-day column with and without the flowsheet.
struct Measure {
    const char* birthColumn;
    const char* rangeType;
    const char* chart;
    const char* nursingColumn;   // nullptr: the vital signs also with the flowsheet
    const char* vitalsColumn;
};

constexpr Measure kHeadCirc{"headcirc", "hc", "HeadCircChart", "IntHeadCirc", "HeadCirc"};
constexpr Measure kLength{"Length", "lt", "LengthChart", "IntLength", "Length"};
constexpr Measure kWeight{"BirthWeight", "wt", "WeightChart", nullptr, "Weight"};

// The code's prefix decides, and a code with neither prefix is taken as weight. The returned
// reference is to a constant, so it can be kept.
const Measure& measureOf(const QString& code) {
    if (code.startsWith(u"HeadCirc")) return kHeadCirc;
    if (code.startsWith(u"Length")) return kLength;
    return kWeight;
}

struct Reference {
    QVariant p10, p50, p90;
};

// The reference rows of one measure by week: the site's own table or the
// built-in curves, as the site chose.
class References {
public:
    References(const ExtractContext& c, const Measure& m) {
        // The comparison ignores case, and a setting other than "userdef" leads to the built-in
        // curves. Only those depend on the infant's sex.
        if (ConfigItem(QStringLiteral("GrowthChartRef")).toString().toLower() == u"userdef") {
            auto rows = OpenReadOnly(QStringLiteral("select Week, Percent10, Percent50, Percent90 from ") +
                                     QString::fromLatin1(m.chart) + QStringLiteral(" order by Week"));
            read(*rows);
        } else {
            QString sex = NullToString(c.column("GenderCodeID"));
            QString message;
            read(*GetReferenceCurve(QString::fromLatin1(m.rangeType), sex, message));
        }
    }

    // "<10%", "10 to 90%" or ">90%" of the value at the week; none without a reference.
    std::optional<QString> bandOf(double value, qint64 week) const {
        const auto ref = mWeeks.find(week);
        // A week without a row, or with a median that is Null or 0, has no usable reference. The
        // median serves only for this test.
        if (ref == mWeeks.end() || ref->second.p50.isNull() || ref->second.p50.toDouble() == 0) return std::nullopt;
        // The limits belong to the outer bands: with 900 and 1300 as limits, 900 gives "<10%",
        // 1000 gives "10 to 90%" and 1300 gives ">90%". A Null limit switches off its own side
        // only.
        if (!ref->second.p10.isNull() && value <= ref->second.p10.toDouble()) return QStringLiteral("<10%");
        if (!ref->second.p90.isNull() && value >= ref->second.p90.toDouble()) return QStringLiteral(">90%");
        return QStringLiteral("10 to 90%");
    }

private:
    void read(Recordset& rows) {
        // The first row of a week is its reference.
        for (; !rows.eof(); rows.MoveNext())
            mWeeks.try_emplace(rows["Week"].Value().toLongLong(),
                               Reference{rows["Percent10"].Value(), rows["Percent50"].Value(), rows["Percent90"].Value()});
    }
    std::map<qint64, Reference> mWeeks;
};

// The references of the measure for the infant's sex, read once per run.
const References& referencesOf(ExtractContext& c, const Measure& m) {
    // The key has to name whatever the loaded rows depend on. Without the sex in it, the first
    // infant's curves would serve the whole run.
    const QString key = QStringLiteral("references|") + QString::fromLatin1(m.rangeType) + u'|' +
                        NullToString(c.column("GenderCodeID"));
    return c.perRun<References>(key, [&] { return References(c, m); });
}

QDomElement dailyStatus(ExtractContext& c, qint64 day) { return c.dayOfLifeRecord(QStringLiteral("DailyStatus"), day); }

QString velocityText(double earlierWeight, double laterWeight, qint64 earlierDay, qint64 laterDay) {
    // The cast cuts off decimals instead of rounding, so a velocity of 14.8 is written as 14.
    return QString::number(qint64(CalcGrowthVelocity(earlierWeight, laterWeight, std::int32_t(earlierDay),
                                                     std::int32_t(laterDay))));
}

} // namespace

void WritePercentileBirth(ExtractContext& c) {
    const Measure& m = measureOf(c.code);
    const QVariant value = c.column(m.birthColumn);
    const QVariant week = c.column("GestationalAgeWeeks");
    if (value.isNull() || week.isNull()) return;
    // At birth the week is the gestational age itself, while the daily bands use the postmenstrual
    // age of the day.
    if (const auto band = referencesOf(c, m).bandOf(value.toDouble(), week.toLongLong())) c.write(*band);
}

void WritePercentileCurrent(ExtractContext& c) {
    const Measure& m = measureOf(c.code);
    const QDate born = c.column("BirthDate").toDate();
    if (!born.isValid()) return;
    // Weight has no flowsheet column, so it is read from the vital signs even while the flowsheet
    // is in use.
    const bool nursing = gNursingFlowsheetEnabled && m.nursingColumn;
    const InfantRows::Range rows =
        c.measureRows(nursing ? "NrsAssessments" : "Vitals", nursing ? m.nursingColumn : m.vitalsColumn);
    if (rows.empty()) return;
    const References& references = referencesOf(c, m);
    QDate last;
    for (const InfantRows::Row row : rows) {
        const QDate date = row["DataDate"].toDate();
        // Relies on the latest row of a date coming first. Later rows of the same date are passed
        // over.
        if (date == last) continue;
        last = date;
        const qint64 day = born.daysTo(date) + 1;
        // The day's record stands even when the day finds no band.
        QDomElement record = dailyStatus(c, day);
        if (const auto band = references.bandOf(row["Measure"].toDouble(), c.postMenstrualAgeWeeks(day)))
            c.append(record, c.name, *band);
    }
}

void WriteGVpast7day(ExtractContext& c) {
    const QDate born = c.column("BirthDate").toDate();
    if (!born.isValid()) return;
    const QDate today = c.now().date();
    const QMap<QDate, QVariant> largest = ExtractLargestWeights(c);
    // Each date of the last week against the largest weight a week before it.
    for (auto it = largest.upperBound(today.addDays(-7)); it != largest.end(); ++it) {
        const auto weekBefore = largest.find(it.key().addDays(-7));
        // Only a weight on exactly the date seven days earlier will do. There is no search for a
        // near one, so the interval is always seven days.
        if (weekBefore == largest.end()) continue;
        const qint64 day = born.daysTo(it.key()) + 1;
        QDomElement record = dailyStatus(c, day);
        c.append(record, c.name, velocityText(weekBefore->toDouble(), it->toDouble(), day - 7, day));
    }
}

void WriteGVsinceRegainBirthWeight(ExtractContext& c) {
    const std::int32_t regained = ExtractRegainDay(c);
    const QDate born = c.column("BirthDate").toDate();
    if (regained == 0 || !born.isValid()) return;
    const QDate regainDate = born.addDays(regained - 1);
    const QMap<QDate, QVariant> largest = ExtractLargestWeights(c);
    auto it = largest.find(regainDate);
    // Without a weight on the regain date there is no base to compare with, and nothing is
    // written.
    if (it == largest.end()) return;
    const double regainWeight = it->toDouble();
    // Starts one past the regain date, which would otherwise be compared with itself over zero
    // days. The base stays fixed: with day 8 as the regain day, day 15 is measured over days 8 to
    // 15 and day 20 over days 8 to 20.
    for (++it; it != largest.end(); ++it) {
        const qint64 day = born.daysTo(it.key()) + 1;
        QDomElement record = dailyStatus(c, day);
        c.append(record, c.name, velocityText(regainWeight, it->toDouble(), regained, day));
    }
}

} // namespace tavrel
