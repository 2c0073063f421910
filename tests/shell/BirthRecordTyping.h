#pragma once
#include "host/BirthRecordDialog.h"
#include "host/InfantEntryDialog.h"

#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QTime>
#include <QTimeEdit>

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

// Types a new infant, Roe Baby (M7), born and admitted on 06/01/2024 08:05 at 1250 g.
inline void typeInfant(InfantEntryDialog& dialog) {
    dialog.txtLastName->setText(QStringLiteral("Roe"));
    dialog.txtFirstName->setText(QStringLiteral("Baby"));
    dialog.txtMedicalRecordNumber->setText(QStringLiteral("M7"));
    dialog.dtAdmitDate->setDate(QDate(2024, 6, 1));
    dialog.tmAdmitTime->setTime(QTime(8, 5));
    dialog.dtBirthDate->setDate(QDate(2024, 6, 1));
    dialog.tmBirthTime->setTime(QTime(8, 5));
    dialog.txtBirthWeight->setText(QStringLiteral("1250"));
}

} // namespace tavrel::test
