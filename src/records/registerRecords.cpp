/*
 * Hooks the patient records into the layers below at start-up. Three setters take addresses of
 * functions that add an infant, admit a stay, and read or save a birth record; RegisterScreen then
 * takes a lambda that creates the screen of each name.
 */
#include "records/registerRecords.h"

#include "core/ScreenRegistry.h"
#include "host/BirthRecordDialog.h"
#include "host/InfantEntryDialog.h"
#include "records/AdmissionScreens.h"
#include "records/HostAdmission.h"
#include "records/HostBirthRecord.h"

namespace tavrel {

void registerRecords() {
    setInfantRecordEntry(&AddHostInfant);
    setStayAdmission(&AdmitHostEntry);
    setBirthRecordOperations({&RetrieveHostBirthRecord, &SaveHostBirthRecord});
    // No screen is built here: the lambda makes a new one when it is called.
    RegisterScreen(QStringLiteral("BirthRecordDialog"), [] { return std::make_unique<BirthRecordDialog>(); });
    RegisterScreen(QStringLiteral("frmAdmissionChange"), [] { return std::make_unique<frmAdmissionChange>(); });
    RegisterScreen(QStringLiteral("frmAdmissionDelete"), [] { return std::make_unique<frmAdmissionDelete>(); });
    RegisterScreen(QStringLiteral("frmAdmissionUpdate"), [] { return std::make_unique<frmAdmissionUpdate>(); });
    RegisterScreen(QStringLiteral("frmDepartmentStays"), [] { return std::make_unique<frmDepartmentStays>(); });
    RegisterScreen(QStringLiteral("frmHospitalDischarge"), [] { return std::make_unique<frmHospitalDischarge>(); });
    RegisterScreen(QStringLiteral("frmHospitalAdmit"), [] { return std::make_unique<frmHospitalAdmit>(); });
}

} // namespace tavrel
