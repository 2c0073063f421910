#pragma once
#include <functional>
#include <memory>

namespace tavrel {

// The outside updater of the O2 therapy runs' maximum values. It records its
// own FeatureImplementations row "O2MaxValuesUpdate" when it has run.
class O2MaxValuesUpdater {
public:
    virtual ~O2MaxValuesUpdater() = default;
    virtual void Run() = 0;
};

using O2MaxValuesUpdaterFactory = std::function<std::unique_ptr<O2MaxValuesUpdater>()>;

// Installs what creates updaters; an empty factory removes it.
void setO2MaxValuesUpdaterFactory(O2MaxValuesUpdaterFactory factory);

// True when an updater is installed on this workstation.
bool O2MaxValuesUpdaterInstalled();

// A new updater; raises error 429 when no updater is installed on this workstation.
std::unique_ptr<O2MaxValuesUpdater> NewO2MaxValuesUpdater();

// Our own updater: every O2 therapy run of the site gets its maximum values
// from the interop host's recalculation, and the site's "O2MaxValuesUpdate"
// row is written, all in one transaction on the shared connection.
void installO2MaxValuesUpdater();

} // namespace tavrel
