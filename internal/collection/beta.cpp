/*
 * Scores one answer to one question and returns points with a flag that is true only when the full
 * points or full share are given. GetCorrectionPoint turns away unanswered slots, then picks a
 * scorer by question type. Where the key or answer is JSON, the scorer parses it into an Arena;
 * those that count parts one by one mostly end in Counted, which turns expected and correct counts
 * into points. Rules holds the two modes: a competence bank pays the item's own points, other
 * banks an equal share of the type's percentage. The functions ending in Of prepare the inputs
 * from stored records, and no state is kept between calls.
 */
#include "internal/collection/beta.hpp"

#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <boost/json.hpp>
#include <charconv>
#include <cstddef>

#include "dto/tipe_soal.hpp"
#include "internal/util/case_fold.hpp"
#include "internal/util/record.hpp"

namespace collection {

namespace {

namespace json = boost::json;

// Keys and answers are a few dozen entries: their views stay on the stack.
template <typename T>
using Small = boost::container::small_vector<T, 32>;

// The parsed texts of one scoring call live in a buffer on the stack, so
// scoring a whole attempt allocates only for an unusually large key or
// answer. Every value must be dropped before the arena.
class Arena {
public:
    // Null for an empty or unreadable text.
    json::value Parse(std::string_view text) {
        // The null value is still tied to the arena's storage, like a parsed one. Callers need no
        // error path: Obj and Arr turn null into nullptr, which the scorers read as having no
        // entries.
        if (text.empty()) {
            return json::value(json::storage_ptr(&mr_));
        }
        json::error_code ec;
        json::value v = json::parse(text, ec, json::storage_ptr(&mr_));
        if (ec) {
            return json::value(json::storage_ptr(&mr_));
        }
        return v;
    }

private:
    // mr_ hands out memory from this buffer first and goes to the heap only once it is full. It
    // points into the object itself, so an Arena must stay where it was built.
    alignas(std::max_align_t) unsigned char buf_[8192];
    json::monotonic_resource mr_{buf_, sizeof buf_};
};

// Gives an empty view for a missing or non-string value. The view points into the JSON value and
// is good only while that value lives and is not moved, as a short string can be stored inside the
// value itself.
std::string_view Str(const json::value* v) {
    if (v != nullptr) {
        if (const auto* s = v->if_string()) {
            return std::string_view(*s);
        }
    }
    return {};
}

bool True(const json::value* v) { return v != nullptr && v->is_bool() && v->get_bool(); }

// Reads a number in whichever form the parser chose. Too large an unsigned value is capped at
// INT64_MAX, a double loses its fraction (7.9 gives 7), and a double beyond 9e18 either way gives
// 0, since casting one outside the integer range is undefined.
std::int64_t Int(const json::value* v) {
    if (v == nullptr) {
        return 0;
    }
    if (const auto* i = v->if_int64()) {
        return *i;
    }
    if (const auto* u = v->if_uint64()) {
        return *u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                          : static_cast<std::int64_t>(*u);
    }
    if (const auto* d = v->if_double()) {
        return *d >= -9e18 && *d <= 9e18 ? static_cast<std::int64_t>(*d) : 0;
    }
    return 0;
}

// Obj, Arr and Get accept nullptr and pass it on, so a chain such as Obj(Get(Obj(v), "x")) needs
// one check at its end.
const json::object* Obj(const json::value* v) { return v != nullptr ? v->if_object() : nullptr; }
const json::array* Arr(const json::value* v) { return v != nullptr ? v->if_array() : nullptr; }

// nullptr when o is not an object or has no such key.
const json::value* Get(const json::object* o, std::string_view key) {
    return o != nullptr ? o->if_contains(key) : nullptr;
}

// A position or index as its decimal key, without allocating.
class Dec {
public:
    explicit Dec(std::int64_t n) { len_ = std::to_chars(buf_, buf_ + sizeof buf_, n).ptr - buf_; }
    // The view points into this object. A temporary Dec therefore works as an argument of Get, but
    // its view must not be kept past that expression.
    operator std::string_view() const { return {buf_, len_}; }  // NOLINT

private:
    // Large enough for every 64-bit value: the longest has 20 characters with its sign.
    char buf_[24];
    std::size_t len_;
};

// A decimal number exactly as "%d" writes it (no sign, no leading zero).
bool Canonical(std::string_view s, std::int64_t& out) {
    // At most 18 digits always fit in 64 bits. The zero check takes "0" but refuses "07", so one
    // position cannot appear under two spellings.
    if (s.empty() || s.size() > 18 || (s.size() > 1 && s[0] == '0')) {
        return false;
    }
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The end check refuses trailing characters: "12a" parses as 12 but stops before the "a".
    return ec == std::errc() && p == s.data() + s.size() && out >= 0;
}

// The reading of the rules that every type shares.
struct Rules {
    const BetaQuestion& q;
    const BetaBank& bank;
    const BetaItem& item;
    const BetaAnswer& answer;

    // A question of a competence bank without its item falls back to shares.
    bool Competence() const { return bank.competence && item.found; }
    double Full() const { return item.point; }
    // Reached only by an answer that was given (see GetCorrectionPoint).
    double Wrong() const { return item.wrong_point; }
    // The type indexes the array directly. This holds because a scorer is reached only through the
    // type numbers listed in GetCorrectionPoint.
    std::int64_t Count() const { return bank.count[static_cast<std::size_t>(q.tipe_soal)]; }
    int Percent() const { return bank.percent[static_cast<std::size_t>(q.tipe_soal)]; }
    // Points for one fully right question outside competence mode: 40 percent over 8 questions
    // gives 5 each. A type with no questions gives 0 instead of a division by zero.
    double Share() const {
        return Count() == 0 ? 0 : static_cast<double>(Percent()) / static_cast<double>(Count());
    }
};

// The answer is the bare option id, not JSON, and is compared as it stands. A wrong choice yields
// the item's wrong points in competence mode and 0 otherwise.
BetaScore SingleChoice(const Rules& r, std::span<const BetaOption> options) {
    const bool match = std::any_of(options.begin(), options.end(), [&](const BetaOption& o) {
        return o.correct && o.id == r.answer.jawab;
    });
    if (r.Competence()) {
        return match ? BetaScore{r.Full(), true} : BetaScore{r.Wrong(), false};
    }
    if (r.Count() != 0 && r.Percent() != 0 && match) {
        return {r.Share(), true};
    }
    return {};
}

// The answer is a JSON list of option ids. Unlike in Counted, a single wrong pick cancels all
// partial credit, so ticking every box earns nothing extra.
BetaScore MultipleChoice(const Rules& r, std::span<const BetaOption> options) {
    const auto suppose = std::count_if(options.begin(), options.end(),
                                       [](const BetaOption& o) { return o.correct; });
    std::int64_t correct = 0, wrong = 0;
    Arena arena;
    const json::value answer = arena.Parse(r.answer.jawab);
    if (const auto* ids = Arr(&answer)) {
        // Per option whether the answer named it already: a repeated id counts once.
        Small<bool> named(options.size(), false);
        for (const auto& e : *ids) {
            const std::string_view id = Str(&e);
            for (std::size_t k = 0; k < options.size(); ++k) {
                if (!id.empty() && options[k].id == id) {
                    if (!named[k]) {
                        named[k] = true;
                        // The conditional picks which counter to raise. Ids that match no option
                        // never get here and count neither as correct nor as wrong.
                        ++(options[k].correct ? correct : wrong);
                    }
                    break;
                }
            }
        }
    }
    // Both tests are needed: all correct options named, and no wrong one beside them.
    const bool all_right = suppose > 0 && correct == suppose && wrong == 0;
    const double part = suppose > 0 ? static_cast<double>(correct) / suppose : 0;
    if (r.Competence()) {
        if (all_right) {
            return {r.Full(), true};
        }
        if (suppose == 0 || r.q.absolute_eval || wrong > 0) {
            return {r.Wrong(), false};
        }
        // Partial credit: 2 of 3 correct options with no wrong one on a 6-point item give 4
        // points, and the flag stays false.
        return {part * r.Full(), false};
    }
    if (r.Count() == 0 || suppose == 0 || r.Percent() == 0) {
        return {};
    }
    if (all_right) {
        return {r.Share(), true};
    }
    if (!r.q.absolute_eval && wrong == 0 && correct > 0) {
        return {part * r.Share(), false};
    }
    return {};
}

// Shared ending for types scored by parts; suppose is the number of parts expected. With 3 of 4
// parts right and a share of 5, the score is 3.75 with a false flag. Wrong parts are not deducted,
// they only fail to count. With absolute_eval there is no partial credit: a competence item then
// gives its wrong points, other banks 0.
BetaScore Counted(const Rules& r, std::int64_t suppose, std::int64_t correct) {
    const double part = suppose > 0 ? static_cast<double>(correct) / suppose : 0;
    if (r.Competence()) {
        if (correct == suppose) {
            return {r.Full(), true};
        }
        return r.q.absolute_eval ? BetaScore{r.Wrong(), false} : BetaScore{part * r.Full(), false};
    }
    if (suppose == 0 || r.Count() == 0) {
        return {};
    }
    if (correct == suppose) {
        return {r.Share(), true};
    }
    return r.q.absolute_eval ? BetaScore{} : BetaScore{part * r.Share(), false};
}

// Types 5 and 10: every two-entry row pairs a left id with a right id.
BetaScore Matching(const Rules& r, std::span<const BetaOption> options) {
    Arena arena;
    Small<json::value> rows;
    // All rows are parsed before any view is taken from them. The key below stores views into
    // these values, so adding rows later could move them and leave the views dangling.
    rows.reserve(options.size());
    for (const auto& o : options) {
        rows.push_back(arena.Parse(o.text));
    }
    // One expected pair. Left ids are unique in the key, so its size is the number of parts to get
    // right.
    struct Pair {
        std::string_view left, right;
        bool matched = false;
    };
    Small<Pair> key;
    for (const auto& row : rows) {
        const auto* entries = Arr(&row);
        if (entries == nullptr || entries->size() != 2) {
            continue;  // an unpaired right-hand item
        }
        // Each side is itself a list whose first entry is the id.
        const auto* l = Arr(&(*entries)[0]);
        const auto* rt = Arr(&(*entries)[1]);
        if (l == nullptr || rt == nullptr || l->empty() || rt->empty()) {
            continue;
        }
        const std::string_view left = Str(&(*l)[0]);
        if (left.empty()) {
            continue;
        }
        const std::string_view right = Str(&(*rt)[0]);
        auto same =
            std::find_if(key.begin(), key.end(), [&](const Pair& p) { return p.left == left; });
        if (same != key.end()) {
            same->right = right;  // a later row of the same left id wins
        } else {
            // Only a new left id adds a part. Rows a-x, b-y and then a-z leave two pairs, with z
            // expected for a.
            key.push_back({left, right});
        }
    }
    std::int64_t correct = 0;
    const json::value answer = arena.Parse(r.answer.jawab);
    // The answer lists pairs as [left, right]. For the key a-x, b-y the answer
    // [["a","x"],["a","x"],["b","z"]] scores 1 of 2: the repeat is stopped by matched, and z is
    // not y.
    if (const auto* entries = Arr(&answer)) {
        for (const auto& e : *entries) {
            const auto* pair = Arr(&e);
            if (pair == nullptr || pair->size() < 2) {
                continue;
            }
            const std::string_view left = Str(&(*pair)[0]);
            auto k =
                std::find_if(key.begin(), key.end(), [&](const Pair& p) { return p.left == left; });
            // A right pair listed again counts once.
            if (k != key.end() && !k->matched && Str(&(*pair)[1]) == k->right) {
                k->matched = true;
                ++correct;
            }
        }
    }
    return Counted(r, static_cast<std::int64_t>(key.size()), correct);
}

// The key maps positions "0", "1" and so on to objects with an id, and the answer maps the same
// positions to plain ids. Key ids a, b, c against the answer a, c, b give 1 of 3, as only exact
// positions count.
BetaScore Ordering(const Rules& r, const json::object* key, const json::object* answer) {
    const auto suppose = static_cast<std::int64_t>(key ? key->size() : 0);
    std::int64_t correct = 0;
    for (std::int64_t i = 0; i < suppose; ++i) {
        const Dec pos(i);
        if (Str(Get(Obj(Get(key, pos)), "id")) == Str(Get(answer, pos))) {
            ++correct;
        }
    }
    return Counted(r, suppose, correct);
}

BetaScore TrueFalse(const Rules& r, const json::array* key, const json::object* answer) {
    std::int64_t suppose = 0, correct = 0;
    if (key != nullptr) {
        for (const auto& e : *key) {
            // Each entry counts as expected even if the answer leaves it out, so a skipped
            // statement lowers the part earned.
            ++suppose;
            const auto* item = Obj(&e);
            const auto* chosen = Get(answer, Str(Get(item, "id")));
            // The null check keeps a missing answer apart from an empty one, since Str reads both
            // as an empty view.
            if (chosen != nullptr && Str(chosen) == Str(Get(item, "right"))) {
                ++correct;
            }
        }
    }
    return Counted(r, suppose, correct);
}

// Types 11 and 12: the fillable cells inside the table's sizes.
BetaScore Matrix(const Rules& r, const json::object* key, const json::object* answer) {
    const std::int64_t x_size = Int(Get(key, "x_size"));
    const std::int64_t y_size = Int(Get(key, "y_size"));
    std::int64_t suppose = 0, correct = 0;
    if (const auto* data = Obj(Get(key, "data"))) {
        // Over the cells the key has rather than over the sizes, so a huge size
        // costs nothing; only keys exactly as "row_column" are cells.
        for (const auto& cell : *data) {
            const std::string_view k = cell.key();
            const auto us = k.find('_');
            std::int64_t y = 0, x = 0;
            // The part before the underscore is the row, checked against y_size, and the part
            // after it the column, checked against x_size. With y_size 2 and x_size 3, "1_2" is a
            // cell, while "2_0" lies outside and is skipped. A second underscore fails Canonical.
            if (us == std::string_view::npos || !Canonical(k.substr(0, us), y) ||
                !Canonical(k.substr(us + 1), x) || y >= y_size || x >= x_size) {
                continue;
            }
            const auto* c = Obj(&cell.value());
            // Cells that are not fillable are given to the participant, so they raise neither
            // count.
            if (!True(Get(c, "fillable"))) {
                continue;
            }
            ++suppose;
            const auto* given = Get(answer, k);
            // A cell left out of the answer does not match even when the key's text is empty.
            if (given != nullptr && Str(given) == Str(Get(c, "text"))) {
                ++correct;
            }
        }
    }
    return Counted(r, suppose, correct);
}

// The header's size sets how many groups are read, under the keys "0" to n - 1. For groups 0 = {a,
// b} and 1 = {c}, the answer 0 = [a, c], 1 = [c, b] scores 1 of 3: a is right, c is spent in group
// 0, and b is in the wrong group.
BetaScore Grouping(const Rules& r, const json::object* key, const json::object* answer) {
    const auto* header = Obj(Get(key, "header"));
    const auto* groups = Obj(Get(key, "groups"));
    const auto n = static_cast<std::int64_t>(header ? header->size() : 0);
    // Every item of the key once, and whether the answer has placed it yet:
    // only the first placement of an item counts, right or wrong.
    struct Item {
        std::string_view id;
        bool met = false;
    };
    Small<Item> items;
    std::int64_t suppose = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        if (const auto* g = Obj(Get(groups, Dec(i)))) {
            suppose += static_cast<std::int64_t>(g->size());
            for (const auto& it : *g) {
                const std::string_view id = it.key();
                if (std::none_of(items.begin(), items.end(),
                                 [&](const Item& x) { return x.id == id; })) {
                    items.push_back({id});
                }
            }
        }
    }
    std::int64_t correct = 0;
    // Groups are walked by number, not in the order of the answer's text, so for an item listed
    // twice the lower group decides.
    for (std::int64_t i = 0; i < n; ++i) {
        const Dec gi(i);
        const auto* listed = Arr(Get(answer, gi));
        if (listed == nullptr) {
            continue;
        }
        const auto* group = Obj(Get(groups, gi));
        for (const auto& e : *listed) {
            if (!e.is_string()) {
                continue;
            }
            const std::string_view id = Str(&e);
            auto it =
                std::find_if(items.begin(), items.end(), [&](const Item& x) { return x.id == id; });
            if (it == items.end() || it->met) {
                continue;  // in no group, or placed before
            }
            // Marked before the group is checked, so a wrong placement uses up the item too.
            // Otherwise listing every item under every group would score full marks.
            it->met = true;
            // Membership is decided by the key's presence alone; the value stored under the item
            // id is not read.
            if (Get(group, id) != nullptr) {
                ++correct;
            }
        }
    }
    return Counted(r, suppose, correct);
}

// The key maps place ids to objects, and the answer maps the same place ids to the chosen id. Only
// fillable places are counted, so the key may hold others without changing the score.
BetaScore FillBlank(const Rules& r, const json::object* key, const json::object* answer) {
    std::int64_t suppose = 0, correct = 0;
    if (key != nullptr) {
        for (const auto& place : *key) {
            const auto* p = Obj(&place.value());
            if (!True(Get(p, "fillable"))) {
                continue;
            }
            ++suppose;
            const auto* chosen = Get(answer, place.key());
            if (chosen != nullptr && Str(chosen) == Str(Get(p, "id"))) {
                ++correct;
            }
        }
    }
    return Counted(r, suppose, correct);
}

// Type 16: each row is one pointer; its label is answered by the row's id.
BetaScore ImageLabeling(const Rules& r, std::span<const BetaOption> options) {
    Arena arena;
    Small<json::value> rows;
    rows.reserve(options.size());
    for (const auto& o : options) {
        rows.push_back(arena.Parse(o.text));
    }
    // pair_id points into the parsed rows, row_id into the options, so both must stay in place
    // until counting is done.
    struct Label {
        std::string_view pair_id, row_id;
    };
    Small<Label> labels;
    // The index links rows[k] to options[k]. An unreadable text therefore stays in rows as null
    // and is skipped here rather than left out earlier.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto* pointer = Obj(&rows[k]);
        if (pointer == nullptr) {
            continue;
        }
        const std::string_view pair_id = Str(Get(pointer, "pair_id"));
        auto same = std::find_if(labels.begin(), labels.end(),
                                 [&](const Label& l) { return l.pair_id == pair_id; });
        if (same != labels.end()) {
            same->row_id = options[k].id;  // a later row of the same label wins
        } else {
            labels.push_back({pair_id, options[k].id});
        }
    }
    const json::value answer = arena.Parse(r.answer.jawab);
    std::int64_t correct = 0;
    for (const auto& l : labels) {
        // The answer maps a label's pair_id to the id of the row it was put on. If rows r1 and r2
        // carry the same label, r2 is expected and r1 counts as wrong.
        const auto* chosen = Get(Obj(&answer), l.pair_id);
        if (chosen != nullptr && Str(chosen) == l.row_id) {
            ++correct;
        }
    }
    return Counted(r, static_cast<std::int64_t>(labels.size()), correct);
}

// The first row's text is a JSON list of accepted answers, and matching one is enough. The
// participant's answer is plain text, not JSON, and outer spaces are trimmed on both sides before
// comparing.
BetaScore ShortAnswer(const Rules& r, std::span<const BetaOption> options) {
    if (options.empty()) {
        return {};
    }
    Arena arena;
    const json::value accepted = arena.Parse(options.front().text);
    const std::string_view given = util::TrimUnicodeSpace(r.answer.jawab);
    bool right = false;
    if (const auto* list = Arr(&accepted)) {
        for (const auto& e : *list) {
            if (!e.is_string()) {
                continue;
            }
            const std::string_view want = util::TrimUnicodeSpace(Str(&e));
            // Without case_sensitive the comparison ignores letter case, so "Jakarta" accepts
            // "jakarta"; inner spaces and punctuation must still match.
            if (r.q.case_sensitive ? want == given : util::EqualSimpleFold(want, given)) {
                right = true;
                break;
            }
        }
    }
    if (r.Competence()) {
        return right ? BetaScore{r.Full(), true} : BetaScore{r.Wrong(), false};
    }
    if (r.Count() != 0 && right) {
        return {r.Share(), true};
    }
    return {};
}

// Types whose key is the first row's text, read with the answer.
template <typename Score>
BetaScore FirstRow(const Rules& r, std::span<const BetaOption> options, Score score) {
    // Without a row there is no key to compare with, so the score is zero in both modes, even
    // where a wrong answer would cost points.
    if (options.empty()) {
        return {};
    }
    // Declared before the values so that it is destroyed after them. The score callback must not
    // keep pointers into key or answer, as both end with this call.
    Arena arena;
    const json::value key = arena.Parse(options.front().text);
    const json::value answer = arena.Parse(r.answer.jawab);
    return score(key, Obj(&answer));
}

}  // namespace

BetaBank BetaBankOf(const domain::Banksoal& bank) {
    BetaBank out;
    // An empty id counts as no competence, just like an absent one.
    out.competence = bank.CompetenceId.has_value() && !bank.CompetenceId->empty();
    dto::TipeSoalCounter persen;
    if (bank.Persen) {
        // A percentage text that cannot be read leaves the counter at its defaults instead of
        // failing the bank.
        if (auto read = util::json::FromJson<dto::TipeSoalCounter>(*bank.Persen)) {
            persen = *read;
        }
    }
    const std::int64_t counts[16] = {
        bank.Code01Max, bank.Code02Max, bank.Code03Max, bank.Code04Max,
        bank.Code05Max, bank.Code06Max, bank.Code07Max, bank.Code08Max,
        bank.Code09Max, bank.Code10Max, bank.Code11Max, bank.Code12Max,
        bank.Code13Max, bank.Code14Max, bank.Code15Max, bank.Code16Max,
    };
    // Types count from 1, while counts starts at 0: type 5 reads counts[4] and is stored at index
    // 5, where Rules looks it up by type.
    for (int t = 1; t <= dto::kTipeSoalCount; ++t) {
        out.percent[static_cast<std::size_t>(t)] = dto::CounterOf(persen, t);
        out.count[static_cast<std::size_t>(t)] = counts[t - 1];
    }
    return out;
}

BetaItem BetaItemOf(const domain::CompetenceItem& item) {
    // An empty id marks the item as not found, which makes Rules::Competence fall back to shares.
    return {!item.Id.empty(), static_cast<double>(item.Point),
            static_cast<double>(item.WrongPoint)};
}

BetaQuestion BetaQuestionOf(const domain::Soal& soal) {
    return {soal.TipeSoal, soal.AbsoluteEval, soal.CaseSensitive};
}

BetaOption BetaOptionOf(const domain::JawabanSoal& row) {
    // A row without text gives an empty view, which Arena::Parse turns into null.
    return {row.Id, row.Correct, row.TextJawaban ? std::string_view(*row.TextJawaban) : ""};
}

// Expects the options in stored order: the types read through FirstRow, and type 6, use only the
// first row, while Matching and ImageLabeling let a later duplicate win.
BetaScore GetCorrectionPoint(const BetaQuestion& question,
                             const BetaBank& bank,
                             const BetaItem& item,
                             std::span<const BetaOption> options,
                             const BetaAnswer& answer) {
    // A slot the participant never answered still holds the start value its
    // sheet was built with: a random pairing or order, every box at "N". That
    // value is no answer, so it earns nothing and costs nothing, in either
    // mode, whatever it happens to match.
    if (!answer.answered) {
        return {};
    }
    const Rules r{question, bank, item, answer};
    switch (question.tipe_soal) {
        case 1:
        case 3:
        case 15:
            return SingleChoice(r, options);
        case 4:
            return MultipleChoice(r, options);
        case 5:
        case 10:
            return Matching(r, options);
        case 6:
            return ShortAnswer(r, options);
        case 7:
            // The lambda gives the key the shape its scorer expects, here an object. A key of
            // another shape becomes nullptr, which the scorer treats as having no parts.
            return FirstRow(r, options, [&](const json::value& key, const json::object* a) {
                return Ordering(r, Obj(&key), a);
            });
        case 8:
            return FirstRow(r, options, [&](const json::value& key, const json::object* a) {
                return TrueFalse(r, Arr(&key), a);
            });
        case 11:
        case 12:
            return FirstRow(r, options, [&](const json::value& key, const json::object* a) {
                return Matrix(r, Obj(&key), a);
            });
        case 13:
            return FirstRow(r, options, [&](const json::value& key, const json::object* a) {
                return Grouping(r, Obj(&key), a);
            });
        case 14:
            return FirstRow(r, options, [&](const json::value& key, const json::object* a) {
                return FillBlank(r, Obj(&key), a);
            });
        case 16:
            return ImageLabeling(r, options);
        default:
            return {};  // 2 and 9 are scored by staff
    }
}

}  // namespace collection
