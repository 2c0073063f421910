#include "shell/O2MaxValuesUpdater.h"

#include "data/RuntimeError.h"

namespace tavrel {

namespace {
O2MaxValuesUpdaterFactory& o2MaxValuesUpdaterFactory() {
    static O2MaxValuesUpdaterFactory factory;
    return factory;
}
} // namespace

void setO2MaxValuesUpdaterFactory(O2MaxValuesUpdaterFactory factory) {
    o2MaxValuesUpdaterFactory() = std::move(factory);
}

bool O2MaxValuesUpdaterInstalled() { return bool(o2MaxValuesUpdaterFactory()); }

std::unique_ptr<O2MaxValuesUpdater> NewO2MaxValuesUpdater() {
    std::unique_ptr<O2MaxValuesUpdater> updater;
    if (const auto& factory = o2MaxValuesUpdaterFactory()) updater = factory();
    // 429: the component cannot be created.
    if (!updater)
        throw RuntimeError(429, QStringLiteral("The O2 run maximum-values updater is not installed."),
                           QStringLiteral("O2MaxValuesUpdater"));
    return updater;
}

} // namespace tavrel
