#pragma once
#include <cstdint>
#include <initializer_list>
#include <random>

namespace tavrel {

// Random draws that give the same numbers for a seed on every platform: the
// engine's output is fixed by the standard, and every draw is derived from it
// with plain integer and floating-point arithmetic (the standard library's
// distributions differ between implementations).
class UnitRandom {
public:
    explicit UnitRandom(std::uint32_t seed) : mEngine(seed) {}

    // A whole number from 0 to bound - 1; 0 for a bound of 0.
    std::uint32_t below(std::uint32_t bound) {
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(next()) * bound) >> 32);
    }
    // A whole number from low to high, both included.
    int between(int low, int high) {
        return high <= low ? low : low + static_cast<int>(below(static_cast<std::uint32_t>(high - low + 1)));
    }
    // A number in [0, 1).
    double unit() { return next() / 4294967296.0; }
    // True with the given probability.
    bool chance(double probability) { return unit() < probability; }
    // An approximately standard normal number (sum of twelve uniforms), within -6..6.
    double normal() {
        double sum = 0;
        for (int i = 0; i < 12; ++i) sum += unit();
        return sum - 6.0;
    }
    // One item of an array.
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(static_cast<std::uint32_t>(N))];
    }
    // An index chosen with the given whole-number weights.
    int weighted(std::initializer_list<int> weights) { return weighted(weights.begin(), weights.end()); }
    template <typename It>
    int weighted(It first, It last) {
        int total = 0;
        for (It it = first; it != last; ++it) total += *it;
        int draw = static_cast<int>(below(static_cast<std::uint32_t>(total)));
        int index = 0;
        for (It it = first; it != last; ++it, ++index) {
            if (draw < *it) return index;
            draw -= *it;
        }
        return index - 1;
    }

private:
    std::uint32_t next() { return static_cast<std::uint32_t>(mEngine()); }
    std::mt19937 mEngine;
};

} // namespace tavrel
