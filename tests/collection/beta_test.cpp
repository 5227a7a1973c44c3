/*
 * Checks how many points an answer earns and whether it counts as correct, for question types 1 to
 * 16, with tables of cases run through one scorer. Check hands each Case to Score, which builds
 * the bank, the item and the options and calls GetCorrectionPoint; Check then compares the point
 * and the correct flag. The tables mix competence scoring, where the item sets the points, with
 * percentage scoring, where a question is worth the bank's percent divided by its count. The last
 * tests also call the library directly, for types outside its tables, for the views built from
 * stored records and for the final mark.
 */
#include "internal/collection/beta.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/hasil_ujian.hpp"

namespace {

using collection::BetaOption;

// Choice types mark their key with correct. The other tables leave it false and keep the whole key
// as JSON in text, so a false flag there does not mean a wrong option.
struct Row {
    std::string id;
    bool correct = false;
    std::string text;
};

// Competence mode: item point 4, wrong point -1. Percentage mode: 20 percent
// over 10 questions, so a share of 2. kLostItem: a competence bank whose
// question names no item, which scores by shares.
enum class Mode { kCompetence, kPercent, kLostItem };

// Cases are written by position, so a new field belongs at the end, with a default, or the values
// already listed shift. A row that sets count must spell out answered and percent too: `true, 20,
// 0` keeps the percent and sets the count to 0.
struct Case {
    const char* name;
    int type;
    Mode mode;
    bool absolute_eval;
    std::vector<Row> rows;
    std::string jawab;
    double want_point;
    bool want_correct;
    // False is a slot the participant left untouched, which scores 0 whatever jawab holds. True
    // with blank cells is still an answer and can cost the wrong point under absolute evaluation.
    bool answered = true;
    int percent = 20;
    std::int64_t count = 10;
    bool case_sensitive = false;
};

const std::vector<Row> kChoice = {{"a", false, ""}, {"b", true, ""}, {"c", false, ""}};
const std::vector<Row> kMulti = {
    {"a", true, ""}, {"b", true, ""}, {"c", true, ""}, {"d", false, ""}};
// Each row holds one pair as two [key, text] entries, the left one first, so l1 belongs with r1,
// l2 with r2 and l3 with r3.
const std::vector<Row> kPairs = {{"p1", false, R"([["l1","L1"],["r1","R1"]])"},
                                 {"p2", false, R"([["l2","L2"],["r2","R2"]])"},
                                 {"p3", false, R"([["l3","L3"],["r3","R3"]])"}};
// Here l1 and l2 share r1, and w1 holds a right item without a left one. It adds no pair, so three
// pairs still make the full score.
const std::vector<Row> kPairsMany = {{"p1", false, R"([["l1","L1"],["r1","R1"]])"},
                                     {"p2", false, R"([["l2","L2"],["r1","R1"]])"},
                                     {"w1", false, R"([["r9","R9"]])"},
                                     {"p3", false, R"([["l3","L3"],["r3","R3"]])"}};
const std::vector<Row> kShort = {{"k", false, R"(["  Jakarta ","Straße"])"}};
const std::vector<Row> kOrder = {{"k", false,
                                  R"({"0":{"id":"i1","text":"A"},"1":{"id":"i2","text":"B"},)"
                                  R"("2":{"id":"i3","text":"C"},"3":{"id":"i4","text":"D"}})"}};
const std::vector<Row> kTrueFalse = {
    {"k", false, R"([{"id":"s1","text":"Sky","right":"B"},{"id":"s2","text":"Sea","right":"S"}])"}};
// 3 by 3 with the header row and column not fillable; 5_5 lies outside the
// sizes and 01_1 is not a cell key.
const std::vector<Row> kMatrix = {
    {"k", false,
     R"({"x_size":3,"y_size":3,"data":{"0_0":{"id":"h0","text":"","fillable":false},)"
     R"("0_1":{"id":"h1","text":"Col","fillable":false},"1_1":{"id":"c1","text":"x","fillable":true},)"
     R"("1_2":{"id":"c2","text":"y","fillable":true},"2_1":{"id":"c3","text":"z","fillable":true},)"
     R"("5_5":{"id":"o","text":"out","fillable":true},"01_1":{"id":"d","text":"x","fillable":true}}})"}};
// Items f1, f2 and v1 count. Group 2 has no header entry, so x1 stays out of the key and the
// maximum is three.
const std::vector<Row> kGroups = {
    {"k", false,
     R"({"header":{"0":"Fruit","1":"Veg"},)"
     R"("groups":{"0":{"f1":"Apple","f2":"Pear"},"1":{"v1":"Leek"},"2":{"x1":"Not a group"}}})"}};
// Places 1 and 3 are fillable, so each is worth half of the question; place 2 adds nothing.
const std::vector<Row> kBlank = {{"k", false,
                                  R"({"1":{"id":"p1","text":"is","fillable":true},)"
                                  R"("2":{"id":"p2","text":"the","fillable":false},)"
                                  R"("3":{"id":"p3","text":"sky","fillable":true}})"}};
// Two pointers share label A: the later row answers it.
const std::vector<Row> kPointers = {
    {"o1", false, R"({"x":1,"y":2,"pair_id":"A","id":"q1","content":"Head"})"},
    {"o2", false, R"({"x":3,"y":4,"pair_id":"B","id":"q2","content":"Tail"})"},
    {"o3", false, R"({"x":5,"y":6,"pair_id":"A","id":"q3","content":"Head"})"}};

// Credit for two right parts of three: about 2.667 of 4 points here, and about 1.333 of a share of
// 2 below.
constexpr double kTwoThirdsOf4 = 2.0 / 3.0 * 4;
constexpr double kTwoThirdsOf2 = 2.0 / 3.0 * 2;

// Only the bank entry of the case's own type is filled, so a scorer that read another type's
// percent or count would give a different point. The type indexes the per-type tables and has to
// lie inside them; -1 or 17 must go to GetCorrectionPoint directly.
collection::BetaScore Score(const Case& c) {
    collection::BetaBank bank;
    bank.competence = c.mode != Mode::kPercent;
    bank.percent[static_cast<std::size_t>(c.type)] = c.percent;
    bank.count[static_cast<std::size_t>(c.type)] = c.count;
    collection::BetaItem item;
    // In kLostItem the bank is a competence bank but the item keeps its defaults. The scorer then
    // falls back to shares: 20 / 10 = 2 for a right answer, and 0 instead of -1 for a wrong one.
    if (c.mode == Mode::kCompetence) {
        item = {true, 4, -1};
    }
    std::vector<domain::JawabanSoal> stored;
    for (const auto& r : c.rows) {
        domain::JawabanSoal j;
        j.Id = r.id;
        j.Correct = r.correct;
        j.TextJawaban = r.text;
        stored.push_back(j);
    }
    // The options are made in a second pass because push_back may move the rows while stored
    // grows. Whatever an option refers to in its row stays in place from here until the scorer
    // returns.
    std::vector<BetaOption> options;
    for (const auto& j : stored) {
        options.push_back(collection::BetaOptionOf(j));
    }
    return collection::GetCorrectionPoint({c.type, c.absolute_eval, c.case_sensitive}, bank, item,
                                          options, {c.jawab, c.answered});
}

void Check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = Score(c);
        // Thirds such as 4.0 / 3 have no exact double and can differ in the last bits with the
        // order of operations, hence the tolerance.
        EXPECT_NEAR(got.point, c.want_point, 1e-9);
        EXPECT_EQ(got.correct, c.want_correct);
    }
}

constexpr auto C = Mode::kCompetence;
constexpr auto P = Mode::kPercent;

// Types 1, 3 and 15 share one rule: the answer must equal the id of a right option exactly, so `B`
// and `b ` are wrong. By shares a wrong option costs nothing, and a percent or count of 0 makes
// even the right option worth 0 and not correct.
TEST(BetaTest, SingleChoice) {
    Check({
        {"right option", 1, C, false, kChoice, "b", 4, true},
        {"wrong option costs the wrong point", 1, C, false, kChoice, "a", -1, false},
        {"unanswered costs nothing", 1, C, false, kChoice, "0", 0, false, false},
        {"absolute evaluation changes nothing", 1, C, true, kChoice, "b", 4, true},
        {"id differs in case", 1, C, false, kChoice, "B", -1, false},
        {"id with a space", 1, C, false, kChoice, "b ", -1, false},
        {"share", 1, P, false, kChoice, "b", 2, true},
        {"share of a wrong option", 1, P, false, kChoice, "a", 0, false},
        {"percentage 0", 1, P, false, kChoice, "b", 0, false, true, 0},
        {"no questions of the type", 1, P, false, kChoice, "b", 0, false, true, 20, 0},
        {"lost item scores by shares", 1, Mode::kLostItem, false, kChoice, "b", 2, true},
        {"lost item and a wrong option", 1, Mode::kLostItem, false, kChoice, "a", 0, false},
        {"listening", 3, C, false, kChoice, "b", 4, true},
        {"listening share", 3, P, true, kChoice, "b", 2, true},
        {"image choice wrong", 15, C, false, kChoice, "c", -1, false},
        {"image choice share", 15, P, false, kChoice, "b", 2, true},
        {"no options", 1, C, false, {}, "b", -1, false},
    });
}

// Credit is the number of distinct right ids over all right ids, so a,a,a earns a third of 4. One
// known wrong id cancels all of it: a,b,c,d gives -1 by competence and 0 by shares. Ids that name
// no option are skipped.
TEST(BetaTest, MultipleChoice) {
    // Absolute evaluation removes partial credit: a,b drops from 2.667 to -1, or from 1.333 to 0
    // by shares. An answer that is not valid JSON gives 0, not the wrong point.
    Check({
        {"all right", 4, C, false, kMulti, R"(["a","b","c"])", 4, true},
        {"all right in another order", 4, C, true, kMulti, R"(["c","a","b"])", 4, true},
        {"two of three", 4, C, false, kMulti, R"(["a","b"])", kTwoThirdsOf4, false},
        {"two of three absolute", 4, C, true, kMulti, R"(["a","b"])", -1, false},
        {"all right and a wrong one", 4, C, false, kMulti, R"(["a","b","c","d"])", -1, false},
        {"a right id repeated", 4, C, false, kMulti, R"(["a","a","a"])", 4.0 / 3, false},
        {"a wrong id repeated", 4, C, false, kMulti, R"(["a","b","c","d","d"])", -1, false},
        {"unknown id ignored", 4, C, false, kMulti, R"(["a","b","zz",7])", kTwoThirdsOf4, false},
        {"nothing chosen", 4, C, false, kMulti, "[]", 0, false, false},
        {"unreadable answer", 4, C, false, kMulti, "[\"a\"", 0, false},
        {"no right option", 4, C, false, {{"a", false, ""}}, R"(["a"])", -1, false},
        {"share", 4, P, false, kMulti, R"(["b","c","a"])", 2, true},
        {"partial share", 4, P, false, kMulti, R"(["a","b"])", kTwoThirdsOf2, false},
        {"partial share absolute", 4, P, true, kMulti, R"(["a","b"])", 0, false},
        {"share with a wrong one", 4, P, false, kMulti, R"(["a","d"])", 0, false},
        {"share repeated", 4, P, false, kMulti, R"(["a","a","a"])", 2.0 / 3, false},
        {"share percentage 0", 4, P, false, kMulti, R"(["a","b","c"])", 0, false, true, 0},
        {"share nothing chosen", 4, P, false, kMulti, "[]", 0, false},
    });
}

// Credit counts distinct right pairs over the pairs of the key, and a wrong pair takes nothing
// away: `two` has only l1 right and earns 4 / 3.
TEST(BetaTest, Matching) {
    const std::string all = R"([["l1","r1"],["l2","r2"],["l3","r3"]])";
    const std::string two = R"([["l1","r1"],["l2","r3"],["l3","r2"]])";
    // Without options, `[]` earns the full 4 by competence, as no pair is missing, yet 0 by
    // shares. At percentage 0 a full match is worth 0 but stays correct, unlike in the choice
    // types. In the last row r2 replaces r1 as the partner of l1.
    Check({
        {"all pairs", 5, C, false, kPairs, all, 4, true},
        {"one pair left out", 5, C, false, kPairs, R"([["l1","r1"],["l2","r2"]])", kTwoThirdsOf4,
         false},
        {"one of three", 5, C, false, kPairs, two, 4.0 / 3, false},
        {"one of three absolute", 5, C, true, kPairs, two, -1, false},
        {"a right pair repeated", 5, C, false, kPairs, R"([["l1","r1"],["l1","r1"],["l1","r1"]])",
         4.0 / 3, false},
        {"short entries add nothing", 5, C, false, kPairs, R"([["l1"],["l2","r2"],[]])", 4.0 / 3,
         false},
        {"no answer", 5, C, false, kPairs, "null", 0, false},
        {"no options: nothing to get wrong", 5, C, false, {}, "[]", 4, true},
        {"share", 5, P, false, kPairs, all, 2, true},
        {"share at percentage 0 still correct", 5, P, false, kPairs, all, 0, true, true, 0},
        {"partial share", 5, P, false, kPairs, two, 2.0 / 3, false},
        {"partial share absolute", 5, P, true, kPairs, two, 0, false},
        {"share without options", 5, P, false, {}, "[]", 0, false},
        {"many: all pairs", 10, C, false, kPairsMany, R"([["l1","r1"],["l2","r1"],["l3","r3"]])", 4,
         true},
        {"many: repeated pair", 10, C, false, kPairsMany,
         R"([["l1","r1"],["l1","r1"],["l1","r1"],["l2","r9"]])", 4.0 / 3, false},
        {"many: share", 10, P, false, kPairsMany, R"([["l3","r3"],["l2","r1"]])", 4.0 / 3, false},
        {"a later row of a left id wins",
         5,
         C,
         false,
         {{"p1", false, R"([["l1","L"],["r1","R"]])"}, {"p2", false, R"([["l1","L"],["r2","R"]])"}},
         R"([["l1","r2"]])",
         4,
         true},
    });
}

// Answer and key are trimmed, Unicode spaces included, and compared with simple case folding
// unless the case is case-sensitive. Simple folding maps one character to one, so U+1E9E matches
// the sharp s, while the two letters in `strasse` do not.
TEST(BetaTest, ShortAnswer) {
    Check({
        {"spaces and case around", 6, C, false, kShort, "\tjakarta  ", 4, true},
        {"unicode spaces", 6, C, false, kShort, "\u00a0JAKARTA\u3000", 4, true},
        {"sharp s folds simply", 6, C, false, kShort, "STRA\u1E9EE", 4, true},
        {"no full folding", 6, C, false, kShort, "strasse", -1, false},
        {"case-sensitive", 6, C, false, kShort, " jakarta", -1, false, true, 20, 10, true},
        {"case-sensitive exact", 6, C, false, kShort, "Jakarta ", 4, true, true, 20, 10, true},
        {"empty answer", 6, C, false, kShort, "", 0, false, false},
        {"no options", 6, C, false, {}, "Jakarta", 0, false},
        {"share", 6, P, true, kShort, "jakarta", 2, true},
        {"share at percentage 0 still correct", 6, P, false, kShort, "jakarta", 0, true, true, 0},
        {"share wrong", 6, P, false, kShort, "Bandung", 0, false},
        {"share without questions of the type", 6, P, false, kShort, "jakarta", 0, false, true, 20,
         0},
    });
}

// Each position or statement earns its own part. `half` swaps the last two items, so two of four
// positions match: 2 of 4 points, 1 of a share of 2, or -1 under absolute evaluation.
TEST(BetaTest, OrderingAndTrueFalse) {
    const std::string order = R"({"0":"i1","1":"i2","2":"i3","3":"i4"})";
    const std::string half = R"({"0":"i1","1":"i2","2":"i4","3":"i3"})";
    // A key row holding `[]` differs from no key row at all: by competence the first earns 4 for
    // type 8, the second 0.
    Check({
        {"key order", 7, C, false, kOrder, order, 4, true},
        {"two of four", 7, C, false, kOrder, half, 2, false},
        {"two of four absolute", 7, C, true, kOrder, half, -1, false},
        {"two of four unanswered absolute", 7, C, true, kOrder, half, 0, false, false},
        {"no options", 7, C, false, {}, order, 0, false},
        {"share", 7, P, false, kOrder, order, 2, true},
        {"half share", 7, P, false, kOrder, half, 1, false},
        {"empty answer", 7, P, false, kOrder, "{}", 0, false},
        {"all right", 8, C, false, kTrueFalse, R"({"s1":"B","s2":"S"})", 4, true},
        {"one of two", 8, C, false, kTrueFalse, R"({"s1":"B","s2":"B"})", 2, false},
        {"none chosen", 8, C, false, kTrueFalse, R"({"s1":"","s2":""})", 0, false},
        {"empty key: nothing to get wrong", 8, C, false, {{"k", false, "[]"}}, "{}", 4, true},
        {"empty key by shares", 8, P, false, {{"k", false, "[]"}}, "{}", 0, false},
        {"no options", 8, C, false, {}, "{}", 0, false},
        {"share", 8, P, false, kTrueFalse, R"({"s2":"S","s1":"B"})", 2, true},
    });
}

// The key decides what counts: fillable cells for 11 and 12, items of groups named in the header
// for 13, fillable places for 14, labels for 16. Entries about anything else are passed over, so
// `0_1` beside a right `1_1` leaves 1 of 3.
TEST(BetaTest, MatrixGroupingBlankAndLabels) {
    // An item counts where it is first placed: v1 put in group 0 and then in group 1 is wrong,
    // which leaves 2 of 3. Without options, type 16 earns 4 by competence, where types 11, 13 and
    // 14 give 0.
    Check({
        {"matrix all cells", 11, C, false, kMatrix, R"({"1_1":"x","1_2":"y","2_1":"z"})", 4, true},
        {"header cell adds nothing", 11, C, false, kMatrix, R"({"0_1":"Col","1_1":"x"})", 4.0 / 3,
         false},
        {"cells outside or misspelt add nothing", 11, C, false, kMatrix,
         R"({"1_1":"x","1_2":"y","5_5":"out","01_1":"x"})", kTwoThirdsOf4, false},
        {"matrix empty answer", 11, C, true, kMatrix, R"({"1_1":"","1_2":"","2_1":""})", -1, false},
        {"matrix no options", 11, C, false, {}, "{}", 0, false},
        {"checkbox share", 12, P, false, kMatrix, R"({"1_1":"x","1_2":"y","2_1":"z"})", 2, true},
        {"checkbox partial share", 12, P, false, kMatrix, R"({"1_1":"x"})", 2.0 / 3, false},
        {"groups all right", 13, C, false, kGroups, R"({"0":["f2","f1"],"1":["v1"]})", 4, true},
        {"item listed twice in its group", 13, C, false, kGroups, R"({"0":["f1","f1"],"1":[]})",
         4.0 / 3, false},
        {"first placement counts", 13, C, false, kGroups, R"({"0":["f1","f2","v1"],"1":["v1"]})",
         kTwoThirdsOf4, false},
        {"groups beyond the header ignored", 13, C, false, kGroups,
         R"({"0":["f1","f2"],"1":["v1"],"2":["x1"]})", 4, true},
        {"groups no options", 13, C, false, {}, "{}", 0, false},
        {"groups share absolute", 13, P, true, kGroups, R"({"0":["f1"],"1":["v1"]})", 0, false},
        {"blank all places", 14, C, false, kBlank, R"({"1":"p1","3":"p3"})", 4, true},
        {"a place that is not fillable adds nothing", 14, C, false, kBlank,
         R"({"1":"p1","2":"p2"})", 2, false},
        {"blank unanswered", 14, C, true, kBlank, R"({"1":"","3":""})", 0, false, false},
        {"blank no options", 14, C, false, {}, "{}", 0, false},
        {"blank share", 14, P, false, kBlank, R"({"3":"p3","1":"p1"})", 2, true},
        {"labels all", 16, C, false, kPointers, R"({"A":"o3","B":"o2"})", 4, true},
        {"the earlier row of a shared label is wrong", 16, C, false, kPointers,
         R"({"A":"o1","B":"o2"})", 2, false},
        {"labels share", 16, P, false, kPointers, R"({"A":"o3","B":"o2"})", 2, true},
        {"labels no options", 16, C, false, {}, "{}", 4, true},
        {"labels no options by shares", 16, P, false, {}, "{}", 0, false},
    });
}

// A new sheet starts these slots filled (a pairing, an order, every box at
// "N", an empty map). Left so, with answered false, the start value earns and
// costs nothing in either mode, even where it happens to match the key; sent
// back unchanged it is an answer and scores what it is worth.
TEST(BetaTest, UntouchedStartValuesScoreNothing) {
    // One cell's key is "N", so an untouched row of "N" boxes matches half.
    const std::vector<Row> checkboxes = {
        {"k", false,
         R"({"x_size":2,"y_size":1,"data":{"0_0":{"id":"a","text":"N","fillable":true},)"
         R"("0_1":{"id":"b","text":"Y","fillable":true}}})"}};
    const std::vector<Row> statements = {
        {"k", false, R"([{"id":"s1","text":"Langit biru"},{"id":"s2","text":"Laut asin"}])"}};
    // Holds what a start value is worth once sent back as an answer. The untouched result needs no
    // field, being 0 and not correct throughout.
    struct Start {
        const char* name;
        int type;
        std::vector<Row> rows;
        std::string jawab;
        double competence_point;  // when answered
        bool competence_correct;
        double percent_point;
        bool percent_correct;
    };
    const std::vector<Start> starts = {
        {"matching dealt the right pairing", 5, kPairs, R"([["l1","r1"],["l2","r2"],["l3","r3"]])",
         4, true, 2, true},
        {"ordering shuffled into the key order", 7, kOrder,
         R"({"0":"i1","1":"i2","2":"i3","3":"i4"})", 4, true, 2, true},
        {"agree or disagree all at N", 9, statements,
         R"({"s1":{"text":"","right":"N"},"s2":{"text":"","right":"N"}})", 0, false, 0, false},
        {"checkbox matrix all at N", 12, checkboxes, R"({"0_0":"N","0_1":"N"})", 2, false, 1,
         false},
        {"image labels without labels", 16, {}, "{}", 4, true, 0, false},
    };
    std::vector<Case> cases;
    for (const auto& s : starts) {
        // Four untouched cases per start cover both evaluations in both modes; the two answered
        // ones after them allow partial credit.
        for (bool absolute : {false, true}) {
            for (Mode mode : {C, P}) {
                cases.push_back({s.name, s.type, mode, absolute, s.rows, s.jawab, 0, false, false});
            }
        }
        cases.push_back({s.name, s.type, C, false, s.rows, s.jawab, s.competence_point,
                         s.competence_correct, true});
        cases.push_back(
            {s.name, s.type, P, false, s.rows, s.jawab, s.percent_point, s.percent_correct, true});
    }
    // The six cases of one start share a name, so each goes to Check alone under a trace that
    // tells them apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode == C ? "competence, " : "percentage, ") +
                     (c.answered ? "answered" : "untouched") +
                     (c.absolute_eval ? ", absolute" : ""));
        Check({c});
    }
}

// This row and answer would earn 4 as a single choice, so the 0 comes from the type alone.
TEST(BetaTest, TypesScoredByStaffOrUnknownScoreNothing) {
    Check({
        {"essay", 2, C, false, kChoice, "b", 0, false},
        {"agree or disagree", 9, C, false, kChoice, "b", 0, false},
        {"type 0", 0, C, false, kChoice, "b", 0, false},
    });
    // Outside the per-type tables altogether.
    collection::BetaBank bank;
    // Everything but the type is set to earn 4: a competence bank, a found item and the right id.
    bank.competence = true;
    const BetaOption right{"b", true, ""};
    for (int type : {-1, 17, 99}) {
        const auto got = collection::GetCorrectionPoint({type, false, false}, bank, {true, 4, -1},
                                                        {&right, 1}, {"b", true});
        EXPECT_EQ(got.point, 0);
        EXPECT_FALSE(got.correct);
    }
}

TEST(BetaTest, BankAndItemViews) {
    domain::Banksoal b;
    // Percentages are stored as JSON under type names and counts in a field per type; the view
    // puts both under the type number. A name it does not know is skipped, and a type that is not
    // named gets 0.
    b.Persen = R"({"pilihan_ganda":60,"isian_singkat":40,"unknown":5})";
    b.Code01Max = 30;
    b.Code06Max = 10;
    b.Code16Max = 7;
    auto v = collection::BetaBankOf(b);
    EXPECT_FALSE(v.competence);
    EXPECT_EQ(v.percent[1], 60);
    EXPECT_EQ(v.percent[6], 40);
    EXPECT_EQ(v.percent[4], 0);
    EXPECT_EQ(v.count[1], 30);
    EXPECT_EQ(v.count[16], 7);
    // The worked example: a type 1 question is worth 60 / 30, a type 6 one 40 / 10.
    const BetaOption right{"b", true, ""};
    EXPECT_EQ(
        collection::GetCorrectionPoint({1, true, false}, v, {}, {&right, 1}, {"b", true}).point, 2);

    // A percentage written as a string counts as unreadable, just as text that is not JSON does,
    // and reads as 0.
    for (const char* persen : {"", "not json", R"({"pilihan_ganda":"60"})", "null"}) {
        SCOPED_TRACE(persen);
        b.Persen = persen;
        EXPECT_EQ(collection::BetaBankOf(b).percent[1], 0);
    }
    b.Persen.reset();
    EXPECT_EQ(collection::BetaBankOf(b).percent[1], 0);
    b.CompetenceId = "";
    EXPECT_FALSE(collection::BetaBankOf(b).competence);
    b.CompetenceId = "comp-1";
    EXPECT_TRUE(collection::BetaBankOf(b).competence);

    domain::CompetenceItem item;
    // A default item reads as not found, the state in which a competence bank scores by shares.
    EXPECT_FALSE(collection::BetaItemOf(item).found);
    item.Id = "item-1";
    item.Point = 5;
    item.WrongPoint = -2;
    const auto iv = collection::BetaItemOf(item);
    EXPECT_TRUE(iv.found);
    EXPECT_EQ(iv.point, 5);
    EXPECT_EQ(iv.wrong_point, -2);
    // The wrong point of a wrong type 1 answer, as the item carries it.
    v.competence = true;
    // The answer `x` names no option and still costs the wrong point.
    EXPECT_EQ(
        collection::GetCorrectionPoint({1, false, false}, v, iv, {&right, 1}, {"x", true}).point,
        -2);
}

TEST(BetaTest, CheckPointOverNoMaximumIsZero) {
    EXPECT_EQ(domain::CheckPointOf(64, 0, 100), 64);
    // The first two arguments are added and taken as a percentage of the third: (3 + 1) / 8 gives
    // 50.
    EXPECT_EQ(domain::CheckPointOf(3, 1, 8), 50);
    // Plain division would give NaN for the first of these, which does not equal 0, and an
    // infinity for the other two.
    for (double got : {domain::CheckPointOf(0, 0, 0), domain::CheckPointOf(5, 2, 0),
                       domain::CheckPointOf(-1, 0, 0)}) {
        EXPECT_EQ(got, 0);
    }
}

}  // namespace
