#pragma once
#include <QDateTime>
#include <optional>

namespace tavrel {

// The admission moment (AdmitDate plus AdmitTime) of the loaded hospital stay;
// error 91 when no stay is loaded.
QDateTime LabAdmissionMoment();
// The infant's birth moment as the lab interface identified it; the zero date
// (before every entry) until then.
QDateTime LabBirthMoment();

} // namespace tavrel
