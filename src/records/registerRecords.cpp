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
    RegisterScreen(QStringLiteral("BirthRecordDialog"), [] { return std::make_unique<BirthRecordDialog>(); });
    RegisterScreen(QStringLiteral("frmAdmissionChange"), [] { return std::make_unique<frmAdmissionChange>(); });
    RegisterScreen(QStringLiteral("frmAdmissionDelete"), [] { return std::make_unique<frmAdmissionDelete>(); });
}

} // namespace tavrel
