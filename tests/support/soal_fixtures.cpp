/*
 * Builds sample create requests for question types 1 to 14 and 16, each with the stored form and
 * the reloaded form expected of it. In a SoalFixture, in is the parsed request; want_pertanyaan,
 * want_supports, the flags and want_rows describe what is stored, and want_back is the sub-object
 * as it should read afterwards. SubObjectJson takes the sub-object of one type out of a request,
 * in a form that can be held against want_back. SameJson and SameIgnoringPlaceIds compare where
 * spelling or generated ids must not count.
 */
#include "tests/support/soal_fixtures.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <set>

#include "internal/util/record.hpp"

namespace testsupport {

namespace {

// Parses one request and sets its ids, "q-7" for type 7. Text that does not parse fails the test
// but goes on with an empty request, so the other fixtures are still built; r.error() is evaluated
// only in that case.
dto::CreateSoalReq Req(int type, const std::string& json) {
    auto r = util::json::FromJson<dto::CreateSoalReq>(json);
    EXPECT_TRUE(r.has_value()) << "fixture " << type << ": " << r.error().message;
    dto::CreateSoalReq out = r.has_value() ? *r : dto::CreateSoalReq{};
    out.id = "q-" + std::to_string(type);
    out.banksoal_id = "bank-1";
    return out;
}

// A question in its stored normal form, so that it reloads as sent: an
// image under the base URL and a table cell that already has its class.
const std::string kQuestionIn =
    R"(<p>Ibukota <img src=\"https://cbt.sch.id/wormhole/m.png\"/></p>)"
    R"(<table><tr><td class=\"px-1 border border-gray-400\">1 &amp; 2</td></tr></table>)";
// The same markup as plain text: kQuestionIn has \" because it is pasted into a JSON string, and
// here the quotes stand bare. The image's host has become {{.BaseURL}}, while the &amp; stays an
// entity.
const std::string kQuestionStored =
    R"(<p>Ibukota <img src="{{.BaseURL}}/wormhole/m.png"/></p>)"
    R"(<table><tr><td class="px-1 border border-gray-400">1 &amp; 2</td></tr></table>)";

// Writes the items of type 7 as sent, an array in position order, or as stored, an object keyed by
// position. The last item is {"id":"I10","text":"t10"}, and its stored key is "10".
std::string Seven(bool stored) {
    // Eleven items: position "10" is written right after "1".
    std::string items = "[";
    std::string key = "{";
    // The keys are ordered as text, not as numbers, and character by character "10" comes before
    // "2".
    std::vector<std::string> order = {"0", "1", "10", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int i = 0; i <= 10; ++i) {
        items += std::string(i ? "," : "") + R"({"id":"I)" + std::to_string(i) + R"(","text":"t)" +
                 std::to_string(i) + R"("})";
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        key += std::string(k ? "," : "") + "\"" + order[k] + R"(":{"id":"I)" + order[k] +
               R"(","text":"t)" + order[k] + R"("})";
    }
    return stored ? key + "}" : items + "]";
}

}  // namespace

std::vector<SoalFixture> SoalFixtures() {
    std::vector<SoalFixture> f;
    const std::string options =
        R"([{"id":"o1","is_correct":false,"literal":"Bandung"},)"
        R"({"id":"o2","is_correct":true,"literal":"Jakarta \u0026amp; \u003cb\u003eDKI\u003c/b\u003e"}])";
    {
        SoalFixture x;
        x.type = 1;
        x.in =
            Req(1, R"({"tipe_soal":1,"layout":2,"absolute_eval":false,"competence_item_id":"ci-1",)"
                   R"("tipe_soal_1":{"question":")" +
                       kQuestionIn + R"(","options":)" + options + "}}");
        x.want_pertanyaan = kQuestionStored;
        x.want_case_sensitive = true;
        // The request says false and true is wanted: for this type the stored flag does not follow
        // the request.
        x.want_absolute_eval = true;
        // Options become rows in the order sent, each with a letter for its position: o1 gets A
        // and o2 gets B.
        x.want_rows = {{"o1", "Bandung", false, "A"},
                       {"o2", "Jakarta &amp; <b>DKI</b>", true, "B"}};
        x.want_back = R"({"question":")" + kQuestionIn + R"(","options":)" + options + "}";
        f.push_back(x);
    }
    {
        SoalFixture x;
        x.type = 2;
        const std::string sub =
            R"({"question":"\u003cp\u003eJelaskan\u003c/p\u003e","reference":"jawaban \u003cb\u003ex\u003c/b\u003e","paper_answer":true})";
        x.in = Req(2, R"({"tipe_soal":2,"absolute_eval":true,"tipe_soal_2":)" + sub + "}");
        x.want_pertanyaan = "<p>Jelaskan</p>";
        // The reference goes into the supports. That is JSON text itself, so the escapes stay,
        // unlike in want_pertanyaan above. With no options, want_rows stays empty.
        x.want_supports = R"({"REF_ESAY":"jawaban \u003cb\u003ex\u003c/b\u003e"})";
        x.want_case_sensitive = true;
        // Type 2 turns the flag the other way: true is sent and false is wanted.
        x.want_absolute_eval = false;
        x.want_paper_answer = true;
        x.want_back = sub;
        f.push_back(x);
    }
    {
        SoalFixture x;
        x.type = 3;
        const std::string sub =
            R"({"question":"\u003cp\u003eDengar\u003c/p\u003e","direction":"AUD-1",)"
            R"("audio":"https://cbt.sch.id/wormhole/bank/a.mp3","options":[{"id":"o3","is_correct":true,"literal":"Ya"}]})";
        x.in = Req(3, R"({"tipe_soal":3,"tipe_soal_3":)" + sub + "}");
        x.want_pertanyaan = "<p>Dengar</p>";
        // The audio is cut down to its path below wormhole/, with no {{.BaseURL}} as images get.
        // As want_back equals what was sent, a reload has to put the full address together again.
        x.want_supports = R"({"DIRECTION_AUDIO":"AUD-1","LISTENING_AUDIO":"bank/a.mp3"})";
        x.want_case_sensitive = true;
        // Wanted although the request does not give absolute_eval at all.
        x.want_absolute_eval = true;
        x.want_rows = {{"o3", "Ya", true, "A"}};
        x.want_back = sub;
        f.push_back(x);
    }
    {
        SoalFixture x;
        x.type = 4;
        const std::string sub =
            R"({"question":"Pilih","options":[{"id":"a","is_correct":true,"literal":"1"},)"
            R"({"id":"b","is_correct":true,"literal":"2"},{"id":"c","is_correct":false,"literal":"3"}]})";
        x.in = Req(4, R"({"tipe_soal":4,"absolute_eval":true,"tipe_soal_4":)" + sub + "}");
        x.want_pertanyaan = "Pilih";
        x.want_case_sensitive = true;
        x.want_absolute_eval = true;
        // Two options are correct at once, so correctness belongs to each row and not to the
        // question.
        x.want_rows = {{"a", "1", true, "A"}, {"b", "2", true, "B"}, {"c", "3", false, "C"}};
        x.want_back = sub;
        f.push_back(x);
    }
    {
        SoalFixture x;
        x.type = 5;
        const std::string sub =
            R"({"question":"Jodohkan","pairs":[{"id":"p1","left_id":"L1",)"
            R"("left":"\u003cimg src=\"https://cbt.sch.id/x.png\"/\u003e","right_id":"R1","right":"Meong"}]})";
        x.in = Req(5, R"({"tipe_soal":5,"tipe_soal_5":)" + sub + "}");
        x.want_pertanyaan = "Jodohkan";
        x.want_case_sensitive = true;
        // One pair makes one row, whose text is a JSON array of two [id, text] entries, left
        // before right. The image address inside the left text gets the placeholder too. The
        // request gives no absolute_eval, and the wanted flag stays at its default.
        x.want_rows = {
            {"p1", R"([["L1","\u003cimg src=\"{{.BaseURL}}/x.png\"/\u003e"],["R1","Meong"]])"}};
        x.want_back = sub;
        f.push_back(x);
    }
    {
        SoalFixture x;
        x.type = 6;
        const std::string sub =
            R"({"answer_id":"k6","question":"Ibukota?","case_sensitive":false,"answers":["Jakarta"," DKI \u0026 co "]})";
        x.in =
            Req(6, R"({"tipe_soal":6,"case_sensitive":true,"absolute_eval":true,"tipe_soal_6":)" +
                       sub + "}");
        x.want_pertanyaan = "Ibukota?";
        // The request carries this flag twice, true at the top and false inside tipe_soal_6; the
        // inner one is wanted.
        x.want_case_sensitive = false;
        x.want_absolute_eval = true;
        // All accepted answers share one row under the answer id. The blanks around " DKI & co "
        // must survive, which would show any trimming on the way.
        x.want_rows = {{"k6", R"(["Jakarta"," DKI \u0026 co "])"}};
        x.want_back = sub;
        f.push_back(x);
    }
    {
        SoalFixture x;
        x.type = 7;
        const std::string sub =
            R"({"answer_id":"k7","question":"Urutkan","items":)" + Seven(false) + "}";
        x.in = Req(7, R"({"tipe_soal":7,"tipe_soal_7":)" + sub + "}");
        x.want_pertanyaan = "Urutkan";
        x.want_case_sensitive = true;
        // The stored keys run 0, 1, 10, 2 and so on, yet want_back lists item 10 last: a reload
        // has to order the positions by number, not by key text.
        x.want_rows = {{"k7", Seven(true)}};
        x.want_back = sub;
        f.push_back(x);
    }
    {
        SoalFixture x;
        x.type = 8;
        const std::string sub =
            R"({"answer_id":"k8","question":"Benar?","items":[{"id":"s1","right":"Y","text":"Bumi bulat"},)"
            R"({"id":"s2","right":"N","text":"\u003ctd\u003ex\u003c/td\u003e"}]})";
        x.in = Req(8, R"({"tipe_soal":8,"absolute_eval":true,"tipe_soal_8":)" + sub + "}");
        x.want_pertanyaan = "Benar?";
        x.want_case_sensitive = true;
        x.want_absolute_eval = true;
        // Statement texts get the placeholder only: the cell keeps no class.
        x.want_rows = {{"k8",
                        R"([{"id":"s1","text":"Bumi bulat","right":"Y"},)"
                        R"({"id":"s2","text":"\u003ctd\u003ex\u003c/td\u003e","right":"N"}])"}};
        x.want_back = sub;
        f.push_back(x);
    }
    {
        SoalFixture x;
        x.type = 9;
        const std::string sub =
            R"({"answer_id":"k9","question":"Setuju?","items":[{"id":"a1","text":"Libur \u0026amp; tugas"}]})";
        x.in = Req(9, R"({"tipe_soal":9,"absolute_eval":true,"tipe_soal_9":)" + sub + "}");
        x.want_pertanyaan = "Setuju?";
        x.want_case_sensitive = true;
        // As with type 2, true is sent and false is wanted.
        x.want_absolute_eval = false;
        x.want_rows = {{"k9", R"([{"id":"a1","text":"Libur \u0026amp; tugas"}])"}};
        x.want_back = sub;
        f.push_back(x);
    }
    {
        SoalFixture x;
        x.type = 10;
        // Row ids come from the two id lists beside the pairs, not from the pairs. The first
        // pair's id "ignored" and the second's empty one test this: want_back has r1 and r2 in
        // their place.
        x.in = Req(
            10,
            R"({"tipe_soal":10,"absolute_eval":true,"tipe_soal_10":{"question":"Banyak",)"
            R"("answer_pair_ids":["r1","r2"],"answer_wd_ids":["w1"],)"
            R"("pairs":[{"id":"ignored","left_id":"L1","left":"a","right_id":"R1","right":"b"},)"
            R"({"id":"","left_id":"L2","left":"c","right_id":"R2","right":"d"}],)"
            R"("codomainsNoDomains":[{"id":"F1","text":"e"}]}})");
        x.want_pertanyaan = "Banyak";
        x.want_case_sensitive = true;
        x.want_absolute_eval = true;
        // The lists are matched by position, r1 with the first pair and r2 with the second. The
        // entry without a partner takes w1, and its array holds one [id, text] entry instead of
        // two.
        x.want_rows = {{"r1", R"([["L1","a"],["R1","b"]])"},
                       {"r2", R"([["L2","c"],["R2","d"]])"},
                       {"w1", R"([["F1","e"]])"}};
        x.want_back =
            R"({"question":"Banyak","answer_pair_ids":["r1","r2"],"answer_wd_ids":["w1"],)"
            R"("pairs":[{"id":"r1","left_id":"L1","left":"a","right_id":"R1","right":"b"},)"
            R"({"id":"r2","left_id":"L2","left":"c","right_id":"R2","right":"d"}],)"
            R"("codomainsNoDomains":[{"id":"F1","text":"e"}]})";
        f.push_back(x);
    }
    // Both types share one sub-object layout and one stored form; only the type number and the
    // answer id made from it differ.
    for (int type : {11, 12}) {
        SoalFixture x;
        x.type = type;
        const std::string sub =
            R"({"answer_id":"k)" + std::to_string(type) +
            R"(","question":"\u003ctable\u003e\u003c/table\u003e","header":[{"id":"h0","text":""},{"id":"h1","text":"A"},)"
            R"({"id":"h2","text":"B"}],"matrix":[[{"id":"c10","text":"Baris 1"},{"id":"c11","text":"Y"},)"
            R"({"id":"","text":"N"}],[{"id":"c20","text":"Baris 2"},{"id":"c21","text":"N"},{"id":"c22","text":"Y"}]]})";
        x.in = Req(type, R"({"tipe_soal":)" + std::to_string(type) +
                             R"(,"absolute_eval":true,"tipe_soal_)" + std::to_string(type) +
                             "\":" + sub + "}");
        x.want_pertanyaan = "<table></table>";
        x.want_case_sensitive = true;
        x.want_absolute_eval = true;
        // The header becomes row 0 and the matrix follows, so "1_2" is the first matrix row, third
        // cell. Two matrix rows and the header make the size 3. Cells in row 0 or column 0 are
        // labels and not fillable, the rest are. The empty id at "1_2" is kept as sent.
        x.want_rows = {
            {"k" + std::to_string(type),
             R"({"x_size":3,"y_size":3,"data":{"0_0":{"id":"h0","text":"","fillable":false},)"
             R"("0_1":{"id":"h1","text":"A","fillable":false},"0_2":{"id":"h2","text":"B","fillable":false},)"
             R"("1_0":{"id":"c10","text":"Baris 1","fillable":false},"1_1":{"id":"c11","text":"Y","fillable":true},)"
             R"("1_2":{"id":"","text":"N","fillable":true},"2_0":{"id":"c20","text":"Baris 2","fillable":false},)"
             R"("2_1":{"id":"c21","text":"N","fillable":true},"2_2":{"id":"c22","text":"Y","fillable":true}}})"}};
        x.want_back = sub;
        f.push_back(x);
    }
    {
        SoalFixture x;
        x.type = 13;
        x.in = Req(
            13,
            R"({"tipe_soal":13,"tipe_soal_13":{"answer_id":"k13","question":"Kelompokkan",)"
            R"("header":[{"id":"g0","text":"Buah"},{"id":"g1","text":"Sayur"}],)"
            R"("matrix":[[{"id":"m1","text":"Apel"}],[{"id":"m3","text":"Wortel"},{"id":"m2","text":"Bayam"}]]}})");
        x.want_pertanyaan = "Kelompokkan";
        x.want_case_sensitive = true;
        // Headers and groups are tied by position: "0" is Buah and also the group holding Apel.
        // Within a group the items are keyed by id, so m3, sent before m2, lands after it.
        x.want_rows = {{"k13", R"({"header":{"0":"Buah","1":"Sayur"},"groups":{"0":{"m1":"Apel"},)"
                               R"("1":{"m2":"Bayam","m3":"Wortel"}}})"}};
        // Group ids are not kept; items come back in id order.
        x.want_back =
            R"({"answer_id":"k13","question":"Kelompokkan","header":[{"id":"","text":"Buah"},{"id":"","text":"Sayur"}],)"
            R"("matrix":[[{"id":"m1","text":"Apel"}],[{"id":"m2","text":"Bayam"},{"id":"m3","text":"Wortel"}]]})";
        f.push_back(x);
    }
    {
        SoalFixture x;
        x.type = 14;
        x.in = Req(
            14,
            R"({"tipe_soal":14,"absolute_eval":true,"tipe_soal_14":{"answer_id":"k14","question":"Isi",)"
            R"("places":[{"id":"old","text":"Saya","fillable":false},{"id":"","text":"makan","fillable":true}]}})");
        x.want_pertanyaan = "Isi";
        x.want_case_sensitive = true;
        x.want_absolute_eval = true;
        // The list becomes an object keyed by position. Ids are blank on this side, even for the
        // place sent as "old", because SameIgnoringPlaceIds expects a generated id in each stored
        // place.
        x.want_rows = {
            {"k14",
             R"({"0":{"id":"","text":"Saya","fillable":false},"1":{"id":"","text":"makan","fillable":true}})"}};
        x.want_back =
            R"({"answer_id":"k14","question":"Isi","places":[{"id":"","text":"Saya","fillable":false},)"
            R"({"id":"","text":"makan","fillable":true}]})";
        x.place_ids = true;
        f.push_back(x);
    }
    {
        // Type 15 has no fixture, just as SubObjectJson has no case for it.
        SoalFixture x;
        x.type = 16;
        const std::string sub =
            R"({"image":"https://cbt.sch.id/wormhole/peta.png","question":"\u003cp\u003eLabel \u003cTD\u003e\u003c/p\u003e",)"
            R"("pointers":[{"x":12.5,"y":40,"pair_id":"pp1","id":"pt1","content":"Jawa"},)"
            R"({"x":0,"y":780.25,"pair_id":"pp2","id":"pt2","content":"Bali \u0026 NTB"}]})";
        x.in = Req(16, R"({"tipe_soal":16,"absolute_eval":false,"tipe_soal_16":)" + sub + "}");
        // Here the question is stored as a JSON object of text and image, so the escapes stay in
        // the wanted text. The upper-case TD is expected to come through unchanged.
        x.want_pertanyaan =
            R"({"text":"\u003cp\u003eLabel \u003cTD\u003e\u003c/p\u003e","image":"{{.BaseURL}}/wormhole/peta.png"})";
        x.want_case_sensitive = true;
        // Each pointer makes a row under its own id, not its pair_id. The coordinates mix whole
        // numbers, fractions and zero, and must keep their values.
        x.want_rows = {
            {"pt1", R"({"x":12.5,"y":40,"pair_id":"pp1","id":"pt1","content":"Jawa"})"},
            {"pt2",
             R"({"x":0,"y":780.25,"pair_id":"pp2","id":"pt2","content":"Bali \u0026 NTB"})"}};
        x.want_back = sub;
        f.push_back(x);
    }
    return f;
}

// The caller names the type; nothing checks that this sub-object is the one filled in. A type
// without a case, such as 15, gives "", which SameJson reports as unreadable.
std::string SubObjectJson(const dto::CreateSoalReq& r, int type) {
    using util::json::ToJson;
    switch (type) {
        case 1:
            return ToJson(r.tipe_soal_1);
        case 2:
            return ToJson(r.tipe_soal_2);
        case 3:
            return ToJson(r.tipe_soal_3);
        case 4:
            return ToJson(r.tipe_soal_4);
        case 5:
            return ToJson(r.tipe_soal_5);
        case 6:
            return ToJson(r.tipe_soal_6);
        case 7:
            return ToJson(r.tipe_soal_7);
        case 8:
            return ToJson(r.tipe_soal_8);
        case 9:
            return ToJson(r.tipe_soal_9);
        case 10:
            return ToJson(r.tipe_soal_10);
        case 11:
            return ToJson(r.tipe_soal_11);
        case 12:
            return ToJson(r.tipe_soal_12);
        case 13:
            return ToJson(r.tipe_soal_13);
        case 14:
            return ToJson(r.tipe_soal_14);
        case 16:
            return ToJson(r.tipe_soal_16);
        default:
            return "";
    }
}

::testing::AssertionResult SameJson(const std::string& got, const std::string& want) {
    boost::system::error_code ec1, ec2;
    auto g = boost::json::parse(got, ec1);
    auto w = boost::json::parse(want, ec2);
    if (ec1 || ec2) {
        return ::testing::AssertionFailure() << "unreadable JSON: " << got << " / " << want;
    }
    if (g != w) {
        return ::testing::AssertionFailure() << "\n got: " << got << "\nwant: " << want;
    }
    return ::testing::AssertionSuccess();
}

// Compares two stored type 14 rows, objects of places keyed by position. want must come with empty
// ids, since only those of got are cleared before the comparison.
bool SameIgnoringPlaceIds(const std::string& got, const std::string& want) {
    auto g = util::json::FromJson<std::map<std::string, dto::TipeSoal14Place>>(got);
    auto w = util::json::FromJson<std::map<std::string, dto::TipeSoal14Place>>(want);
    if (!g.has_value() || !w.has_value() || g->size() != w->size()) {
        return false;
    }
    std::set<std::string> ids;
    for (auto& [k, p] : *g) {
        // Each id must have 36 characters and occur once; insert reports false for a repeat. The
        // check has to come before the clearing, or a missing or doubled id would go unnoticed.
        if (p.id.size() != 36 || !ids.insert(p.id).second) {
            return false;
        }
        p.id.clear();
    }
    // Writing both maps out again gives the same key order on both sides, so equal text means
    // equal keys, texts and fillable flags.
    return util::json::ToJson(*g) == util::json::ToJson(*w);
}

}  // namespace testsupport
