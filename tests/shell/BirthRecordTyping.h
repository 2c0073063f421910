#pragma once
#include "host/BirthRecordDialog.h"

namespace tavrel::test {

// Types a complete birth record of a new infant with a new mother and pregnancy.
inline void typeBirthRecord(BirthRecordDialog& record) {
    record.setText(QStringLiteral("InfantGender"), QStringLiteral("F"));
    record.setText(QStringLiteral("BirthGestationalAgeWeeks"), QStringLiteral("30"));
    record.setText(QStringLiteral("BirthGestationalAgeDays"), QStringLiteral("2"));
    record.setText(QStringLiteral("GestationalAgeBasis"), QStringLiteral("LMP"));
    record.setText(QStringLiteral("SizeVsGestationalAge"), QStringLiteral("Small"));
    record.setText(QStringLiteral("BirthHospital"), QStringLiteral("H1"));
    record.setText(QStringLiteral("MotherFirstName"), QStringLiteral("Jane"));
    record.setText(QStringLiteral("MotherLastName"), QStringLiteral("Roe"));
}

} // namespace tavrel::test
