#pragma once
#include <QString>
#include <optional>

namespace tavrel {

// The white-cell differential of one blood count, per cent; an empty value was not reported.
struct CBCDifferential {
    std::optional<double> segs, bands, lymphs, monos, meta, eosino, baso;
};

// The differential total as the blood count screen checks it against 100: each
// reported value is added in the order segs, bands, lymphs, monos, meta, eosino,
// baso, and the running total is rounded to a whole number (halves to even)
// after each addition. No value when none of segs, bands, lymphs, monos and
// baso is reported (meta and eosino alone are not checked).
std::optional<double> CBCDifferentialTotal(const CBCDifferential& d);

// "I:T Ratio 0.25" for bands / (segs + bands); empty without both values or when their sum is 0.
QString CBCITRatioCaption(std::optional<double> segs, std::optional<double> bands);

// "ANC: 6000" for (segs + bands) / 100 x WBC (in thousands) x 1000; empty unless all three are reported.
QString CBCANCCaption(std::optional<double> segs, std::optional<double> bands, std::optional<double> wbc);

} // namespace tavrel
