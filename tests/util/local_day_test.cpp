// The exam day's clock texts: read back exactly as written, and refused when
// they are not in the one form.

#include "internal/util/local_day.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "internal/util/timefmt.hpp"

namespace {

// Formatting and parsing both work in local time, so the round trip holds without the test knowing
// the machine's zone.
TEST(LocalDayTest, DateTimeTextReadsBackAsWritten) {
    // The text has no fraction of a second, so the time is cut to whole seconds first; otherwise
    // the comparison would fail.
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto back = util::ParseLocalDateTime(util::FormatDateTime(now));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, now);
    EXPECT_EQ(util::LocalDate(now), util::FormatDateTime(now).substr(0, 10));
}

TEST(LocalDayTest, OtherFormsAreRefused) {
    // Covers missing parts, a "T" separator, days, months and hours that do not exist, a stray
    // letter and a trailing space. 30 February has the right shape, so a check of digits alone
    // would let it through.
    for (const char* text : {"", "2024-03-05", "2024-03-05T08:00:00", "2024-03-05 08:00",
                             "2024-02-30 08:00:00", "2024-13-01 08:00:00", "2024-03-05 24:00:00",
                             "2024-03-05 08:00:0x", "2024-03-05 08:00:00 "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(util::ParseLocalDateTime(text).has_value());
    }
}

// The range is half open: start may equal the time, end must lie after it.
TEST(LocalDayTest, DayBoundsAreTheMidnightsAroundTheTime) {
    auto now = std::chrono::system_clock::now();
    auto [start, end] = util::LocalDayBounds(now);
    EXPECT_LE(start, now);
    EXPECT_GT(end, now);
    // Position 11 skips the ten characters of the date and the space, leaving the clock part.
    EXPECT_EQ(util::FormatDateTime(start).substr(11), "00:00:00");
    EXPECT_EQ(util::FormatDateTime(end).substr(11), "00:00:00");
    EXPECT_EQ(util::LocalDate(start), util::LocalDate(now));
    // The end is the next day's midnight, so it already carries another date.
    EXPECT_NE(util::LocalDate(end), util::LocalDate(now));
}

}  // namespace

TEST(TimeFormatTest, Rfc3339InUtcAndBackFromLocal) {
    using std::chrono::nanoseconds;
    // Reports an unreadable text and falls back to the epoch. ASSERT cannot be used here because
    // it returns without a value.
    const auto at = [](const char* text) {
        auto t = util::ParseRFC3339(text);
        EXPECT_TRUE(t.has_value()) << text;
        return t ? *t : util::SystemTime{};
    };
    struct Case {
        util::SystemTime t;
        const char* utc;
    };
    const auto base = at("2024-03-01T10:20:30Z");
    // Fractions lose their trailing zeros, so 1000 ns is ".000001", and a whole second has no
    // fraction. The 1969 row is 0.75 s before the epoch: rounding toward zero would give second
    // 00, rounding down gives 59 with .25 left. The 2262 row is close to the limit of a signed
    // 64-bit nanosecond count.
    const Case cases[] = {
        {base, "2024-03-01T10:20:30Z"},
        {base + nanoseconds(500000000), "2024-03-01T10:20:30.5Z"},
        {base + nanoseconds(123456789), "2024-03-01T10:20:30.123456789Z"},
        {base + nanoseconds(1000), "2024-03-01T10:20:30.000001Z"},
        {at("1970-01-01T00:00:00Z"), "1970-01-01T00:00:00Z"},
        {at("1969-12-31T23:59:59.25Z"), "1969-12-31T23:59:59.25Z"},
        {at("2262-01-01T00:00:00Z"), "2262-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        EXPECT_EQ(util::FormatRFC3339UTC(c.t), c.utc);
        // Local text names its offset, so it reads back as the same instant;
        // asked twice in one second it is the same text.
        const std::string local = util::FormatRFC3339Local(c.t);
        EXPECT_EQ(util::FormatRFC3339Local(c.t), local);
        auto back = util::ParseRFC3339(local);
        // Stops before the dereference below if the local text could not be read.
        ASSERT_TRUE(back.has_value()) << local;
        EXPECT_EQ(*back, c.t);
    }
    // Seconds apart, the texts differ in the seconds only.
    EXPECT_EQ(util::FormatRFC3339UTC(base - std::chrono::seconds(1)), "2024-03-01T10:20:29Z");
}
