/*
 * Computes an infant's breast-milk figures and writes them to the infant's XML, either as one
 * value through c.write or as entries in the FluidNutrition record of a flowsheet day. The
 * statements are run for the whole batch and then narrowed to the current infant, so they have to
 * select PatientID and take the site as $1, the infants as $2 and, where the day is computed, the
 * day offset as $3. No function here needs another to have run first: a day record is fetched from
 * the context, which creates it on first use.
 */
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
    // The inner join is what drops the other intakes. The text starts and ends with a blank, so
    // callers can set it straight between the table name and their "where".
    return QStringLiteral(" join (select * from CodeClassifications where CodeType = 'Formulas' and "
                          "CodeClassifierID = 'FNBRMLK') as Classifiers on ") +
           QString::fromLatin1(table) + QStringLiteral(".DietID = Classifiers.CodeValue ");
}

// Leaves out intakes whose formula is classed as SAMEASNPO, so they do not count towards a day's
// total. Under SQL's rules for "not in", an intake with a null DietID drops out too once the list
// has an entry.
const QString kNotNPO = QStringLiteral(
    " and DietID not in (select FormulaID from Formulas left join (select * from CodeClassifications where "
    "CodeType = 'Formulas') as Classifiers on FormulaID = Classifiers.CodeValue where CodeClassifierID = "
    "'SAMEASNPO') ");

// The infant's rows of a read of the batch whose day starts at $3.
InfantRows::Range byDay(const ExtractContext& c, const QString& sql) { return c.rows(sql, {c.flowsheetDayOffset}); }
// Callers select this expression as the second column and group by its position, 2, so moving it
// in the select list breaks both the grouping and the reads of at(1).
QString day() { return FlowsheetDayExpr(QStringLiteral("$3")); }

QDateTime birthMoment(const ExtractContext& c) {
    const QVariant date = c.column("BirthDate");
    // Without a birth date the result is an invalid moment, which callers must test; without a
    // birth time the date value is used as it stands.
    if (date.isNull()) return {};
    const QVariant time = c.column("BirthTime");
    return time.isNull() ? date.toDateTime() : CombineMoment(date.toDateTime(), time.toDateTime());
}

void appendToDay(ExtractContext& c, const QDate& date, const QString& text) {
    // The birth's flowsheet date is day 1: with birth on 3 May, a value for 5 May goes to day 2 +
    // 1 = 3.
    QDomElement record = c.flowsheetDayRecord(kFluidNutrition, c.birthFlowsheetDate.daysTo(date) + 1);
    c.append(record, c.name, text);
}

// Sum per flowsheet day of the query's first column.
QHash<QDate, QVariant> sumsByDay(const ExtractContext& c, const QString& sql) {
    QHash<QDate, QVariant> sums;
    // The statement must give the amount first and the day second, with one row per day: insert
    // replaces, so a second row for a day would overwrite the first instead of adding to it.
    for (const InfantRows::Row row : byDay(c, sql)) sums.insert(row.at(1).toDate(), row.at(0));
    return sums;
}

void writeAverageOverFirstDays(ExtractContext& c, int days) {
    const QDateTime born = birthMoment(c);
    if (!born.isValid()) return;
    const QDateTime windowEnd = born.addDays(days);
    // A stay that ended inside the window leaves the window unknown.
    for (const InfantRows::Row stay : c.staysLatestFirst()) {
        // One early discharge is enough to leave the point out, even when another stay follows. A
        // stay lacking its discharge date or time cannot rule the window out.
        const QVariant date = stay["DischargeDate"];
        const QVariant time = stay["DischargeTime"];
        if (!date.isNull() && !time.isNull() && CombineMoment(date.toDateTime(), time.toDateTime()) < windowEnd)
            return;
    }
    const double average =
        GetClassifiedIntakePerKgAverage(c.patientID, c.flowsheetDayOffset, born, windowEnd, kBreastMilk, c.now().date());
    // An average of -1 stands for no result and writes no element, whereas an average of 0 is
    // written.
    if (average != -1) c.write(ExtractValueText(average));
}

} // namespace

// The number passed is one less than the days covered, because the first and last day both count:
// from 1 May, adding 13 days ends on 14 May, which makes 14 days.
void WriteAvgBreastMilkFirst14Days(ExtractContext& c) { writeAverageOverFirstDays(c, 13); }
void WriteAvgBreastMilkFirst28Days(ExtractContext& c) { writeAverageOverFirstDays(c, 27); }

void WriteAvgBreastMilkNICUstay(ExtractContext& c) {
    // The result is the average of the stays weighted by their length in flowsheet days. An infant
    // without stays gets no element.
    const InfantRows::Range stays = c.staysLatestFirst();
    if (stays.empty()) return;
    double total = 0;
    qint64 days = 0;
    // Stays in the order they were admitted.
    for (std::size_t i = stays.size(); i-- > 0;) {
        const InfantRows::Row stay = stays[i];
        const QDateTime admitted = CombineMoment(stay["AdmitDate"].toDateTime(), stay["AdmitTime"].toDateTime());
        const QVariant dischargeDate = stay["DischargeDate"];
        // A stay with no discharge date is still running and is counted up to the present.
        const QDateTime end =
            dischargeDate.isNull() ? c.now()
                                   : CombineMoment(dischargeDate.toDateTime(), stay["DischargeTime"].toDateTime());
        const double average =
            GetClassifiedIntakePerKgAverage(c.patientID, c.flowsheetDayOffset, admitted, end, kBreastMilk, c.now().date());
        // A single stay without an average gives up the whole point, as the remaining stays would
        // not describe the full time.
        if (average == -1) return;
        // Both end days count: a stay from flowsheet day 1 May to 4 May has 3 + 1 = 4 days.
        const qint64 n = FlowsheetDayOf(admitted, c.flowsheetDayOffset).daysTo(FlowsheetDayOf(end, c.flowsheetDayOffset)) + 1;
        days += n;
        // Each stay adds its share in whole ml/kg.
        total = RoundHalfEven(total + double(n) * average, 0);
    }
    if (days > 0) c.write(ExtractValueText(RoundHalfEven(total / double(days), 1)));
}

void WriteBreastMilkCals24hr(ExtractContext& c) {
    // Without the nursing flowsheet the calories come from the day volume and strength kept in
    // FluidNutrition, and DataDate itself is taken as the day. Every row is written, so two rows
    // of one date put two elements into the same record, the later one first.
    if (!gNursingFlowsheetEnabled) {
        for (const InfantRows::Row row :
             c.rows(QStringLiteral("select PatientID, DataDate, BreastMilkDayVolume, BreastMilkStrength from "
                                   "FluidNutrition where BreastMilkDayVolume is not null and BreastMilkStrength is not "
                                   "null and OrgID = $1 and PatientID = any($2::int[]) order by PatientID, "
                                   "dbo.CombineDateTime(DataDate, DataTime) desc"))) {
            const double kcal =
                row["BreastMilkDayVolume"].toDouble() * BreastMilkKcalPerMl(NullToString(row["BreastMilkStrength"]));
            appendToDay(c, row["DataDate"].toDate(), ExtractValueText(RoundHalfEven(kcal, 1)));
        }
        return;
    }
    // With the nursing flowsheet the calories of the single intakes are added up per flowsheet
    // day. A day without a matching intake gets no element rather than a 0.
    for (const InfantRows::Row row :
         byDay(c, QStringLiteral("select sum(CaloriesConsumed), ") + day() +
                      QStringLiteral(", PatientID from ListIntakes") + breastMilkJoin("ListIntakes") +
                      QStringLiteral("where OrgID = $1 and PatientID = any($2::int[]) and Revised = 0 and "
                                     "CaloriesConsumed > 0 group by PatientID, 2 order by PatientID, 2")))
        appendToDay(c, row.at(1).toDate(), ExtractValueText(RoundHalfEven(row.at(0).toDouble(), 1)));
}

void WriteBreastMilkGrams24hr(ExtractContext& c) {
    // Any code other than BreastMilkFat24hr is answered with protein, so a further data point
    // needs its own case here.
    const QString column = c.code == u"BreastMilkFat24hr" ? QStringLiteral("FatGramsPerDeciliter")
                                                          : QStringLiteral("ProteinGramsPerDeciliter");
    // The content is per 100 ml, hence the division: a content of 4 and an Amount of 150 add 6
    // grams. Intakes with a null content are skipped by the sum, and a day on which all are null
    // has a null sum and is left out below.
    for (const InfantRows::Row row :
         byDay(c, QStringLiteral("select sum((%1 / 100) * Amount), ").arg(column) + day() +
                      QStringLiteral(", PatientID from ListIntakes") + breastMilkJoin("ListIntakes") +
                      QStringLiteral("where OrgID = $1 and PatientID = any($2::int[]) and Revised = 0 and Amount > 0 "
                                     "group by PatientID, 2 order by PatientID, 2")))
        if (!row.at(0).isNull())
            appendToDay(c, row.at(1).toDate(), ExtractValueText(RoundHalfEven(row.at(0).toDouble(), 3)));
}

void WriteBreastMilkPercentOfTotal(ExtractContext& c) {
    const QHash<QDate, QVariant> breastMilk =
        sumsByDay(c, QStringLiteral("select sum(Amount), ") + day() + QStringLiteral(", PatientID from NrsIntakes") +
                         breastMilkJoin("NrsIntakes") +
                         QStringLiteral("where OrgID = $1 and PatientID = any($2::int[]) and Revised = 0 group by "
                                        "PatientID, 2"));
    // The days come from the totals, not from the breast-milk sums, so a day fed without breast
    // milk is written as 0 percent.
    for (const InfantRows::Row row :
         byDay(c, QStringLiteral("select sum(Amount), ") + day() +
                      QStringLiteral(", PatientID from NrsIntakes where OrgID = $1 and PatientID = any($2::int[]) and "
                                     "Revised = 0") +
                      kNotNPO + QStringLiteral("group by PatientID, 2 order by PatientID, 2"))) {
        const double total = row.at(0).toDouble();
        // Skipping a zero total also protects the division below.
        if (row.at(0).isNull() || total == 0) continue;
        const QDate date = row.at(1).toDate();
        // Halves go to the even neighbour: 250 of 400 is 62.5 percent and is written as 62.
        const double share = RoundHalfEven(breastMilk.value(date).toDouble() / total * 100, 0);
        appendToDay(c, date, ExtractValueText(share));
    }
}

void WriteBreastMilkExclusiveUseDays(ExtractContext& c) {
    // Amounts and minutes at the breast are added into one figure, used for both sides of the
    // comparison, so a day with minutes alone still has a total above 0. The coalesce calls keep a
    // null sum of one from wiping out the other.
    const QString amount = QStringLiteral("coalesce(sum(Amount), 0) + coalesce(sum(BreastMinutes), 0)");
    const QHash<QDate, QVariant> breastMilk =
        sumsByDay(c, QStringLiteral("select ") + amount + QStringLiteral(", ") + day() +
                         QStringLiteral(", PatientID from NrsIntakes") + breastMilkJoin("NrsIntakes") +
                         QStringLiteral("where OrgID = $1 and PatientID = any($2::int[]) and Revised = 0 group by "
                                        "PatientID, 2"));
    const QHash<QDate, QVariant> totals =
        sumsByDay(c, QStringLiteral("select ") + amount + QStringLiteral(", ") + day() +
                         QStringLiteral(", PatientID from NrsIntakes where OrgID = $1 and PatientID = any($2::int[]) "
                                        "and Revised = 0") +
                         kNotNPO + QStringLiteral("group by PatientID, 2"));
    // Days on which parenteral nutrition ran are never breast milk alone.
    const QString ivDay = FlowsheetDayExpr(QStringLiteral("$3"), QStringLiteral("NrsIVEntries.DataDate"),
                                           QStringLiteral("NrsIVEntries.DataTime"));
    // Only the presence of a day matters later; the count just fills the first column that
    // sumsByDay expects. An entry counts once an hourly amount is recorded, even 0, and its
    // infusion has lipids, protein or dextrose.
    const QHash<QDate, QVariant> parenteral = sumsByDay(
        c, QStringLiteral("select count(*), ") + ivDay +
               QStringLiteral(", NrsIVEntries.PatientID from NrsIVEntries join NrsIVs on NrsIVs.NrsIVsID = "
                              "NrsIVEntries.NrsIVsID and NrsIVs.OrgID = NrsIVEntries.OrgID where NrsIVEntries.OrgID = "
                              "$1 and NrsIVEntries.PatientID = any($2::int[]) and AmtInfusedLastHr is not null and "
                              "NrsIVEntries.Revised = 0 and NrsIVs.Revised = 0 and (NrsIVs.LipidsID is not null or "
                              "NrsIVs.HyperalProteinGrams is not null or NrsIVs.HyperalDextrosePct is not null or "
                              "NrsIVs.SolutionDextrosePct is not null) group by NrsIVEntries.PatientID, 2"));
    int count = 0;
    for (auto it = totals.begin(); it != totals.end(); ++it) {
        const double total = it.value().toDouble();
        if (total == 0 || parenteral.contains(it.key())) continue;
        // The share is rounded before the test, so a trace of other feeding is tolerated: 399 of
        // 400 is 99.75 percent and counts, 99 of 100 does not.
        if (RoundHalfEven(breastMilk.value(it.key()).toDouble() / total * 100, 0) == 100) ++count;
    }
    // A count of 0 is written as well, also for an infant with no intakes.
    c.write(QString::number(count));
}

void WriteBreastMilkFeeding(ExtractContext& c) {
    // Writes one element per intake, in order of time, nested in the record of its flowsheet day;
    // a day with several feedings holds several such elements.
    for (const InfantRows::Row r :
         byDay(c, QStringLiteral("select ListIntakes.*, ") + day() +
                      QStringLiteral(" as FlowsheetEntryDate from ListIntakes") + breastMilkJoin("ListIntakes") +
                      QStringLiteral("where OrgID = $1 and PatientID = any($2::int[]) and Revised = 0 and Amount > 0 "
                                     "order by PatientID, dbo.CombineDateTime(DataDate, DataTime)"))) {
        QDomElement record =
            c.flowsheetDayRecord(kFluidNutrition, c.birthFlowsheetDate.daysTo(r["FlowsheetEntryDate"].toDate()) + 1);
        QDomElement feeding = c.doc->createElement(c.name);
        record.appendChild(feeding);
        c.append(feeding, QStringLiteral("InfantID"), QString::number(c.patientID));
        // The day is copied from the record's own text, which keeps the zero-padded form that
        // dayRecord gave it.
        c.append(feeding, QStringLiteral("FlowsheetDay"), record.firstChildElement(QStringLiteral("FlowsheetDay")).text());
        const QDateTime moment = CombineMoment(r["DataDate"].toDateTime(), r["DataTime"].toDateTime());
        // With no AM/PM mark in the format, Qt writes the hour on the 24-hour clock.
        c.append(feeding, QStringLiteral("DateTime"), moment.toString(QStringLiteral("MM/dd/yy hh:mm")));
        c.append(feeding, QStringLiteral("BreastMilkType"), NullToString(r["FormulaName"]));
        for (const char* column : {"CaloriesPerOunce", "FatGramsPerDeciliter", "ProteinGramsPerDeciliter"}) {
            const QVariant value = r[column];
            // A null content leaves its element out, while type and amount are written for each
            // feeding.
            if (!value.isNull()) c.append(feeding, QString::fromLatin1(column), ExtractValueText(value));
        }
        if (!r["Description"].isNull()) c.append(feeding, QStringLiteral("Route"), NullToString(r["Description"]));
        c.append(feeding, QStringLiteral("Amount"), ExtractValueText(r["Amount"]));
    }
}

void WriteBreastMilkFortifierFirstUsed(ExtractContext& c) {
    const auto day = c.perBatch<InfantDays>(QStringLiteral("fortifier first used"), [&](const auto& patients) {
        return GetFortifierFirstUsedDays(patients, c.flowsheetDayOffset);
    });
    // An infant for whom no fortifier day was found gets no element.
    if (!day) return;
    const std::int32_t dayOfLife = DayOfLifeOf(*day, c.birthFlowsheetDate);
    // Here too -1 means that there is no day of life to report.
    if (dayOfLife != -1) c.write(QString::number(dayOfLife));
}

} // namespace tavrel
