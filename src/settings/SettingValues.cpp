#include "settings/SettingValues.h"

#include "core/ConfigItem.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "startup/modSettings.h"
#include "startup/modSettingsExt.h"

namespace tavrel {

bool settingIsTrue(const QString& key) {
    try {
        return NullToBool(ConfigItem(key));
    } catch (const RuntimeError&) {
        return false;
    }
}

QString settingText(const QString& key) { return VbText(ConfigItem(key)); }

void StageSetting(const QString& key, const QVariant& value) {
    SettingsRecordset();
    if (MoveToSetting(key))
        SaveConfig(key, value, false);
    else
        AddConfig(key, value);
}

} // namespace tavrel
