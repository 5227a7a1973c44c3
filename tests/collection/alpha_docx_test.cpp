/*
 * Turns rows as read from a document into questions and answer rows, and checks what each type
 * code stores. Build passes the rows to AlphaDocx with a fixed bank and the competence items, and
 * hands back the questions and answers. Answers that hold structured text are parsed as JSON, so
 * the checks don't depend on spacing or key order. Log lines are captured in a global list that is
 * emptied before each test, which lets the matching tests tell a key dropped with a warning from
 * one dropped silently.
 */
#include "internal/collection/alpha_docx.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "internal/util/hai/hai.hpp"

namespace {

using Ops = std::vector<std::vector<std::string>>;

std::vector<std::string> g_lines;
// The view is copied into a string, since the logger's buffer need not outlive the call.
void Capture(std::string_view line) { g_lines.emplace_back(line); }

class AlphaDocxTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        hai::SetSinkForTest(Capture);
        bank_.Id = "bank-1";
    }
    // Takes the sink away again so that tests run later in the same process don't write to
    // g_lines.
    void TearDown() override { hai::SetSinkForTest(nullptr); }

    // Builds rows that are expected to succeed. On an error it records the failure and returns an
    // empty output; a test that wants the error calls AlphaDocx itself.
    collection::AlphaDocxOutput Build(std::vector<dto::Soul> souls,
                                      std::vector<domain::CompetenceItem> items = {}) {
        auto out = collection::AlphaDocx(std::move(souls), bank_, items).Get();
        EXPECT_TRUE(out.has_value()) << out.error().message;
        return out.has_value() ? std::move(*out) : collection::AlphaDocxOutput{};
    }

    // A row without text reads as JSON null, the same as one that stores the word null. Text that
    // is not JSON throws, which fails the test.
    static boost::json::value Json(const domain::JawabanSoal& r) {
        return boost::json::parse(r.TextJawaban.value_or("null"));
    }

    domain::Banksoal bank_;
};

// Counts matching lines since SetUp, not since the last call, so expected numbers within a test
// add up.
int Warnings() {
    int n = 0;
    for (const auto& l : g_lines) {
        n +=
            l.find("[ID:1732167583] invalid length of answer for type [05] =") != std::string::npos;
    }
    return n;
}

TEST_F(AlphaDocxTest, TypeCodesAreExact) {
    struct Case {
        std::string ts;
        int want;  // 0: nothing built
    };
    // Codes are compared as written: "pg" and " PG" match nothing. An unknown code is no error;
    // the call succeeds and the row is left out.
    std::vector<Case> cases = {{"PG", 1},  {"ESY", 2}, {"PGX", 4}, {"JD", 5},   {"SKT", 6},
                               {"URT", 7}, {"BNR", 8}, {"STJ", 9}, {"JDX", 10}, {"PGC", 15},
                               {"pg", 0},  {" PG", 0}, {"MFT", 0}, {"MCK", 0},  {"GRP", 0},
                               {"BNG", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ts);
        auto out = Build({{c.ts, "", "<p>q</p>", "A", "", {{"A", "a"}}}});
        if (c.want == 0) {
            EXPECT_TRUE(out.soals.empty());
            EXPECT_TRUE(out.jawabans.empty());
            continue;
        }
        ASSERT_EQ(out.soals.size(), 1u);
        const auto& q = out.soals[0];
        EXPECT_EQ(q.TipeSoal, c.want);
        EXPECT_EQ(q.BanksoalId, "bank-1");
        EXPECT_EQ(q.Pertanyaan, "<p>q</p>");
        EXPECT_TRUE(q.CaseSensitive);
        EXPECT_EQ(q.Layout, 1);
        EXPECT_FALSE(q.PaperAnswer);
        EXPECT_EQ(q.Supports.has_value(), c.want == 2);
    }
}

TEST_F(AlphaDocxTest, LetteredKeysByPositionAndTrimmedLabel) {
    struct Case {
        std::string name;
        std::string ts, kj;
        Ops ops;
        std::vector<bool> correct;
    };
    // The key is trimmed but keeps its case, so " B " marks the second option and "b" marks none.
    // In "A, C" the space after the comma is ignored, giving true, false, true.
    std::vector<Case> cases = {
        {"blank key", "PG", " B ", {{"A", "a"}, {"B", "b"}, {"C", "c"}}, {false, true, false}},
        {"case counts", "PG", "b", {{"A", "a"}, {"B", "b"}}, {false, false}},
        {"numbers", "PGC", "2", {{"1", "a"}, {"2", "b"}, {"3", "c"}}, {false, true, false}},
        {"complex", "PGX", "A, C", {{"A", "a"}, {"B", "b"}, {"C", "c"}}, {true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = Build({{c.ts, "", "q", c.kj, "", c.ops}});
        ASSERT_EQ(out.jawabans.size(), c.correct.size());
        for (std::size_t i = 0; i < c.correct.size(); ++i) {
            EXPECT_EQ(out.jawabans[i].Correct, c.correct[i]) << i;
            // The stored letter comes from the position, not from the label in the document:
            // options labelled 1, 2, 3 are stored as A, B, C.
            EXPECT_EQ(out.jawabans[i].LabelMark, std::string(1, static_cast<char>('A' + i)));
            EXPECT_EQ(out.jawabans[i].TextJawaban, c.ops[i][1]);
            EXPECT_EQ(out.jawabans[i].SoalId, out.soals[0].Id);
        }
    }
}

TEST_F(AlphaDocxTest, MoreThanTwentySixOptionsFailTheWholeList) {
    // Letters end at Z, so a 27th option has none. The essay ahead of it is valid, yet the call
    // returns an error and no partial list.
    Ops ops(27, {"A", "a"});
    auto out = collection::AlphaDocx({{"ESY", "", "q", "k", "", {}}, {"PG", "", "q", "A", "", ops}},
                                     bank_, {})
                   .Get();
    EXPECT_FALSE(out.has_value());
    Ops just(26, {"A", "a"});
    EXPECT_EQ(Build({{"PG", "", "q", "A", "", just}}).jawabans.size(), 26u);
}

TEST_F(AlphaDocxTest, AbsoluteEvaluationSwitch) {
    struct Case {
        std::string ts;
        bool with_n, otherwise;
    };
    // with_n is the result for exactly "N", otherwise the result for anything else. PGX gives
    // false for "N" but true for " N", since this field is not trimmed; PG, SKT and PGC stay true
    // and ESY and STJ stay false either way.
    std::vector<Case> cases = {{"PG", true, true},   {"ESY", false, false}, {"PGX", false, true},
                               {"JD", false, true},  {"SKT", true, true},   {"URT", false, true},
                               {"BNR", false, true}, {"STJ", false, false}, {"JDX", false, true},
                               {"PGC", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ts);
        for (const std::string abs : {"n", " N", "N ", ""}) {
            EXPECT_EQ(Build({{c.ts, "", "q", "", abs, {}}}).soals[0].AbsoluteEval, c.otherwise)
                << "[" << abs << "]";
        }
        EXPECT_EQ(Build({{c.ts, "", "q", "", "N", {}}}).soals[0].AbsoluteEval, c.with_n);
    }
}

TEST_F(AlphaDocxTest, Matching) {
    // Both sides of the pairs share one option list and the key links them by label: "B-2" becomes
    // a row of two [id, text] entries, "b" and "two", each with its own id.
    Ops ops = {{"A", "a"}, {"B", "b"}, {"1", "one"}, {"2", "two"}};
    auto out = Build({{"JD", "", "q", "A-1, B-2", "", ops}});
    ASSERT_EQ(out.jawabans.size(), 2u);
    auto pair = Json(out.jawabans[1]).as_array();
    EXPECT_EQ(pair[0].as_array()[1], "b");
    EXPECT_EQ(pair[1].as_array()[1], "two");
    EXPECT_NE(pair[0].as_array()[0], pair[1].as_array()[0]);
    EXPECT_EQ(out.jawabans[1].LabelMark, "");
    EXPECT_TRUE(out.jawabans[1].Correct);
    EXPECT_EQ(Warnings(), 0);

    // An entry must split into exactly two parts. "A-1-2" has three and the empty key has one, so
    // both warn; "A-9" has two but names no option, so it is dropped without a warning and the
    // count stays at 1.
    EXPECT_TRUE(Build({{"JD", "", "q", "A-1-2", "", ops}}).jawabans.empty());
    EXPECT_EQ(Warnings(), 1);
    EXPECT_TRUE(Build({{"JD", "", "q", "A-9", "", ops}}).jawabans.empty());
    EXPECT_EQ(Warnings(), 1);
    EXPECT_TRUE(Build({{"JD", "", "q", "", "", ops}}).jawabans.empty());
    EXPECT_EQ(Warnings(), 2);
}

TEST_F(AlphaDocxTest, ManyMatchingPairsThenUnlabelled) {
    Ops ops = {{"A", "a"}, {"", "free1"}, {"1", "one"}, {"2", "two"}, {"", "free2"}};
    // Three parts are accepted here without a warning. The first two form the pair a and one, and
    // the 2 opens no row of its own: the three rows are that pair and the two unlabelled options,
    // in list order.
    auto out = Build({{"JDX", "", "q", "A-1-2", "", ops}});
    ASSERT_EQ(out.jawabans.size(), 3u);
    auto pair = Json(out.jawabans[0]).as_array();
    EXPECT_EQ(pair[0].as_array()[1], "a");
    EXPECT_EQ(pair[1].as_array()[1], "one");
    EXPECT_EQ(Json(out.jawabans[1]).as_array()[0].as_array()[1], "free1");
    EXPECT_EQ(Json(out.jawabans[2]).as_array()[0].as_array()[1], "free2");
    EXPECT_EQ(Warnings(), 0);
}

TEST_F(AlphaDocxTest, SingleRowLayouts) {
    // The key is split at commas without trimming, so the second answer keeps its leading space.
    // An empty key still gives one empty answer, not an empty list.
    auto six = Build({{"SKT", "", "q", "Jakarta, jakarta", "", {}}});
    ASSERT_EQ(six.jawabans.size(), 1u);
    EXPECT_EQ(Json(six.jawabans[0]), boost::json::parse(R"(["Jakarta"," jakarta"])"));
    EXPECT_FALSE(six.jawabans[0].LabelMark.has_value());
    EXPECT_EQ(Json(Build({{"SKT", "", "q", "", "", {}}}).jawabans[0]),
              boost::json::parse(R"([""])"));

    // Twelve items take the keys past one digit, where text order ("10" before "2") parts from
    // number order; each key must still lead to its own item.
    Ops twelve;
    for (int i = 0; i < 12; ++i) {
        twelve.push_back({"x", "t" + std::to_string(i)});
    }
    auto seven = Json(Build({{"URT", "", "q", "", "", twelve}}).jawabans[0]).as_object();
    EXPECT_EQ(seven.size(), 12u);
    EXPECT_EQ(seven.at("11").as_object().at("text"), "t11");
    EXPECT_EQ(seven.at("0").as_object().at("text"), "t0");
    EXPECT_EQ(Json(Build({{"URT", "", "q", "", "", {}}}).jawabans[0]), boost::json::object());

    auto eight = Json(Build({{"BNR", "", "q", "", "", {{" Benar", "s"}}}}).jawabans[0]).as_array();
    // The label is stored untrimmed as "right". Type 9 has no such field, and both types store
    // null when there are no options, where type 7 stores an empty object.
    EXPECT_EQ(eight[0].as_object().at("right"), " Benar");
    EXPECT_EQ(eight[0].as_object().at("text"), "s");
    EXPECT_TRUE(Json(Build({{"BNR", "", "q", "", "", {}}}).jawabans[0]).is_null());
    EXPECT_TRUE(Json(Build({{"STJ", "", "q", "", "", {}}}).jawabans[0]).is_null());
    auto nine = Json(Build({{"STJ", "", "q", "", "", {{"a", "s"}}}}).jawabans[0]).as_array();
    EXPECT_FALSE(nine[0].as_object().contains("right"));

    // An essay makes no answer rows even when options are given; its key goes into Supports as the
    // reference answer.
    auto essay = Build({{"ESY", "", "q", "<b>ref</b>", "", {{"A", "a"}}}});
    EXPECT_TRUE(essay.jawabans.empty());
    EXPECT_EQ(boost::json::parse(*essay.soals[0].Supports),
              boost::json::parse(R"({"REF_ESAY":"<b>ref</b>"})"));
}

TEST_F(AlphaDocxTest, CompetenceItemByTrimmedCodeLastWins) {
    domain::CompetenceItem a, b, c;
    a.Id = "old";
    a.Code = "K1";
    b.Id = "new";
    b.Code = "K1";
    c.Id = "blank";
    c.Code = " K2 ";
    // The code in the row is trimmed, the code of the item is not: " K1 " finds "K1", where the
    // later of two equal codes wins, but "K2" does not find " K2 ".
    auto out = Build({{"PG", " K1 ", "q", "", "", {}},
                      {"PG", "K2", "q", "", "", {}},
                      {"PG", "K9", "q", "", "", {}}},
                     {a, b, c});
    ASSERT_EQ(out.soals.size(), 3u);
    EXPECT_EQ(out.soals[0].CompetenceItemId, "new");
    EXPECT_FALSE(out.soals[1].CompetenceItemId.has_value());
    EXPECT_FALSE(out.soals[2].CompetenceItemId.has_value());
}

TEST_F(AlphaDocxTest, CreationTimesRiseInBuildOrder) {
    Ops ops = {{"A", "a"}, {"B", "b"}, {"C", "c"}};
    auto out = Build({{"PG", "", "q", "A", "", ops}, {"PGX", "", "q", "A", "", ops}});
    std::vector<base::SystemTime> times;
    for (const auto& r : out.jawabans) {
        times.push_back(*r.CreatedAt);
    }
    // The list runs across both questions, so index 3 also checks the step from the last row of
    // the first question to the first row of the second.
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], std::chrono::microseconds(10));
    }
    EXPECT_LT(*out.soals[0].CreatedAt, *out.soals[1].CreatedAt);
}

}  // namespace
