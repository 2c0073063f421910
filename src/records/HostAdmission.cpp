#include "records/HostAdmission.h"

#include "core/Globals.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "host/InfantEntryDialog.h"
#include "records/ClassModuleErrors.h"
#include "records/InfantHospitalStay.h"
#include "records/RecordValue.h"

namespace tavrel {

std::int32_t AdmitHostEntry(std::int32_t patientId, const NewInfantEntry& entry) {
    InfantHospitalStay stay;
    stay.setInfantID(patientId);
    stay.setAdmitDate(makeDateTime(entry.admitDate));
    stay.setAdmitTime(timeOnZeroDate(entry.admitTime));
    const QString account = entry.accountNumber.trimmed();
    stay.setAccountNumber(account.isEmpty() ? NullValue() : QVariant(account));
    stay.setUpdatedBy(gUserID.trimmed().isEmpty() ? NullValue() : QVariant(gUserID));
    // The unit's own service: the first of the site's departments by its sort order.
    const PgResult department = DE1().CNN1.exec(QStringLiteral("select DepartmentID from Departments where OrgID = $1 "
                                                               "and coalesce(OurService, 0) <> 0 "
                                                               "order by SortOrder, DepartmentID limit 1"),
                                                {gOrgID});
    if (department.rows() > 0) {
        stay.setDeptID(department.value(0, 0));
        stay.setDeptDateStarted(makeDateTime(entry.admitDate));
        stay.setDeptTimeStarted(timeOnZeroDate(entry.admitTime));
    }
    stay.HospitalAdmitEntry();
    if (gInfantHospitalStayErrors->count() == 0) return static_cast<std::int32_t>(stay.AdmitID().toLongLong());
    const QString field = gInfantHospitalStayErrors->Item(1L)->ErrorField();
    const QString text = ClassModuleErrorText();
    if (field == kCriticalErrorField) throw RuntimeError(dberr::CommandError, text, QStringLiteral("InfantHospitalStay"));
    throw RuntimeError(kStayRefused, text, QStringLiteral("InfantHospitalStay"));
}

} // namespace tavrel
