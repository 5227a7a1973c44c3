#include <gtest/gtest.h>

#include "internal/util/json.hpp"

namespace {

namespace bj = boost::json;

TEST(JsonWrite, EscapesAndKeepsKeyOrder) {
    struct Case {
        const char* name;
        bj::value in;
        std::string want;
    };
    bj::object ordered;
    ordered["z"] = 1;
    ordered["a"] = "x";
    std::vector<Case> cases = {
        {"html signs", bj::value("<b>&amp;</b>"), R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
        {"line separators", bj::value("a\xE2\x80\xA8" "b\xE2\x80\xA9"), R"("a\u2028b\u2029")"},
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

TEST(JsonReader, LenientWithPaths) {
    auto v = util::json::Parse(R"({"name":"a","n":3,"list":null,"extra":1,"bad":5})");
    ASSERT_TRUE(v.has_value());
    util::json::Reader r(*v, "req");
    std::string name;
    int n = 0;
    std::optional<std::vector<std::string>> list;
    EXPECT_TRUE(r.Get("name", name).has_value());
    EXPECT_TRUE(r.Get("n", n).has_value());
    EXPECT_TRUE(r.Get("list", list).has_value());
    EXPECT_EQ(name, "a");
    EXPECT_EQ(n, 3);
    EXPECT_FALSE(list.has_value());
    std::string bad;
    auto st = r.Get("bad", bad);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message, "req.bad: expected string, got number");
}

}  // namespace
