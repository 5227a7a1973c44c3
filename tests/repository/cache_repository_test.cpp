/*
 * Pins down how the cache expires, replaces and deletes entries. Most tests hand it a
 * ManualCacheClock and step time with Advance, sweeping with CleanNow where expiry matters; the
 * last one waits on the real clock and cleaner.
 */
#include "internal/repository/cache_repository.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using repository::ManualCacheClock;
using repository::NewBigCache;

TEST(BigCache, LifeWindowIgnoresTtl) {
    struct Case {
        const char* name;
        int window;
        int ttl;
        int advance;
        bool present;
    };
    // The window decides, whatever ttl Set is given: a 900-second ttl does not save an entry at 16
    // seconds, and a 1-second ttl does not end one at 10. An age equal to the window still counts
    // as present.
    std::vector<Case> cases = {
        {"exam cache at 15s", 15, 900, 15, true},
        {"exam cache gone at 16s", 15, 900, 16, false},
        {"general cache keeps a 1s ttl entry", 31104000, 1, 10, true},
        {"general cache expires after its window", 31104000, 1, 31104001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<ManualCacheClock>();
        auto cache = NewBigCache(std::chrono::seconds(c.window), clock);
        ASSERT_TRUE(cache->Set("k", "v", std::chrono::seconds(c.ttl)).has_value());
        clock->Advance(c.advance);
        cache->CleanNow();
        auto got = cache->Get("k");
        EXPECT_EQ(got.has_value(), c.present);
        if (!got) {
            EXPECT_EQ(got.error().message, "Entry not found");
        }
    }
}

TEST(BigCache, ReplaceRestartsLifetimeAndMisses) {
    auto clock = std::make_shared<ManualCacheClock>();
    auto cache = NewBigCache(std::chrono::seconds(15), clock);
    ASSERT_TRUE(cache->Set("k", "one", {}).has_value());
    clock->Advance(10);
    ASSERT_TRUE(cache->Set("k", "two", {}).has_value());
    clock->Advance(10);
    cache->CleanNow();
    // The key was first set 20 seconds ago, past the 15-second window, but replaced 10 seconds
    // ago; it survives only because the second Set restarted its age.
    ASSERT_TRUE(cache->Get("k").has_value());
    EXPECT_EQ(*cache->Get("k"), "two");

    auto miss = cache->Get("none");
    ASSERT_FALSE(miss.has_value());
    EXPECT_EQ(miss.error().message, "Entry not found");
    // Deleting an absent key is reported as an error, with the same message as a failed Get.
    auto del = cache->Delete("none");
    ASSERT_FALSE(del.has_value());
    EXPECT_EQ(del.error().message, "Entry not found");
    EXPECT_TRUE(cache->Delete("k").has_value());
    EXPECT_FALSE(cache->Get("k").has_value());
}

TEST(BigCache, DeletePrefixDropsOnlyItsKeys) {
    auto cache = NewBigCache(std::chrono::seconds(15), std::make_shared<ManualCacheClock>());
    // "x-users" lacks the colon and "y-x-user:c" has the prefix in the middle, so both stay along
    // with "x-peserta:a": three keys left.
    for (const char* k : {"x-user:a", "x-user:b", "x-users", "x-peserta:a", "y-x-user:c"}) {
        ASSERT_TRUE(cache->Set(k, "v", {}).has_value());
    }
    EXPECT_EQ(cache->DeletePrefix("x-user:"), 2u);
    EXPECT_FALSE(cache->Get("x-user:a").has_value());
    EXPECT_EQ(cache->Size(), 3u);
    EXPECT_EQ(cache->DeletePrefix("x-user:"), 0u);
}

TEST(BigCache, OwnCleanerRemovesExpiredEntries) {
    // The real clock and thread: an entry of a 1-second window is gone within
    // a few cleaning passes.
    auto cache = NewBigCache(std::chrono::seconds(1));
    ASSERT_TRUE(cache->Set("k", "v", {}).has_value());
    // Waits up to 50 times 100 ms, about five seconds, and stops as soon as the entry is gone.
    for (int i = 0; i < 50 && cache->Get("k").has_value(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(cache->Get("k").has_value());
}

}  // namespace
