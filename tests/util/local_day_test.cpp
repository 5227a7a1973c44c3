// The exam day's clock texts: read back exactly as written, and refused when
// they are not in the one form.

#include "internal/util/local_day.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "internal/util/timefmt.hpp"

namespace {

TEST(LocalDayTest, DateTimeTextReadsBackAsWritten) {
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto back = util::ParseLocalDateTime(util::FormatDateTime(now));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, now);
    EXPECT_EQ(util::LocalDate(now), util::FormatDateTime(now).substr(0, 10));
}

TEST(LocalDayTest, OtherFormsAreRefused) {
    for (const char* text : {"", "2024-03-05", "2024-03-05T08:00:00", "2024-03-05 08:00",
                             "2024-02-30 08:00:00", "2024-13-01 08:00:00", "2024-03-05 24:00:00",
                             "2024-03-05 08:00:0x", "2024-03-05 08:00:00 "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(util::ParseLocalDateTime(text).has_value());
    }
}

TEST(LocalDayTest, DayBoundsAreTheMidnightsAroundTheTime) {
    auto now = std::chrono::system_clock::now();
    auto [start, end] = util::LocalDayBounds(now);
    EXPECT_LE(start, now);
    EXPECT_GT(end, now);
    EXPECT_EQ(util::FormatDateTime(start).substr(11), "00:00:00");
    EXPECT_EQ(util::FormatDateTime(end).substr(11), "00:00:00");
    EXPECT_EQ(util::LocalDate(start), util::LocalDate(now));
    EXPECT_NE(util::LocalDate(end), util::LocalDate(now));
}

}  // namespace
