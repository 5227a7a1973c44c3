#include "internal/util/timefmt.hpp"

#include <ctime>
#include <fmt/format.h>

namespace util {

namespace {

struct Split {
    std::tm tm{};
    long nanos = 0;
};

Split SplitTime(SystemTime t, bool local) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
    long nanos = static_cast<long>(ns % 1000000000);
    if (nanos < 0) {
        nanos += 1000000000;
        --secs;
    }
    Split s;
    s.nanos = nanos;
    if (local) {
        localtime_r(&secs, &s.tm);
    } else {
        gmtime_r(&secs, &s.tm);
    }
    return s;
}

std::string Fraction(long nanos) {
    if (nanos == 0) {
        return "";
    }
    std::string f = fmt::format(".{:09d}", nanos);
    while (f.back() == '0') {
        f.pop_back();
    }
    return f;
}

std::string Zone(const std::tm& tm) {
    long off = tm.tm_gmtoff;
    if (off == 0) {
        return "Z";
    }
    char sign = off < 0 ? '-' : '+';
    off = off < 0 ? -off : off;
    return fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off % 3600) / 60);
}

std::string Rfc(const Split& s) {
    const auto& tm = s.tm;
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}{}", tm.tm_year + 1900,
                       tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                       Fraction(s.nanos), Zone(tm));
}

}  // namespace

std::string FormatRFC3339Local(SystemTime t) { return Rfc(SplitTime(t, true)); }
std::string FormatRFC3339UTC(SystemTime t) { return Rfc(SplitTime(t, false)); }

std::string FormatPlainLogTime(SystemTime t) {
    auto s = SplitTime(t, true);
    return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d}", s.tm.tm_year + 1900,
                       s.tm.tm_mon + 1, s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec);
}

std::string FormatClock(SystemTime t) {
    auto s = SplitTime(t, true);
    return fmt::format("{:02d}:{:02d}:{:02d}", s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec);
}

std::string FormatDateTime(SystemTime t) {
    auto s = SplitTime(t, true);
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", s.tm.tm_year + 1900,
                       s.tm.tm_mon + 1, s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec);
}

}  // namespace util
