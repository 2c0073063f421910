#include "records/StayFailures.h"

#include "data/DbErrorNumbers.h"
#include "records/InfantHospitalStayErrors.h"

namespace tavrel {

void ReportStayFailure(const RuntimeError& e, const QString& procedure, const QString& deadlockText) {
    if (!gInfantHospitalStayErrors) RenewInfantHospitalStayErrors();
    InfantHospitalStayErrors& errors = *gInfantHospitalStayErrors;
    if (!deadlockText.isEmpty() && e.description().contains(QStringLiteral("deadlock"), Qt::CaseInsensitive)) {
        LogRecordCriticalError(e.number(), e.description(), kStayModuleName, procedure);
        errors.Add(QStringLiteral("Deadlock"), deadlockText);
        return;
    }
    // A key another workstation took meanwhile (a measurement's minute, say), a
    // row gone or a deadlock is a change by someone else, as the guard takes it.
    if (e.number() == dberr::ChangedElsewhere && !e.description().isEmpty()) {
        // The hold's own words: where the infant went, or the admission gone.
        errors.Add(QStringLiteral("ChangedElsewhere"), e.description());
        return;
    }
    if (dberr::isChangedElsewhere(e.number()) || e.isUniqueViolation()) {
        errors.Add(QStringLiteral("MultiuserCollision"), kStayCollisionText);
        return;
    }
    AddCriticalError(errors, e.number(), e.description(), kStayModuleName, procedure);
}

} // namespace tavrel
