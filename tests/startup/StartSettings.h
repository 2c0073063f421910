#pragma once
// Settings and site rows a start needs, shared by the start-routine and
// site-settings tests.
#include "data/Connection.h"

#include <QString>
#include <utility>
#include <vector>

namespace tavrel::test {

// Every setting the site cache reads that has no built-in default.
inline std::vector<std::pair<QString, QString>> startSettings() {
    return {
        {QStringLiteral("SiteOrgID"), QStringLiteral("NICU1")},
        {QStringLiteral("MedicationDisplayType"), QStringLiteral("Generic")},
        {QStringLiteral("HelpFileLoc"), QStringLiteral("  C:\\Help  ")},
        {QStringLiteral("AuditTrailOn"), QStringLiteral("True")},
        {QStringLiteral("NursingFlowsheetEnabled"), QStringLiteral("True")},
        {QStringLiteral("ReminderGenerationEnabled"), QStringLiteral("False")},
        {QStringLiteral("FlashReminderButton"), QStringLiteral("True")},
        {QStringLiteral("MedFlowsheetEnabled"), QStringLiteral("False")},
        {QStringLiteral("FlowsheetStartTime"), QStringLiteral("7:00:00 AM")},
        {QStringLiteral("NursingDARFormat"), QStringLiteral("True")},
        {QStringLiteral("DefaultDischargeRNID"), QStringLiteral("RN1")},
        {QStringLiteral("GrowthChartFileName"), QStringLiteral("growth.pdf")},
        {QStringLiteral("NomogramName"), QStringLiteral("nomogram.jpg")},
        {QStringLiteral("IVContinuedTime"), QStringLiteral("06:00")},
        {QStringLiteral("InterfaceRootFolder"), QStringLiteral("C:\\Interfaces\\")},
        {QStringLiteral("DischargeDayBillingPreference"), QStringLiteral("Bill")},
        {QStringLiteral("LogoFileName"), QStringLiteral("logo.bmp")},
        {QStringLiteral("MRNFormat"), QStringLiteral("######")},
        {QStringLiteral("BandNoFormat"), QStringLiteral("B####")},
        {QStringLiteral("RangeChecking"), QStringLiteral("False")},
    };
}

// Stores the settings above and the site's hospital row.
inline void seedStartSettings(Connection& cn) {
    for (const auto& [key, value] : startSettings())
        cn.Execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values ($1, $2, 0)"),
                   {key, value});
    cn.Execute(QStringLiteral("insert into Hospitals (HospitalID, Name) values ('NICU1', 'Mercy NICU')"));
}

// Replaces (or adds) one setting; a null value stores Null.
inline void putStartSetting(Connection& cn, const QString& key, const QVariant& value) {
    cn.Execute(QStringLiteral("delete from Settings where Setting = $1"), {key});
    cn.Execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values ($1, $2, 0)"),
               {key, value});
}

} // namespace tavrel::test
