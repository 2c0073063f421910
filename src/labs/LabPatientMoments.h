#pragma once
#include <QDateTime>

namespace tavrel {

// The moment without its seconds; an invalid moment stays invalid.
QDateTime ToTheMinute(const QDateTime& moment);

// The admission moment (AdmitDate plus AdmitTime) of the loaded hospital stay,
// to the minute, as entries are kept; error 91 when no stay is loaded.
QDateTime LabAdmissionMoment();
// The infant's birth moment as the lab interface identified it, to the minute;
// before every entry until then.
QDateTime LabBirthMoment();

// The admission and birth moments of the current patient's stay: those the
// lab interface loaded, else read from the stay and birth records (outside a
// lab transfer nothing else loads them). Invalid when the records hold none.
struct CurrentStayMoments {
    QDateTime admitted;
    QDateTime born;
};
CurrentStayMoments LoadCurrentStayMoments();

} // namespace tavrel
