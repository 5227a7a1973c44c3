/*
 * Checks two things: the starting answer a question gets, through InitialAnswerOf, and the answer
 * sheet Gama lays out from a bank's questions. Small builders make the questions, option rows and
 * blueprint items, and Build flattens a sheet into ids, parts and time offsets that compare in one
 * line. Exact expectations run on Fixed, whose clock, draws and ids repeat. Tests of randomness
 * take DefaultGamaSources instead, repeat the call many times, and check what must hold on each
 * run plus the number of different outcomes.
 */
#include "internal/collection/gama.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "internal/util/record.hpp"
#include "tests/support/soal_fixtures.hpp"

namespace {

using namespace std::chrono;
using collection::GamaSources;

// Midnight at the start of 5 March 2024. Offsets in Built are measured from here, so they are
// small exact numbers only when the clock also returns kT0.
const base::SystemTime kT0 = base::SystemTime(sys_days(year{2024} / 3 / 5).time_since_epoch());

// Fixed sources: the clock stands still, so a slot's created_at is kT0 plus
// its offset; draws come from a seeded generator; ids count up.
struct Fixed {
    // The generator is held by shared pointer and captured by value in draw, so a copy of src goes
    // on with the same random stream and stays valid after this object is gone.
    Fixed() : gen(std::make_shared<std::mt19937_64>(42)) {
        src.now = [] { return kT0; };
        src.draw = [g = gen](std::size_t bound) {
            // The distribution includes both ends, hence bound - 1: a bound of 3 draws 0, 1 or 2.
            // A bound of 0 would wrap around to the largest size_t, so draw needs a bound of at
            // least 1.
            return std::uniform_int_distribution<std::size_t>(0, bound - 1)(*g);
        };
        // The count is raised before use, so the first id is "slot-1". It lives behind a shared
        // pointer, so several sheets built from one Fixed continue the numbering instead of
        // restarting it.
        src.new_id = [n = std::make_shared<int>(0)] { return "slot-" + std::to_string(++*n); };
        src.paper_code = []() -> domain::Result<std::string> { return std::string("3;5;9;12"); };
    }
    std::shared_ptr<std::mt19937_64> gen;
    GamaSources src;
};

// An empty item leaves CompetenceItemId at its default instead of assigning an empty id.
domain::Soal Q(std::string id, int type, std::string item = "") {
    domain::Soal q;
    q.Id = std::move(id);
    q.TipeSoal = type;
    if (!item.empty()) {
        q.CompetenceItemId = std::move(item);
    }
    return q;
}

domain::JawabanSoal Row(std::string soal, std::string text) {
    domain::JawabanSoal r;
    // Must come before soal is moved from on the next line. Rows built for the same question share
    // this Id.
    r.Id = soal + "-row";
    r.SoalId = std::move(soal);
    r.TextJawaban = std::move(text);
    return r;
}

// A failed result and a question without a slot both come back as nullopt; the EXPECT tells them
// apart by failing the test. Cases that want an error call InitialAnswerOf directly.
std::optional<collection::InitialAnswer> Initial(const domain::Soal& q,
                                                 const std::vector<domain::JawabanSoal>& rows,
                                                 const GamaSources& src) {
    auto r = collection::InitialAnswerOf(q, rows, src);
    EXPECT_TRUE(r.has_value());
    return r.has_value() ? *r : std::nullopt;
}

TEST(InitialAnswer, EveryTypeStartsShapedAsItsAnswer) {
    Fixed f;
    // Twelve entries, so that keys "10" and "11" exist and text order differs from number order.
    const std::string twelve = [] {
        std::string s = "{";
        for (int i = 0; i < 12; ++i) {
            s += (i ? "," : "") + ("\"" + std::to_string(i) + "\":{\"id\":\"I" + std::to_string(i) +
                                   "\",\"text\":\"t\"}");
        }
        return s + "}";
    }();
    // A 3 by 3 table: header row and column are not fillable; "2_2" is missing.
    const std::string matrix =
        R"({"x_size":3,"y_size":3,"data":{)"
        R"("0_0":{"id":"a","text":"","fillable":false},"0_1":{"id":"b","text":"A","fillable":false},)"
        R"("0_2":{"id":"c","text":"B","fillable":false},"1_0":{"id":"d","text":"r1","fillable":false},)"
        R"("1_1":{"id":"e","text":"x","fillable":true},"1_2":{"id":"f","text":"y","fillable":true},)"
        R"("2_0":{"id":"g","text":"r2","fillable":false},"2_1":{"id":"h","text":"z","fillable":true},)"
        R"("5_5":{"id":"i","text":"out","fillable":true}}})";
    struct Case {
        const char* name;
        int type;
        std::vector<std::string> rows;
        std::optional<std::string> want;  // nullopt: no slot
    };
    // The wanted text carries ids or keys only, never the solution: true/false drops "right":"B"
    // and lists s1 before s2 although the row has them reversed. Grouping keeps keys found in both
    // header and groups, so of 0, 1, 2 and 0, 1, 7 only 0 and 1 remain. Matching to many takes the
    // left id of each row that has two pairs, so r9 drops out. The matrix keeps fillable cells
    // inside x_size and y_size, so "5_5" is ignored.
    const std::vector<Case> cases = {
        {"multiple choice", 1, {R"(x)"}, "0"},
        {"listening", 3, {}, "0"},
        {"image choice", 15, {}, "0"},
        {"complex choice", 4, {}, "[]"},
        {"short answer", 6, {}, ""},
        {"image labelling", 16, {}, "{}"},
        {"essay", 2, {}, R"({"text":"","images":[]})"},
        {"matching without rows", 5, {}, "null"},
        {"matching without pairs", 5, {R"([["r1","x"]])"}, "null"},
        {"ordering without rows", 7, {}, "{}"},
        {"ordering, row not JSON", 7, {"{oops"}, "{}"},
        {"true/false",
         8,
         {R"([{"id":"s2","text":"a","right":"B"},{"id":"s1","text":"b","right":"S"}])"},
         R"({"s1":"","s2":""})"},
        {"true/false without rows", 8, {}, "{}"},
        {"agree/disagree", 9, {R"([{"id":"s1","text":"a"}])"}, R"({"s1":{"text":"","right":"N"}})"},
        {"agree/disagree, empty row", 9, {""}, "{}"},
        {"matching to many",
         10,
         {R"([["l1","a"],["r1","b"]])", R"([["r9","c"]])", R"([["l2","d"],["r2","e"]])"},
         R"([["l1",""],["l2",""]])"},
        {"matching to many without pairs", 10, {R"([["r9","c"]])"}, "null"},
        {"matrix text", 11, {matrix}, R"({"1_1":"","1_2":"","2_1":""})"},
        {"matrix checkbox", 12, {matrix}, R"({"1_1":"N","1_2":"N","2_1":"N"})"},
        {"matrix, row not JSON", 11, {"[]"}, "{}"},
        {"grouping",
         13,
         {R"({"header":{"0":"Hewan","1":"Buah","2":"Batu"},"groups":{"0":{"a":"x"},"1":{},"7":{}}})"},
         R"({"0":[],"1":[]})"},
        {"blank space",
         14,
         {R"({"0":{"id":"p0","text":"Ibu","fillable":false},"1":{"id":"p1","text":"ke","fillable":true},)"
          R"("2":{"id":"p2","text":"pasar","fillable":false},"3":{"id":"p3","text":"x","fillable":true}})"},
         R"({"1":"","3":""})"},
        {"matrix text without rows", 11, {}, std::nullopt},
        {"matrix checkbox without rows", 12, {}, std::nullopt},
        {"grouping without rows", 13, {}, std::nullopt},
        {"blank space without rows", 14, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto q = Q("q", c.type);
        std::vector<domain::JawabanSoal> rows;
        for (const auto& t : c.rows) {
            rows.push_back(Row("q", t));
        }
        auto got = Initial(q, rows, f.src);
        // Presence has to agree before the texts are compared; after this check a filled got also
        // means that c.want can be dereferenced.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(got->jawab, *c.want);
            EXPECT_FALSE(got->paper_code.has_value());
        }
    }

    SCOPED_TRACE("ordering of twelve");
    auto got = Initial(Q("q", 7), {Row("q", twelve)}, f.src);
    ASSERT_TRUE(got.has_value());
    auto order = util::json::FromJson<std::map<std::string, std::string>>(got->jawab);
    ASSERT_TRUE(order.has_value());
    // A set drops repeats, so a size of twelve shows that each option id was used and none was
    // lost in the shuffle.
    std::set<std::string> ids;
    for (const auto& [k, v] : *order) {
        ids.insert(v);
    }
    EXPECT_EQ(ids.size(), 12u);
    EXPECT_EQ(ids.count("I11"), 1u);
    // Keys in text order, as the stored form is compared.
    std::string keys;
    // Key order is read from the raw text, because parsing into a std::map would sort the keys and
    // hide it. Each hit on ":" between quotes is the end of a key, and rfind steps back to its
    // opening quote. In {"0":"I3"} the hit is at 3 and the opening quote at 1, so substr(2, 1)
    // gives "0".
    for (std::size_t at = 0; (at = got->jawab.find("\":\"", at)) != std::string::npos; ++at) {
        auto open = got->jawab.rfind('"', at - 1);
        keys += got->jawab.substr(open + 1, at - open - 1) + ",";
    }
    EXPECT_EQ(keys, "0,1,10,11,2,3,4,5,6,7,8,9,");
}

TEST(InitialAnswer, MatchingStartsWithACompleteRandomPairing) {
    collection::GamaSources src = collection::DefaultGamaSources();
    auto q = Q("q", 5);
    // The fourth row has an empty first pair, so it has no left id. It must add no pair, and b9
    // must not turn up among the right ids.
    const std::vector<domain::JawabanSoal> rows = {
        Row("q", R"([["a1","A1"],["b1","B1"]])"), Row("q", R"([["a2","A2"],["b2","B2"]])"),
        Row("q", R"([["a3","A3"],["b3","B3"]])"), Row("q", R"([[],["b9","B9"]])")};
    std::set<std::string> seen;
    for (int i = 0; i < 60; ++i) {
        auto got = Initial(q, rows, src);
        ASSERT_TRUE(got.has_value());
        auto pairs = util::json::FromJson<std::vector<std::vector<std::string>>>(got->jawab);
        ASSERT_TRUE(pairs.has_value()) << got->jawab;
        ASSERT_EQ(pairs->size(), 3u);
        std::set<std::string> right;
        for (std::size_t j = 0; j < 3; ++j) {
            ASSERT_EQ((*pairs)[j].size(), 2u);
            // Left ids keep the order of the rows; only the right ids are shuffled.
            EXPECT_EQ((*pairs)[j][0], "a" + std::to_string(j + 1));
            right.insert((*pairs)[j][1]);
        }
        // With exactly three pairs, equality with this set means each right id is used once.
        EXPECT_EQ(right, (std::set<std::string>{"b1", "b2", "b3"}));
        seen.insert(got->jawab);
    }
    // Three right ids can be ordered in 6 ways, so 60 fair draws giving the same one is
    // practically impossible.
    EXPECT_GT(seen.size(), 1u) << "every slot draws its own pairing";
}

TEST(InitialAnswer, PaperEssaysGetAFreshCodeOfFourAscendingNumbers) {
    auto src = collection::DefaultGamaSources();
    auto q = Q("q", 2);
    q.PaperAnswer = true;
    for (int i = 0; i < 20; ++i) {
        auto got = Initial(q, {}, src);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->jawab, R"({"text":"","images":[]})");
        ASSERT_TRUE(got->paper_code.has_value());
        int a = 0, b = 0, c = 0, d = 0;
        // sscanf returns how many numbers it converted, so 4 rules out a shorter code. The strict
        // comparisons on the next line then rule out repeats as well as wrong order.
        ASSERT_EQ(std::sscanf(got->paper_code->c_str(), "%d;%d;%d;%d", &a, &b, &c, &d), 4);
        EXPECT_TRUE(1 <= a && a < b && b < c && c < d && d <= 16) << *got->paper_code;
    }
    auto failing = src;
    failing.paper_code = []() -> domain::Result<std::string> {
        return base::Internal("no entropy");
    };
    // The error from paper_code has to come through as a failed result, not as an essay slot that
    // lacks its code. Initial would report that failure itself, so it is bypassed here.
    EXPECT_FALSE(collection::InitialAnswerOf(q, {}, failing).has_value());
}

// The sheet of a bank: soal ids in order, each slot's part and offset.
struct Built {
    std::vector<std::string> ids;
    std::vector<std::int64_t> parts;
    std::vector<std::int64_t> offsets;  // created_at minus kT0, microseconds
};

// Passes no option rows, so a question of type 11 to 14 would get no slot here. If Gama fails, the
// EXPECT records it and an empty Built is returned, which looks like an empty sheet to the caller.
Built Build(const std::vector<domain::Soal>& soals,
            const domain::Banksoal& bank,
            std::string_view setting,
            std::vector<domain::CompetenceItem> items,
            const GamaSources& src,
            std::vector<domain::JawabanPeserta>* out = nullptr) {
    static const std::vector<domain::JawabanSoal> kNoRows;
    collection::GamaInput in{soals,       kNoRows, "bank-1", "jadwal-1",
                             "peserta-1", bank,    setting,  std::move(items)};
    auto sheet = collection::Gama(in, src);
    EXPECT_TRUE(sheet.has_value());
    Built b;
    if (!sheet.has_value()) {
        return b;
    }
    for (const auto& s : *sheet) {
        b.ids.push_back(s.SoalId);
        b.parts.push_back(s.Part);
        // CreatedAt is dereferenced unchecked, so each slot must have one. With DefaultGamaSources
        // the offsets have no fixed value and can only be compared with each other.
        b.offsets.push_back(duration_cast<microseconds>(*s.CreatedAt - kT0).count());
    }
    if (out) {
        *out = *sheet;
    }
    return b;
}

using Ids = std::vector<std::string>;
using Nums = std::vector<std::int64_t>;

TEST(Gama, ByTypeTakesEachTypesFirstQuestionsUpToItsMaximum) {
    Fixed f;
    domain::Banksoal bank;
    bank.Code01Max = 2;
    bank.Code04Max = 1;
    bank.Code06Max = 9;   // more than there are
    bank.Code08Max = 0;   // none
    bank.Code09Max = -1;  // none
    const std::vector<domain::Soal> soals = {Q("t1a", 1), Q("t1b", 1), Q("t1c", 1),
                                             Q("t4a", 4), Q("t4b", 4), Q("t6a", 6),
                                             Q("t8a", 8), Q("t9a", 9), Q("t17", 17)};
    std::vector<domain::JawabanPeserta> sheet;
    auto b = Build(soals, bank, "", {}, f.src, &sheet);
    // t1c and t4b are past their maxima, t8a and t9a have maxima of 0 and -1, and t17 gets no
    // place either. The offsets follow from the sheet's size: type 1 fills 0 and 1, type 4 starts
    // at 2 + 3 = 5, and type 6 at 3 + 3 = 6.
    EXPECT_EQ(b.ids, (Ids{"t1a", "t1b", "t4a", "t6a"}));
    EXPECT_EQ(b.parts, (Nums{1, 1, 1, 1}));
    // Each type starts at the sheet's size plus 3, empty types included.
    EXPECT_EQ(b.offsets, (Nums{0, 1, 5, 6}));
    ASSERT_EQ(sheet.size(), 4u);
    // The third slot, t4a. Its id is "slot-3" because ids are taken one per slot in sheet order,
    // and its "[]" is the starting answer of type 4.
    const auto& s = sheet[2];
    EXPECT_EQ(s.Id, "slot-3");
    EXPECT_EQ(s.BanksoalId, "bank-1");
    EXPECT_EQ(s.JadwalId, "jadwal-1");
    EXPECT_EQ(s.PesertaId, "peserta-1");
    EXPECT_EQ(s.Jawab, "[]");
    EXPECT_EQ(sheet[3].Jawab, "");  // never NULL
    EXPECT_FALSE(s.RaguRagu || s.Iscorrect || s.Answered || s.Checked);
    EXPECT_EQ(s.Point, 0);
    EXPECT_FALSE(s.AiOpinion.has_value());
    EXPECT_FALSE(s.PaperCode.has_value());
    EXPECT_EQ(s.UpdatedAt, s.CreatedAt);

    // No questions at all, or only questions whose maximum is 0 or below, is a valid empty sheet
    // and not an error.
    EXPECT_TRUE(Build({}, bank, "", {}, f.src).ids.empty());
    EXPECT_TRUE(Build({Q("t8a", 8), Q("t9a", 9)}, bank, "", {}, f.src).ids.empty());
}

TEST(Gama, ByTypeWithShuffleDrawsEachSheetAnewButKeepsListeningAndTypeOrder) {
    auto src = collection::DefaultGamaSources();
    domain::Banksoal bank;
    bank.Code01Max = 2;
    bank.Code03Max = 2;
    bank.Code04Max = 5;
    std::vector<domain::Soal> soals;
    for (const char* id : {"a", "b", "c", "d", "e"}) {
        soals.push_back(Q(std::string("t1") + id, 1));
    }
    for (const char* id : {"a", "b", "c"}) {
        soals.push_back(Q(std::string("t3") + id, 3));
    }
    soals.push_back(Q("t4a", 4));
    soals.push_back(Q("t4b", 4));
    // Two of five type 1 questions in order make 20 possible openings, so 40 sheets should show
    // far more than three.
    std::set<Ids> firsts;
    for (int i = 0; i < 40; ++i) {
        auto b = Build(soals, bank, R"({"acak_soal":true})", {}, src);
        // Two of type 1, two of type 3, and both type 4 questions although their maximum is 5.
        ASSERT_EQ(b.ids.size(), 6u);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(b.ids[k].substr(0, 2), "t1");
        }
        // Listening questions are not shuffled, so the first two in bank order are taken each time
        // and t3c is always left out.
        EXPECT_EQ(b.ids[2], "t3a");
        EXPECT_EQ(b.ids[3], "t3b");
        EXPECT_EQ((std::set<std::string>{b.ids[4], b.ids[5]}),
                  (std::set<std::string>{"t4a", "t4b"}));
        for (std::size_t k = 1; k < b.offsets.size(); ++k) {
            EXPECT_LT(b.offsets[k - 1], b.offsets[k]);
        }
        firsts.insert(Ids{b.ids[0], b.ids[1]});
    }
    EXPECT_GT(firsts.size(), 3u) << "each sheet draws its own subset and order";

    // A setting that is empty or does not read shuffles nothing.
    Fixed f;
    // A draw fails the test by itself, so a shuffle that happened to leave the order unchanged
    // would still be noticed.
    f.src.draw = [](std::size_t) -> std::size_t {
        ADD_FAILURE() << "nothing may be drawn";
        return 0;
    };
    // Covers no text, text that does not parse, and valid JSON that is not an object.
    for (const char* setting : {"", "{not json", "[]"}) {
        SCOPED_TRACE(setting);
        auto b = Build(soals, bank, setting, {}, f.src);
        EXPECT_EQ(b.ids, (Ids{"t1a", "t1b", "t3a", "t3b", "t4a", "t4b"}));
    }
}

TEST(Gama, ManualOrderKeepsTheSequenceAndLeavesOutWhatPassesAMaximum) {
    Fixed f;
    f.src.draw = [](std::size_t) -> std::size_t {
        ADD_FAILURE() << "manual order is never shuffled";
        return 0;
    };
    domain::Banksoal bank;
    // With this sequence type the bank's own order wins, even though the setting below turns
    // acak_soal on.
    bank.SequenceType = 1;
    bank.Code01Max = 3;
    bank.Code06Max = 2;
    const std::vector<domain::Soal> soals = {Q("a", 1), Q("b", 6), Q("c", 1), Q("d", 1),
                                             Q("e", 1), Q("f", 6), Q("g", 0), Q("h", 6)};
    auto b = Build(soals, bank, R"({"acak_soal":true})", {}, f.src);
    // e is the fourth of type 1 with a maximum of 3, h the third of type 6 with a maximum of 2,
    // and g has type 0. f keeps offset 5, its index in soals, although e before it was left out.
    EXPECT_EQ(b.ids, (Ids{"a", "b", "c", "d", "f"}));
    // The offset is the question's place in the bank's order, skips counted.
    EXPECT_EQ(b.offsets, (Nums{0, 1, 2, 3, 5}));
}

// The four numbers are easy to swap: Item("choice", 1, 5, 2, 2) asks for up to five questions of
// type 1, placed in part 2, as index 2.
domain::CompetenceItem Item(std::string id, int type, int total, int part, int index) {
    domain::CompetenceItem i;
    i.Id = std::move(id);
    i.TipeSoal = type;
    i.TotalSoal = total;
    i.Part = part;
    i.Index = index;
    return i;
}

TEST(Gama, BlueprintDrawsPerItemInIndexOrderIntoTheItemsParts) {
    Fixed f;
    domain::Banksoal bank;
    // Having a competence id is what switches Gama to the blueprint; Code01Max of 0 would
    // otherwise shut out the type 1 questions.
    bank.CompetenceId = "comp-1";
    bank.Code01Max = 0;  // the maxima are not read under a blueprint
    // A question needs an item that exists and has its type. w1 and o1 have the wrong type for
    // their items, "free" names no item, "lost" names one that is not in the list, and l3 is past
    // the total of 2.
    const std::vector<domain::Soal> soals = {
        Q("l1", 3, "listen"), Q("c1", 1, "choice"), Q("l2", 3, "listen"), Q("w1", 6, "choice"),
        Q("c2", 1, "choice"), Q("l3", 3, "listen"), Q("c3", 1, "choice"), Q("free", 1),
        Q("lost", 1, "gone"), Q("o1", 6, "odd")};
    // Created in another order than their index; "odd" only names a question
    // of another type, "empty" none at all.
    const std::vector<domain::CompetenceItem> items = {
        Item("choice", 1, 5, 2, 2), Item("empty", 4, 3, 1, 0), Item("listen", 3, 2, 1, 1),
        Item("odd", 1, 3, 3, 3), Item("after", 6, 1, 3, 4)};
    // Index order puts "empty" first, but it adds no gap, so "listen" starts at 0. "choice" asks
    // for five, gets the three there are, and starts at 2 + 1 = 3.
    auto plain = Build(soals, bank, "", items, f.src);
    EXPECT_EQ(plain.ids, (Ids{"l1", "l2", "c1", "c2", "c3"}));
    EXPECT_EQ(plain.parts, (Nums{1, 1, 2, 2, 2}));
    // Items apart by the sheet's size plus 1.
    EXPECT_EQ(plain.offsets, (Nums{0, 1, 3, 4, 5}));

    auto src = collection::DefaultGamaSources();
    std::set<Ids> orders;
    for (int i = 0; i < 30; ++i) {
        auto b = Build(soals, bank, R"({"acak_soal":true})", items, src);
        ASSERT_EQ(b.ids.size(), 5u);
        EXPECT_EQ(b.ids[0], "l1");
        EXPECT_EQ(b.ids[1], "l2");
        // The shuffle stays within an item: choice questions change places among themselves but
        // never move ahead of the listening part.
        EXPECT_EQ((std::set<std::string>(b.ids.begin() + 2, b.ids.end())),
                  (std::set<std::string>{"c1", "c2", "c3"}));
        EXPECT_EQ(b.parts, (Nums{1, 1, 2, 2, 2}));
        orders.insert(b.ids);
    }
    EXPECT_GT(orders.size(), 1u);
}

// Offsets stay increasing when questions of types 11 to 14 get no slot.
TEST(Gama, CreationTimesIncreaseAlongTheSheetWhenQuestionsGetNoSlot) {
    Fixed f;
    domain::Banksoal bank;
    bank.Code11Max = 9;
    bank.Code12Max = 9;
    std::vector<domain::Soal> soals;
    // Only m5 has a row, so five questions are skipped before the first slot. If m5 were stamped
    // with its place, 5, and type 12 then started at 1 + 3 = 4, n0 would be dated before m5.
    for (int i = 0; i < 6; ++i) {
        soals.push_back(Q("m" + std::to_string(i), 11));
    }
    soals.push_back(Q("n0", 12));
    // A matrix with no cells still counts as a row, so both questions get a slot.
    static const std::vector<domain::JawabanSoal> rows = {
        Row("m5", R"({"x_size":1,"y_size":1,"data":{}})"),
        Row("n0", R"({"x_size":1,"y_size":1,"data":{}})")};
    // Calls Gama directly because Build passes no option rows.
    collection::GamaInput in{soals, rows, "b", "j", "p", bank, "", {}};
    auto sheet = collection::Gama(in, f.src);
    ASSERT_TRUE(sheet.has_value());
    ASSERT_EQ(sheet->size(), 2u);
    EXPECT_EQ((*sheet)[0].SoalId, "m5");
    EXPECT_LT(*(*sheet)[0].CreatedAt, *(*sheet)[1].CreatedAt);
}

}  // namespace
