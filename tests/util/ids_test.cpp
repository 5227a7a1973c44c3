/*
 * Checks the form and uniqueness of generated UUIDs and ULIDs. The ULID encoder is first tested
 * with fixed time and entropy, then the generator is tested by decoding the time out of its result
 * and comparing it with the clock.
 */
#include "internal/util/ids.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

namespace {

TEST(Ids, UuidIsVersion4LowerCase) {
    // The fixed 4 is the version digit, and [89ab] is the variant, whose top two bits are 10.
    const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        auto id = util::NewUUID();
        ASSERT_TRUE(std::regex_match(id, v4)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 500u);
}

TEST(Ids, UlidEncoding) {
    // The time part of the reference example, with both extremes of entropy.
    std::array<unsigned char, 10> zero{};
    std::array<unsigned char, 10> ones{};
    ones.fill(0xFF);
    EXPECT_EQ(util::EncodeULID(1469918176385ULL, zero), "01ARYZ6S410000000000000000");
    EXPECT_EQ(util::EncodeULID(1469918176385ULL, ones), "01ARYZ6S41ZZZZZZZZZZZZZZZZ");
    // 26 characters of 5 bits hold 130 bits but a ULID has 128, so the largest first character is
    // 7.
    EXPECT_EQ(util::EncodeULID(0xFFFFFFFFFFFFULL, ones), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
    std::array<unsigned char, 10> one{};
    one[9] = 1;
    EXPECT_EQ(util::EncodeULID(0, one), "00000000000000000000000001");
}

TEST(Ids, NewUlidCarriesTheClockAndDiffers) {
    const std::string crockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    auto a = util::NewULID();
    auto b = util::NewULID();
    ASSERT_EQ(a.size(), 26u);
    EXPECT_EQ(a.find_first_not_of(crockford), std::string::npos) << a;
    EXPECT_NE(a, b);
    std::uint64_t ms = 0;
    // The first ten characters carry the 48-bit millisecond time, most significant first; each
    // step shifts by one base-32 digit.
    for (char c : a.substr(0, 10)) {
        ms = ms * 32 + crockford.find(c);
    }
    // Read after both ids were made, so their time cannot lie ahead of it unless the clock is set
    // back. The lower bound leaves a minute for a slow run.
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    EXPECT_LE(ms, static_cast<std::uint64_t>(now));
    EXPECT_GT(ms + 60000, static_cast<std::uint64_t>(now));
}

}  // namespace
