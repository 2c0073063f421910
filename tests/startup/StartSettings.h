#pragma once
// Settings and site rows a start needs, shared by the start-routine and
// site-settings tests, and the sweep of every stored setting a road reads.
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/SiteSettingKinds.h"
#include "data/Connection.h"
#include "startup/modSettings.h"
#include "support/ScriptedUi.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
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

// The keys the settings readers ask for while it lives, by the names the kinds
// table gives them; the settings store reads as ever.
class SettingsReadRecorder {
public:
    SettingsReadRecorder() {
        setConfigItemReader([this](const QString& key) {
            if (const SiteSettingSpec* spec = FindSiteSetting(key)) mRead.insert(QString::fromLatin1(spec->key));
            return SettingsConfigItem(key);
        });
    }
    ~SettingsReadRecorder() { installSettingsStore(); }
    SettingsReadRecorder(const SettingsReadRecorder&) = delete;
    SettingsReadRecorder& operator=(const SettingsReadRecorder&) = delete;
    // Sorted, without the served site: a blank one ends the start by design.
    QStringList keys() const {
        QStringList keys = mRead.values();
        keys.removeAll(QStringLiteral("SiteOrgID"));
        keys.sort();
        return keys;
    }

private:
    QSet<QString> mRead;
};

// Each key stored as each value in turn, the rest of the table as it is now:
// `run` takes the road and says whether the program went on; a value that
// does not read is told at most once, naming its setting, never by the
// critical display.
inline void sweepStoredSettings(Connection& cn, const QStringList& keys, std::initializer_list<QVariant> values,
                                const std::function<bool()>& run) {
    cn.Execute(QStringLiteral("create table settings_before_sweep as select * from Settings"));
    // Put back by whichever login the road leaves the connection with.
    cn.Execute(QStringLiteral("grant select on settings_before_sweep to public"));
    for (const QString& key : keys) {
        for (const QVariant& value : values) {
            SCOPED_TRACE((key + (value.isNull() ? QStringLiteral(" Null") : QStringLiteral(" \"%1\"").arg(value.toString())))
                             .toStdString());
            cn.Execute(QStringLiteral("delete from Settings"));
            cn.Execute(QStringLiteral("insert into Settings select * from settings_before_sweep"));
            putStartSetting(cn, key, value);
            scriptedUi().reset();
            EXPECT_TRUE(run()) << gErrDescription.toStdString();
            int told = 0;
            for (const ShownMessage& m : scriptedUi().messages) {
                EXPECT_NE(m.title, QStringLiteral("Critical Error")) << m.text.toStdString();
                told += int(m.text.count(QStringLiteral("The site setting %1 ").arg(key)));
            }
            EXPECT_LE(told, 1);
        }
    }
    cn.Execute(QStringLiteral("delete from Settings"));
    cn.Execute(QStringLiteral("insert into Settings select * from settings_before_sweep"));
}

} // namespace tavrel::test
