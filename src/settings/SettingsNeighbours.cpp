/*
 * Keeps two callbacks in function-local statics, built at first use so that they can be set at any
 * point of start-up; while a callback is empty, the function that asks it answers with a default
 * instead.
 */
#include "settings/SettingsNeighbours.h"

namespace tavrel {

namespace {
GrowthChartRefEditableHook& growthHook() {
    static GrowthChartRefEditableHook hook;
    return hook;
}
GenerateSampleHook& sampleHook() {
    static GenerateSampleHook hook;
    return hook;
}
} // namespace

void setGrowthChartRefEditableHook(GrowthChartRefEditableHook hook) { growthHook() = std::move(hook); }

bool SettingsGrowthChartRefEditable() { return growthHook() ? growthHook()() : true; }

void setGenerateSampleHook(GenerateSampleHook hook) { sampleHook() = std::move(hook); }

std::optional<QString> SettingsGenerateSample(const QString& format, std::int32_t kind, bool forFileName) {
    if (!sampleHook()) return std::nullopt;
    return sampleHook()(format, kind, forFileName);
}

} // namespace tavrel
