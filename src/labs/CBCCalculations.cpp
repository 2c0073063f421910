#include "labs/CBCCalculations.h"

#include <cmath>

namespace tavrel {

namespace {

// Rounds to the given decimals, a half going to the even neighbour.
float roundHalfEven(float value, int decimals) {
    const float scale = std::pow(10.0f, float(decimals));
    return std::nearbyint(value * scale) / scale;
}

} // namespace

std::optional<double> CBCDifferentialTotal(const CBCDifferential& d) {
    if (!d.segs && !d.bands && !d.lymphs && !d.monos && !d.baso) return std::nullopt;
    // A double holds any sum of typed values; a 16-bit total would overflow on large entries.
    double total = 0;
    for (const std::optional<double>& v : {d.segs, d.bands, d.lymphs, d.monos, d.meta, d.eosino, d.baso})
        if (v) total = std::nearbyint(total + *v);
    return total;
}

QString CBCITRatioCaption(std::optional<double> segs, std::optional<double> bands) {
    if (!segs || !bands || *segs + *bands == 0) return {};
    const float ratio = roundHalfEven(float(*bands / (*segs + *bands)), 2);
    return QStringLiteral("I:T Ratio ") + QString::number(double(ratio), 'f', 2);
}

QString CBCANCCaption(std::optional<double> segs, std::optional<double> bands, std::optional<double> wbc) {
    if (!segs || !bands || !wbc) return {};
    const float count = roundHalfEven(float((*segs + *bands) / 100 * (*wbc * 1000)), 2);
    // The whole-number display rounds a half away from zero.
    return QStringLiteral("ANC: ") + QString::number(std::round(double(count)), 'f', 0);
}

} // namespace tavrel
