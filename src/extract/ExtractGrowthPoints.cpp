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
void walkDays(ExtractContext& c, const QString& sql, const QVariantList& values, Use use) {
    const QDate born = c.column("BirthDate").toDate();
    if (!born.isValid()) return;
    auto rows = OpenReadOnly(sql, values);
    QDate last;
    for (; !rows->eof(); rows->MoveNext()) {
        const QDate date = (*rows)["DataDate"].Value().toDate();
        if (date == last) continue;
        last = date;
        use(born.daysTo(date) + 1, *rows);
    }
}

void writeDaily(ExtractContext& c, qint64 dayOfLife, const QString& text) {
    QDomElement record = c.dayOfLifeRecord(kDailyStatus, dayOfLife);
    c.append(record, c.name, text);
}

void walkWeights(ExtractContext& c, bool ageOnly) {
    walkDays(c,
             QStringLiteral("select DataDate, DataTime, Weight from Vitals where OrgID = $1 and PatientID = $2 and "
                            "Weight is not null order by DataDate asc, DataTime desc"),
             {gOrgID, c.patientID}, [&](qint64 day, Recordset& row) {
                 writeDaily(c, day,
                            ageOnly ? QString::number(c.postMenstrualAgeWeeks(day))
                                    : ExtractValueText(row["Weight"].Value()));
             });
}

// Head circumference or length of each day: the flowsheet's current
// assessments while it is in use, else the vital signs.
void walkMeasure(ExtractContext& c, const char* nursingColumn, const char* vitalsColumn) {
    const QString column = QString::fromLatin1(gNursingFlowsheetEnabled ? nursingColumn : vitalsColumn);
    const QString sql =
        gNursingFlowsheetEnabled
            ? QStringLiteral("select DataDate, DataTime, %1 as Measure from NrsAssessments where OrgID = $1 and "
                             "PatientID = $2 and %1 is not null and Revised = 0 order by DataDate asc, DataTime desc")
                  .arg(column)
            : QStringLiteral("select DataDate, DataTime, %1 as Measure from Vitals where OrgID = $1 and PatientID = "
                             "$2 and %1 is not null order by DataDate asc, DataTime desc")
                  .arg(column);
    walkDays(c, sql, {gOrgID, c.patientID},
             [&](qint64 day, Recordset& row) { writeDaily(c, day, ExtractValueText(row["Measure"].Value())); });
}

} // namespace

std::int32_t ExtractRegainDay(ExtractContext& c) {
    if (c.regainDay == -1) c.regainDay = GetBirthWeightRegainedDay(c.patientID);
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
    const QVariant weight =
        OpenReadOnly(QStringLiteral("select max(Weight) from Vitals where OrgID = $1 and PatientID = $2 and "
                                    "DataDate = $3"),
                     {gOrgID, c.patientID, makeDateTime(born.addDays(day - 1))})
            ->field(0)
            .Value();
    if (!weight.isNull()) c.write(ExtractValueText(weight));
}

void WriteWorkingWeightFlowsheetDay(ExtractContext& c) {
    auto stays = OpenReadOnly(QStringLiteral("select AdmitDate, AdmitTime, DischargeDate, DischargeTime from "
                                             "ListInfantHospitalStays where OrgID = $1 and PatientID = $2 order by "
                                             "dbo.CombineDateTime(AdmitDate, AdmitTime) desc"),
                              {gOrgID, c.patientID});
    if (stays->eof()) return;
    const QDateTime now = GetServerDateTime();
    for (; !stays->eof(); stays->MoveNext()) {
        const QVariant dischargeDate = (*stays)["DischargeDate"].Value();
        const QDateTime admitted =
            CombineMoment((*stays)["AdmitDate"].Value().toDateTime(), (*stays)["AdmitTime"].Value().toDateTime());
        const QDateTime discharged =
            dischargeDate.isNull()
                ? now
                : CombineMoment(dischargeDate.toDateTime(), (*stays)["DischargeTime"].Value().toDateTime());
        const QDate last = FlowsheetDayOf(discharged, c.flowsheetDayOffset);
        for (QDate day = FlowsheetDayOf(admitted, c.flowsheetDayOffset); day <= last; day = day.addDays(1)) {
            const double weight = c.workingWeightOf(day);
            if (weight == -1) continue;
            QDomElement record = c.flowsheetDayRecord(QStringLiteral("FluidNutrition"),
                                                      c.birthFlowsheetDate.daysTo(day) + 1);
            c.append(record, c.name, QString::number(qint64(RoundHalfEven(weight, 0))));
        }
    }
}

} // namespace tavrel
