#include "labs/LabPatientMoments.h"

#include "platform/RuntimeError.h"

namespace tavrel {

// Interim until the hospital-stay record lands.
QDateTime LabAdmissionMoment() {
    throw RuntimeError(err::ObjectVariableNotSet, QStringLiteral("Object variable or With block variable not set"));
}

QDateTime LabBirthMoment() { return {}; }

} // namespace tavrel
