/*
 * Checks password hashing against fixed vectors and against hashes made during the run. Low costs
 * keep it quick, since each step of cost doubles the work. Failures of Hash are compared by their
 * exact message, while Verify only answers true or false, also for a hash it cannot read.
 */
#include "internal/util/bcrypt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using util::bcrypt::Hash;
using util::bcrypt::Verify;

// Made once with libxcrypt at cost 4 from the password below and a fixed salt.
constexpr char kPassword[] = "kunci-rahasia";
// Seven characters of prefix and cost, 22 of salt and 31 of digest make 60. The two vectors differ
// only in the prefix letter, so both must accept the same password.
constexpr char kHash2a[] = "$2a$04$YBOrbETxbAzxWUvyJRC0WeswsZ3LRf.RiduPSJ9Q54Fwvrnee3XIa";
constexpr char kHash2y[] = "$2y$04$YBOrbETxbAzxWUvyJRC0WeswsZ3LRf.RiduPSJ9Q54Fwvrnee3XIa";

// Two hashes of one password must differ, because each call draws its own salt; Verify still works
// as it takes the salt from the hash.
TEST(BcryptTest, HashRoundTripWithFreshSalt) {
    auto a = Hash("s3cret", 4);
    auto b = Hash("s3cret", 4);
    ASSERT_TRUE(a.has_value()) << a.error().What();
    ASSERT_TRUE(b.has_value()) << b.error().What();
    EXPECT_EQ(a->substr(0, 7), "$2b$04$");
    EXPECT_EQ(a->size(), 60u);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(Verify("s3cret", *a));
    EXPECT_FALSE(Verify("s3creT", *a));
    EXPECT_FALSE(Verify("", *a));
}

TEST(BcryptTest, VerifyCases) {
    std::string flipped = kHash2a;
    // Picks a letter other than the present one, so the digest is sure to change: this vector ends
    // in 'a' and becomes 'b'.
    flipped.back() = flipped.back() == 'a' ? 'b' : 'a';
    std::string as_2x = kHash2a;
    as_2x[2] = 'x';
    struct Case {
        const char* name;
        std::string password;
        std::string hash;
        bool want;
    };
    // The trailing NUL case fails if the password is ever cut at its first NUL, as a C string
    // would be. The truncated one is a single character short, 59 of 60.
    const std::vector<Case> cases = {
        {"2a vector", kPassword, kHash2a, true},
        {"2y vector", kPassword, kHash2y, true},
        {"wrong password", "kunci-rahasiA", kHash2a, false},
        {"password with trailing NUL", std::string(kPassword) + '\0', kHash2a, false},
        {"digest changed", kPassword, flipped, false},
        {"2x prefix refused", kPassword, as_2x, false},
        {"truncated hash", kPassword, std::string(kHash2a).substr(0, 59), false},
        {"empty hash", kPassword, "", false},
        {"not bcrypt", kPassword, "$1$abcdefgh$abcdefghijklmnopqrstuv", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Verify(c.password, c.hash), c.want);
    }
}

TEST(BcryptTest, HashRefuses) {
    struct Case {
        const char* name;
        std::string password;
        int cost;
        std::string want;
    };
    // The explicit length 5 keeps the bytes after the NUL, which a plain literal would drop. 73 is
    // the first length over the limit, and 0 and 32 lie on either side of the accepted costs.
    const std::vector<Case> cases = {
        {"73 bytes", std::string(73, 'p'), 4, "bcrypt: password length exceeds 72 bytes"},
        {"NUL byte", std::string("ab\0cd", 5), 4, "bcrypt: password contains a NUL byte"},
        {"cost 0", "x", 0, "bcrypt: cost out of range"},
        {"cost 32", "x", 32, "bcrypt: cost out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = Hash(c.password, c.cost);
        ASSERT_FALSE(h.has_value());
        EXPECT_EQ(h.error().What(), c.want);
    }
}

// Changing only byte 72 must make Verify fail, which shows that the longest accepted password is
// not cut short.
TEST(BcryptTest, SeventyTwoBytesAreAllUsed) {
    std::string pw(72, 'p');
    auto h = Hash(pw, 4);
    ASSERT_TRUE(h.has_value()) << h.error().What();
    EXPECT_TRUE(Verify(pw, *h));
    pw.back() = 'q';
    EXPECT_FALSE(Verify(pw, *h));
}

TEST(BcryptTest, DummyHashIsMadeOncePerCostAndMatchesNothing) {
    // Held by reference, so the address can be compared below and the same string is used again
    // after a hash of another cost was made.
    const std::string& a = util::bcrypt::DummyHash(4);
    EXPECT_EQ(a.substr(0, 7), "$2b$04$");
    EXPECT_EQ(a.size(), 60u);
    EXPECT_EQ(&util::bcrypt::DummyHash(4), &a) << "made once, then kept";
    const std::string& b = util::bcrypt::DummyHash(5);
    EXPECT_EQ(b.substr(0, 7), "$2b$05$");
    EXPECT_NE(b.substr(7, 22), a.substr(7, 22)) << "each made with a salt of its own";
    for (const char* guess : {"", "0", "password", "00000000000000000000000000000000"}) {
        SCOPED_TRACE(guess);
        EXPECT_FALSE(Verify(guess, a));
    }
    EXPECT_EQ(util::bcrypt::DummyHash(3), "") << "a cost Hash refuses gives no hash";
}

}  // namespace
