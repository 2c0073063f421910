#include "records/registerRecords.h"

#include "host/InfantEntryDialog.h"
#include "records/HostAdmission.h"

namespace tavrel {

void registerRecords() {
    setInfantRecordEntry(&AddHostInfant);
    setStayAdmission(&AdmitHostEntry);
}

} // namespace tavrel
