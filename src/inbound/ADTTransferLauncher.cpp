#include "inbound/ADTTransferLauncher.h"

#include "inbound/modADTTransfer.h"

namespace tavrel {

bool ADTTransferLauncher::TransferADT(std::int32_t adtDataId) {
    mPatientID = 0;
    mAdmitID = 0;
    const std::optional<AdmissionMessage> message = ReadAdmissionMessage(adtDataId);
    if (!message) {
        ReportAdmissionNotApplied({AdmissionApplied::Missing}, {});
        return false;
    }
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
