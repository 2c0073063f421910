#pragma once
#include "data/DE1.h"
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

// Stops the server's clock at the moment (to the second) for the test's database.
inline void setLabServerClock(const QDateTime& moment) {
    DE1().CNN1.Execute(QStringLiteral("create or replace function dbo.CVTGetDate() returns timestamp(3) language sql as "
                                      "$$ select timestamp '%1' $$")
                           .arg(moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
}

inline void releaseLabStayForTests() {
    gInfantHospitalStay.reset();
    gInfantBirthDate = QDateTime();
}

} // namespace tavrel
