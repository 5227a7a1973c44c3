/*
 * Checks the paper a participant receives: which questions it holds, in what order, how options
 * and stored answers are written as JSON, and that nothing of the key goes out with them.
 * PaperTest keeps a config and a storage helper, and its Paper method passes slots, questions and
 * option rows to collection::Delta. Tests build those records by hand or from the shared fixtures
 * and compare the JSON parts of the reply. Shuffling goes through a Draw function, so most tests
 * pass one that changes nothing and expect exact text, while one test uses a real random draw and
 * looks only at whether orders vary.
 */
#include "internal/collection/delta.hpp"

#include <gtest/gtest.h>

#include <set>

#include "internal/collection/gama.hpp"
#include "internal/helper/storage_helper.hpp"
#include "internal/util/record.hpp"
#include "tests/support/soal_fixtures.hpp"

namespace {

using testsupport::SameJson;

// Always the last index: the shuffle leaves every list as it is, so the
// expected papers below are exact.
const collection::Draw kKeep = [](std::size_t bound) { return bound - 1; };

class PaperTest : public ::testing::Test {
protected:
    // The URL goes into the config first, so the storage is built from a config that already has
    // it. The config is also declared before the storage and therefore destroyed after it.
    void SetUp() override {
        cfg_.Server.ServerAssetURL = testsupport::kBaseUrl;
        storage_ = helper::NewStorage(cfg_);
    }

    // Without a draw argument the order is the unshuffled one. A test about shuffling has to pass
    // its own draw, as kKeep would hide a shuffle that should not happen.
    std::vector<dto::DeltaAnswer> Paper(const std::vector<domain::JawabanPeserta>& slots,
                                        const std::vector<domain::Soal>& soals,
                                        const std::vector<domain::JawabanSoal>& rows,
                                        std::string_view setting = "",
                                        const collection::Draw& draw = kKeep) {
        collection::DeltaInput in{slots, soals, rows, setting, *storage_, testsupport::kBaseUrl};
        return collection::Delta(in, draw);
    }

    // The slot id is derived from the question id, so a reply can be traced back to its slot:
    // question `b` gives `slot-b`. An empty optional stands for a NULL answer.
    static domain::JawabanPeserta Slot(const std::string& soal, std::optional<std::string> jawab) {
        domain::JawabanPeserta s;
        s.Id = "slot-" + soal;
        s.SoalId = soal;
        s.Jawab = std::move(jawab);
        return s;
    }

    config::Config cfg_;
    std::unique_ptr<domain::StorageHelper> storage_;
};

// The fields a question shows whatever the participant, as the reply has them.
dto::DeltaQuestionFixed Fixed(const dto::DeltaAnswer& a) {
    EXPECT_TRUE(a.question.fixed);
    // The fixed part arrives as ready JSON text, so it is parsed back to reach its fields. ASSERT
    // macros need a function that returns void; this one uses EXPECT and falls back to `{}` or a
    // default value, which lets the test go on without reading through an empty result.
    auto f = util::json::FromJson<dto::DeltaQuestionFixed>(a.question.fixed ? *a.question.fixed
                                                                            : std::string("{}"));
    EXPECT_TRUE(f.has_value());
    return f.has_value() ? *f : dto::DeltaQuestionFixed{};
}

// Expected options of the ordering question. Its eleven items come out sorted by key as text, not
// as numbers, so 10 stands between 1 and 2; with ten items or fewer the difference would not show.
std::string Seven() {
    std::string s = "[";
    const char* order[] = {"0", "1", "10", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int i = 0; i < 11; ++i) {
        s += std::string(i ? "," : "") + R"({"id":"I)" + order[i] + R"(","text":"t)" + order[i] +
             R"("})";
    }
    return s + "]";
}

// Every type as the question builder stores it, read as a new sheet shows it:
// the options carry nothing of the key, the initial answers decode.
TEST_F(PaperTest, EveryTypeShowsItsOptionsWithoutTheKey) {
    // Expected options by type number. In types 5 and 10 `choose` is true for right-hand items and
    // false for left-hand ones, and a right item without a partner, such as F1, is listed as well.
    // Matrix cells to be filled show an empty text, while the header cells keep theirs.
    std::map<int, std::string> want_options = {
        {1,
         R"([{"id":"o1","text_jawaban":"Bandung"},{"id":"o2","text_jawaban":"Jakarta &amp; <b>DKI</b>"}])"},
        {2, "[]"},
        {3, R"([{"id":"o3","text_jawaban":"Ya"}])"},
        {4,
         R"([{"id":"a","text_jawaban":"1"},{"id":"b","text_jawaban":"2"},{"id":"c","text_jawaban":"3"}])"},
        {5,
         R"([{"key":"R1","text":"Meong","pos":false,"choose":true},)"
         R"({"key":"L1","text":"<img src=\"https://cbt.sch.id/x.png\"/>","pos":false,"choose":false}])"},
        {6, "[]"},
        {7, Seven()},
        {8, R"([{"id":"s1","text":"Bumi bulat"},{"id":"s2","text":"<td>x</td>"}])"},
        {9, R"([{"id":"a1","text":"Libur &amp; tugas"}])"},
        {10,
         R"([{"key":"R1","text":"b","pos":false,"choose":true},{"key":"L1","text":"a","pos":true,"choose":false},)"
         R"({"key":"R2","text":"d","pos":false,"choose":true},{"key":"L2","text":"c","pos":true,"choose":false},)"
         R"({"key":"F1","text":"e","pos":false,"choose":true}])"},
        {11,
         R"({"x_size":3,"y_size":3,"data":{"0_0":"","0_1":"A","0_2":"B","1_0":"Baris 1","1_1":"",)"
         R"("1_2":"","2_0":"Baris 2","2_1":"","2_2":""}})"},
        {13, R"({"header":{"0":"Buah","1":"Sayur"},"groups":[{"id":"m1","text":"Apel"},)"
             R"({"id":"m2","text":"Bayam"},{"id":"m3","text":"Wortel"}]})"},
        {14,
         R"({"places":[{"id":"P0","text":"Saya","fillable":false},{"id":"P1","text":"makan","fillable":true}],)"
         R"("sentence":{"0":"P0","1":""}})"},
        {16, R"({"pointers":[{"id":"pp1","x":12.5,"y":40},{"id":"pp2","x":0,"y":780.25}],)"
             R"("options":[{"id":"pt1","text":"Jawa"},{"id":"pt2","text":"Bali & NTB"}]})"},
    };
    // A checkbox matrix shows the same grid as type 11. The two differ in the start answer, where
    // each open cell holds `N` instead of an empty text.
    want_options[12] = want_options[11];
    // Start answers by type number. Type 7 has no entry because its start order is not fixed; the
    // loop checks only that all eleven positions are present.
    std::map<int, std::string> want_jawab = {
        {1, R"("0")"},
        {2, R"({"urls":[],"jawab":{"text":"","images":[]}})"},
        {3, R"("0")"},
        {4, "[]"},
        {5, R"([["L1","R1"]])"},
        {6, R"("")"},
        {8, R"({"s1":"","s2":""})"},
        {9, R"({"a1":{"text":"","right":"N"}})"},
        {10, R"([["L1",""],["L2",""]])"},
        {11, R"({"1_1":"","1_2":"","2_1":"","2_2":""})"},
        {12, R"({"1_1":"N","1_2":"N","2_1":"N","2_2":"N"})"},
        {13, R"({"0":[],"1":[]})"},
        {14, R"({"1":""})"},
        {16, "{}"},
    };
    auto src = collection::DefaultGamaSources();
    for (const auto& f : testsupport::SoalFixtures()) {
        SCOPED_TRACE("type " + std::to_string(f.type));
        domain::Soal q;
        q.Id = f.in.id;
        q.TipeSoal = f.type;
        q.Pertanyaan = f.want_pertanyaan;
        q.Supports = f.want_supports;
        q.PaperAnswer = f.want_paper_answer;
        q.Layout = 2;
        std::vector<domain::JawabanSoal> rows;
        for (const auto& w : f.want_rows) {
            domain::JawabanSoal r;
            r.Id = w.id;
            r.SoalId = q.Id;
            r.TextJawaban = w.text;
            r.Correct = w.correct;
            r.LabelMark = w.label;
            rows.push_back(r);
        }
        if (f.type == 14) {
            // Gives the places the ids P0 and P1, which the expected options name. This has to
            // come before InitialAnswerOf, since the start answer and the paper are both made from
            // these rows: place 1 is fillable, so the answer is `{"1":""}` and the sentence leaves
            // that place open.
            rows[0].TextJawaban =
                R"({"0":{"id":"P0","text":"Saya","fillable":false},"1":{"id":"P1","text":"makan","fillable":true}})";
        }
        // The result is wrapped twice, so the outer value is checked first and then the inner one;
        // only after both can the answer be read.
        auto initial = collection::InitialAnswerOf(q, rows, src);
        ASSERT_TRUE(initial.has_value());
        ASSERT_TRUE(initial->has_value());
        auto paper = Paper({Slot(q.Id, (*initial)->jawab)}, {q}, rows);
        ASSERT_EQ(paper.size(), 1u);
        const auto& a = paper[0];
        const auto fixed = Fixed(a);
        EXPECT_EQ(fixed.tipe_soal, f.type);
        EXPECT_EQ(fixed.layout, 2);
        EXPECT_EQ(fixed.paper_answer, f.want_paper_answer);
        EXPECT_EQ(fixed.question.find("{{.BaseURL}}"), std::string::npos);
        EXPECT_TRUE(SameJson(a.question.qanswers.json, want_options[f.type]));
        if (f.type == 7) {
            // Decoding into a map of strings proves the shape, and the size proves that no
            // position is lost or doubled.
            auto order = util::json::FromJson<std::map<std::string, std::string>>(a.jawab.json);
            ASSERT_TRUE(order.has_value());
            EXPECT_EQ(order->size(), 11u);
        } else {
            EXPECT_TRUE(SameJson(a.jawab.json, want_jawab[f.type]));
        }
        // Nothing that marks a key reaches the participant.
        for (const char* leak : {"correct", "right\"", "label", "Jakarta\"", "REF_ESAY", "\"Y\""}) {
            if (f.type == 9 && std::string(leak) == "right\"") {
                continue;  // the participant's own agree/disagree marks
            }
            EXPECT_EQ(util::json::ToJson(a).find(leak), std::string::npos) << leak;
        }
    }
}

// Image choices come only from imports: their texts pass as stored.
TEST_F(PaperTest, ImageChoicesShowTheirRowsAsStoredAndWithoutTheKey) {
    domain::Soal q;
    q.Id = "q15";
    q.TipeSoal = 15;
    std::vector<domain::JawabanSoal> rows(2);
    rows[0].Id = "o1";
    rows[0].TextJawaban = "{{.BaseURL}}/wormhole/a.png";
    rows[1].Id = "o2";
    rows[1].TextJawaban = "b.png";
    rows[1].Correct = true;
    rows[1].LabelMark = "B";
    for (auto& r : rows) {
        r.SoalId = "q15";
    }
    // The setting asks for shuffled options, but kKeep would leave them in place anyway; that type
    // 15 ignores the setting is shown by the shuffle test with a real draw.
    auto paper = Paper({Slot("q15", "0")}, {q}, rows, R"({"acak_opsi":true})");
    ASSERT_EQ(paper.size(), 1u);
    // The `{{.BaseURL}}` placeholder stays in the option text here, whereas a type 3 option has it
    // replaced.
    EXPECT_EQ(paper[0].question.qanswers.json,
              R"([{"id":"o1","text_jawaban":"{{.BaseURL}}/wormhole/a.png"},)"
              R"({"id":"o2","text_jawaban":"b.png"}])");
}

// Compares the complete reply as text, so key order and escaping are part of the check. REF_ESAY
// is dropped from supports, LISTENING_AUDIO becomes a full address under the base URL, and
// DIRECTION_AUDIO stays as stored.
TEST_F(PaperTest, TheReplyOfOneSlot) {
    domain::Soal q;
    q.Id = "q3";
    q.TipeSoal = 3;
    q.Layout = 1;
    q.Pertanyaan = R"(<img src="{{.BaseURL}}/wormhole/m.png"/>)";
    q.Supports = R"({"DIRECTION_AUDIO":"AUD-1","LISTENING_AUDIO":"bank/a.mp3","REF_ESAY":"x"})";
    auto slot = Slot("q3", "o2");
    slot.Answered = true;
    slot.RaguRagu = true;
    slot.PaperCode = "1;2;3;4";
    domain::JawabanSoal row;
    row.Id = "o2";
    row.SoalId = "q3";
    row.TextJawaban = "<b>{{.BaseURL}}</b>";
    auto paper = Paper({slot}, {q}, {row});
    ASSERT_EQ(paper.size(), 1u);
    EXPECT_EQ(
        util::json::ToJson(paper[0]),
        R"({"id":"slot-q3","jawab":"o2","answered":true,"ragu":true,"paper_code":"1;2;3;4",)"
        R"("question":{"id":"q3","qanswers":[{"id":"o2","text_jawaban":"\u003cb\u003ehttps://cbt.sch.id\u003c/b\u003e"}],)"
        R"("question":"\u003cimg src=\"https://cbt.sch.id/wormhole/m.png\"/\u003e","tipe_soal":3,"layout":1,)"
        R"("paper_answer":false,"supports":{"DIRECTION_AUDIO":"AUD-1",)"
        R"("LISTENING_AUDIO":"https://cbt.sch.id/wormhole/bank/a.mp3"}}})");
}

TEST_F(PaperTest, StoredAnswersDecodeByTypeAndUnreadableOnesAsNull) {
    struct Case {
        const char* name;
        int type;
        std::optional<std::string> stored;
        std::string want;
    };
    // Types 1, 6 and 15 pass the stored text on as a JSON string, so NULL becomes an empty one and
    // `["x"]` stays text. The structured types are decoded, and a value that is not JSON or has
    // another shape becomes null. For an essay, `urls` carries full addresses while `jawab.images`
    // keeps the stored paths.
    const std::vector<Case> cases = {
        {"choice as stored", 1, "o1", R"("o1")"},
        {"NULL choice", 15, std::nullopt, R"("")"},
        {"short answer kept as text", 6, R"(["x"])", R"("[\"x\"]")"},
        {"complex choice", 4, R"(["a", "b"])", R"(["a","b"])"},
        {"complex choice not JSON", 4, "a,b", "null"},
        {"complex choice of another shape", 4, R"({"a":1})", "null"},
        {"matching", 5, R"([["L1","R2"]])", R"([["L1","R2"]])"},
        {"matching to many NULL", 10, std::nullopt, "null"},
        {"ordering", 7, R"({"1":"b","0":"a","10":"c"})", R"({"0":"a","1":"b","10":"c"})"},
        {"labelling of another shape", 16, R"({"pp1":1})", "null"},
        {"agree/disagree", 9, R"({"a1":{"text":"t","right":"Y"}})",
         R"({"a1":{"text":"t","right":"Y"}})"},
        {"grouping", 13, R"({"0":["m1"],"1":[]})", R"({"0":["m1"],"1":[]})"},
        {"essay not JSON", 2, "halo", "null"},
        {"essay with two images", 2,
         R"({"text":"<p>x</p>","images":[{"id":"i1","text":"student-answers/a.png"},{"id":"i2","text":"student-answers/b.png"}]})",
         R"({"urls":[{"id":"i1","text":"https://cbt.sch.id/wormhole/student-answers/a.png"},)"
         R"({"id":"i2","text":"https://cbt.sch.id/wormhole/student-answers/b.png"}],)"
         R"("jawab":{"text":"<p>x</p>","images":[{"id":"i1","text":"student-answers/a.png"},)"
         R"({"id":"i2","text":"student-answers/b.png"}]}})"},
        {"unknown type", 99, "x", R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        domain::Soal q;
        q.Id = "q";
        q.TipeSoal = c.type;
        auto paper = Paper({Slot("q", c.stored)}, {q}, {});
        ASSERT_EQ(paper.size(), 1u);
        EXPECT_TRUE(SameJson(paper[0].jawab.json, c.want)) << paper[0].jawab.json;
        // A type the code does not know still gets its slot in the paper, with an empty option
        // list.
        if (c.type == 99) {
            EXPECT_EQ(paper[0].question.qanswers.json, "[]");
        }
    }
}

TEST_F(PaperTest, SlotsOfDeletedQuestionsAreLeftOutAndOrderIsKept) {
    domain::Soal a, b;
    a.Id = "a";
    a.TipeSoal = 1;
    b.Id = "b";
    b.TipeSoal = 6;
    b.Supports = "not json";
    // The slots name b before a and the questions come as a, b, so the result shows that the slots
    // set the order. The slot `gone` has no question and is left out without an error.
    auto paper = Paper({Slot("b", ""), Slot("gone", "0"), Slot("a", "0")}, {a, b}, {});
    ASSERT_EQ(paper.size(), 2u);
    EXPECT_EQ(paper[0].id, "slot-b");
    EXPECT_EQ(paper[1].id, "slot-a");
    // Supports that are not JSON read as an empty map, and the question is still shown.
    EXPECT_TRUE(Fixed(paper[0]).supports.empty());
}

// Orders are drawn afresh per read where the paper shuffles, and only there.
TEST_F(PaperTest, ShufflesOnlyWhereTheTypeAndSettingAsk) {
    // A real random draw. With six options, twenty fair shuffles would all agree with a chance of
    // 1 in 720 to the 19th power, so a test for more than one order does not fail by luck.
    auto draw = collection::NewDraw();
    auto rows_of = [](const std::string& soal, int n) {
        std::vector<domain::JawabanSoal> rows;
        for (int i = 0; i < n; ++i) {
            domain::JawabanSoal r;
            r.Id = soal + std::to_string(i);
            r.SoalId = soal;
            r.TextJawaban = "t" + std::to_string(i);
            rows.push_back(r);
        }
        return rows;
    };
    struct Case {
        const char* name;
        int type;
        const char* setting;
        bool shuffled;
    };
    for (const auto& c :
         std::vector<Case>{{"choice without acak_opsi", 1, R"({"acak_soal":true})", false},
                           {"choice with acak_opsi", 1, R"({"acak_opsi":true})", true},
                           {"complex choice with acak_opsi", 4, R"({"acak_opsi":true})", true},
                           {"listening with acak_opsi", 3, R"({"acak_opsi":true})", false},
                           {"image choice with acak_opsi", 15, R"({"acak_opsi":true})", false}}) {
        SCOPED_TRACE(c.name);
        domain::Soal q;
        q.Id = "q";
        q.TipeSoal = c.type;
        auto rows = rows_of("q", 6);
        std::set<std::string> orders;
        for (int i = 0; i < 20; ++i) {
            // Each read builds the paper anew, and the set keeps one entry per distinct order: it
            // stays at one entry if nothing is shuffled.
            orders.insert(
                Paper({Slot("q", "0")}, {q}, rows, c.setting, draw)[0].question.qanswers.json);
        }
        EXPECT_EQ(orders.size() > 1, c.shuffled);
    }

    // Matching: the same items on every read, in an order drawn each time;
    // the answer stays as stored.
    domain::Soal m;
    m.Id = "m";
    m.TipeSoal = 5;
    std::vector<domain::JawabanSoal> rows;
    for (int i = 0; i < 4; ++i) {
        domain::JawabanSoal r;
        r.Id = "p" + std::to_string(i);
        r.SoalId = "m";
        // Builds one pair per row, for i = 0 `[["L0","l"],["R0","r"]]`, so every key in the list
        // is distinct.
        r.TextJawaban =
            R"([["L)" + std::to_string(i) + R"(","l"],["R)" + std::to_string(i) + R"(","r"]])";
        rows.push_back(r);
    }
    std::set<std::string> orders;
    std::set<std::multiset<std::string>> items;
    for (int i = 0; i < 20; ++i) {
        // No setting is passed, so matching shuffles on its own account. The stored answer pairs
        // L0 with R1, which is not the key, and has to come back unchanged.
        auto a = Paper({Slot("m", R"([["L0","R1"]])")}, {m}, rows, "", draw)[0];
        EXPECT_EQ(a.jawab.json, R"([["L0","R1"]])");
        orders.insert(a.question.qanswers.json);
        auto list =
            util::json::FromJson<std::vector<dto::DeltaQuestionAnswer10>>(a.question.qanswers.json);
        ASSERT_TRUE(list.has_value());
        // A multiset ignores order but keeps repeats, so an item that is lost, doubled or replaced
        // in one of the reads adds a second entry to `items`.
        std::multiset<std::string> keys;
        for (const auto& e : *list) {
            keys.insert(e.key);
        }
        items.insert(keys);
    }
    EXPECT_GT(orders.size(), 1u);
    EXPECT_EQ(items.size(), 1u);
}

// The reply's question keeps its keys in order: the id and the drawn options
// first, then what is written once per question.
TEST_F(PaperTest, AQuestionIsWrittenWithItsKeysInOrder) {
    domain::Soal q;
    q.Id = "q";
    q.TipeSoal = 1;
    q.Layout = 2;
    q.Pertanyaan = "Apa <b>itu</b>?";
    domain::JawabanSoal o;
    o.Id = "o1";
    o.SoalId = "q";
    o.TextJawaban = "A";
    auto paper = Paper({Slot("q", "0")}, {q}, {o});
    ASSERT_EQ(paper.size(), 1u);
    // Compared as text because parsed JSON would not show the order of the keys. A question
    // without supports still writes `{}` for them.
    EXPECT_EQ(util::json::ToJson(paper[0].question),
              R"({"id":"q","qanswers":[{"id":"o1","text_jawaban":"A"}],)"
              R"("question":"Apa \u003cb\u003eitu\u003c/b\u003e?","tipe_soal":1,"layout":2,)"
              R"("paper_answer":false,"supports":{}})");
}

}  // namespace
