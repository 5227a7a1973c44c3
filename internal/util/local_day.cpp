#include "internal/util/local_day.hpp"

#include <fmt/format.h>

#include <cctype>
#include <ctime>

#include "internal/base/errors.hpp"
#include "internal/util/timefmt.hpp"

namespace util {

namespace {

std::tm LocalTm(base::SystemTime t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    // to_time_t rounds toward the nearer second on some libraries; the day
    // must be the one t lies in.
    if (std::chrono::system_clock::from_time_t(secs) > t) {
        --secs;
    }
    return LocalCalendar(secs);
}

base::SystemTime FromLocal(std::tm tm) {
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(mktime(&tm));
}

// The digits of text[at, at + n) as a number; -1 when one is not a digit.
int Digits(std::string_view text, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return -1;
        }
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

std::string LocalDate(base::SystemTime t) {
    std::tm tm = LocalTm(t);
    return fmt::format("{:04d}-{:02d}-{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::pair<base::SystemTime, base::SystemTime> LocalDayBounds(base::SystemTime t) {
    // Every poll of a day asks for the same bounds; mktime takes the C
    // library's zone lock, so each thread keeps the last day it worked out.
    thread_local std::pair<base::SystemTime, base::SystemTime> last{};
    if (last.first <= t && t < last.second) {
        return last;
    }
    std::tm start = LocalTm(t);
    start.tm_hour = 0;
    start.tm_min = 0;
    start.tm_sec = 0;
    std::tm end = start;
    end.tm_mday += 1;  // mktime carries into the month and year
    last = {FromLocal(start), FromLocal(end)};
    return last;
}

base::Result<base::SystemTime> ParseLocalDateTime(std::string_view text) {
    auto bad = [&] { return base::ErrLocalDateTime(text); };
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return bad();
    }
    int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return bad();
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    std::tm check = tm;
    auto t = FromLocal(tm);
    std::tm back = LocalTm(t);
    // A day the month does not have ("02-30") would roll into the next one.
    if (back.tm_mday != check.tm_mday || back.tm_mon != check.tm_mon) {
        return bad();
    }
    return t;
}

}  // namespace util
