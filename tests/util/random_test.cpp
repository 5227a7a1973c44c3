/*
 * Tests random strings, bounded draws, number combinations and shuffling. Where the exact outcome
 * matters, the fixture's tests swap the random source for one that counts, fails or replays given
 * bytes; the other tests use the default source and check properties that hold for any draw. The
 * replacement is process-wide, so the fixture puts the default back after each test. The counting
 * and replaying sources keep their position in globals, which a test sets before use.
 */
#include "internal/util/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// 10 digits, 52 letters and the hyphen make 63 symbols, one short of a power of two, which is why
// an even draw has to reject some bytes.
const std::string kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-";

// A source that counts through every byte value: a fair draw maps each run of
// 256 bytes onto the 63 symbols equally often.
unsigned g_next = 0;
bool CountingSource(unsigned char* buf, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        buf[i] = static_cast<unsigned char>(g_next++ & 0xFF);
    }
    return true;
}
bool FailingSource(unsigned char*, std::size_t) { return false; }

// Replays fixed bytes.
std::vector<unsigned char> g_script;
// Refuses a request larger than what is left and leaves the script as it was, so drawing too much
// shows up as an error.
bool ScriptSource(unsigned char* buf, std::size_t n) {
    if (g_script.size() < n) {
        return false;
    }
    std::copy_n(g_script.begin(), n, buf);
    // Removes the bytes handed out, so what remains tells how much was drawn.
    g_script.erase(g_script.begin(), g_script.begin() + static_cast<long>(n));
    return true;
}

class RandomSourceTest : public ::testing::Test {
protected:
    // Without this reset the tests that expect real randomness would get the last fake source.
    void TearDown() override { util::SetRandomSourceForTest(nullptr); }
};

TEST(RandomString, LengthAndAlphabet) {
    EXPECT_EQ(*util::GenerateRandomString(0), "");
    for (std::size_t n : {4u, 5u, 36u, 64u}) {
        auto s = util::GenerateRandomString(n);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->size(), n);
        EXPECT_EQ(s->find_first_not_of(kAlphabet), std::string::npos) << *s;
    }
    // Over many draws every symbol, the hyphen included, turns up.
    std::set<char> seen;
    // 6,400 symbols are about 100 for each member of the alphabet, so one that is missing can
    // hardly be chance.
    for (int i = 0; i < 100; ++i) {
        auto s = util::GenerateRandomString(64);
        ASSERT_TRUE(s.has_value());
        seen.insert(s->begin(), s->end());
    }
    EXPECT_EQ(seen.size(), kAlphabet.size());
}

TEST_F(RandomSourceTest, RandomStringIsUnbiased) {
    g_next = 0;
    util::SetRandomSourceForTest(CountingSource);
    // 256 bytes of every value give 252 symbols (the four draws of 63 are
    // thrown away): each symbol exactly four times. A modulo draw would give
    // some symbols more often.
    auto s = util::GenerateRandomString(252);
    ASSERT_TRUE(s.has_value());
    std::map<char, int> count;
    for (char c : *s) {
        ++count[c];
    }
    // The map holds just the symbols that were seen, so its size has to be checked before the
    // loop; a symbol never drawn would otherwise go unnoticed.
    ASSERT_EQ(count.size(), 63u);
    for (const auto& [c, k] : count) {
        EXPECT_EQ(k, 4) << c;
    }
}

// A caller must be able to tell failure from a result, so each generator returns an error when the
// source does.
TEST_F(RandomSourceTest, SourceFailureIsAnErrorNotAnEmptyCode) {
    util::SetRandomSourceForTest(FailingSource);
    EXPECT_FALSE(util::GenerateRandomString(64).has_value());
    EXPECT_FALSE(util::GenerateSecureRandomCombination(16, 4).has_value());
    EXPECT_FALSE(util::GenerateStrSecureRandomCombination().has_value());
}

TEST_F(RandomSourceTest, DrawBelowRejectsTheUnevenTail) {
    // For bound 3 the value 2^32-1 would favour 0; it is drawn again.
    g_script = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x05};
    util::SetRandomSourceForTest(ScriptSource);
    auto r = util::RandomBelow(3);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, 2u);
    // An empty script proves that both words were used, so the first really was drawn again.
    EXPECT_TRUE(g_script.empty());
}

TEST(Combination, ShapesAndBounds) {
    // Taking 16 of 16 leaves one possible answer, 1 to 16 in ascending order, so the result can be
    // compared exactly.
    auto all = util::GenerateSecureRandomCombination(16, 16);
    ASSERT_TRUE(all.has_value());
    std::vector<int> want(16);
    for (int i = 0; i < 16; ++i) {
        want[static_cast<std::size_t>(i)] = i + 1;
    }
    EXPECT_EQ(*all, want);
    EXPECT_TRUE(util::GenerateSecureRandomCombination(16, 0)->empty());
    // More numbers than there are would draw for ever.
    EXPECT_FALSE(util::GenerateSecureRandomCombination(3, 4).has_value());

    const std::regex code("(\\d+);(\\d+);(\\d+);(\\d+)");
    for (int i = 0; i < 300; ++i) {
        auto s = util::GenerateStrSecureRandomCombination();
        ASSERT_TRUE(s.has_value());
        std::smatch m;
        ASSERT_TRUE(std::regex_match(*s, m, code)) << *s;
        // Starting from 0 makes the first comparison require at least 1. Strictly greater values
        // then prove both the order and that no number repeats.
        int prev = 0;
        for (int g = 1; g <= 4; ++g) {
            // Rules out padded numbers such as "07", which std::stoi would accept.
            EXPECT_NE(m[g].str()[0], '0') << *s;
            int v = std::stoi(m[g].str());
            EXPECT_GT(v, prev) << *s;
            EXPECT_LE(v, 16) << *s;
            prev = v;
        }
    }
}

TEST(Shuffle, KeepsElementsAndLeavesInputAlone) {
    EXPECT_TRUE(util::Shuffle(std::vector<int>{}).empty());
    EXPECT_EQ(util::Shuffle(std::vector<std::string>{"a"}), std::vector<std::string>{"a"});

    // Already sorted and with a repeated 2, so sorting a shuffled copy must give exactly this
    // back, duplicates included.
    const std::vector<int> input = {1, 2, 2, 3, 4, 5, 6, 7};
    auto copy = input;
    std::set<std::vector<int>> orders;
    for (int i = 0; i < 50; ++i) {
        auto out = util::Shuffle(input);
        auto sorted = out;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, input);
        orders.insert(out);
    }
    EXPECT_EQ(input, copy);
    // The eight elements have 20,160 distinct orders, so 50 equal results would mean that nothing
    // is shuffled.
    EXPECT_GT(orders.size(), 1u);

    std::vector<std::map<std::string, std::string>> maps = {{{"a", "1"}}, {{"b", "2"}}};
    EXPECT_EQ(util::Shuffle(maps).size(), 2u);
}

}  // namespace
