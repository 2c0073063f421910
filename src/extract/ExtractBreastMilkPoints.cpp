#include "calc/CalcCommon.h"
#include "calc/modFeedingMilestones.h"
#include "calc/modWorkingWeight.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"

#include <QHash>

namespace tavrel {
namespace {

const QString kFluidNutrition = QStringLiteral("FluidNutrition");
const QString kBreastMilk = QStringLiteral("FNBRMLK");

// Breast-milk intakes only: their formula carries the breast-milk classifier.
QString breastMilkJoin(const char* table) {
    return QStringLiteral(" join (select * from CodeClassifications where CodeType = 'Formulas' and "
                          "CodeClassifierID = 'FNBRMLK') as Classifiers on ") +
           QString::fromLatin1(table) + QStringLiteral(".DietID = Classifiers.CodeValue ");
}

const QString kNotNPO = QStringLiteral(
    " and DietID not in (select FormulaID from Formulas left join (select * from CodeClassifications where "
    "CodeType = 'Formulas') as Classifiers on FormulaID = Classifiers.CodeValue where CodeClassifierID = "
    "'SAMEASNPO') ");

// Site $1, patient $2, day start $3.
QVariantList patient(const ExtractContext& c) { return {gOrgID, c.patientID, c.flowsheetDayOffset}; }
QString day() { return FlowsheetDayExpr(QStringLiteral("$3")); }

QDateTime birthMoment(const ExtractContext& c) {
    const QVariant date = c.column("BirthDate");
    if (date.isNull()) return {};
    const QVariant time = c.column("BirthTime");
    return time.isNull() ? date.toDateTime() : CombineMoment(date.toDateTime(), time.toDateTime());
}

void appendToDay(ExtractContext& c, const QDate& date, const QString& text) {
    QDomElement record = c.flowsheetDayRecord(kFluidNutrition, c.birthFlowsheetDate.daysTo(date) + 1);
    c.append(record, c.name, text);
}

// Sum per flowsheet day of the query's first column.
QHash<QDate, QVariant> sumsByDay(const QString& sql, const QVariantList& values) {
    QHash<QDate, QVariant> sums;
    auto rows = OpenReadOnly(sql, values);
    for (; !rows->eof(); rows->MoveNext()) sums.insert(rows->field(1).Value().toDate(), rows->field(0).Value());
    return sums;
}

void writeAverageOverFirstDays(ExtractContext& c, int days) {
    const QDateTime born = birthMoment(c);
    if (!born.isValid()) return;
    const QDateTime windowEnd = born.addDays(days);
    // A stay that ended inside the window leaves the window unknown.
    if (!OpenReadOnly(QStringLiteral("select 1 from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 "
                                     "and dbo.CombineDateTime(DischargeDate, DischargeTime) < $3 limit 1"),
                      {gOrgID, c.patientID, windowEnd})
             ->eof())
        return;
    const double average =
        GetClassifiedIntakePerKgAverage(c.patientID, c.flowsheetDayOffset, born, windowEnd, kBreastMilk);
    if (average != -1) c.write(ExtractValueText(average));
}

} // namespace

void WriteAvgBreastMilkFirst14Days(ExtractContext& c) { writeAverageOverFirstDays(c, 13); }
void WriteAvgBreastMilkFirst28Days(ExtractContext& c) { writeAverageOverFirstDays(c, 27); }

void WriteAvgBreastMilkNICUstay(ExtractContext& c) {
    auto stays = OpenReadOnly(QStringLiteral("select AdmitDate, AdmitTime, DischargeDate, DischargeTime from "
                                             "ListInfantHospitalStays where OrgID = $1 and PatientID = $2 order by "
                                             "dbo.CombineDateTime(AdmitDate, AdmitTime)"),
                              {gOrgID, c.patientID});
    if (stays->eof()) return;
    double total = 0;
    qint64 days = 0;
    for (; !stays->eof(); stays->MoveNext()) {
        const QDateTime admitted =
            CombineMoment((*stays)["AdmitDate"].Value().toDateTime(), (*stays)["AdmitTime"].Value().toDateTime());
        const QVariant dischargeDate = (*stays)["DischargeDate"].Value();
        const QDateTime end =
            dischargeDate.isNull()
                ? GetServerDateTime()
                : CombineMoment(dischargeDate.toDateTime(), (*stays)["DischargeTime"].Value().toDateTime());
        const double average =
            GetClassifiedIntakePerKgAverage(c.patientID, c.flowsheetDayOffset, admitted, end, kBreastMilk);
        if (average == -1) return;
        const qint64 n = FlowsheetDayOf(admitted, c.flowsheetDayOffset).daysTo(FlowsheetDayOf(end, c.flowsheetDayOffset)) + 1;
        days += n;
        // Each stay adds its share in whole ml/kg.
        total = RoundHalfEven(total + double(n) * average, 0);
    }
    if (days > 0) c.write(ExtractValueText(RoundHalfEven(total / double(days), 1)));
}

void WriteBreastMilkCals24hr(ExtractContext& c) {
    if (!gNursingFlowsheetEnabled) {
        auto rows = OpenReadOnly(QStringLiteral("select DataDate, BreastMilkDayVolume, BreastMilkStrength from "
                                                "FluidNutrition where BreastMilkDayVolume is not null and "
                                                "BreastMilkStrength is not null and OrgID = $1 and PatientID = $2 "
                                                "order by dbo.CombineDateTime(DataDate, DataTime) desc"),
                                 {gOrgID, c.patientID});
        for (; !rows->eof(); rows->MoveNext()) {
            const double kcal = (*rows)["BreastMilkDayVolume"].Value().toDouble() *
                                BreastMilkKcalPerMl(NullToString((*rows)["BreastMilkStrength"].Value()));
            appendToDay(c, (*rows)["DataDate"].Value().toDate(), ExtractValueText(RoundHalfEven(kcal, 1)));
        }
        return;
    }
    auto rows = OpenReadOnly(QStringLiteral("select sum(CaloriesConsumed), ") + day() +
                                 QStringLiteral(" from ListIntakes") + breastMilkJoin("ListIntakes") +
                                 QStringLiteral("where OrgID = $1 and PatientID = $2 and Revised = 0 and "
                                                "CaloriesConsumed > 0 group by 2 order by 2"),
                             patient(c));
    for (; !rows->eof(); rows->MoveNext())
        appendToDay(c, rows->field(1).Value().toDate(), ExtractValueText(RoundHalfEven(rows->field(0).toDouble(), 1)));
}

void WriteBreastMilkGrams24hr(ExtractContext& c) {
    const QString column = c.code == u"BreastMilkFat24hr" ? QStringLiteral("FatGramsPerDeciliter")
                                                          : QStringLiteral("ProteinGramsPerDeciliter");
    auto rows = OpenReadOnly(QStringLiteral("select sum((%1 / 100) * Amount), ").arg(column) + day() +
                                 QStringLiteral(" from ListIntakes") + breastMilkJoin("ListIntakes") +
                                 QStringLiteral("where OrgID = $1 and PatientID = $2 and Revised = 0 and Amount > 0 "
                                                "group by 2 order by 2"),
                             patient(c));
    for (; !rows->eof(); rows->MoveNext())
        if (!rows->field(0).Value().isNull())
            appendToDay(c, rows->field(1).Value().toDate(),
                        ExtractValueText(RoundHalfEven(rows->field(0).toDouble(), 3)));
}

void WriteBreastMilkPercentOfTotal(ExtractContext& c) {
    const QHash<QDate, QVariant> breastMilk =
        sumsByDay(QStringLiteral("select sum(Amount), ") + day() + QStringLiteral(" from NrsIntakes") +
                      breastMilkJoin("NrsIntakes") +
                      QStringLiteral("where OrgID = $1 and PatientID = $2 and Revised = 0 group by 2"),
                  patient(c));
    auto totals = OpenReadOnly(QStringLiteral("select sum(Amount), ") + day() +
                                   QStringLiteral(" from NrsIntakes where OrgID = $1 and PatientID = $2 and Revised "
                                                  "= 0") +
                                   kNotNPO + QStringLiteral("group by 2 order by 2"),
                               patient(c));
    for (; !totals->eof(); totals->MoveNext()) {
        const double total = totals->field(0).toDouble();
        if (totals->field(0).Value().isNull() || total == 0) continue;
        const QDate date = totals->field(1).Value().toDate();
        const double share = RoundHalfEven(breastMilk.value(date).toDouble() / total * 100, 0);
        appendToDay(c, date, ExtractValueText(share));
    }
}

void WriteBreastMilkExclusiveUseDays(ExtractContext& c) {
    const QString amount = QStringLiteral("coalesce(sum(Amount), 0) + coalesce(sum(BreastMinutes), 0)");
    const QHash<QDate, QVariant> breastMilk =
        sumsByDay(QStringLiteral("select ") + amount + QStringLiteral(", ") + day() +
                      QStringLiteral(" from NrsIntakes") + breastMilkJoin("NrsIntakes") +
                      QStringLiteral("where OrgID = $1 and PatientID = $2 and Revised = 0 group by 2"),
                  patient(c));
    const QHash<QDate, QVariant> totals =
        sumsByDay(QStringLiteral("select ") + amount + QStringLiteral(", ") + day() +
                      QStringLiteral(" from NrsIntakes where OrgID = $1 and PatientID = $2 and Revised = 0") +
                      kNotNPO + QStringLiteral("group by 2"),
                  patient(c));
    // Days on which parenteral nutrition ran are never breast milk alone.
    const QString ivDay = FlowsheetDayExpr(QStringLiteral("$3"), QStringLiteral("NrsIVEntries.DataDate"),
                                           QStringLiteral("NrsIVEntries.DataTime"));
    const QHash<QDate, QVariant> parenteral = sumsByDay(
        QStringLiteral("select count(*), ") + ivDay +
            QStringLiteral(" from NrsIVEntries join NrsIVs on NrsIVs.NrsIVsID = NrsIVEntries.NrsIVsID and "
                           "NrsIVs.OrgID = NrsIVEntries.OrgID where NrsIVEntries.OrgID = $1 and "
                           "NrsIVEntries.PatientID = $2 and AmtInfusedLastHr is not null and NrsIVEntries.Revised = 0 "
                           "and NrsIVs.Revised = 0 and (NrsIVs.LipidsID is not null or NrsIVs.HyperalProteinGrams is "
                           "not null or NrsIVs.HyperalDextrosePct is not null or NrsIVs.SolutionDextrosePct is not "
                           "null) group by 2"),
        patient(c));
    int count = 0;
    for (auto it = totals.begin(); it != totals.end(); ++it) {
        const double total = it.value().toDouble();
        if (total == 0 || parenteral.contains(it.key())) continue;
        if (RoundHalfEven(breastMilk.value(it.key()).toDouble() / total * 100, 0) == 100) ++count;
    }
    c.write(QString::number(count));
}

void WriteBreastMilkFeeding(ExtractContext& c) {
    auto rows = OpenReadOnly(QStringLiteral("select ListIntakes.*, ") + day() +
                                 QStringLiteral(" as FlowsheetEntryDate from ListIntakes") +
                                 breastMilkJoin("ListIntakes") +
                                 QStringLiteral("where OrgID = $1 and PatientID = $2 and Revised = 0 and Amount > 0 "
                                                "order by dbo.CombineDateTime(DataDate, DataTime)"),
                             patient(c));
    for (; !rows->eof(); rows->MoveNext()) {
        Recordset& r = *rows;
        QDomElement record =
            c.flowsheetDayRecord(kFluidNutrition, c.birthFlowsheetDate.daysTo(r["FlowsheetEntryDate"].Value().toDate()) + 1);
        QDomElement feeding = c.doc->createElement(c.name);
        record.appendChild(feeding);
        c.append(feeding, QStringLiteral("InfantID"), QString::number(c.patientID));
        c.append(feeding, QStringLiteral("FlowsheetDay"), record.firstChildElement(QStringLiteral("FlowsheetDay")).text());
        const QDateTime moment = CombineMoment(r["DataDate"].Value().toDateTime(), r["DataTime"].Value().toDateTime());
        c.append(feeding, QStringLiteral("DateTime"), moment.toString(QStringLiteral("MM/dd/yy hh:mm")));
        c.append(feeding, QStringLiteral("BreastMilkType"), NullToString(r["FormulaName"].Value()));
        for (const char* column : {"CaloriesPerOunce", "FatGramsPerDeciliter", "ProteinGramsPerDeciliter"}) {
            const QVariant value = r[QString::fromLatin1(column)].Value();
            if (!value.isNull()) c.append(feeding, QString::fromLatin1(column), ExtractValueText(value));
        }
        if (!r["Description"].Value().isNull())
            c.append(feeding, QStringLiteral("Route"), NullToString(r["Description"].Value()));
        c.append(feeding, QStringLiteral("Amount"), ExtractValueText(r["Amount"].Value()));
    }
}

void WriteBreastMilkFortifierFirstUsed(ExtractContext& c) {
    const std::int32_t day = GetFortifierFirstUsedDay(c.patientID, c.flowsheetDayOffset, c.birthFlowsheetDate);
    if (day != -1) c.write(QString::number(day));
}

} // namespace tavrel
