/*
 * Checks the JSON log lines and the plain fallback form by catching them in memory. The fixture
 * points the logger's sink at Capture, which appends to a global list, and the tests then parse or
 * match the collected lines. The list is cleared before each test and the sink is reset after it,
 * so a test sees its own lines.
 */
#include "internal/util/hai/hai.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "internal/util/json.hpp"

namespace {

std::vector<std::string> g_lines;
// Copies the view into a string, so the stored line does not depend on the logger's buffer.
void Capture(std::string_view line) { g_lines.emplace_back(line); }

class HaiTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        hai::SetSinkForTest(Capture);
    }
    void TearDown() override { hai::SetSinkForTest(nullptr); }
};

// Returns keys in the order they were parsed, which lets a vector comparison check field order as
// well as presence.
std::vector<std::string> Keys(const boost::json::value& v) {
    std::vector<std::string> k;
    for (auto& kv : v.as_object()) {
        k.emplace_back(kv.key());
    }
    return k;
}

TEST_F(HaiTest, LineShapeAndTraceIds) {
    base::Ctx req;
    req.request_id = "rid-1";
    hai::Info(req, "halo <dunia>");
    hai::Error(req, "[ID:201111-1-032123]", "");
    hai::Error(base::Ctx::Background(), "[ID:X]", "a");
    hai::Error(base::Ctx::Background(), "[ID:X]", "b");
    hai::PlainInfo("start");
    // Takes no context, so its line is expected to have no TraceID at all.
    ASSERT_EQ(g_lines.size(), 5u);
    for (auto& l : g_lines) {
        EXPECT_EQ(l.back(), '\n');
    }
    auto info = util::json::Parse(g_lines[0]).value();
    EXPECT_EQ(Keys(info), (std::vector<std::string>{"time", "level", "msg", "TraceID"}));
    EXPECT_EQ(info.at("TraceID"), "rid-1");
    EXPECT_NE(g_lines[0].find(R"("msg":"halo \u003cdunia\u003e")"), std::string::npos);
    std::regex rfc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d))");
    EXPECT_TRUE(std::regex_match(std::string(info.at("time").as_string()), rfc)) << info.at("time");

    auto err = util::json::Parse(g_lines[1]).value();
    EXPECT_EQ(Keys(err), (std::vector<std::string>{"time", "level", "msg", "TraceID", "LocID"}));
    EXPECT_EQ(err.at("LocID"), "[ID:201111-1-032123]") << "an empty message still carries LocID";
    EXPECT_EQ(err.at("TraceID"), "rid-1");

    auto a = util::json::Parse(g_lines[2]).value();
    auto b = util::json::Parse(g_lines[3]).value();
    // 36 characters is the length of a UUID in its hyphenated text form.
    EXPECT_EQ(a.at("TraceID").as_string().size(), 36u);
    EXPECT_NE(a.at("TraceID"), b.at("TraceID")) << "outside a request every line gets a fresh id";

    auto plain = util::json::Parse(g_lines[4]).value();
    EXPECT_EQ(Keys(plain), (std::vector<std::string>{"time", "level", "msg"}));
}

TEST_F(HaiTest, PlainFormBeforeInstall) {
    // Install() is process-wide; this binary never installs it, so Print is plain.
    hai::Print("error load configuration file:  x\n");
    ASSERT_EQ(g_lines.size(), 1u);
    std::regex plain(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d error load configuration file:  x\n)");
    EXPECT_TRUE(std::regex_match(g_lines[0], plain)) << g_lines[0];
}

}  // namespace
