#include "merge/modMergeBills.h"

#include "core/Globals.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeStop.h"

#include <vector>

namespace tavrel {

namespace {

const QString kBills = QStringLiteral("Bills");
const QString kDiagnoses = QStringLiteral("BillingDiagnoses");
// The line of an admit bill kept by the target has one blank after the colon, every other two.
const QString kKeptAdmitHeading = QStringLiteral("BILLS: ");
const QString kHeading = QStringLiteral("BILLS:  ");

struct TargetStay {
    QVariant AdmitID;
    QDateTime AdmitDate;
    QDateTime DischargeDate;   // invalid while the stay is open
};

QString dayText(const QDateTime& day) {
    return VbText(QVariant(day));
}

// Moves (or, when the target keeps its own, deletes) the diagnoses of the bill
// and answers their codes as the report lines list them.
QString carryDiagnoses(MergeContext& ctx, RecordsetVar& rows, const QVariant& billItemNumber, bool move) {
    Recordset& diagnoses = ctx.Open(rows,
                                    QStringLiteral("select * from BillingDiagnoses where OrgID = $1 and "
                                                   "BillItemNumber = $2 order by ID"),
                                    {gOrgID, billItemNumber});
    QString codes;
    for (; !diagnoses.eof(); diagnoses.MoveNext()) {
        const QString code = NullToString(diagnoses["ProblemCodeID"].Value());
        codes = codes.isEmpty() ? code : codes + QStringLiteral(", ") + code;
        if (move)
            MoveSourceRow(ctx, diagnoses, kDiagnoses);
        else
            DropSourceRow(ctx, diagnoses, kDiagnoses);
    }
    return codes;
}

enum class Kind { Admit, Daily, Discharge };

// Places the source's first bill of the kind and day on the target stay.
void placeBill(MergeContext& ctx, Kind kind, const QDateTime& day, const TargetStay& stay) {
    const QString billType = kind == Kind::Admit ? QStringLiteral("ADMT")
                             : kind == Kind::Daily ? QStringLiteral("DALY")
                                                   : QStringLiteral("DSCH");
    const bool targetHasBill =
        !ctx.Open(ctx.rsLookup,
                  QStringLiteral("select 1 from Bills where OrgID = $1 and PatientID = $2 and BillingDate = $3 and "
                                 "AdmitID = $4 and BillType = $5"),
                  {gOrgID, ctx.TargetPatientID, day, stay.AdmitID, billType})
             .eof();
    Recordset& bill = ctx.Open(ctx.rsDetail2,
                               QStringLiteral("select * from Bills where OrgID = $1 and PatientID = $2 and "
                                              "BillingDate = $3 and BillType = $4 order by BillItemNumber"),
                               {gOrgID, ctx.SourcePatientID, day, billType});
    if (bill.eof()) return;
    const QVariant number = bill["BillItemNumber"].Value();
    const QString codes = carryDiagnoses(ctx, ctx.rsWork, number, !targetHasBill);
    const QString text = dayText(day);
    QString heading = kHeading;
    QString line;
    if (targetHasBill) {
        switch (kind) {
        case Kind::Admit:
            heading = kKeptAdmitHeading;
            line = QStringLiteral("Admit bill with admit date ") + text +
                   QStringLiteral(" found for both source and target.  Source admit bill will be deleted.  Billing "
                                  "diagnosis codes included: ");
            break;
        case Kind::Daily:
            line = QStringLiteral("Daily care bill with date ") + text +
                   QStringLiteral(" found for both source and target.  Source daily care bill will be deleted. "
                                  "Billing diagnosis codes included: ");
            break;
        case Kind::Discharge:
            line = QStringLiteral("Discharge bill with discharge date ") + text +
                   QStringLiteral(" found for both source and target.  Source discharge bill will be deleted. "
                                  "Billing diagnosis codes included: ");
            break;
        }
        ctx.WriteReportLine(heading, line + codes);
        DropSourceRow(ctx, bill, kBills);
        return;
    }
    const QString moved = QStringLiteral(" and bill item number ") + VbText(number) +
                          QStringLiteral(" found for source and not for target.  Source ");
    switch (kind) {
    case Kind::Admit:
        line = QStringLiteral("Admit bill with admit date ") + text + moved + QStringLiteral("admit bill ");
        break;
    case Kind::Daily:
        line = QStringLiteral("Daily care bill with date ") + text + moved + QStringLiteral("daily care bill ");
        break;
    case Kind::Discharge:
        line = QStringLiteral("Discharge bill with discharge date ") + text + moved + QStringLiteral("discharge bill ");
        break;
    }
    ctx.WriteReportLine(heading, line + ctx.MergeWording + QStringLiteral(" copied to target.") +
                                     QStringLiteral(" Billing diagnosis codes copied include: ") + codes);
    MoveSourceRow(ctx, bill, kBills, stay.AdmitID.toDouble());
}

// The word the report uses for a bill's kind; a code outside the five shows as it is.
QString kindWord(const QString& billType) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"ADMT", "admit"}, {"DALY", "daily"}, {"DSCH", "discharge"}, {"CONS", "consult"}, {"PROC", "procedure"}};
    for (const auto& [code, word] : kWords)
        if (billType == QLatin1String(code)) return QString::fromLatin1(word);
    return billType;
}

void mergeBills(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing bills ..."));
    std::vector<TargetStay> stays;
    {
        Recordset& rs = ctx.Open(ctx.rsDetail1,
                                 QStringLiteral("select AdmitID, AdmitDate, DischargeDate from ListInfantHospitalStays "
                                                "where OrgID = $1 and PatientID = $2 "
                                                "order by dbo.CombineDateTime(AdmitDate, AdmitTime)"),
                                 {gOrgID, ctx.TargetPatientID});
        for (; !rs.eof(); rs.MoveNext()) {
            // A stay without its admission day cannot place a bill.
            if (rs["AdmitDate"].isNull()) raiseError(err::InvalidUseOfNull, QStringLiteral("ProcessMergeBills"));
            const QVariant discharge = rs["DischargeDate"].Value();
            stays.push_back({rs["AdmitID"].Value(), makeDateTime(rs["AdmitDate"].toDateTime().date()),
                             discharge.isNull() ? QDateTime() : makeDateTime(discharge.toDateTime().date())});
        }
    }
    for (const TargetStay& stay : stays) {
        placeBill(ctx, Kind::Admit, stay.AdmitDate, stay);
        // An open stay takes daily-care bills up to and including the server's date.
        const QDateTime end = stay.DischargeDate.isValid() ? stay.DischargeDate
                                                           : makeDateTime(GetServerDate().date()).addDays(1);
        for (QDateTime day = stay.AdmitDate.addDays(1); day < end; day = day.addDays(1))
            placeBill(ctx, Kind::Daily, day, stay);
        if (stay.DischargeDate.isValid()) placeBill(ctx, Kind::Discharge, stay.DischargeDate, stay);
    }

    Recordset& remaining = ctx.Open(ctx.rsDetail2,
                                    QStringLiteral("select * from Bills where OrgID = $1 and PatientID = $2 "
                                                   "order by BillItemNumber"),
                                    {gOrgID, ctx.SourcePatientID});
    for (; !remaining.eof(); remaining.MoveNext()) {
        const QString codes = carryDiagnoses(ctx, ctx.rsWork, remaining["BillItemNumber"].Value(), false);
        ctx.WriteReportLine(kHeading, QStringLiteral("Source bill type ") +
                                          kindWord(NullToString(remaining["BillType"].Value())) +
                                          QStringLiteral(" dated ") + VbText(remaining["BillingDate"].Value()) +
                                          u' ' + ctx.MergeWording +
                                          QStringLiteral(" ignored in merge because a logical placement in target "
                                                         "could not be identified.") +
                                          QStringLiteral(" Billing diagnosis codes included: ") + codes);
        DropSourceRow(ctx, remaining, kBills);
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsDetail1);
    CloseRecordset(ctx.rsDetail2);
    CloseRecordset(ctx.rsLookup);
}

} // namespace

void ProcessMergeBills(MergeContext& ctx) {
    // The step has no error path of its own: a failure is the run control's.
    RunMergeProcedure(ctx, QStringLiteral("ProcessMerge"), [&] { mergeBills(ctx); });
}

} // namespace tavrel
