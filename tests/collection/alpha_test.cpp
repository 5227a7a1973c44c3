/*
 * Checks both directions between the editor's form of a question and its stored form. Alpha turns
 * a request into one question and its answer rows, and AlphaReverse rebuilds the request from
 * them; the fixtures go through both and are then saved again, so a loss in either direction shows
 * up. On the way in, addresses under the base URL become a placeholder and missing ids are made;
 * on the way out, the placeholder becomes the base URL given. The remaining tests cover limits,
 * text preparation by type and rows that cannot be read.
 */
#include "internal/collection/alpha.hpp"

#include <gtest/gtest.h>

#include <set>

#include "internal/collection/alpha_reverse.hpp"
#include "internal/helper/storage_helper.hpp"
#include "internal/util/record.hpp"
#include "tests/support/soal_fixtures.hpp"

namespace {

using testsupport::kBaseUrl;
using util::json::FromJson;

// The attribute text expected after "<td", with its leading space, so expectations can be written
// as "<td" + kCell + ">".
const std::string kCell = R"( class="px-1 border border-gray-400")";

class AlphaTest : public ::testing::Test {
protected:
    // The asset URL has to be set before the storage is built from the configuration. cfg_ is also
    // declared before storage_, so the storage is destroyed first.
    AlphaTest() {
        cfg_.Server.ServerAssetURL = kBaseUrl;
        storage_ = helper::NewStorage(cfg_);
    }

    // The base defaults to the URL the storage was configured with; a test passes an empty one to
    // see text left without the placeholder.
    collection::AlphaOutput Build(const dto::CreateSoalReq& r, std::string_view base = kBaseUrl) {
        auto out = collection::Alpha(r, *storage_, base);
        EXPECT_TRUE(out.has_value()) << out.error().message;
        return out.has_value() ? std::move(*out) : collection::AlphaOutput{};
    }

    // Parses a request written as JSON, which lets a test leave out fields as an editor might. A
    // parse error is recorded and a blank request returned.
    static dto::CreateSoalReq Req(const std::string& json) {
        auto r = FromJson<dto::CreateSoalReq>(json);
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r.has_value() ? *r : dto::CreateSoalReq{};
    }

    config::Config cfg_;
    std::unique_ptr<domain::StorageHelper> storage_;
};

// Compares a built question with its fixture. An ASSERT in here ends this helper and not the
// calling test, so the caller goes on to the reload even after a size mismatch.
void ExpectStored(const testsupport::SoalFixture& f, const collection::AlphaOutput& out) {
    const auto& s = out.soal;
    EXPECT_EQ(s.Id, f.in.id);
    EXPECT_EQ(s.BanksoalId, f.in.banksoal_id);
    EXPECT_EQ(s.TipeSoal, f.type);
    EXPECT_EQ(s.Pertanyaan, f.want_pertanyaan);
    EXPECT_EQ(s.Supports, f.want_supports);
    EXPECT_EQ(s.CaseSensitive, f.want_case_sensitive);
    EXPECT_EQ(s.AbsoluteEval, f.want_absolute_eval);
    EXPECT_EQ(s.PaperAnswer, f.want_paper_answer);
    EXPECT_EQ(s.Layout, f.in.layout);
    EXPECT_EQ(s.Sequence, 0);
    // An empty competence id in the request is stored as no value, not as an empty string.
    EXPECT_EQ(s.CompetenceItemId, f.in.competence_item_id.empty()
                                      ? std::nullopt
                                      : std::optional<std::string>(f.in.competence_item_id));
    ASSERT_TRUE(s.CreatedAt && s.UpdatedAt);
    ASSERT_EQ(out.jawabans.size(), f.want_rows.size());
    for (std::size_t i = 0; i < out.jawabans.size(); ++i) {
        const auto& r = out.jawabans[i];
        const auto& w = f.want_rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(r.Id, w.id);
        EXPECT_EQ(r.SoalId, s.Id);
        ASSERT_TRUE(r.TextJawaban.has_value());
        // Some types put newly made ids inside the row text. Those differ on each build, so such
        // texts are compared with the ids left out.
        if (f.place_ids) {
            EXPECT_TRUE(testsupport::SameIgnoringPlaceIds(*r.TextJawaban, w.text))
                << *r.TextJawaban;
        } else {
            EXPECT_EQ(*r.TextJawaban, w.text);
        }
        EXPECT_EQ(r.Correct, w.correct);
        EXPECT_EQ(r.LabelMark, std::optional<std::string>(w.label));
        ASSERT_TRUE(r.CreatedAt && r.UpdatedAt);
    }
}

TEST_F(AlphaTest, EveryTypeBuildsItsRowsAndReloadsAsSent) {
    for (const auto& f : testsupport::SoalFixtures()) {
        SCOPED_TRACE("type " + std::to_string(f.type));
        auto out = Build(f.in);
        ExpectStored(f, out);

        // The rows are handed over in the order they were built, without a database in between.
        auto back = collection::AlphaReverse(out.soal, out.jawabans, kBaseUrl);
        EXPECT_EQ(back.id, f.in.id);
        EXPECT_EQ(back.banksoal_id, f.in.banksoal_id);
        EXPECT_EQ(back.tipe_soal, f.type);
        EXPECT_EQ(back.competence_item_id, f.in.competence_item_id);
        // The flags are compared with the stored values and not with those sent, since a type may
        // fix them itself.
        EXPECT_EQ(back.case_sensitive, f.want_case_sensitive);
        EXPECT_EQ(back.absolute_eval, f.want_absolute_eval);
        EXPECT_FALSE(back.used);
        EXPECT_TRUE(testsupport::SameJson(testsupport::SubObjectJson(back, f.type), f.want_back));

        // Saving the reloaded record unchanged stores the same rows again.
        auto again = Build(back);
        // The same expectations hold for the second save, row ids included, so the reloaded record
        // must carry the ids of its rows. Otherwise each save would replace them.
        ExpectStored(f, again);
    }
}

TEST_F(AlphaTest, TypeFifteenAndUnknownTypesBuildNothing) {
    // The request fills the part for type 1, but the type number alone decides, so that content is
    // ignored.
    for (int type : {15, 0, 17, -1}) {
        SCOPED_TRACE(type);
        auto r =
            Req(R"({"tipe_soal":)" + std::to_string(type) + R"(,"tipe_soal_1":{"question":"q"}})");
        r.id = "keep";
        auto out = Build(r);
        // The id "keep" was sent, yet the result is blank: nothing is copied before the type is
        // known.
        EXPECT_TRUE(out.soal.Id.empty());
        EXPECT_FALSE(out.soal.CreatedAt.has_value());
        EXPECT_TRUE(out.jawabans.empty());

        domain::Soal stored;
        stored.Id = "s";
        stored.TipeSoal = type;
        stored.Pertanyaan = "x";
        auto back = collection::AlphaReverse(stored, {}, kBaseUrl);
        // The id and text set on the stored question must not leak into the result, which equals a
        // default request in full.
        EXPECT_EQ(util::json::ToJson(back), util::json::ToJson(dto::CreateSoalReq{}));
        EXPECT_TRUE(back.id.empty());
    }
}

TEST_F(AlphaTest, OptionIdsLettersAndTheLimitOfTwentySix) {
    // The ids c, blank, a, b are out of order on purpose: rows must follow the list as sent, and
    // the letters A to D follow position. The blank one gets a new id of 36 characters while its
    // neighbours keep theirs.
    auto r = Req(R"({"tipe_soal":1,"tipe_soal_1":{"question":"q","options":[)"
                 R"({"id":"c","literal":"3"},{"id":"","literal":"new","is_correct":true},)"
                 R"({"id":"a","literal":"1"},{"id":"b","literal":"2"}]}})");
    r.id = "q1";
    auto out = Build(r);
    ASSERT_EQ(out.jawabans.size(), 4u);
    EXPECT_EQ(out.soal.Id, "q1");
    std::vector<std::string> ids, letters;
    for (const auto& j : out.jawabans) {
        ids.push_back(j.Id);
        letters.push_back(*j.LabelMark);
    }
    EXPECT_EQ(ids[0], "c");
    EXPECT_EQ(ids[1].size(), 36u);
    EXPECT_EQ(ids[2], "a");
    EXPECT_EQ(ids[3], "b");
    EXPECT_EQ(letters, (std::vector<std::string>{"A", "B", "C", "D"}));
    // Rows are read back in creation order: each is at least 10 us after the last.
    for (std::size_t i = 1; i < out.jawabans.size(); ++i) {
        EXPECT_GE(*out.jawabans[i].CreatedAt - *out.jawabans[i - 1].CreatedAt,
                  std::chrono::microseconds(10));
    }
    // A new question gets a new id.
    r.id.clear();
    EXPECT_EQ(Build(r).soal.Id.size(), 36u);

    for (int type : {1, 3, 4}) {
        SCOPED_TRACE(type);
        std::string options;
        // Joins 27 options with commas, one more than there are letters.
        for (int i = 0; i < 27; ++i) {
            options += std::string(i ? "," : "") + R"({"literal":"x"})";
        }
        std::string sub = "tipe_soal_" + std::to_string(type);
        auto many = Req(R"({"tipe_soal":)" + std::to_string(type) + R"(,")" + sub +
                        R"(":{"options":[)" + options + "]}}");
        EXPECT_FALSE(collection::Alpha(many, *storage_, kBaseUrl).has_value());
        // Twenty-six still fit, the last one lettered Z.
        auto fit =
            Req(R"({"tipe_soal":)" + std::to_string(type) + R"(,")" + sub + R"(":{"options":[)" +
                options.substr(std::string(R"(,{"literal":"x"})").size()) + "]}}");
        auto built = Build(fit);
        ASSERT_EQ(built.jawabans.size(), 26u);
        EXPECT_EQ(*built.jawabans.back().LabelMark, "Z");
    }
}

TEST_F(AlphaTest, TextPreparationPerPlace) {
    const std::string table = "<table><TD>x</TD></table>";
    // Three pairs but two answer ids: the first two rows take p1 and p2, the third gets a new id.
    // The pair's own id "own" is not used for its row. The unmatched item follows as the fourth
    // row.
    auto r = Req(
        R"({"tipe_soal":10,"tipe_soal_10":{"question":"<TD>q",)"
        R"("answer_pair_ids":["p1","p2"],"pairs":[)"
        R"({"id":"own","left":"<TD>l","right":"https://cbt.sch.id/r.png"},{"left":"a"},{"left":"b"}],)"
        R"("codomainsNoDomains":[{"text":"<TD>f"}]}})");
    auto out = Build(r);
    ASSERT_EQ(out.jawabans.size(), 4u);
    // The tag is lowered and given the class, but the missing closing tag is not added.
    EXPECT_EQ(out.soal.Pertanyaan, "<td" + kCell + ">q");
    EXPECT_EQ(out.jawabans[0].Id, "p1");
    EXPECT_EQ(out.jawabans[1].Id, "p2");
    EXPECT_EQ(out.jawabans[2].Id.size(), 36u);
    EXPECT_EQ(out.jawabans[3].Id.size(), 36u);
    // Pair texts of type 10 get only the placeholder; its unmatched items the cell class.
    auto pair = FromJson<std::vector<std::vector<std::string>>>(*out.jawabans[0].TextJawaban);
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ((*pair)[0][1], "<TD>l");
    EXPECT_EQ((*pair)[1][1], "{{.BaseURL}}/r.png");
    EXPECT_EQ((*pair)[0][0].size(), 26u);  // a new ULID
    auto item = FromJson<std::vector<std::vector<std::string>>>(*out.jawabans[3].TextJawaban);
    EXPECT_EQ((*item)[0][1], "<td" + kCell + ">f");

    // The same left text in type 5 does get the class, unlike in type 10 above.
    auto five = Req(R"({"tipe_soal":5,"tipe_soal_5":{"pairs":[{"left":"<TD>l","right":"r"}]}})");
    auto p5 = FromJson<std::vector<std::vector<std::string>>>(*Build(five).jawabans[0].TextJawaban);
    EXPECT_EQ((*p5)[0][1], "<td" + kCell + ">l");

    // With no base URL the address stays; the normal form still applies.
    auto one =
        Req(R"({"tipe_soal":1,"tipe_soal_1":{"question":"<img src=\"https://cbt.sch.id/a.png\">",)"
            R"("options":[{"literal":"a < b&nbsp;"}]}})");
    EXPECT_EQ(Build(one, "").soal.Pertanyaan, R"(<img src="https://cbt.sch.id/a.png">)");
    EXPECT_EQ(Build(one).soal.Pertanyaan, R"(<img src="{{.BaseURL}}/a.png">)");
    // The normal form escapes the bare "<" and turns &nbsp; into the character itself, two bytes
    // in UTF-8.
    EXPECT_EQ(*Build(one).jawabans[0].TextJawaban, "a &lt; b\xC2\xA0");

    // Statements of type 9 and accepted answers of type 6 are stored as sent.
    auto nine = Req(
        R"({"tipe_soal":9,"tipe_soal_9":{"items":[{"id":"s","text":"https://cbt.sch.id <TD>"}]}})");
    EXPECT_EQ(*Build(nine).jawabans[0].TextJawaban,
              R"([{"id":"s","text":"https://cbt.sch.id \u003cTD\u003e"}])");
}

TEST_F(AlphaTest, NewIdsWhereTheEditorSentNone) {
    auto r = Req(
        R"({"tipe_soal":14,"tipe_soal_14":{"answer_id":"k","places":[{"id":"p","text":"a"}]}})");
    auto first = Build(r);
    auto second = Build(r);
    EXPECT_EQ(first.jawabans[0].Id, "k");
    EXPECT_EQ(second.jawabans[0].Id, "k");
    // The row id is kept, yet the text of two saves of one request differs, because ids inside it
    // are made anew each time. This is why ExpectStored can compare without them.
    EXPECT_NE(*first.jawabans[0].TextJawaban, *second.jawabans[0].TextJawaban);

    auto sixteen =
        Req(R"({"tipe_soal":16,"tipe_soal_16":{"pointers":[{"x":1,"y":2,"content":"c"}]}})");
    auto out = Build(sixteen);
    ASSERT_EQ(out.jawabans.size(), 1u);
    auto p = FromJson<dto::TipeSoal16Pointer>(*out.jawabans[0].TextJawaban);
    // The id made for a pointer is used twice, as the row's id and inside its JSON, and the two
    // must agree. The pair id is a separate one.
    EXPECT_EQ(p->id, out.jawabans[0].Id);
    EXPECT_EQ(p->id.size(), 36u);
    EXPECT_EQ(p->pair_id.size(), 36u);

    auto seven = Req(R"({"tipe_soal":7,"tipe_soal_7":{"items":[{"text":"a"}]}})");
    auto key =
        FromJson<std::map<std::string, dto::IdTextData>>(*Build(seven).jawabans[0].TextJawaban);
    // Ids inside the text and ids of rows have different forms here: 26 characters for the item,
    // 36 for the row.
    EXPECT_EQ(key->at("0").id.size(), 26u);
    EXPECT_EQ(Build(seven).jawabans[0].Id.size(), 36u);

    // Lists the editor did not send are stored as null.
    auto empty6 = Req(R"({"tipe_soal":6,"tipe_soal_6":{}})");
    EXPECT_EQ(*Build(empty6).jawabans[0].TextJawaban, "null");
    // An empty list ends up the same as one that was not sent.
    auto empty8 = Req(R"({"tipe_soal":8,"tipe_soal_8":{"items":[]}})");
    EXPECT_EQ(*Build(empty8).jawabans[0].TextJawaban, "null");
}

// Reading back has no error to return: a row or Supports text that cannot be parsed leaves its own
// fields empty while the rest is still filled. Type 6 with the text "{" keeps the row id as
// answer_id and has null answers.
TEST(AlphaReverse, UnreadableRowsLeaveFieldsEmpty) {
    domain::Soal s;
    s.Id = "q";
    s.Pertanyaan = "<p>{{.BaseURL}}/a.png</p>";
    auto row = [](std::string id, std::string text) {
        domain::JawabanSoal j;
        j.Id = std::move(id);
        j.TextJawaban = std::move(text);
        return j;
    };
    struct Case {
        int type;
        std::vector<domain::JawabanSoal> rows;
        std::optional<std::string> supports;
        std::string want;
    };
    // In type 7 the number of entries sets the length and the keys are looked up from 0: with "0"
    // and "2" there are two items, the second blank because "1" is missing, and "2" is never
    // reached. Type 10 drops both rows, one that is no list of lists and one with three entries.
    // Type 11 refuses a grid of 2,000,000 by 2,000,000 and leaves the matrix null, so stored sizes
    // are not simply turned into memory.
    std::vector<Case> cases = {
        {2,
         {},
         std::nullopt,
         R"({"question":"\u003cp\u003ehttp://h/a.png\u003c/p\u003e","reference":"","paper_answer":false})"},
        {2,
         {},
         std::string(R"({"REF_ESAY":"lihat {{.BaseURL}}/k.png"})"),
         R"({"question":"\u003cp\u003ehttp://h/a.png\u003c/p\u003e","reference":"lihat http://h/k.png","paper_answer":false})"},
        {3,
         {},
         std::string("not json"),
         R"({"question":"\u003cp\u003ehttp://h/a.png\u003c/p\u003e","direction":"","audio":"","options":null})"},
        {6,
         {row("k", "{")},
         std::nullopt,
         R"({"answer_id":"k","question":"\u003cp\u003ehttp://h/a.png\u003c/p\u003e","case_sensitive":false,"answers":null})"},
        {7,
         {row("k", R"({"0":{"id":"a","text":"x"},"2":{"id":"c","text":"{{.BaseURL}}"}})")},
         std::nullopt,
         R"({"answer_id":"k","question":"\u003cp\u003ehttp://h/a.png\u003c/p\u003e","items":[{"id":"a","text":"x"},)"
         R"({"id":"","text":""}]})"},
        {10,
         {row("x", "[1,2]"), row("y", "[[\"a\",\"b\"],[\"c\",\"d\"],[\"e\",\"f\"]]")},
         std::nullopt,
         R"({"question":"\u003cp\u003ehttp://h/a.png\u003c/p\u003e","answer_pair_ids":[],"answer_wd_ids":[],)"
         R"("pairs":null,"codomainsNoDomains":[]})"},
        {11,
         {row("k", R"({"x_size":2000000,"y_size":2000000,"data":{}})")},
         std::nullopt,
         R"({"answer_id":"k","question":"\u003cp\u003ehttp://h/a.png\u003c/p\u003e","header":null,"matrix":null})"},
        {11, {}, std::nullopt, R"({"answer_id":"","question":"","header":null,"matrix":null})"},
        {16, {row("p", "nope")}, std::nullopt, R"({"image":"","question":"","pointers":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        s.TipeSoal = c.type;
        s.Supports = c.supports;
        auto back = collection::AlphaReverse(s, c.rows, "http://h");
        // The text is compared exactly, so field order counts, and so does null against an empty
        // list.
        EXPECT_EQ(testsupport::SubObjectJson(back, c.type), c.want);
    }
}

// The address holds a quote and a backslash. Put unescaped into the stored JSON, the quote would
// end the string early and the row could no longer be parsed; the decoded text must hold both
// characters as given.
TEST(AlphaReverse, BaseUrlThatNeedsEscapingInsideJson) {
    domain::Soal s;
    s.TipeSoal = 9;
    domain::JawabanSoal j;
    j.Id = "k";
    j.TextJawaban = R"([{"id":"a","text":"{{.BaseURL}}/x"}])";
    auto back = collection::AlphaReverse(s, {j}, R"(http://h/"q\)");
    ASSERT_TRUE(back.tipe_soal_9.items.has_value());
    EXPECT_EQ(back.tipe_soal_9.items->at(0).text, R"(http://h/"q\/x)");
}

}  // namespace
