/*
 * Checks the JSON writer's exact text and the reader's handling of described structs. Writer cases
 * compare whole strings, since escapes and number forms would be lost if the output were parsed
 * again. Reader cases fill nested structs through their Boost.Describe member lists, first with
 * lenient input and then with a wrong type.
 */
#include "internal/util/json.hpp"

#include <gtest/gtest.h>

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/util/record.hpp"

namespace {

namespace bj = boost::json;

TEST(JsonWrite, EscapesAndKeepsKeyOrder) {
    struct Case {
        const char* name;
        bj::value in;
        std::string want;
    };
    // "z" goes in before "a", so a writer that sorted its keys would fail the row.
    bj::object ordered;
    ordered["z"] = 1;
    ordered["a"] = "x";
    std::vector<Case> cases = {
        {"html signs", bj::value("<b>&amp;</b>"), R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
        {"line separators",
         bj::value("a\xE2\x80\xA8"
                   "b\xE2\x80\xA9"),
         R"("a\u2028b\u2029")"},
        {"control chars", bj::value("a\nb\x01"), R"("a\nb\u0001")"},
        {"key order", bj::value(ordered), R"({"z":1,"a":"x"})"},
        {"double shortest", bj::value(2.5), "2.5"},
        {"double whole", bj::value(3.0), "3"},
        {"double tiny", bj::value(1e-7), "1e-7"},
        {"double huge", bj::value(1e21), "1e+21"},
        {"null", bj::value(nullptr), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(util::json::Write(c.in), c.want);
    }
}

// Two optional lists tell null from empty: null leaves list without a value, while [] gives given
// an empty vector.
struct Inner {
    std::string name;
    int n = 0;
    std::optional<std::vector<std::string>> list;
    std::optional<std::vector<std::string>> given;
    std::string bad;
};
// The reader finds members through this list, so a new member has to be added here as well to be
// read.
BOOST_DESCRIBE_STRUCT(Inner, (), (name, n, list, given, bad))
struct Outer {
    Inner req;
};
BOOST_DESCRIBE_STRUCT(Outer, (), (req))

TEST(JsonReader, LenientWithPaths) {
    Outer out;
    // Unknown keys are skipped at both levels, and null for a plain string leaves it empty.
    ASSERT_TRUE(util::json::Read(
        R"({"req":{"name":"a","n":3,"list":null,"given":[],"extra":1,"bad":null},"more":[]})",
        out));
    EXPECT_EQ(out.req.name, "a");
    EXPECT_EQ(out.req.n, 3);
    EXPECT_FALSE(out.req.list.has_value());
    ASSERT_TRUE(out.req.given.has_value());
    EXPECT_TRUE(out.req.given->empty());
    EXPECT_EQ(out.req.bad, "");

    // Here the status is what counts; out still holds values from the first read.
    auto st = util::json::Read(R"({"req":{"name":"a","bad":5}})", out);
    ASSERT_FALSE(st.has_value());
    // The path joins member names with dots from the outermost object down.
    EXPECT_EQ(st.error().message, "req.bad: expected string, got number");
    EXPECT_EQ(st.error().kind, base::Error::Kind::kBadRequest);
}

}  // namespace
