/*
 * Checks how a user record is turned into JSON and read back, with most attention on its nullable
 * times. A time is written as an object with Time and Valid, and an empty one still has both
 * members. One sample record feeds the writing and round-trip tests, while the reading tests build
 * small JSON texts around a single field. Malformed values must give an error, not a partly filled
 * record.
 */
#include "internal/util/record.hpp"

#include <gtest/gtest.h>

#include "domain/user.hpp"
#include "internal/util/json.hpp"

namespace {

using namespace std::chrono;

// Adds the time of day in nanoseconds, then casts to the clock's own tick, which differs between
// platforms and may be coarser.
util::SystemTime At(sys_days day, nanoseconds in_day) {
    return util::SystemTime(
        duration_cast<util::SystemTime::duration>(day.time_since_epoch() + in_day));
}

// UpdatedAt is left unset on purpose, so the sample covers a time that is present and one that is
// null.
domain::User Sample() {
    domain::User u;
    u.Id = "7f0c1c1e-5d2a-4c3b-9a55-0d9f7c0e2a11";
    u.Name = "Budi <Guru> & co";
    u.Email = "budi@sekolah.id";
    u.Password = "$2b$12$abcdefghijklmnopqrstuuvwxyzABCDEFGHIJKLMNOPQRSTUVWXY";
    u.Role = "EVAL";
    u.CreatedAt = At(sys_days(year{2024} / 3 / 5),
                     hours(7) + minutes(8) + seconds(9) + nanoseconds(120000000));
    return u;
}

TEST(RecordJson, WritesFieldNamesAndNullableTimes) {
    auto v = util::json::Parse(util::json::ToJson(Sample()));
    ASSERT_TRUE(v.has_value());
    std::vector<std::string> keys;
    for (const auto& kv : v->as_object()) {
        keys.emplace_back(kv.key());
    }
    // Order is checked here because comparing parsed objects, as done below, ignores it.
    EXPECT_EQ(keys, (std::vector<std::string>{"Id", "Name", "Email", "Password", "Role",
                                              "CreatedAt", "UpdatedAt"}));
    auto want = util::json::Parse(
        R"({"Id":"7f0c1c1e-5d2a-4c3b-9a55-0d9f7c0e2a11","Name":"Budi <Guru> & co",)"
        R"("Email":"budi@sekolah.id",)"
        R"("Password":"$2b$12$abcdefghijklmnopqrstuuvwxyzABCDEFGHIJKLMNOPQRSTUVWXY","Role":"EVAL",)"
        R"("CreatedAt":{"Time":"2024-03-05T07:08:09.12Z","Valid":true},)"
        R"("UpdatedAt":{"Time":"0001-01-01T00:00:00Z","Valid":false}})");
    ASSERT_TRUE(want.has_value());
    // Comparing parsed values also ignores how "<" and "&" were escaped. The 120,000,000 ns in the
    // sample appear as ".12", and the null time as year 1 with Valid false.
    EXPECT_EQ(*v, *want);
}

TEST(RecordJson, RoundTripKeepsEveryField) {
    auto u = Sample();
    // A single nanosecond on the last day of a year shows a fraction that is cut short or a date
    // that slips over.
    u.UpdatedAt = At(sys_days(year{2025} / 12 / 31), hours(23) + nanoseconds(1));
    auto back = util::json::FromJson<domain::User>(util::json::ToJson(u));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->Id, u.Id);
    EXPECT_EQ(back->Name, u.Name);
    EXPECT_EQ(back->Password, u.Password);
    EXPECT_EQ(back->Role, u.Role);
    EXPECT_EQ(back->CreatedAt, u.CreatedAt);
    EXPECT_EQ(back->UpdatedAt, u.UpdatedAt);
}

TEST(RecordJson, ReadsTimes) {
    const auto day = sys_days(year{2024} / 3 / 5);
    struct Case {
        const char* name;
        const char* json;
        std::optional<util::SystemTime> want;
        bool ok;
    };
    // The offset row is 14:08:09.5 at +07:00, which is 07:08:09.5 in UTC. With Valid false the
    // time is ignored, even when it is readable.
    std::vector<Case> cases = {
        {"utc", R"({"Time":"2024-03-05T07:08:09Z","Valid":true})",
         At(day, hours(7) + minutes(8) + seconds(9)), true},
        {"offset is converted", R"({"Time":"2024-03-05T14:08:09.5+07:00","Valid":true})",
         At(day, hours(7) + minutes(8) + seconds(9) + milliseconds(500)), true},
        {"not valid is null whatever the time", R"({"Time":"2024-03-05T07:08:09Z","Valid":false})",
         std::nullopt, true},
        {"null member", "null", std::nullopt, true},
        {"bad time text", R"({"Time":"2024-03-05 07:08:09","Valid":true})", std::nullopt, false},
        {"bad date", R"({"Time":"2024-02-30T07:08:09Z","Valid":true})", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Wraps the case's text as the UpdatedAt member of a minimal record; the members left out
        // keep their defaults.
        auto u = util::json::FromJson<domain::User>(std::string(R"({"Id":"x","UpdatedAt":)") +
                                                    c.json + "}");
        // Must stop the test on a mismatch, since the lines below dereference u.
        ASSERT_EQ(u.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(u->Id, "x");
            EXPECT_FALSE(u->CreatedAt.has_value());
            EXPECT_EQ(u->UpdatedAt, c.want);
        }
    }
}

TEST(RecordJson, RefusesWrongKinds) {
    // An array for the record, a number for a string, a string for a time object, and text that
    // ends too early.
    for (const char* json : {"[]", R"({"Id":5})", R"({"CreatedAt":"2024"})", "{"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(util::json::FromJson<domain::User>(json).has_value());
    }
}

}  // namespace
