#pragma once
#include "core/ConfigItem.h"

#include <QHash>

namespace tavrel::test {

// Installs a settings reader answering from a map (keys without regard to
// case; an unknown key reads Null) and returns the map.
QHash<QString, QVariant>& installFakeSettings();

} // namespace tavrel::test
