/*
 * Passes TransferAdmissionMessage a callback that asks the user through the dialog, and keeps the
 * returned ids whatever the outcome; only Done counts as success.
 */
#include "inbound/QuickAdmitLauncher.h"

#include "host/QuickAdmissionDialog.h"
#include "inbound/modADTTransfer.h"

namespace tavrel {

bool QuickAdmitLauncher::ShowQuickAdmitForADT(std::int32_t adtDataId) {
    const AdmissionResult result = TransferAdmissionMessage(adtDataId, [](NewInfantEntry& entry) {
        QuickAdmissionDialog dialog;
        return dialog.Ask(entry);
    });
    mPatientID = result.patientId;
    mAdmitID = result.admitId;
    return result.outcome == AdmissionApplied::Done;
}

} // namespace tavrel
