#include "labs/LabPatientMoments.h"

#include "platform/RuntimeError.h"

namespace tavrel {

// Interim until the hospital-stay record lands.
std::optional<QDateTime> gInterimAdmission;
QDateTime gInterimBirth;

QDateTime LabAdmissionMoment() {
    if (!gInterimAdmission)
        throw RuntimeError(err::ObjectVariableNotSet, QStringLiteral("Object variable or With block variable not set"));
    return *gInterimAdmission;
}

QDateTime LabBirthMoment() { return gInterimBirth; }

} // namespace tavrel
