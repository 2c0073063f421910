/*
 * Start-up step that calls the registration function of each patient screen in turn and does
 * nothing else.
 */
#include "patients/registerPatients.h"

#include "patients/frmInfantFindID.h"
#include "patients/frmMedStaffFindID.h"
#include "patients/frmNotesReview.h"
#include "patients/frmPatientSelect.h"

namespace tavrel {

void registerPatients() {
    registerInfantFinder();
    registerFrmMedStaffFindID();
    registerFrmPatientSelect();
    registerNotesReview();
}

} // namespace tavrel
