/*
 * Runs one admission transfer and keeps both ids it returns, replacing the earlier ones even when
 * the outcome is a failure.
 */
#include "inbound/ADTTransferLauncher.h"

#include "inbound/modADTTransfer.h"

namespace tavrel {

bool ADTTransferLauncher::TransferADT(std::int32_t adtDataId) {
    const AdmissionResult result = TransferAdmissionMessage(adtDataId);
    mPatientID = result.patientId;
    mAdmitID = result.admitId;
    return result.outcome == AdmissionApplied::Done;
}

} // namespace tavrel
