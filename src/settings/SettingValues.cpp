#include "settings/SettingValues.h"

#include "core/ConfigItem.h"
#include "core/SiteSettingKinds.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "startup/modSettings.h"
#include "startup/modSettingsExt.h"

namespace tavrel {

bool valueIsTrue(const QVariant& value) { return ReadSettingYesNo(VbText(value)).value_or(false); }

bool settingIsTrue(const QString& key) {
    try {
        return valueIsTrue(ConfigItem(key));
    } catch (const RuntimeError&) {
        return false;
    }
}

QString settingText(const QString& key) { return VbText(ConfigItem(key)); }

void StageSetting(const QString& key, const QVariant& value) {
    SettingsRecordset();
    if (!MoveToSetting(key)) {
        AddConfig(key, value);
        return;
    }
    // The text the setting already holds is no change: its row and audit stay as they are.
    if (VbText(ConfigItem(key)) == VbText(value)) return;
    SaveConfig(key, value, false);
}

} // namespace tavrel
