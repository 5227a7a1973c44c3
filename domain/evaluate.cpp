/*
 * Turns seconds into compact text, rounding before the sign is taken and the units are split, so
 * -0.4 gives "0s" without a minus.
 */
#include "domain/evaluate.hpp"

#include <cmath>
#include <string>

namespace domain {

std::string DurationText(double seconds) {
    auto total = static_cast<long long>(std::llround(seconds));
    if (total == 0) {
        return "0s";
    }
    std::string out;
    if (total < 0) {
        out += '-';
        total = -total;
    }
    long long h = total / 3600, m = total / 60 % 60, s = total % 60;
    if (h > 0) {
        out += std::to_string(h) + "h";
    }
    // Tests h too, so 3605 gives "1h0m5s", not "1h5s".
    if (h > 0 || m > 0) {
        out += std::to_string(m) + "m";
    }
    out += std::to_string(s) + "s";
    return out;
}

}  // namespace domain
