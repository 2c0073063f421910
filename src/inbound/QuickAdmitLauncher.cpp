#include "inbound/QuickAdmitLauncher.h"

#include "host/QuickAdmissionDialog.h"
#include "inbound/modADTTransfer.h"

namespace tavrel {

bool QuickAdmitLauncher::ShowQuickAdmitForADT(std::int32_t adtDataId) {
    mPatientID = 0;
    mAdmitID = 0;
    std::optional<AdmissionMessage> message = ReadAdmissionMessage(adtDataId);
    if (!message) {
        ReportAdmissionNotApplied({AdmissionApplied::Missing}, {});
        return false;
    }
    QuickAdmissionDialog dialog;
    if (!dialog.Ask(message->entry)) return false;
    const AdmissionResult result = ApplyAdmissionMessage(adtDataId, message->entry);
    if (result.outcome != AdmissionApplied::Done) {
        ReportAdmissionNotApplied(result, message->entry);
        return false;
    }
    mPatientID = result.patientId;
    mAdmitID = result.admitId;
    return true;
}

} // namespace tavrel
