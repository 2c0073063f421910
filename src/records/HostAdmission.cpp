/*
 * Carries out the host's new infant and admission entries through the record classes and turns
 * their collected errors into exceptions. Each function fills a record, runs its entry method and
 * then looks at the shared error collection: an empty one means success and the new id is
 * returned, otherwise the first entry's field decides which error number is raised. Both read the
 * outcome while the record object is still alive.
 */
#include "records/HostAdmission.h"

#include <functional>

#include "core/InfantIdentifiers.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/TransactionScope.h"
#include "host/InfantEntryDialog.h"
#include "records/ClassModuleErrors.h"
#include "records/InfantHospitalStay.h"
#include "records/PregnancyData.h"
#include "records/RecordValue.h"

namespace tavrel {

namespace host_admission_detail {
namespace {

// Bounds the retries when other workstations keep taking the key.
constexpr int kInfantKeyAttempts = 100;

// Raises the first entry of the record's collection as the host hears of it.
[[noreturn]] void raiseRecordErrors(const QString& field, const QString& source) {
    // The text is built before the throw, because unwinding destroys the caller's record, and the
    // stay's destructor drops its error collection. A critical entry is raised as a command error,
    // anything else as a refusal.
    const QString text = ClassModuleErrorText();
    if (field == kCriticalErrorField) throw RuntimeError(dberr::CommandError, text, source);
    throw RuntimeError(kStayRefused, text, source);
}

} // namespace
} // namespace host_admission_detail

using namespace host_admission_detail;

std::int32_t AddHostInfant(const NewInfantEntry& entry) {
    const QString source = QStringLiteral("PregnancyData");
    // The host works on whatever patient is open; its entry must not change that.
    const std::int32_t patient = gCurrentPatientID;
    const std::int32_t mother = gCurrentMotherID;
    const double pregnancy = gCurrentPregnancyID;
    const double fetus = gFetusID;
    // The destructor puts the globals back on every way out, by return or by exception. The lambda
    // refers to the locals above, which outlive it because they were declared first.
    struct Restore {
        std::function<void()> run;
        ~Restore() { run(); }
    } restore{[&] {
        gCurrentPatientID = patient;
        gCurrentMotherID = mother;
        gCurrentPregnancyID = pregnancy;
        gFetusID = fetus;
    }};
    for (int attempt = 0; attempt < kInfantKeyAttempts; ++attempt) {
        // A new object for each attempt, so no member set by a failed attempt carries over.
        PregnancyData record;
        record.setInfantLastName(entry.lastName.trimmed());
        record.setInfantFirstName(entry.firstName.trimmed());
        record.setInfantMiddleName(entry.middleName.trimmed());
        record.setInfantMRN(InfantIdentifier(entry.medicalRecordNumber));
        record.setUpdatedBy(gUserID.trimmed().isEmpty() ? NullValue() : QVariant(gUserID));
        record.AddAdmissionEntry();
        // The id is read before the record and then the restore guard are destroyed.
        if (gPregnancyDataErrors->count() == 0) return record.InfantID();
        const QString field = gPregnancyDataErrors->Item(1L)->ErrorField();
        // Another workstation took the key between its reading and the insert.
        if (field == QLatin1String("DatabaseKeyGen") && gPregnancyDataErrors->count() == 1) continue;
        // Anything but a lone key collision ends the retries at once, since trying again would
        // meet the same refusal.
        raiseRecordErrors(field, source);
    }
    raiseRecordErrors(QStringLiteral("DatabaseKeyGen"), source);
}

std::int32_t AdmitHostEntry(std::int32_t patientId, const NewInfantEntry& entry) {
    InfantHospitalStay stay;
    stay.setInfantID(patientId);
    stay.setAdmitDate(makeDateTime(entry.admitDate));
    stay.setAdmitTime(timeOnZeroDate(entry.admitTime));
    const QString account = entry.accountNumber.trimmed();
    // A blank account number is handed on as Null rather than as an empty text.
    stay.setAccountNumber(account.isEmpty() ? NullValue() : QVariant(account));
    stay.setUpdatedBy(gUserID.trimmed().isEmpty() ? NullValue() : QVariant(gUserID));
    // The unit's own service: the first of the site's departments by its sort order.
    const PgResult department = DE1().CNN1.exec(QStringLiteral("select DepartmentID from Departments where OrgID = $1 "
                                                               "and coalesce(OurService, 0) <> 0 "
                                                               "order by SortOrder, DepartmentID limit 1"),
                                                {gOrgID});
    // Without such a department the stay's department properties stay unset and the admission is
    // entered alone. With one, the first department stay starts at the admission's own date and
    // time.
    if (department.rows() > 0) {
        stay.setDeptID(department.value(0, 0));
        stay.setDeptDateStarted(makeDateTime(entry.admitDate));
        stay.setDeptTimeStarted(timeOnZeroDate(entry.admitTime));
    }
    stay.HospitalAdmitEntry();
    if (gInfantHospitalStayErrors->count() == 0) return static_cast<std::int32_t>(stay.AdmitID().toLongLong());
    raiseRecordErrors(gInfantHospitalStayErrors->Item(1L)->ErrorField(), QStringLiteral("InfantHospitalStay"));
}

} // namespace tavrel
