#include "internal/collection/delta.hpp"

#include <optional>
#include <unordered_map>

#include "dto/jadwal_req.hpp"
#include "internal/util/record.hpp"
#include "internal/util/strings.hpp"

namespace collection {

namespace {

using util::json::ToJson;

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
    auto v = ReadText<std::optional<T>>(stored.value_or(""));
    return v && *v ? ToJson(**v) : std::string("null");
}

using Entries = std::vector<std::vector<std::string>>;

std::string Nth(const std::vector<std::string>& entry, std::size_t i) {
    return i < entry.size() ? entry[i] : std::string();
}

class paper {
public:
    paper(const DeltaInput& in, const Draw& draw) : in_(in), draw_(draw) {
        if (!in.setting.empty()) {
            dto::JadwalSetting set;
            if (util::json::Read(in.setting, set)) {
                set_ = set;
            }
        }
        for (const auto& q : in.soals) {
            soals_[q.Id] = &q;
        }
        for (const auto& row : in.jawaban_soals) {
            rows_[row.SoalId].push_back(&row);
        }
    }

    std::vector<dto::DeltaAnswer> Get() {
        std::vector<dto::DeltaAnswer> out;
        out.reserve(in_.slots.size());
        static const std::vector<const domain::JawabanSoal*> kNone;
        for (const auto& slot : in_.slots) {
            auto q = soals_.find(slot.SoalId);
            if (q == soals_.end()) {
                continue;  // deleted from the bank since the sheet was built
            }
            const domain::Soal& soal = *q->second;
            auto r = rows_.find(soal.Id);
            const auto& rows = r == rows_.end() ? kNone : r->second;
            dto::DeltaAnswer a;
            a.id = slot.Id;
            a.jawab.json = StudentAnswer(soal.TipeSoal, slot);
            a.answered = slot.Answered;
            a.ragu = slot.RaguRagu;
            a.paper_code = slot.PaperCode.value_or("");
            a.question.id = soal.Id;
            a.question.qanswers.json = Options(soal.TipeSoal, rows);
            a.question.question = Fill(soal.Pertanyaan);
            a.question.tipe_soal = soal.TipeSoal;
            a.question.layout = soal.Layout;
            a.question.paper_answer = soal.PaperAnswer;
            a.question.supports = QuestionSupports(soal, in_.storage);
            out.push_back(std::move(a));
        }
        return out;
    }

private:
    using Rows = std::vector<const domain::JawabanSoal*>;

    std::string Fill(std::string_view text) const {
        return util::ImageTemplateReplacer(text, in_.base_url);
    }
    std::string Text(const domain::JawabanSoal& row, bool fill) const {
        const std::string& t = row.TextJawaban ? *row.TextJawaban : kEmpty;
        return fill ? Fill(t) : t;
    }
    template <typename T>
    std::optional<T> First(const Rows& rows, bool fill) const {
        return rows.empty() ? std::nullopt : ReadText<T>(Text(*rows.front(), fill));
    }
    template <typename T>
    std::vector<T> Shuffled(std::vector<T> list) const {
        return ShuffleWith(std::move(list), draw_);
    }

    std::string Options(int type, const Rows& rows) const {
        switch (type) {
            case 1:
            case 3:
            case 4:
            case 15: {
                std::vector<dto::DeltaQuestionAnswer01> list;
                for (const auto* row : rows) {
                    list.push_back({row->Id, Text(*row, type != 15)});
                }
                if (set_.acak_opsi && (type == 1 || type == 4)) {
                    list = Shuffled(std::move(list));
                }
                return ToJson(list);
            }
            case 5:
            case 10:
                return Matching(rows, type == 10);
            case 7: {
                std::vector<dto::IdTextData> items;
                if (auto m = First<std::map<std::string, dto::IdTextData>>(rows, true)) {
                    for (auto& [pos, item] : *m) {
                        items.push_back(std::move(item));
                    }
                }
                return ToJson(Shuffled(std::move(items)));
            }
            case 8: {
                std::vector<dto::IdTextData> items;
                if (auto list = First<std::vector<dto::IdTextRightData>>(rows, true)) {
                    for (auto& item : *list) {
                        items.push_back({std::move(item.id), std::move(item.text)});
                    }
                }
                return ToJson(items);
            }
            case 9: {
                auto list = First<std::vector<dto::IdTextData>>(rows, true);
                return ToJson(list.value_or(std::vector<dto::IdTextData>{}));
            }
            case 11:
            case 12: {
                dto::DeltaMatrix m;
                if (auto table = First<dto::FillableData>(rows, false)) {
                    m.x_size = table->x_size;
                    m.y_size = table->y_size;
                    for (int r = 0; r < table->y_size; ++r) {
                        for (int c = 0; c < table->x_size; ++c) {
                            const std::string key = std::to_string(r) + "_" + std::to_string(c);
                            auto it = table->data.find(key);
                            m.data[key] = it == table->data.end() || it->second.fillable
                                              ? std::string()
                                              : it->second.text;
                        }
                    }
                }
                return ToJson(m);
            }
            case 13: {
                dto::DeltaGrouping g;
                if (auto stored = First<dto::FillDestaHeadGroup>(rows, false)) {
                    g.header = stored->header;
                    for (std::size_t i = 0; i < stored->header.size(); ++i) {
                        auto it = stored->groups.find(std::to_string(i));
                        if (it == stored->groups.end()) {
                            continue;
                        }
                        for (const auto& [id, text] : it->second) {
                            g.groups.push_back({id, text});
                        }
                    }
                    g.groups = Shuffled(std::move(g.groups));
                }
                return ToJson(g);
            }
            case 14: {
                dto::DeltaBlank b;
                if (auto places = First<std::map<std::string, dto::TipeSoal14Place>>(rows, false)) {
                    for (const auto& [key, place] : *places) {
                        b.places.push_back(place);
                    }
                    for (std::size_t i = 0; i < places->size(); ++i) {
                        auto it = places->find(std::to_string(i));
                        b.sentence[std::to_string(i)] = it == places->end() || it->second.fillable
                                                            ? std::string()
                                                            : it->second.id;
                    }
                    b.places = Shuffled(std::move(b.places));
                }
                return ToJson(b);
            }
            case 16: {
                dto::DeltaQuestionAnswer16 p;
                for (const auto* row : rows) {
                    auto pointer = ReadText<dto::TipeSoal16Pointer>(Text(*row, false));
                    if (!pointer) {
                        continue;
                    }
                    p.pointers.push_back({pointer->pair_id, pointer->x, pointer->y});
                    p.options.push_back({row->Id, pointer->content});
                }
                p.pointers = Shuffled(std::move(p.pointers));
                p.options = Shuffled(std::move(p.options));
                return ToJson(p);
            }
            default:
                return "[]";
        }
    }

    // The items of matching rows, each right item once and marked choose, the
    // left items of pairs beside them; shuffled whole, so the list does not
    // pair them. An entry without its id or text shows as "".
    std::string Matching(const Rows& rows, bool many) const {
        std::vector<dto::DeltaQuestionAnswer10> items;
        for (const auto* row : rows) {
            auto entries = ReadText<Entries>(Text(*row, true));
            if (!entries) {
                continue;
            }
            if (entries->size() == 2) {
                const auto& left = (*entries)[0];
                const auto& right = (*entries)[1];
                items.push_back({Nth(right, 0), Nth(right, 1), false, true});
                items.push_back({Nth(left, 0), Nth(left, 1), many, false});
            } else if (entries->size() == 1) {
                items.push_back({Nth((*entries)[0], 0), Nth((*entries)[0], 1), false, true});
            }
        }
        return ToJson(Shuffled(std::move(items)));
    }

    std::string StudentAnswer(int type, const domain::JawabanPeserta& slot) const {
        switch (type) {
            case 1:
            case 3:
            case 6:
            case 15:
                return ToJson(slot.Jawab.value_or(""));
            case 2: {
                auto essay = ReadText<std::optional<dto::FillEsayStudent>>(slot.Jawab.value_or(""));
                if (!essay || !*essay) {
                    return "null";
                }
                dto::DeltaEssay e;
                e.jawab = std::move(**essay);
                for (const auto& image : e.jawab.images) {
                    e.urls.push_back({image.id, in_.storage.GetAssetURL(image.text)});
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

    static inline const std::string kEmpty;
    const DeltaInput& in_;
    const Draw& draw_;
    dto::JadwalSetting set_;
    std::unordered_map<std::string, const domain::Soal*> soals_;
    std::unordered_map<std::string, Rows> rows_;
};

}  // namespace

std::vector<dto::DeltaAnswer> Delta(const DeltaInput& in, const Draw& draw) {
    return paper(in, draw).Get();
}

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
