#include "core/ConfigItem.h"
#include "data/modDBFunctions.h"
#include "data/RuntimeError.h"

namespace tavrel {

namespace {
ConfigItemReader& reader() {
    static ConfigItemReader r;
    return r;
}
} // namespace

void setConfigItemReader(ConfigItemReader r) { reader() = std::move(r); }

QVariant ConfigItem(const QString& key) {
    if (!reader())
        throw RuntimeError(err::ObjectVariableNotSet, QStringLiteral("The settings store is not available."),
                           QStringLiteral("ConfigItem"));
    return reader()(key);
}

bool ConfigItemBool(const QString& key) { return NullToBool(ConfigItem(key)); }

} // namespace tavrel
