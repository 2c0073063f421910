#pragma once
#include <QDateTime>

namespace tavrel {

// The admission moment (AdmitDate plus AdmitTime) of the loaded hospital stay;
// error 91 when no stay is loaded.
QDateTime LabAdmissionMoment();
// The infant's birth moment as the lab interface identified it; before every
// entry until then.
QDateTime LabBirthMoment();

} // namespace tavrel
