#pragma once
#include <QString>
#include <QVariant>
#include <functional>

namespace tavrel {

// The settings reader every layer calls. The settings store of start-up
// installs itself here; tests install a map.
using ConfigItemReader = std::function<QVariant(const QString& key)>;
void setConfigItemReader(ConfigItemReader reader);

// The value of a setting (text once the key has a row; Null when unknown).
QVariant ConfigItem(const QString& key);
// A setting read as a truth value ("True"/"False", numbers, Null as False).
bool ConfigItemBool(const QString& key);

} // namespace tavrel
