#include "merge/modMergeReferrals.h"

#include "core/Globals.h"
#include "core/StayLookups.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"

namespace tavrel {

namespace {

const QString kTable = QStringLiteral("InfantReferrals");
const QString kHeading = QStringLiteral("REFERRALS:");

// Whom the referral is to, for its report line: the long-term provider when it
// names one, otherwise the doctor. A referral whose provider or doctor row is
// missing (one to a support service alone, for instance) is named by its code
// rather than stopping the merge.
QString referralName(MergeContext& ctx, Recordset& referral) {
    const QString providerID = NullToString(referral["LongTermProviderID"].Value());
    if (providerID.trimmed().isEmpty()) {
        const QString doctorID = NullToString(referral["DoctorID"].Value());
        Recordset& doctor = ctx.Open(ctx.rsLookup,
                                     QStringLiteral("select FirstName, LastName from MedicalStaff "
                                                    "where MedicalStaffID = $1 and StaffCategory = 'D'"),
                                     {doctorID});
        if (!doctor.eof())
            return QStringLiteral("Dr. ") + NullToString(doctor["FirstName"].Value()) + u' ' +
                   NullToString(doctor["LastName"].Value());
        return doctorID.trimmed().isEmpty() ? NullToString(referral["SupportServiceID"].Value()) : doctorID;
    }
    Recordset& provider = ctx.Open(
        ctx.rsLookup, QStringLiteral("select Name from LongTermProviders where LongTermProviderID = $1"), {providerID});
    if (!provider.eof()) return NullToString(provider["Name"].Value());
    return providerID;
}

} // namespace

void ProcessMergeReferrals(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing referrals..."));
    Recordset& source = ctx.Open(ctx.rsWork,
                                 QStringLiteral("select * from InfantReferrals where OrgID = $1 and PatientID = $2 "
                                                "order by InfantReferralID"),
                                 {gOrgID, ctx.SourcePatientID});
    for (; !source.eof(); source.MoveNext()) {
        const QString name = referralName(ctx, source);
        // A Null id matches only an empty one on the target, as the stored form of the query did.
        const bool equal =
            !ctx.Open(ctx.rsTargetWork,
                      QStringLiteral("select * from InfantReferrals where OrgID = $1 and PatientID = $2 and "
                                     "SupportServiceID = $3 and LongTermProviderID = $4 and DoctorID = $5"),
                      {gOrgID, ctx.TargetPatientID, NullToString(source["SupportServiceID"].Value()),
                       NullToString(source["LongTermProviderID"].Value()), NullToString(source["DoctorID"].Value())})
                 .eof();
        const QString head = QStringLiteral("Source record found for referral to ") + name;
        if (equal) {
            ctx.WriteReportLine(kHeading, head + QStringLiteral(" that was the same as one found for target. ") +
                                              QStringLiteral(" The source referral ") + ctx.MergeWording +
                                              QStringLiteral(" ignored in merge."));
            DropSourceRow(ctx, source, kTable);
            continue;
        }
        ctx.WriteReportLine(kHeading, head + QStringLiteral(" was not found for target. ") +
                                          QStringLiteral(" The source referral ") + ctx.MergeWording +
                                          QStringLiteral(" moved to target."));
        // Without its last change the referral cannot be given a target stay.
        const QVariant updatedOn = source["UpdatedOn"].Value();
        if (updatedOn.isNull()) raiseError(err::InvalidUseOfNull);
        const QDateTime moment = updatedOn.toDateTime();
        const double admitID = GetAdmitIDForDateTime(ctx.TargetPatientID, moment, moment, QString());
        MoveSourceRow(ctx, source, kTable, admitID);
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
    CloseRecordset(ctx.rsLookup);
}

} // namespace tavrel
