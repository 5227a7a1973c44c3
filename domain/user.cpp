/*
 * Turns a User into JSON text and back, with the member names as keys. A nullable time travels as
 * an object of Time and Valid, so writing and reading must agree on that shape. Reading parses the
 * text, takes the five strings and then the two times, and stops with the error of the first step
 * that fails. The password hash is part of the text.
 */
#include "domain/user.hpp"

#include <cctype>

#include "internal/util/json.hpp"

namespace domain {

namespace {

namespace bj = boost::json;

// The zero time stands in for a NULL column, as the cached identities and
// backups written by earlier releases hold it.
constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

bj::object NullTimeJson(const NullTime& t) {
    bj::object o;
    o["Time"] = t ? util::FormatRFC3339UTC(*t) : kZeroTime;
    o["Valid"] = t.has_value();
    return o;
}

// Reads exactly n decimal digits at pos; a sign or space fails. The bounds check comes first, so a
// caller may ask past the end. On false, out may hold a partial value.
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

// RFC 3339 with any fraction length and zone offset.
Result<util::SystemTime> ParseRFC3339(std::string_view s) {
    auto bad = [&] {
        return Fail(Internal("parsing time \"" + std::string(s) + "\": bad RFC 3339"));
    };
    int y, mo, d, h, mi, se;
    // The shortest form has 20 characters, 19 for date and time and one for the zone. The size
    // test stands before the fixed indexes to keep them in range.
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
            // Digits past the ninth are consumed but not added, which keeps nanos below one
            // billion.
            if (n < 9) {
                nanos = nanos * 10 + (s[pos] - '0');
            }
            ++n;
            ++pos;
        }
        if (n == 0) {
            return bad();
        }
        // Scales a short fraction to nanoseconds: ".25" leaves 25 with n at 2, and seven
        // multiplications make it 250000000.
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
        // Seconds ahead of UTC, subtracted below: 12:00:00+07:00 has offset 25200 and becomes
        // 05:00:00 UTC.
        offset = (oh * 3600LL + om * 60LL) * (s[pos] == '-' ? -1 : 1);
    } else {
        return bad();
    }
    std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month(mo),
                                    std::chrono::day(d)};
    // ok() rejects dates such as 30 February. A second of 60 passes, as in a leap second, and
    // rolls into the next minute in the sum below.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 60) {
        return bad();
    }
    auto t = std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) +
             std::chrono::seconds(se) - std::chrono::seconds(offset);
    return util::SystemTime(std::chrono::duration_cast<util::SystemTime::duration>(
        t.time_since_epoch() + std::chrono::nanoseconds(nanos)));
}

// An absent key, a null and Valid false all succeed with out empty.
Status ReadNullTime(const util::json::Reader& r, std::string_view key, NullTime& out) {
    out.reset();
    const bj::value* v = r.Find(key);
    if (v == nullptr || v->is_null()) {
        return Ok();
    }
    if (!v->is_object()) {
        return Fail(Internal(r.PathOf(key) + ": expected object, got " + util::json::KindName(*v)));
    }
    util::json::Reader tr(*v, r.PathOf(key));
    bool valid = false;
    std::string text;
    if (auto st = tr.Get("Valid", valid); !st) {
        return st;
    }
    // A failed read of Time is an error even when Valid is false, but the text is parsed only when
    // Valid is true.
    if (auto st = tr.Get("Time", text); !st) {
        return st;
    }
    if (!valid) {
        return Ok();
    }
    auto t = ParseRFC3339(text);
    if (!t) {
        return Fail(t.error());
    }
    out = *t;
    return Ok();
}

}  // namespace

std::string UserToJson(const User& u) {
    bj::object o;
    o["Id"] = u.Id;
    o["Name"] = u.Name;
    o["Email"] = u.Email;
    o["Password"] = u.Password;
    o["Role"] = u.Role;
    o["CreatedAt"] = NullTimeJson(u.CreatedAt);
    o["UpdatedAt"] = NullTimeJson(u.UpdatedAt);
    return util::json::Write(o);
}

Result<User> UserFromJson(const std::string& json) {
    auto v = util::json::Parse(json);
    if (!v) {
        return Fail(v.error());
    }
    if (!v->is_object()) {
        return Fail(
            Internal(std::string("user: expected object, got ") + util::json::KindName(*v)));
    }
    util::json::Reader r(*v);
    User u;
    // The pairs point into u, so each read fills its member directly.
    for (auto [key, field] :
         {std::pair{"Id", &u.Id}, std::pair{"Name", &u.Name}, std::pair{"Email", &u.Email},
          std::pair{"Password", &u.Password}, std::pair{"Role", &u.Role}}) {
        if (auto st = r.Get(key, *field); !st) {
            return Fail(st.error());
        }
    }
    if (auto st = ReadNullTime(r, "CreatedAt", u.CreatedAt); !st) {
        return Fail(st.error());
    }
    if (auto st = ReadNullTime(r, "UpdatedAt", u.UpdatedAt); !st) {
        return Fail(st.error());
    }
    return u;
}

}  // namespace domain
