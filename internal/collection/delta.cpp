/*
 * Turns loaded questions, option rows and answer slots into the entries a paper shows, in two
 * stages. PreparePaper groups the rows by question and lets preparer serialise each question into
 * JSON fragments that do not depend on the reader. Delta then walks the slots, looks up the
 * prepared question, and has Render join the fragments in an order drawn for that slot while
 * StudentAnswer re-serialises what is stored in it. The second stage only reads the prepared
 * pieces, so one set can serve several calls; anything that differs per slot or per call belongs
 * in Render or StudentAnswer, not in preparer.
 */
#include "internal/collection/delta.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "dto/jadwal_req.hpp"
#include "internal/util/record.hpp"
#include "internal/util/strings.hpp"

namespace collection {

namespace {

using util::json::ToJson;

// Empty or unreadable text gives nullopt, not an error, so callers treat damaged content like
// absent content. The result is returned only after a successful read, which keeps a half-filled
// value from getting out.
template <typename T>
std::optional<T> ReadText(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    T out{};
    if (!util::json::Read(text, out)) {
        return std::nullopt;
    }
    return out;
}

// The shape of a stored answer, or null when it does not read as one.
template <typename T>
std::string Decoded(const std::optional<std::string>& stored) {
    // Two layers of optional: the outer one is empty when the text does not parse, the inner one
    // when it parses to JSON null. Both must hold a value before the double dereference.
    auto v = ReadText<std::optional<T>>(stored.value_or(""));
    return v && *v ? ToJson(**v) : std::string("null");
}

using Entries = std::vector<std::vector<std::string>>;

// Stored pairs may be shorter than expected, so an index past the end gives "" instead of reading
// out of bounds: for ["a"], index 0 is "a" and index 1 is "".
std::string Nth(const std::vector<std::string>& entry, std::size_t i) {
    return i < entry.size() ? entry[i] : std::string();
}

using Rows = std::vector<const domain::JawabanSoal*>;
using Shuffle = PaperQuestion::Shuffle;

// Makes the fixed entry of each question, once for every read that shows it.
class preparer {
public:
    // Keeps a reference and a view, not copies: the storage helper and the text behind base_url
    // must outlive this object.
    preparer(const domain::StorageHelper& storage, std::string_view base_url)
        : storage_(storage), base_url_(base_url) {}

    // tipe_soal has to be set before Options runs, because Options picks the layout from q and not
    // from soal.
    PaperQuestion Question(const domain::Soal& soal, const Rows& rows) const {
        PaperQuestion q;
        q.id = soal.Id;
        q.tipe_soal = soal.TipeSoal;
        // Serialised once and held as a shared constant string, so the entries built from this
        // question need not serialise it again.
        q.fixed = std::make_shared<const std::string>(
            ToJson(dto::DeltaQuestionFixed{Fill(soal.Pertanyaan), soal.TipeSoal, soal.Layout,
                                           soal.PaperAnswer, QuestionSupports(soal, storage_)}));
        Options(q, rows);
        return q;
    }

private:
    std::string Fill(std::string_view text) const {
        return util::ImageTemplateReplacer(text, base_url_);
    }
    std::string Text(const domain::JawabanSoal& row, bool fill) const {
        // Both arms are existing strings, so the reference binds without a copy; a literal "" here
        // would create a temporary string each time.
        const std::string& t = row.TextJawaban ? *row.TextJawaban : kEmpty;
        return fill ? Fill(t) : t;
    }
    template <typename T>
    std::optional<T> First(const Rows& rows, bool fill) const {
        // For types that keep their whole structure as JSON in one row. Only the first row is
        // read, further rows are ignored, and no rows at all reads like unreadable text.
        return rows.empty() ? std::nullopt : ReadText<T>(Text(*rows.front(), fill));
    }
    // A list whose items the read puts in order.
    template <typename T>
    static void List(PaperQuestion& q,
                     const std::vector<T>& items,
                     Shuffle shuffle,
                     std::string head = "[",
                     std::string tail = "]") {
        // Each item is serialised on its own, so Render can reorder finished strings without
        // parsing them. With the default head and tail, items a and b come out as [a,b].
        q.head = std::move(head);
        q.tail = std::move(tail);
        q.shuffle_first = shuffle;
        q.first.reserve(items.size());
        for (const auto& item : items) {
            q.first.push_back(ToJson(item));
        }
    }
    template <typename T>
    static void Fixed(PaperQuestion& q, const T& value) {
        // The whole value goes into head and no items are added, which leaves a shuffle nothing to
        // reorder.
        q.head = ToJson(value);
    }

    // Fills the fragments of q according to its type. Content that does not read gives an empty
    // list or a default structure, so one damaged question does not stop the rest of the paper.
    void Options(PaperQuestion& q, const Rows& rows) const {
        const int type = q.tipe_soal;
        switch (type) {
            case 1:
            case 3:
            case 4:
            case 15: {
                std::vector<dto::DeltaQuestionAnswer01> list;
                for (const auto* row : rows) {
                    // Type 15 keeps its text as stored; the other three types get their image
                    // templates replaced.
                    list.push_back({row->Id, Text(*row, type != 15)});
                }
                // Types 1 and 4 are shuffled only when the acak_opsi setting is on; 3 and 15 keep
                // the row order.
                List(q, list, type == 1 || type == 4 ? Shuffle::kWhenAcakOpsi : Shuffle::kNever);
                return;
            }
            case 5:
            case 10:
                List(q, Matching(rows, type == 10), Shuffle::kAlways);
                return;
            case 7: {
                std::vector<dto::IdTextData> items;
                // The map key is dropped and only the item is sent, so the stored position does
                // not reach the output; the shuffle then hides the map order too.
                if (auto m = First<std::map<std::string, dto::IdTextData>>(rows, true)) {
                    for (auto& [pos, item] : *m) {
                        items.push_back(std::move(item));
                    }
                }
                List(q, items, Shuffle::kAlways);
                return;
            }
            case 8: {
                std::vector<dto::IdTextData> items;
                if (auto list = First<std::vector<dto::IdTextRightData>>(rows, true)) {
                    for (auto& item : *list) {
                        // Only id and text are copied over; whatever else the stored item carries
                        // stays out of the output.
                        items.push_back({std::move(item.id), std::move(item.text)});
                    }
                }
                Fixed(q, items);
                return;
            }
            case 9: {
                auto list = First<std::vector<dto::IdTextData>>(rows, true);
                Fixed(q, list.value_or(std::vector<dto::IdTextData>{}));
                return;
            }
            case 11:
            case 12: {
                dto::DeltaMatrix m;
                if (auto table = First<dto::FillableData>(rows, false)) {
                    m.x_size = table->x_size;
                    m.y_size = table->y_size;
                    for (int r = 0; r < table->y_size; ++r) {
                        for (int c = 0; c < table->x_size; ++c) {
                            // Keys are "row_column" counted from 0: x_size 2 and y_size 1 give
                            // "0_0" and "0_1". Each cell of the grid gets an entry; a fillable
                            // cell is sent blank, exactly like one absent from the data, so its
                            // stored text is not revealed.
                            const std::string key = std::to_string(r) + "_" + std::to_string(c);
                            auto it = table->data.find(key);
                            m.data[key] = it == table->data.end() || it->second.fillable
                                              ? std::string()
                                              : it->second.text;
                        }
                    }
                }
                Fixed(q, m);
                return;
            }
            case 13: {
                auto stored = First<dto::FillDestaHeadGroup>(rows, false);
                if (!stored) {
                    Fixed(q, dto::DeltaGrouping{});
                    return;
                }
                std::vector<dto::IdTextData> groups;
                // Groups are keyed by the header's index as text, so header 0 owns groups["0"].
                // The items of all groups end up in one flat list without their group, and a
                // header with no group is skipped.
                for (std::size_t i = 0; i < stored->header.size(); ++i) {
                    auto it = stored->groups.find(std::to_string(i));
                    if (it == stored->groups.end()) {
                        continue;
                    }
                    for (const auto& [id, text] : it->second) {
                        groups.push_back({id, text});
                    }
                }
                // The object is written by hand so that the groups array stays open at the end of
                // head; Render puts the shuffled items there and tail closes both.
                List(q, groups, Shuffle::kAlways,
                     "{\"header\":" + ToJson(stored->header) + ",\"groups\":[", "]}");
                return;
            }
            case 14: {
                auto places = First<std::map<std::string, dto::TipeSoal14Place>>(rows, false);
                if (!places) {
                    Fixed(q, dto::DeltaBlank{});
                    return;
                }
                std::vector<dto::TipeSoal14Place> list;
                std::map<std::string, std::string> sentence;
                for (const auto& [key, place] : *places) {
                    list.push_back(place);
                }
                // Walks the positions by number because the map sorts its keys as text, with "10"
                // before "2". With places "0", "1" and "2" where "1" is fillable, the sentence has
                // the ids at 0 and 2 and "" at 1. A missing number also gives "".
                for (std::size_t i = 0; i < places->size(); ++i) {
                    auto it = places->find(std::to_string(i));
                    sentence[std::to_string(i)] =
                        it == places->end() || it->second.fillable ? std::string() : it->second.id;
                }
                List(q, list, Shuffle::kAlways, "{\"places\":[",
                     "],\"sentence\":" + ToJson(sentence) + "}");
                return;
            }
            case 16: {
                std::vector<dto::DeltaAnswer16Pointer> pointers;
                std::vector<dto::IdTextData> options;
                for (const auto* row : rows) {
                    // A row that does not read is left out of both lists, so pointers and options
                    // stay equal in number.
                    auto pointer = ReadText<dto::TipeSoal16Pointer>(Text(*row, false));
                    if (!pointer) {
                        continue;
                    }
                    pointers.push_back({pointer->pair_id, pointer->x, pointer->y});
                    options.push_back({row->Id, pointer->content});
                }
                // The two lists are shuffled separately in Render, so equal positions do not tell
                // which option belongs to which pointer.
                List(q, pointers, Shuffle::kAlways, "{\"pointers\":[", "]}");
                q.two_lists = true;
                q.mid = "],\"options\":[";
                for (const auto& o : options) {
                    q.second.push_back(ToJson(o));
                }
                return;
            }
            default:
                // Types with no options to show, such as 2 and 6, and unknown numbers give an
                // empty array.
                q.head = "[]";
                return;
        }
    }

    // The items of matching rows, each right item once and marked choose, the
    // left items of pairs beside them; shuffled whole, so the list does not
    // pair them. An entry without its id or text shows as "".
    std::vector<dto::DeltaQuestionAnswer10> Matching(const Rows& rows, bool many) const {
        std::vector<dto::DeltaQuestionAnswer10> items;
        for (const auto* row : rows) {
            auto entries = ReadText<Entries>(Text(*row, true));
            if (!entries) {
                continue;
            }
            // A row [["l1","A"],["r1","B"]] gives r1 and then l1, and many is passed on for the
            // left item only. A row with one entry adds a right item that has no partner. Rows of
            // any other size add nothing.
            if (entries->size() == 2) {
                const auto& left = (*entries)[0];
                const auto& right = (*entries)[1];
                items.push_back({Nth(right, 0), Nth(right, 1), false, true});
                items.push_back({Nth(left, 0), Nth(left, 1), many, false});
            } else if (entries->size() == 1) {
                items.push_back({Nth((*entries)[0], 0), Nth((*entries)[0], 1), false, true});
            }
        }
        return items;
    }

    static inline const std::string kEmpty;
    const domain::StorageHelper& storage_;
    std::string_view base_url_;
};

// The items joined in a freshly drawn order (or as stored).
void Join(std::string& out, const std::vector<std::string>& items, bool shuffle, const Draw& draw) {
    // Fewer than two items have just one order, so they are joined directly without using draw.
    if (!shuffle || items.size() < 2) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) {
                out += ',';
            }
            out += items[i];
        }
        return;
    }
    // Indexes are shuffled instead of the strings, since the prepared items are shared and must
    // not change. An order of 2, 0, 1 writes items[2], items[0], items[1].
    std::vector<std::uint32_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<std::uint32_t>(i);
    }
    order = ShuffleWith(std::move(order), draw);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i) {
            out += ',';
        }
        out += items[order[i]];
    }
}

std::string Render(const PaperQuestion& q, bool acak_opsi, const Draw& draw) {
    // Counts one byte per item for its comma, slightly more than needed, so the string does not
    // have to grow while it is being joined.
    std::size_t size =
        q.head.size() + q.mid.size() + q.tail.size() + q.first.size() + q.second.size();
    for (const auto& i : q.first) {
        size += i.size();
    }
    for (const auto& i : q.second) {
        size += i.size();
    }
    std::string out;
    out.reserve(size);
    out += q.head;
    const bool shuffle = q.shuffle_first == Shuffle::kAlways ||
                         (q.shuffle_first == Shuffle::kWhenAcakOpsi && acak_opsi);
    Join(out, q.first, shuffle, draw);
    if (q.two_lists) {
        out += q.mid;
        // The second list is shuffled whatever acak_opsi says.
        Join(out, q.second, true, draw);
    }
    out += q.tail;
    return out;
}

// The JSON of what the slot stores, in the shape its question type uses. The text is parsed and
// written again, so a malformed answer becomes null instead of breaking the surrounding JSON.
std::string StudentAnswer(int type,
                          const domain::JawabanPeserta& slot,
                          const domain::StorageHelper& storage) {
    switch (type) {
        case 1:
        case 3:
        case 6:
        case 15:
            // These types store plain text, which is quoted as a JSON string; a NULL answer gives
            // "" here and not null.
            return ToJson(slot.Jawab.value_or(""));
        case 2: {
            auto essay = ReadText<std::optional<dto::FillEsayStudent>>(slot.Jawab.value_or(""));
            if (!essay || !*essay) {
                return "null";
            }
            dto::DeltaEssay e;
            e.jawab = std::move(**essay);
            // Runs after the move, so it must read e.jawab and not the emptied essay. Each image
            // id is paired with the URL that storage gives for its text.
            for (const auto& image : e.jawab.images) {
                e.urls.push_back({image.id, storage.GetAssetURL(image.text)});
            }
            return ToJson(e);
        }
        case 4:
            return Decoded<std::vector<std::string>>(slot.Jawab);
        case 5:
        case 10:
            return Decoded<Entries>(slot.Jawab);
        case 7:
        case 8:
        case 11:
        case 12:
        case 14:
        case 16:
            return Decoded<std::map<std::string, std::string>>(slot.Jawab);
        case 9:
            return Decoded<std::map<std::string, dto::TextRight>>(slot.Jawab);
        case 13:
            return Decoded<std::map<std::string, std::vector<std::string>>>(slot.Jawab);
        default:
            return "\"\"";
    }
}

}  // namespace

std::vector<dto::DeltaAnswer> Delta(const DeltaInput& in, const Draw& draw) {
    dto::JadwalSetting set;
    // A failed read may already have filled some fields, so the settings are reset to their
    // defaults as a whole.
    if (in.setting.empty() || !util::json::Read(in.setting, set)) {
        set = {};
    }
    const auto pieces = PreparePaper(in.soals, in.jawaban_soals, in.storage, in.base_url);
    return Delta({&pieces}, in.slots, set.acak_opsi, in.storage, draw);
}

PaperPieces PreparePaper(const std::vector<domain::Soal>& soals,
                         const std::vector<domain::JawabanSoal>& rows,
                         const domain::StorageHelper& storage,
                         std::string_view base_url) {
    std::unordered_map<std::string, Rows> by_soal;
    for (const auto& row : rows) {
        // Pointers into rows, so the rows are not copied; they keep the input order within each
        // question, which First and the unshuffled types depend on.
        by_soal[row.SoalId].push_back(&row);
    }
    static const Rows kNone;
    preparer make(storage, base_url);
    PaperPieces out;
    out.reserve(soals.size());
    for (const auto& soal : soals) {
        auto r = by_soal.find(soal.Id);
        // Of two questions with the same id the later one stays. A question without rows is still
        // prepared, from the shared empty list.
        out.insert_or_assign(soal.Id, make.Question(soal, r == by_soal.end() ? kNone : r->second));
    }
    return out;
}

// Entries follow the order of slots, but there may be fewer of them, so match them by id and not
// by index. The pointers in pieces must not be null.
std::vector<dto::DeltaAnswer> Delta(std::initializer_list<const PaperPieces*> pieces,
                                    const std::vector<domain::JawabanPeserta>& slots,
                                    bool acak_opsi,
                                    const domain::StorageHelper& storage,
                                    const Draw& draw) {
    std::vector<dto::DeltaAnswer> out;
    out.reserve(slots.size());
    for (const auto& slot : slots) {
        const PaperQuestion* q = nullptr;
        // The sets are searched in the order given and the first one holding the question wins.
        for (const auto* p : pieces) {
            if (auto it = p->find(slot.SoalId); it != p->end()) {
                q = &it->second;
                break;
            }
        }
        if (!q) {
            continue;  // deleted from the bank since the sheet was built
        }
        dto::DeltaAnswer& a = out.emplace_back();
        a.id = slot.Id;
        a.jawab.json = StudentAnswer(q->tipe_soal, slot, storage);
        a.answered = slot.Answered;
        a.ragu = slot.RaguRagu;
        a.paper_code = slot.PaperCode.value_or("");
        a.question.id = q->id;
        // The option order is drawn here for each slot on each call and is not stored, so a later
        // read can show another order.
        a.question.qanswers.json = Render(*q, acak_opsi, draw);
        a.question.fixed = q->fixed;
    }
    return out;
}

// Passes on only the two audio entries below and drops other keys; missing or unreadable supports
// give an empty map. The listening entry becomes an asset URL, while the direction entry is handed
// over as stored.
std::map<std::string, std::string> QuestionSupports(const domain::Soal& soal,
                                                    const domain::StorageHelper& storage) {
    std::map<std::string, std::string> out;
    auto stored = ReadText<std::map<std::string, std::string>>(soal.Supports.value_or(""));
    if (!stored) {
        return out;
    }
    if (auto it = stored->find("LISTENING_AUDIO"); it != stored->end()) {
        out["LISTENING_AUDIO"] = storage.GetAssetURL(it->second);
    }
    if (auto it = stored->find("DIRECTION_AUDIO"); it != stored->end()) {
        out["DIRECTION_AUDIO"] = it->second;
    }
    return out;
}

}  // namespace collection
