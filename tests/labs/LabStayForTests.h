#pragma once
#include "data/DateTimes.h"
#include "records/InfantHospitalStay.h"

#include <QDateTime>
#include <memory>

namespace tavrel {

// Loads the hospital stay and the birth moment the lab checks read, as the lab interface does.
inline void loadLabStayForTests(const QDateTime& admitted, const QDateTime& born) {
    gInfantHospitalStay = std::make_unique<InfantHospitalStay>();
    gInfantHospitalStay->setAdmitDate(makeDateTime(admitted.date()));
    gInfantHospitalStay->setAdmitTime(timeOnZeroDate(admitted.time()));
    gInfantBirthDate = born;
}

inline void releaseLabStayForTests() {
    gInfantHospitalStay.reset();
    gInfantBirthDate = QDateTime();
}

} // namespace tavrel
