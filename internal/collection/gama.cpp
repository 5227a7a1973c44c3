/*
 * Builds the answer sheet a participant starts with: which questions of a bank they get, in what
 * order, and the blank or shuffled answer each slot begins with. Gama hands its input to a builder
 * that groups the option rows by question and then takes one of three routes: by competence items,
 * in the given manual order, or type by type. Each route picks questions and passes them to Slots
 * with a starting offset, and Slots asks InitialAnswerOf for the starting answer and appends to
 * one shared sheet. The offsets become microseconds on the creation time, so every route must hand
 * them over in increasing order. Randomness, time, ids and codes come only from the given sources.
 */
#include "internal/collection/gama.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <random>
#include <unordered_map>

#include "dto/jadwal_req.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/random.hpp"
#include "internal/util/record.hpp"

namespace collection {

namespace {

using domain::JawabanPeserta;
using domain::Soal;

// Question types run from 1 to this number. It sizes the table in MaxOf and the counters in
// ManualOrder, so a further type has to be added to all of them together, and to the switch in
// InitialAnswerOf.
constexpr int kTypes = 16;

// An option text read in its type's layout; nullopt when it is empty or does
// not read, which leaves the answer built from it empty.
template <typename T>
std::optional<T> ReadRow(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    // Value-initialised, so a field the reader does not set has a defined value.
    T out{};
    if (!util::json::Read(*text, out)) {
        return std::nullopt;
    }
    return out;
}

// For the types that keep their whole layout in one option row: the earliest row counts and later
// ones are ignored. No rows and an unreadable row both give nullopt, so a caller that must tell
// them apart checks rows.empty() first.
template <typename T>
std::optional<T> ReadFirstRow(const std::vector<domain::JawabanSoal>& rows) {
    return rows.empty() ? std::nullopt : ReadRow<T>(rows.front().TextJawaban);
}

using Entries = std::vector<std::vector<std::string>>;

// The left and right item ids of matching rows: a pair row gives one of each,
// a one-entry row a right item only. Entries without an id add nothing.
void MatchingIds(const std::vector<domain::JawabanSoal>& rows,
                 std::vector<std::string>& left,
                 std::vector<std::string>* right) {
    for (const auto& row : rows) {
        auto entries = ReadRow<Entries>(row.TextJawaban);
        if (!entries) {
            continue;
        }
        // The id is the first string of an entry. A row [["L1","x"],["R1","y"]] adds L1 to the
        // left and R1 to the right, while [["R2","z"]] adds R2 to the right alone. A left id
        // therefore never comes without a right one, and the right list can only be the longer of
        // the two.
        if (entries->size() == 2 && !(*entries)[0].empty() && !(*entries)[1].empty()) {
            left.push_back((*entries)[0][0]);
            if (right) {
                right->push_back((*entries)[1][0]);
            }
        } else if (entries->size() == 1 && !(*entries)[0].empty() && right) {
            right->push_back((*entries)[0][0]);
        }
    }
}

// The bank's limit on questions of one type, read through a table of member pointers: type 1 is at
// index 0, so the order of the table is the mapping. A type outside 1 to 16 gives 0, which means
// none are taken.
std::int64_t MaxOf(const domain::Banksoal& b, int type) {
    static constexpr std::array<std::int64_t domain::Banksoal::*, kTypes> kMax = {
        &domain::Banksoal::Code01Max, &domain::Banksoal::Code02Max, &domain::Banksoal::Code03Max,
        &domain::Banksoal::Code04Max, &domain::Banksoal::Code05Max, &domain::Banksoal::Code06Max,
        &domain::Banksoal::Code07Max, &domain::Banksoal::Code08Max, &domain::Banksoal::Code09Max,
        &domain::Banksoal::Code10Max, &domain::Banksoal::Code11Max, &domain::Banksoal::Code12Max,
        &domain::Banksoal::Code13Max, &domain::Banksoal::Code14Max, &domain::Banksoal::Code15Max,
        &domain::Banksoal::Code16Max};
    if (type < 1 || type > kTypes) {
        return 0;
    }
    return b.*kMax[static_cast<std::size_t>(type - 1)];
}

// Holds references to the input and the sources, so both must outlive it. It serves one Build: the
// sheet is moved out at the end.
class gamaBuilder {
public:
    gamaBuilder(const GamaInput& in, const GamaSources& src) : in_(in), src_(src) {
        // A setting that does not read leaves every flag off.
        if (!in.setting.empty()) {
            // Read into a local first, so a setting that fails halfway cannot leave some of its
            // flags switched on.
            dto::JadwalSetting set;
            if (util::json::Read(in.setting, set)) {
                set_ = set;
            }
        }
        // The rows keep their incoming order within each question, which is what makes the front
        // row the earliest in ReadFirstRow.
        for (const auto& row : in.jawaban_soals) {
            rows_[row.SoalId].push_back(row);
        }
        items_ = in.competence_items;
        // Stable, so items with an equal Index stay in the order they were given.
        std::stable_sort(items_.begin(), items_.end(),
                         [](const auto& a, const auto& b) { return a.Index < b.Index; });
    }

    // A bank with a competence goes by its items whatever its SequenceType is; only without one
    // does SequenceType choose between the manual order and the order by type. The first error
    // ends the build and no partial sheet is returned.
    domain::Result<std::vector<JawabanPeserta>> Build() {
        domain::Status st;
        if (in_.banksoal.CompetenceId.value_or("").empty()) {
            st = in_.banksoal.SequenceType == 1 ? ManualOrder() : ByType();
        } else {
            st = Blueprint();
        }
        if (!st) {
            return st.error();
        }
        return std::move(sheet_);
    }

private:
    // Returns a reference, so a question without rows needs an empty list that outlives the call.
    const std::vector<domain::JawabanSoal>& RowsOf(const std::string& soal_id) const {
        static const std::vector<domain::JawabanSoal> kNone;
        auto it = rows_.find(soal_id);
        return it == rows_.end() ? kNone : it->second;
    }

    // The slots of the chosen questions, offsets counted over the slots made
    // so they stay increasing when a question gets none.
    domain::Status Slots(const std::vector<const Soal*>& chosen,
                         std::int64_t part,
                         std::int64_t first_offset) {
        std::int64_t offset = first_offset;
        for (const Soal* q : chosen) {
            auto initial = InitialAnswerOf(*q, RowsOf(q->Id), src_);
            if (!initial) {
                return initial.error();
            }
            // Success without an answer means the question gets no slot. It uses up no id and no
            // offset, but it did count towards the limit, since the callers cut their lists before
            // this point.
            if (!*initial) {
                continue;
            }
            JawabanPeserta s;
            s.Id = src_.new_id();
            s.BanksoalId = in_.banksoal_id;
            s.SoalId = q->Id;
            s.PesertaId = in_.peserta_id;
            s.JadwalId = in_.jadwal_id;
            s.Jawab = std::move((*initial)->jawab);
            s.PaperCode = std::move((*initial)->paper_code);
            s.Part = part;
            // The offset is what orders the sheet when it is read back by creation time: offsets
            // 0, 1 and 2 put three slots one microsecond apart even if the clock returns the same
            // instant for all of them.
            const auto shift = std::chrono::microseconds(offset);
            s.CreatedAt = src_.now() + shift;
            s.UpdatedAt = src_.now() + shift;
            sheet_.push_back(std::move(s));
            ++offset;
        }
        return {};
    }

    // Signed, to be added to offsets without mixing in an unsigned size.
    std::int64_t SheetSize() const { return static_cast<std::int64_t>(sheet_.size()); }

    // Takes the types in ascending order, each up to the bank's limit, all in part 1. Questions of
    // a type outside 1 to 16 are grouped but never visited.
    domain::Status ByType() {
        std::map<int, std::vector<const Soal*>> by_type;
        for (const auto& q : in_.soals) {
            by_type[q.TipeSoal].push_back(&q);
        }
        for (int type = 1; type <= kTypes; ++type) {
            std::vector<const Soal*> list = by_type[type];
            // Listening questions keep their order: they follow the bank's audio.
            if (set_.acak_soal && type != 3) {
                list = ShuffleWith(std::move(list), src_.draw);
            }
            // The cut comes after the shuffle, so with shuffling on the limit picks a random
            // subset and not the first questions. A negative limit counts as 0, and one above the
            // number of questions takes them all.
            const std::int64_t max = MaxOf(in_.banksoal, type);
            list.resize(static_cast<std::size_t>(
                std::clamp<std::int64_t>(max, 0, static_cast<std::int64_t>(list.size()))));
            // The start must lie beyond the last offset used. With 10 slots of type 1 at 0 to 9,
            // type 2 starts at 13; 5 slots there end at 17, and the next type starts at 15 + 3 =
            // 18.
            if (auto st = Slots(list, 1, type == 1 ? 0 : SheetSize() + 3); !st) {
                return st;
            }
        }
        return {};
    }

    // Keeps the questions in the order given and takes each one while its type is within the
    // limit. Nothing is shuffled here, whatever the setting says.
    domain::Status ManualOrder() {
        std::array<std::int64_t, kTypes + 1> counted{};
        std::int64_t position = 0;
        for (const auto& q : in_.soals) {
            // The position advances for skipped questions too. Offsets may then have gaps, such as
            // 0, 1, 4, but they still increase.
            const std::int64_t p = position++;
            if (q.TipeSoal < 1 || q.TipeSoal > kTypes) {
                continue;
            }
            // Counts first and compares after: with a limit of 2, the third question of the type
            // brings the count to 3 and is skipped.
            if (++counted[static_cast<std::size_t>(q.TipeSoal)] > MaxOf(in_.banksoal, q.TipeSoal)) {
                continue;
            }
            if (auto st = Slots({&q}, 1, p); !st) {
                return st;
            }
        }
        return {};
    }

    // Takes the items in Index order, each with up to TotalSoal of its own questions, and gives
    // the slots the item's part.
    domain::Status Blueprint() {
        std::unordered_map<std::string, int> item_type;
        for (const auto& item : items_) {
            item_type.emplace(item.Id, item.TipeSoal);
        }
        // Only a question of its item's type is ever drawn for the item.
        std::unordered_map<std::string, std::vector<const Soal*>> lists;
        for (const auto& q : in_.soals) {
            auto it = item_type.find(q.CompetenceItemId.value_or(""));
            if (it == item_type.end()) {
                continue;
            }
            // The list is created before the type is compared, so an item whose questions are all
            // of another type still has an entry, only an empty one.
            auto& list = lists[it->first];
            if (q.TipeSoal == it->second) {
                list.push_back(&q);
            }
        }
        std::int64_t next = 0;
        for (const auto& item : items_) {
            auto it = lists.find(item.Id);
            if (it == lists.end()) {
                continue;
            }
            std::vector<const Soal*> list = it->second;
            if (set_.acak_soal && item.TipeSoal != 3) {
                list = ShuffleWith(std::move(list), src_.draw);
            }
            // As in ByType, the list is shuffled before it is cut, and the count is held between 0
            // and what the item has.
            const auto take =
                std::clamp<std::int64_t>(item.TotalSoal, 0, static_cast<std::int64_t>(list.size()));
            list.resize(static_cast<std::size_t>(take));
            if (item.TipeSoal >= 1 && item.TipeSoal <= kTypes) {
                if (auto st = Slots(list, item.Part, next); !st) {
                    return st;
                }
            }
            // One past the slot count is enough here: 4 slots at 0 to 3 make the next item start
            // at 5, and 3 more at 5 to 7 make the following one start at 8.
            next = SheetSize() + 1;
        }
        return {};
    }

    // References to the caller's objects; the sheet's question pointers are also taken from
    // in_.soals during a build.
    const GamaInput& in_;
    const GamaSources& src_;
    dto::JadwalSetting set_;
    std::unordered_map<std::string, std::vector<domain::JawabanSoal>> rows_;
    std::vector<domain::CompetenceItem> items_;
    std::vector<JawabanPeserta> sheet_;
};

}  // namespace

// The engine belongs to the thread, not to the returned function, so all draws made on one thread
// continue the same sequence and threads need no lock.
Draw NewDraw() {
    // Every paper read asks for a draw: seeding an engine from the device
    // each time cost more than the shuffles, so each thread seeds one once.
    return [](std::size_t bound) {
        thread_local std::mt19937_64 gen = [] {
            std::random_device rd;
            std::seed_seq seed{
                rd(), rd(), rd(),
                static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
            return std::mt19937_64(seed);
        }();
        // A bound of 0 would wrap round to the largest size, hence the rule that it is above 0.
        // ShuffleWith keeps to it by stopping at 2.
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(gen);
    };
}

// The values are matched to the members of GamaSources by position: clock, draw, slot id, paper
// code.
GamaSources DefaultGamaSources() {
    return {[] { return std::chrono::system_clock::now(); }, NewDraw(), util::NewUUID,
            util::GenerateStrSecureRandomCombination};
}

domain::Result<std::vector<JawabanPeserta>> Gama(const GamaInput& in, const GamaSources& src) {
    return gamaBuilder(in, src).Build();
}

// Answers that depend on option rows are built from the ids found in them. A row that cannot be
// read still gives a slot, with an empty answer; only types 11 to 14 without any row give none.
domain::Result<std::optional<InitialAnswer>> InitialAnswerOf(
    const Soal& soal, const std::vector<domain::JawabanSoal>& rows, const GamaSources& src) {
    using util::json::ToJson;
    InitialAnswer out;
    switch (soal.TipeSoal) {
        case 1:
        case 3:
        case 15:
            out.jawab = "0";
            break;
        case 4:
            out.jawab = "[]";
            break;
        case 6:
            out.jawab = "";
            break;
        case 16:
            out.jawab = "{}";
            break;
        case 2: {
            out.jawab = ToJson(dto::FillEsayStudent{});
            if (soal.PaperAnswer) {
                // The one step here that can fail. The error goes up through Slots and stops the
                // whole sheet.
                auto code = src.paper_code();
                if (!code) {
                    return code.error();
                }
                out.paper_code = std::move(*code);
            }
            break;
        }
        case 5: {
            std::vector<std::string> left, right;
            MatchingIds(rows, left, &right);
            if (left.empty()) {
                out.jawab = "null";
                break;
            }
            // Only the right side is shuffled. With left L1, L2 and right R1, R2, R3 drawn as R3,
            // R1, R2, the answer starts as [["L1","R3"],["L2","R1"]], and R2 is left over.
            right = ShuffleWith(std::move(right), src.draw);
            Entries pairs;
            for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
                pairs.push_back({left[i], right[i]});
            }
            out.jawab = ToJson(pairs);
            break;
        }
        case 10: {
            std::vector<std::string> left;
            MatchingIds(rows, left, nullptr);
            if (left.empty()) {
                out.jawab = "null";
                break;
            }
            Entries pairs;
            for (auto& id : left) {
                // Each left id starts with an empty partner, so nothing is drawn for this type.
                pairs.push_back({std::move(id), ""});
            }
            out.jawab = ToJson(pairs);
            break;
        }
        case 7: {
            std::vector<std::string> ids;
            if (auto items = ReadFirstRow<std::map<std::string, dto::IdTextData>>(rows)) {
                for (const auto& [pos, item] : *items) {
                    ids.push_back(item.id);
                }
            }
            ids = ShuffleWith(std::move(ids), src.draw);
            std::map<std::string, std::string> order;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                // The keys are positions in the shuffled list: a, b, c drawn as c, a, b is stored
                // as "0" for c, "1" for a and "2" for b.
                order[std::to_string(i)] = ids[i];
            }
            out.jawab = ToJson(order);
            break;
        }
        case 8: {
            std::map<std::string, std::string> marks;
            if (auto items = ReadFirstRow<std::vector<dto::IdTextRightData>>(rows)) {
                for (const auto& item : *items) {
                    marks[item.id] = "";
                }
            }
            out.jawab = ToJson(marks);
            break;
        }
        case 9: {
            std::map<std::string, dto::TextRight> marks;
            if (auto items = ReadFirstRow<std::vector<dto::IdTextData>>(rows)) {
                for (const auto& item : *items) {
                    // Keyed by item id, so a repeated id gives a single entry.
                    marks[item.id] = dto::TextRight{"", "N"};
                }
            }
            out.jawab = ToJson(marks);
            break;
        }
        case 11:
        case 12: {
            if (rows.empty()) {
                // An empty optional inside a successful result: the question is left out without
                // failing the build.
                return std::optional<InitialAnswer>();
            }
            std::map<std::string, std::string> cells;
            if (auto table = ReadFirstRow<dto::FillableData>(rows)) {
                for (int y = 0; y < table->y_size; ++y) {
                    for (int x = 0; x < table->x_size; ++x) {
                        // The key is row, then column: the cell in row 1, column 2 is "1_2". Cells
                        // missing from the data or not fillable are left out of the answer.
                        const std::string key = std::to_string(y) + "_" + std::to_string(x);
                        auto it = table->data.find(key);
                        if (it != table->data.end() && it->second.fillable) {
                            cells[key] = soal.TipeSoal == 11 ? "" : "N";
                        }
                    }
                }
            }
            out.jawab = ToJson(cells);
            break;
        }
        case 13: {
            if (rows.empty()) {
                return std::optional<InitialAnswer>();
            }
            std::map<std::string, std::vector<std::string>> groups;
            if (auto g = ReadFirstRow<dto::FillDestaHeadGroup>(rows)) {
                for (std::size_t i = 0; i < g->header.size(); ++i) {
                    const std::string key = std::to_string(i);
                    // Only header positions that have a group get a list. Three headers with
                    // groups "0" and "2" start as two empty lists, under "0" and "2".
                    if (g->groups.count(key) != 0) {
                        groups[key] = {};
                    }
                }
            }
            out.jawab = ToJson(groups);
            break;
        }
        case 14: {
            if (rows.empty()) {
                return std::optional<InitialAnswer>();
            }
            std::map<std::string, std::string> blanks;
            if (auto places = ReadFirstRow<std::map<std::string, dto::TipeSoal14Place>>(rows)) {
                for (const auto& [key, place] : *places) {
                    if (place.fillable) {
                        blanks[key] = "";
                    }
                }
            }
            out.jawab = ToJson(blanks);
            break;
        }
        // A type not handled above keeps the empty text and still gets a slot.
        default:
            break;
    }
    return std::optional<InitialAnswer>(std::move(out));
}

}  // namespace collection
