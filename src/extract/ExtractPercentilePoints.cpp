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
// site's own table, and its per-day rows with and without the flowsheet.
struct Measure {
    const char* birthColumn;
    const char* rangeType;
    const char* chart;
    const char* nursingSql;   // nullptr: the vital signs also with the flowsheet
    const char* vitalsSql;
};

constexpr Measure kHeadCirc{"headcirc", "hc", "HeadCircChart",
                            "select DataDate, DataTime, IntHeadCirc as Measure from NrsAssessments where OrgID = $1 "
                            "and PatientID = $2 and IntHeadCirc is not null and Revised = 0 order by DataDate asc, "
                            "DataTime desc",
                            "select DataDate, DataTime, HeadCirc as Measure from Vitals where OrgID = $1 and "
                            "PatientID = $2 and HeadCirc is not null order by DataDate asc, DataTime desc"};
constexpr Measure kLength{"Length", "lt", "LengthChart",
                          "select DataDate, DataTime, IntLength as Measure from NrsAssessments where OrgID = $1 and "
                          "PatientID = $2 and IntLength is not null and Revised = 0 order by DataDate asc, DataTime "
                          "desc",
                          "select DataDate, DataTime, Length as Measure from Vitals where OrgID = $1 and PatientID = "
                          "$2 and Length is not null order by DataDate asc, DataTime desc"};
constexpr Measure kWeight{"BirthWeight", "wt", "WeightChart", nullptr,
                          "select DataDate, DataTime, Weight as Measure from Vitals where OrgID = $1 and PatientID = "
                          "$2 and Weight is not null order by DataDate asc, DataTime desc"};

const Measure& measureOf(const QString& code) {
    if (code.startsWith(u"HeadCirc")) return kHeadCirc;
    if (code.startsWith(u"Length")) return kLength;
    return kWeight;
}

struct Reference {
    QVariant p10, p50, p90;
};

// The reference rows of one measure by week, read once per data point and
// infant: the site's own table or the built-in curves, as the site chose.
class References {
public:
    References(const ExtractContext& c, const Measure& m) {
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
        if (ref == mWeeks.end() || ref->second.p50.isNull() || ref->second.p50.toDouble() == 0) return std::nullopt;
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

QDomElement dailyStatus(ExtractContext& c, qint64 day) { return c.dayOfLifeRecord(QStringLiteral("DailyStatus"), day); }

QString velocityText(double earlierWeight, double laterWeight, qint64 earlierDay, qint64 laterDay) {
    return QString::number(qint64(CalcGrowthVelocity(earlierWeight, laterWeight, std::int32_t(earlierDay),
                                                     std::int32_t(laterDay))));
}

} // namespace

void WritePercentileBirth(ExtractContext& c) {
    const Measure& m = measureOf(c.code);
    const QVariant value = c.column(m.birthColumn);
    const QVariant week = c.column("GestationalAgeWeeks");
    if (value.isNull() || week.isNull()) return;
    if (const auto band = References(c, m).bandOf(value.toDouble(), week.toLongLong())) c.write(*band);
}

void WritePercentileCurrent(ExtractContext& c) {
    const Measure& m = measureOf(c.code);
    const QDate born = c.column("BirthDate").toDate();
    if (!born.isValid()) return;
    const char* sql = gNursingFlowsheetEnabled && m.nursingSql ? m.nursingSql : m.vitalsSql;
    auto rows = OpenReadOnly(QString::fromLatin1(sql), {gOrgID, c.patientID});
    if (rows->eof()) return;
    const References references(c, m);
    QDate last;
    for (; !rows->eof(); rows->MoveNext()) {
        const QDate date = (*rows)["DataDate"].Value().toDate();
        if (date == last) continue;
        last = date;
        const qint64 day = born.daysTo(date) + 1;
        // The day's record stands even when the day finds no band.
        QDomElement record = dailyStatus(c, day);
        if (const auto band = references.bandOf((*rows)["Measure"].Value().toDouble(), c.postMenstrualAgeWeeks(day)))
            c.append(record, c.name, *band);
    }
}

void WriteGVpast7day(ExtractContext& c) {
    const QDate born = c.column("BirthDate").toDate();
    if (!born.isValid()) return;
    const QDate today = GetServerDate().date();
    // The largest weight of every date from a week before the first recent date on.
    auto rows = OpenReadOnly(QStringLiteral("select DataDate, max(Weight) as MaxWeight from Vitals where OrgID = $1 "
                                            "and PatientID = $2 and Weight is not null and DataDate > $3 group by "
                                            "DataDate order by DataDate asc"),
                             {gOrgID, c.patientID, makeDateTime(today.addDays(-14))});
    QHash<QDate, double> largest;
    QList<QDate> recent;
    for (; !rows->eof(); rows->MoveNext()) {
        const QDate date = (*rows)["DataDate"].Value().toDate();
        largest.insert(date, (*rows)["MaxWeight"].Value().toDouble());
        if (date > today.addDays(-7)) recent << date;
    }
    for (const QDate& date : recent) {
        const QDate weekBefore = date.addDays(-7);
        if (!largest.contains(weekBefore)) continue;
        const qint64 day = born.daysTo(date) + 1;
        QDomElement record = dailyStatus(c, day);
        c.append(record, c.name, velocityText(largest.value(weekBefore), largest.value(date), day - 7, day));
    }
}

void WriteGVsinceRegainBirthWeight(ExtractContext& c) {
    const std::int32_t regained = ExtractRegainDay(c);
    const QDate born = c.column("BirthDate").toDate();
    if (regained == 0 || !born.isValid()) return;
    const QDate regainDate = born.addDays(regained - 1);
    auto rows = OpenReadOnly(QStringLiteral("select DataDate, max(Weight) as MaxWeight from Vitals where OrgID = $1 "
                                            "and PatientID = $2 and Weight is not null and DataDate >= $3 group by "
                                            "DataDate order by DataDate"),
                             {gOrgID, c.patientID, makeDateTime(regainDate)});
    if (rows->eof() || (*rows)["DataDate"].Value().toDate() != regainDate) return;
    const double regainWeight = (*rows)["MaxWeight"].Value().toDouble();
    for (rows->MoveNext(); !rows->eof(); rows->MoveNext()) {
        const qint64 day = born.daysTo((*rows)["DataDate"].Value().toDate()) + 1;
        QDomElement record = dailyStatus(c, day);
        c.append(record, c.name, velocityText(regainWeight, (*rows)["MaxWeight"].Value().toDouble(), regained, day));
    }
}

} // namespace tavrel
