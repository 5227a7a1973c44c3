/*
 * Turns time points into text in several layouts and parses RFC 3339 text back into a time point.
 * The formatters start at SplitTime, which separates whole seconds from nanoseconds and takes the
 * calendar fields from a per-thread cache in Broken. The two RFC 3339 formatters then share Rfc,
 * which writes digits into a stack buffer, while the others hand the fields to fmt. ParseRFC3339
 * takes a separate path through Digits and the chrono calendar, so it depends on neither the cache
 * nor the local zone.
 */
#include "internal/util/timefmt.hpp"

#include <fmt/format.h>

#include <cctype>
#include <ctime>

#include "internal/base/errors.hpp"

namespace util {

namespace {

// A time ready for printing: tm also carries the zone offset in tm_gmtoff, and nanos is from 0 to
// 999999999, even for times before 1970.
struct Split {
    std::tm tm{};
    long nanos = 0;
};

// The broken-down second, kept per thread and per kind: a reply, its log
// lines and the times its statements bind mostly fall in one second, and the
// C library's local conversion takes a process-wide lock on every call. The
// zone is fixed at start, and offsets change only between whole seconds.
const std::tm& Broken(std::time_t secs, bool local) {
    struct Slot {
        bool set = false;
        std::time_t secs = 0;
        std::tm tm{};
    };
    // UTC and local time have a slot each, so a thread that alternates between the two does not
    // evict its own entry.
    thread_local Slot slots[2];
    Slot& s = slots[local ? 1 : 0];
    // The set flag is needed because second 0 is a valid time and would otherwise match a slot
    // that was never filled.
    if (!s.set || s.secs != secs) {
        if (local) {
            localtime_r(&secs, &s.tm);
        } else {
            gmtime_r(&secs, &s.tm);
        }
        s.secs = secs;
        s.set = true;
    }
    // This refers to the slot itself, which the next call for another second of the same kind
    // overwrites. Both callers copy it at once.
    return s.tm;
}

Split SplitTime(SystemTime t, bool local) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
    long nanos = static_cast<long>(ns % 1000000000);
    // Division truncates toward zero, so times before 1970 leave a negative remainder. One
    // nanosecond before the epoch gives secs 0 and nanos -1, which becomes secs -1 and nanos
    // 999999999.
    if (nanos < 0) {
        nanos += 1000000000;
        --secs;
    }
    Split s;
    s.nanos = nanos;
    s.tm = Broken(secs, local);
    return s;
}

// n as exactly width digits (n is never negative here).
char* Put(char* at, long n, int width) {
    // Filled from the right, which pads with zeros: 7 at width 2 gives "07".
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    return at + width;
}

std::string Rfc(const Split& s) {
    const auto& tm = s.tm;
    // The clock's nanoseconds reach from 1677 to 2262: four-digit years.
    const int year = tm.tm_year + 1900;
    // "2006-01-02T15:04:05.999999999+07:00" at most, beyond the small-string
    // size, so one allocation.
    char buf[48];
    char* p = Put(buf, year, 4);
    *p++ = '-';
    p = Put(p, tm.tm_mon + 1, 2);
    *p++ = '-';
    p = Put(p, tm.tm_mday, 2);
    *p++ = 'T';
    p = Put(p, tm.tm_hour, 2);
    *p++ = ':';
    p = Put(p, tm.tm_min, 2);
    *p++ = ':';
    p = Put(p, tm.tm_sec, 2);
    if (s.nanos != 0) {
        *p++ = '.';
        char* digits = p;
        p = Put(p, s.nanos, 9);
        // Trailing zeros go: 120000000 leaves ".12". As nanos is not 0 here, a digit always stays
        // behind the dot.
        while (p > digits && p[-1] == '0') {
            --p;
        }
    }
    long off = tm.tm_gmtoff;
    // Decided by the offset alone, so a local zone that is at zero offset also prints "Z".
    if (off == 0) {
        *p++ = 'Z';
    } else {
        *p++ = off < 0 ? '-' : '+';
        // The sign is already written, so the division works on the magnitude: -12600 gives
        // "-03:30".
        off = off < 0 ? -off : off;
        p = Put(p, off / 3600, 2);
        *p++ = ':';
        p = Put(p, (off % 3600) / 60, 2);
    }
    return std::string(buf, p);
}

}  // namespace

std::tm LocalCalendar(std::time_t secs) { return Broken(secs, true); }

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

std::string FormatRFC822Z(SystemTime t) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto s = SplitTime(t, true);
    long off = s.tm.tm_gmtoff;
    char sign = off < 0 ? '-' : '+';
    off = off < 0 ? -off : off;
    // tm_year counts from 1900, so 2006 is 106 and prints as "06". An offset of 19800 seconds
    // prints as "+0530", without a colon.
    return fmt::format("{:02d} {} {:02d} {:02d}:{:02d} {}{:02d}{:02d}", s.tm.tm_mday,
                       kMonths[s.tm.tm_mon], s.tm.tm_year % 100, s.tm.tm_hour, s.tm.tm_min, sign,
                       off / 3600, (off % 3600) / 60);
}

namespace {

// Reads exactly n decimal digits at pos, refusing signs and spaces. On false, out may be unset or
// hold a partial number.
bool Digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) {
        return false;
    }
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

// RFC 3339 with any fraction length and zone offset.
base::Result<SystemTime> ParseRFC3339(std::string_view s) {
    auto bad = [&] { return base::ErrRfc3339(s); };
    int y, mo, d, h, mi, se;
    // The length test must come before the direct indexing. Twenty is the 19 characters up to the
    // seconds plus at least one for the zone.
    if (!Digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, mo) ||
        s[7] != '-' || !Digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') ||
        !Digits(s, 11, 2, h) || s[13] != ':' || !Digits(s, 14, 2, mi) || s[16] != ':' ||
        !Digits(s, 17, 2, se)) {
        return bad();
    }
    std::size_t pos = 19;
    long long nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        int n = 0;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
            // Digits past the ninth are consumed but dropped without rounding, which keeps nanos
            // below one second.
            if (n < 9) {
                nanos = nanos * 10 + (s[pos] - '0');
            }
            ++n;
            ++pos;
        }
        if (n == 0) {
            return bad();
        }
        // Scales a short fraction to nanoseconds: ".5" has one digit, so eight more steps make
        // 500000000.
        for (int i = n; i < 9; ++i) {
            nanos *= 10;
        }
    }
    long long offset = 0;
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size()) {
        offset = 0;
    } else if (pos + 6 == s.size() && (s[pos] == '+' || s[pos] == '-') && s[pos + 3] == ':') {
        int oh, om;
        if (!Digits(s, pos + 1, 2, oh) || !Digits(s, pos + 4, 2, om)) {
            return bad();
        }
        offset = (oh * 3600LL + om * 60LL) * (s[pos] == '-' ? -1 : 1);
    } else {
        return bad();
    }
    std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month(mo),
                                    std::chrono::day(d)};
    // ok() refuses days such as 2023-02-29. Second 60 is let through for leap seconds and carries
    // over, so 23:59:60 becomes 00:00:00 of the next day.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 60) {
        return bad();
    }
    // The offset is subtracted to reach UTC: 10:00 at +07:00 is 03:00.
    auto t = std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) +
             std::chrono::seconds(se) - std::chrono::seconds(offset);
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
        t.time_since_epoch() + std::chrono::nanoseconds(nanos)));
}

}  // namespace util
