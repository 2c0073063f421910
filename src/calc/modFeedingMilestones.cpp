#include "calc/modFeedingMilestones.h"

#include "calc/CalcCommon.h"
#include "calc/modFlowsheetDays.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/modDBFunctions.h"

#include <QSet>

namespace tavrel {
namespace {

bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

std::int32_t dayOfLife(const QVariant& day, const QDate& birthDay) {
    if (isNull(day)) return -1;
    return static_cast<std::int32_t>(birthDay.daysTo(day.toDate())) + 1;
}

// The first row's first column as a day of life, or -1 without a row.
std::int32_t firstDayOfLife(const QString& sql, const QVariantList& values, const QDate& birthDay) {
    auto rs = OpenReadOnly(sql, values);
    return rs->eof() ? -1 : dayOfLife((*rs)[0].Value(), birthDay);
}

const QString kFedIntake = QStringLiteral(
    " left join (select * from CodeClassifications where CodeType = 'Formulas') as Classifiers on "
    "NrsIntakes.DietID = Classifiers.CodeValue where OrgID = $1 and PatientID = $2 and Revised = 0 and "
    "(Amount > 0 or BreastMinutes > 0) and (CodeClassifierID is null or CodeClassifierID <> 'SAMEASNPO')");

} // namespace

std::int32_t GetFirstIntakeDay(std::int32_t patientID, const QDate& birthDate) {
    if (!gNursingFlowsheetEnabled) return -1;
    auto rs = OpenReadOnly(QStringLiteral("select DataDate from NrsIntakes where OrgID = $1 and PatientID = $2 and "
                                          "Revised = 0 and (Amount > 0 or BreastMinutes > 0) "
                                          "order by DataDate, DataTime limit 1"),
                           {gOrgID, patientID});
    return rs->eof() ? -1 : dayOfLife(QVariant((*rs)[0].Value().toDateTime().date()), birthDate);
}

std::int32_t GetPOFeedingShareDay(std::int32_t patientID, const QDate& birthFlowsheetDay, double share) {
    const QString day = FlowsheetDayExpr(QStringLiteral("$3"));
    const bool whole = share == 1;
    const QString amount = whole ? QStringLiteral("coalesce(sum(Amount), 0) + coalesce(sum(BreastMinutes), 0)")
                                 : QStringLiteral("sum(Amount)");
    const QString only = whole ? QString() : QStringLiteral(" and Amount > 0");
    return firstDayOfLife(
        QStringLiteral("select POIntakes.FlowsheetEntryDate from (select ") + amount +
            QStringLiteral(" as POAmount, ") + day +
            QStringLiteral(" as FlowsheetEntryDate from ListIntakes where OrgID = $1 and PatientID = $2 and "
                           "Revised = 0") + only + QStringLiteral(" and Type = 'PO' group by ") + day +
            QStringLiteral(") as POIntakes left join (select ") + amount + QStringLiteral(" as Totamount, ") + day +
            QStringLiteral(" as FlowsheetEntryDate from NrsIntakes where OrgID = $1 and PatientID = $2 and "
                           "Revised = 0") + only + QStringLiteral(" group by ") + day +
            QStringLiteral(") as AllIntakes on POIntakes.FlowsheetEntryDate = AllIntakes.FlowsheetEntryDate "
                           "where Totamount <> 0 and POAmount / Totamount >= $4 "
                           "order by POIntakes.FlowsheetEntryDate limit 1"),
        {gOrgID, patientID, gFlowsheetDayShift, share}, birthFlowsheetDay);
}

std::int32_t CountNPODays(std::int32_t patientID, double shift) {
    auto stays = OpenReadOnly(QStringLiteral("select dbo.CombineDateTime(AdmitDate, AdmitTime) as AdmitDateTime, "
                                             "dbo.CombineDateTime(DischargeDate, DischargeTime) as DischargeDateTime "
                                             "from ListInfantHospitalStays where OrgID = $1 and PatientID = $2"),
                              {gOrgID, patientID});
    if (stays->eof()) return 0;
    auto fed = OpenReadOnly(QStringLiteral("select distinct ") + FlowsheetDayExpr(QStringLiteral("$3")) +
                                QStringLiteral(" from NrsIntakes") + kFedIntake,
                            {gOrgID, patientID, shift});
    QSet<QDate> fedDays;
    for (; !fed->eof(); fed->MoveNext()) fedDays.insert((*fed)[0].Value().toDate());
    std::int32_t count = 0;
    QDateTime now;
    for (; !stays->eof(); stays->MoveNext()) {
        const QVariant admit = (*stays)["AdmitDateTime"].Value();
        if (isNull(admit)) continue;
        QVariant discharge = (*stays)["DischargeDateTime"].Value();
        if (isNull(discharge)) {
            if (!now.isValid()) now = GetServerDateTime();
            discharge = now;
        }
        const QDate last = FlowsheetDayOf(discharge.toDateTime(), shift);
        for (QDate d = FlowsheetDayOf(admit.toDateTime(), shift); d <= last; d = d.addDays(1))
            if (!fedDays.contains(d)) ++count;
    }
    return count;
}

std::int32_t CountTPNDays(std::int32_t patientID, double shift) {
    auto rs = OpenReadOnly(
        QStringLiteral("select count(distinct ") +
            FlowsheetDayExpr(QStringLiteral("$3"), QStringLiteral("NrsIVEntries.DataDate"),
                             QStringLiteral("NrsIVEntries.DataTime")) +
            QStringLiteral(") from NrsIVEntries left join NrsIVs on NrsIVs.NrsIVsID = NrsIVEntries.NrsIVsID and "
                           "NrsIVs.OrgID = NrsIVEntries.OrgID where NrsIVEntries.OrgID = $1 and "
                           "NrsIVEntries.PatientID = $2 and NrsIVEntries.Revised = 0 and NrsIVs.Revised = 0 and "
                           "AmtInfusedLastHr > 0 and (HyperalDextrosePct is not null or HyperalBagVolume is not null "
                           "or (HyperalBagNumber is not null and HyperalBagNumber <> '') or HyperalProteinGrams is "
                           "not null)"),
        {gOrgID, patientID, shift});
    return rs->eof() ? 0 : static_cast<std::int32_t>((*rs)[0].Value().toLongLong());
}

std::int32_t GetFortifierFirstUsedDay(std::int32_t patientID, double shift, const QDate& birthFlowsheetDay) {
    const QString day = FlowsheetDayExpr(QStringLiteral("$3"));
    return firstDayOfLife(
        QStringLiteral("select ") + day +
            QStringLiteral(" as FlowsheetEntryDate from NrsIntakes left join (select * from CodeClassifications "
                           "where CodeType = 'Formulas' and CodeClassifierID = 'FNFORTBM') as Classifiers on "
                           "NrsIntakes.DietID = Classifiers.CodeValue where OrgID = $1 and PatientID = $2 and "
                           "Revised = 0 and Amount > 0 and Classifiers.CodeValue is not null order by 1 limit 1"),
        {gOrgID, patientID, shift}, birthFlowsheetDay);
}

std::int32_t GetFirstEnteralOnlyDay(std::int32_t patientID, double shift, const QDate& birthFlowsheetDay) {
    const QString day = FlowsheetDayExpr(QStringLiteral("$3"));
    const QString ivDay = FlowsheetDayExpr(QStringLiteral("$3"), QStringLiteral("NrsIVEntries.DataDate"),
                                           QStringLiteral("NrsIVEntries.DataTime"));
    return firstDayOfLife(
        QStringLiteral("select ") + day + QStringLiteral(" as FlowsheetEntryDate from NrsIntakes") + kFedIntake +
            QStringLiteral(" and ") + day + QStringLiteral(" not in (select distinct ") + ivDay +
            QStringLiteral(" from NrsIVEntries join NrsIVs on NrsIVs.NrsIVsID = NrsIVEntries.NrsIVsID and "
                           "NrsIVs.OrgID = NrsIVEntries.OrgID where NrsIVEntries.OrgID = $1 and "
                           "NrsIVEntries.PatientID = $2 and NrsIVEntries.Revised = 0 and NrsIVs.Revised = 0 and "
                           "AmtInfusedLastHr > 0 and (NrsIVs.LipidsID is not null or NrsIVs.HyperalProteinGrams is "
                           "not null or NrsIVs.HyperalDextrosePct is not null or NrsIVs.SolutionDextrosePct is not "
                           "null)) order by 1 limit 1"),
        {gOrgID, patientID, shift}, birthFlowsheetDay);
}

std::int32_t GetMaxProblemStage(std::int32_t patientID, const QString& classifier) {
    auto rs = OpenReadOnly(QStringLiteral("select max(StageOrGrade) as MaxStage from InfantProblems left join (select "
                                          "* from CodeClassifications where CodeType = 'ProblemCodes' and "
                                          "CodeClassifierID = $3) as Classifiers on InfantProblems.ProblemCodeID = "
                                          "Classifiers.CodeValue where OrgID = $1 and PatientID = $2 and "
                                          "DiagnosisStatusCodeID in ('Active', 'Resolved', 'Further') and "
                                          "Classifiers.CodeValue is not null"),
                           {gOrgID, patientID, classifier});
    const QVariant stage = (*rs)["MaxStage"].Value();
    return isNull(stage) ? -1 : stage.toInt();
}

} // namespace tavrel
