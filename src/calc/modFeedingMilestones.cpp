/*
 * Works out feeding and nutrition milestones for infants: the first day something happened, the
 * number of days it went on, or the highest stage reached. Every measure comes in two forms: one
 * takes a list of patients and returns a map by infant, the other takes one patient, calls the
 * list form and turns a found day into a day of life. Most days are flowsheet days, which begin at
 * a shift from midnight, so entries, stays and birth have to be placed with the same shift to be
 * comparable. Where a day or a stage is not found, the single form answers -1; for counts it
 * answers 0.
 */
#include "calc/modFeedingMilestones.h"

#include "calc/CalcCommon.h"
#include "calc/modFlowsheetDays.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/modDBFunctions.h"

#include <QSet>

namespace tavrel {
namespace {

// An invalid variant and a typed null both count as null.
bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

std::vector<std::int32_t> one(std::int32_t patientID) { return {patientID}; }

// The rows' day (second column) by infant (first column).
InfantDays daysByInfant(const QString& sql, const QVariantList& values) {
    InfantDays days;
    auto rs = OpenReadOnly(sql, values);
    // Columns are read by position, infant first and day second. The queries passed in use
    // "distinct on (PatientID)", so an infant has one row at most.
    for (; !rs->eof(); rs->MoveNext()) days.insert((*rs)[0].Value().toInt(), (*rs)[1].Value().toDate());
    return days;
}

InfantCounts countsByInfant(const QString& sql, const QVariantList& values) {
    InfantCounts counts;
    auto rs = OpenReadOnly(sql, values);
    // A null count leaves the infant out of the map. This happens when max() finds only empty
    // stages, and it lets GetMaxProblemStage answer -1 instead of 0.
    for (; !rs->eof(); rs->MoveNext())
        if (!isNull((*rs)[1].Value()))
            counts.insert((*rs)[0].Value().toInt(), static_cast<std::int32_t>((*rs)[1].Value().toLongLong()));
    return counts;
}

// Shared ending for queries on NrsIntakes, so $1 has to be the site and $2 the patients wherever
// it is added. Intakes whose diet is classified SAMEASNPO do not count as fed. The null test keeps
// diets without a classification, because null <> 'SAMEASNPO' is not true and would drop them.
const QString kFedIntake = QStringLiteral(
    " left join (select * from CodeClassifications where CodeType = 'Formulas') as Classifiers on "
    "NrsIntakes.DietID = Classifiers.CodeValue where OrgID = $1 and PatientID = any($2::int[]) and Revised = 0 and "
    "(Amount > 0 or BreastMinutes > 0) and (CodeClassifierID is null or CodeClassifierID <> 'SAMEASNPO')");

} // namespace

// Takes the calendar birth date, unlike the other day functions here, because GetFirstIntakeDays
// returns the plain DataDate without a shift.
std::int32_t GetFirstIntakeDay(std::int32_t patientID, const QDate& birthDate) {
    const InfantDays days = GetFirstIntakeDays(one(patientID));
    const auto found = days.find(patientID);
    return found == days.end() ? -1 : DayOfLifeOf(*found, birthDate);
}

InfantDays GetFirstIntakeDays(const std::vector<std::int32_t>& patients) {
    // Without the nursing flowsheet nothing is queried, and the single form then answers -1.
    if (!gNursingFlowsheetEnabled) return {};
    InfantDays days;
    // "distinct on" keeps the first row of each infant in sort order, so ordering by date and time
    // after PatientID is what makes it the earliest intake.
    auto rs = OpenReadOnly(QStringLiteral("select distinct on (PatientID) PatientID, DataDate from NrsIntakes where "
                                          "OrgID = $1 and PatientID = any($2::int[]) and Revised = 0 and (Amount > 0 "
                                          "or BreastMinutes > 0) order by PatientID, DataDate, DataTime"),
                           {gOrgID, PatientIdArray(patients)});
    for (; !rs->eof(); rs->MoveNext()) days.insert((*rs)[0].Value().toInt(), (*rs)[1].Value().toDateTime().date());
    return days;
}

// The day found is a flowsheet day, so the birth has to be given as one too; a calendar date could
// put the day of life off by one.
std::int32_t GetPOFeedingShareDay(std::int32_t patientID, const QDate& birthFlowsheetDay, double share) {
    const InfantDays days = GetPOFeedingShareDays(one(patientID), share);
    const auto found = days.find(patientID);
    return found == days.end() ? -1 : DayOfLifeOf(*found, birthFlowsheetDay);
}

InfantDays GetPOFeedingShareDays(const std::vector<std::int32_t>& patients, double share) {
    const QString day = FlowsheetDayExpr(QStringLiteral("$3"));
    // A share of exactly 1 asks for a day fed wholly by PO, so breast minutes are added to the
    // amounts and a missing sum counts as 0. With 60 and 10 minutes by PO and nothing else, 70 /
    // 70 reaches 1; a further 5 by another type gives 70 / 75 and the day fails. Any other share
    // compares amounts alone.
    const bool whole = share == 1;
    const QString amount = whole ? QStringLiteral("coalesce(sum(Amount), 0) + coalesce(sum(BreastMinutes), 0)")
                                 : QStringLiteral("sum(Amount)");
    // Put into both sub-selects, so that the PO sum and the total are taken over the same kind of
    // rows.
    const QString only = whole ? QString() : QStringLiteral(" and Amount > 0");
    // The inner queries add up each infant's PO intake and total intake by flowsheet day. Days
    // whose total is zero are left out, and of the days that reach the share the earliest is kept
    // for each infant. The shift is the site's gFlowsheetDayShift, not a parameter as in the
    // functions below.
    return daysByInfant(
        QStringLiteral("select distinct on (POIntakes.PatientID) POIntakes.PatientID, POIntakes.FlowsheetEntryDate "
                       "from (select PatientID, ") + amount +
            QStringLiteral(" as POAmount, ") + day +
            QStringLiteral(" as FlowsheetEntryDate from ListIntakes where OrgID = $1 and PatientID = any($2::int[]) "
                           "and Revised = 0") + only + QStringLiteral(" and Type = 'PO' group by PatientID, ") + day +
            QStringLiteral(") as POIntakes left join (select PatientID, ") + amount +
            QStringLiteral(" as Totamount, ") + day +
            QStringLiteral(" as FlowsheetEntryDate from NrsIntakes where OrgID = $1 and PatientID = any($2::int[]) "
                           "and Revised = 0") + only + QStringLiteral(" group by PatientID, ") + day +
            QStringLiteral(") as AllIntakes on POIntakes.PatientID = AllIntakes.PatientID and "
                           "POIntakes.FlowsheetEntryDate = AllIntakes.FlowsheetEntryDate where Totamount <> 0 and "
                           "POAmount / Totamount >= $4 order by POIntakes.PatientID, POIntakes.FlowsheetEntryDate"),
        {gOrgID, PatientIdArray(patients), gFlowsheetDayShift, share});
}

std::int32_t CountNPODays(std::int32_t patientID, double shift) {
    return CountNPODays(one(patientID), shift).value(patientID, 0);
}

// Walks through the flowsheet days of each hospital stay and counts those without a fed intake. A
// stay admitted on day 1 and discharged on day 4, with feeds on days 2 and 3, counts 2, since the
// first and last day are included. The stays of one infant are added up.
InfantCounts CountNPODays(const std::vector<std::int32_t>& patients, double shift) {
    const QString ids = PatientIdArray(patients);
    auto stays = OpenReadOnly(QStringLiteral("select PatientID, dbo.CombineDateTime(AdmitDate, AdmitTime) as "
                                             "AdmitDateTime, dbo.CombineDateTime(DischargeDate, DischargeTime) as "
                                             "DischargeDateTime from ListInfantHospitalStays where OrgID = $1 and "
                                             "PatientID = any($2::int[])"),
                              {gOrgID, ids});
    InfantCounts counts;
    // Infants without any stay are missing from the map; the single form turns that into 0.
    if (stays->eof()) return counts;
    auto fed = OpenReadOnly(QStringLiteral("select distinct PatientID, ") + FlowsheetDayExpr(QStringLiteral("$3")) +
                                QStringLiteral(" from NrsIntakes") + kFedIntake,
                            {gOrgID, ids, shift});
    // Built with the same shift as the stay days below; with a different one, a feed near the
    // change of day would be looked up under the wrong date.
    QHash<std::int32_t, QSet<QDate>> fedDays;
    for (; !fed->eof(); fed->MoveNext()) fedDays[(*fed)[0].Value().toInt()].insert((*fed)[1].Value().toDate());
    // Fetched at the first stay without a discharge and then reused, so all open stays end at the
    // same moment and the server is asked once at most.
    QDateTime now;
    for (; !stays->eof(); stays->MoveNext()) {
        const std::int32_t patient = (*stays)["PatientID"].Value().toInt();
        // Taking the reference creates the entry at 0, so an infant fed every day of the stay
        // shows 0 instead of being missing, and a second stay goes on from the first one's count.
        std::int32_t& count = counts[patient];
        const QVariant admit = (*stays)["AdmitDateTime"].Value();
        // Without an admission time there is no first day to start from, so the stay adds nothing.
        if (isNull(admit)) continue;
        QVariant discharge = (*stays)["DischargeDateTime"].Value();
        if (isNull(discharge)) {
            if (!now.isValid()) now = GetServerDateTime();
            discharge = now;
        }
        const QSet<QDate>& fedOn = fedDays[patient];
        const QDate last = FlowsheetDayOf(discharge.toDateTime(), shift);
        for (QDate d = FlowsheetDayOf(admit.toDateTime(), shift); d <= last; d = d.addDays(1))
            if (!fedOn.contains(d)) ++count;
    }
    return counts;
}

std::int32_t CountTPNDays(std::int32_t patientID, double shift) {
    return CountTPNDays(one(patientID), shift).value(patientID, 0);
}

InfantCounts CountTPNDays(const std::vector<std::int32_t>& patients, double shift) {
    // Counting distinct days makes several hourly entries on one flowsheet day count once. An
    // entry counts when something was infused and its IV has at least one Hyperal field filled; an
    // empty bag number does not count as filled. The test on NrsIVs.Revised also drops entries
    // that have no matching IV, in spite of the left join.
    return countsByInfant(
        QStringLiteral("select NrsIVEntries.PatientID, count(distinct ") +
            FlowsheetDayExpr(QStringLiteral("$3"), QStringLiteral("NrsIVEntries.DataDate"),
                             QStringLiteral("NrsIVEntries.DataTime")) +
            QStringLiteral(") from NrsIVEntries left join NrsIVs on NrsIVs.NrsIVsID = NrsIVEntries.NrsIVsID and "
                           "NrsIVs.OrgID = NrsIVEntries.OrgID where NrsIVEntries.OrgID = $1 and "
                           "NrsIVEntries.PatientID = any($2::int[]) and NrsIVEntries.Revised = 0 and NrsIVs.Revised = "
                           "0 and AmtInfusedLastHr > 0 and (HyperalDextrosePct is not null or HyperalBagVolume is not "
                           "null or (HyperalBagNumber is not null and HyperalBagNumber <> '') or HyperalProteinGrams "
                           "is not null) group by NrsIVEntries.PatientID"),
        {gOrgID, PatientIdArray(patients), shift});
}

std::int32_t GetFortifierFirstUsedDay(std::int32_t patientID, double shift, const QDate& birthFlowsheetDay) {
    const InfantDays days = GetFortifierFirstUsedDays(one(patientID), shift);
    const auto found = days.find(patientID);
    return found == days.end() ? -1 : DayOfLifeOf(*found, birthFlowsheetDay);
}

InfantDays GetFortifierFirstUsedDays(const std::vector<std::int32_t>& patients, double shift) {
    const QString day = FlowsheetDayExpr(QStringLiteral("$3"));
    // The join brings in only diets classified FNFORTBM, and the later null test drops every other
    // intake. "order by PatientID, 2" sorts by the second output column, the flowsheet day, so the
    // row kept for each infant is the earliest.
    return daysByInfant(
        QStringLiteral("select distinct on (PatientID) PatientID, ") + day +
            QStringLiteral(" as FlowsheetEntryDate from NrsIntakes left join (select * from CodeClassifications "
                           "where CodeType = 'Formulas' and CodeClassifierID = 'FNFORTBM') as Classifiers on "
                           "NrsIntakes.DietID = Classifiers.CodeValue where OrgID = $1 and PatientID = any($2::int[]) "
                           "and Revised = 0 and Amount > 0 and Classifiers.CodeValue is not null order by PatientID, "
                           "2"),
        {gOrgID, PatientIdArray(patients), shift});
}

std::int32_t GetFirstEnteralOnlyDay(std::int32_t patientID, double shift, const QDate& birthFlowsheetDay) {
    const InfantDays days = GetFirstEnteralOnlyDays(one(patientID), shift);
    const auto found = days.find(patientID);
    return found == days.end() ? -1 : DayOfLifeOf(*found, birthFlowsheetDay);
}

// Finds the first flowsheet day with a fed intake on which no IV with lipids, protein or dextrose
// was infusing. If an infant is fed on days 3, 4 and 5 and dextrose runs on days 3 and 4, the
// answer is day 5.
InfantDays GetFirstEnteralOnlyDays(const std::vector<std::int32_t>& patients, double shift) {
    const QString day = FlowsheetDayExpr(QStringLiteral("$3"));
    // Uses the same shift parameter as the intake day, since the two are compared with each other,
    // but reads the date and time of the IV entry.
    const QString ivDay = FlowsheetDayExpr(QStringLiteral("$3"), QStringLiteral("NrsIVEntries.DataDate"),
                                           QStringLiteral("NrsIVEntries.DataTime"));
    // The sub-select is tied to the intake's own PatientID, so one infant's IV days do not rule
    // out days of another in the list.
    return daysByInfant(
        QStringLiteral("select distinct on (PatientID) PatientID, ") + day +
            QStringLiteral(" as FlowsheetEntryDate from NrsIntakes") + kFedIntake + QStringLiteral(" and ") + day +
            QStringLiteral(" not in (select distinct ") + ivDay +
            QStringLiteral(" from NrsIVEntries join NrsIVs on NrsIVs.NrsIVsID = NrsIVEntries.NrsIVsID and "
                           "NrsIVs.OrgID = NrsIVEntries.OrgID where NrsIVEntries.OrgID = $1 and "
                           "NrsIVEntries.PatientID = NrsIntakes.PatientID and NrsIVEntries.Revised = 0 and "
                           "NrsIVs.Revised = 0 and AmtInfusedLastHr > 0 and (NrsIVs.LipidsID is not null or "
                           "NrsIVs.HyperalProteinGrams is not null or NrsIVs.HyperalDextrosePct is not null or "
                           "NrsIVs.SolutionDextrosePct is not null)) order by PatientID, 2"),
        {gOrgID, PatientIdArray(patients), shift});
}

// Answers -1 both when the infant has no problem of this classifier and when none of those
// problems has a stage.
std::int32_t GetMaxProblemStage(std::int32_t patientID, const QString& classifier) {
    return GetMaxProblemStages(one(patientID), classifier).value(patientID, -1);
}

InfantCounts GetMaxProblemStages(const std::vector<std::int32_t>& patients, const QString& classifier) {
    // Takes the highest stage over all problems of the classifier, resolved ones included; a
    // problem with a status outside the three listed is ignored. The null test on Classifiers
    // removes problems whose code does not belong to the classifier.
    return countsByInfant(
        QStringLiteral("select PatientID, max(StageOrGrade) as MaxStage from InfantProblems left join (select * from "
                       "CodeClassifications where CodeType = 'ProblemCodes' and CodeClassifierID = $3) as "
                       "Classifiers on InfantProblems.ProblemCodeID = Classifiers.CodeValue where OrgID = $1 and "
                       "PatientID = any($2::int[]) and DiagnosisStatusCodeID in ('Active', 'Resolved', 'Further') "
                       "and Classifiers.CodeValue is not null group by PatientID"),
        {gOrgID, PatientIdArray(patients), classifier});
}

} // namespace tavrel
