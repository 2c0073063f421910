#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace tavrel {

// Services of other subsystems that the settings screen asks and that the
// program installs at start-up once they exist; tests install their own.

// Whether this site may choose its growth reference; every site may until the
// growth-chart module says otherwise.
using GrowthChartRefEditableHook = std::function<bool()>;
void setGrowthChartRefEditableHook(GrowthChartRefEditableHook hook);
bool SettingsGrowthChartRefEditable();

// The sample text of a format (kind 0 a note format, 1 a flowsheet format);
// no value while no format-sample service is installed.
using GenerateSampleHook = std::function<QString(const QString& format, std::int32_t kind, bool forFileName)>;
void setGenerateSampleHook(GenerateSampleHook hook);
std::optional<QString> SettingsGenerateSample(const QString& format, std::int32_t kind, bool forFileName);

} // namespace tavrel
