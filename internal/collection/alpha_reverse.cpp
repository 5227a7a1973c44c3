/*
 * Rebuilds the editor record from a stored question and its option rows, undoing the layouts that
 * Alpha writes. Get copies the common fields and branches on the type; the branches read the rows'
 * JSON, fill the placeholder with the base URL and set the part of the record for that type. Plain
 * text is filled with the URL as given, JSON text with its escaped form and before parsing.
 * Damaged or missing answers do not raise an error: they leave empty or absent parts. The order of
 * the rows passed in becomes the order of options and pairs.
 */
#include "internal/collection/alpha_reverse.hpp"

#include <map>
#include <string>

#include "internal/util/record.hpp"
#include "internal/util/strings.hpp"

namespace collection {

namespace {

// Tables larger than this are not a stored key but damage: read as empty.
constexpr long long kMaxCells = 1'000'000;

// Works on references to the question and its rows and serves one Get call, which moves the result
// out.
class Reverse {
public:
    Reverse(const domain::Soal& soal,
            const std::vector<domain::JawabanSoal>& rows,
            std::string_view base_url)
        : soal_(soal), rows_(rows), base_url_(base_url) {
        // The placeholder stands inside JSON strings: what replaces it there
        // must be written as JSON string content.
        util::json::WriteString(base_url_in_json_, base_url);
        // WriteString puts quotes around the value. They are cut off because the placeholder
        // already stands between the quotes of a JSON string.
        base_url_in_json_ = base_url_in_json_.substr(1, base_url_in_json_.size() - 2);
    }

    dto::CreateSoalReq Get() {
        const dto::TipeSoalInfo* type = dto::TipeSoal(soal_.TipeSoal);
        // Same test as in Alpha, so a type that the editor cannot save gives an empty record here,
        // recognisable by its empty id.
        if (type == nullptr || type->editor_key.empty()) {
            return {};
        }
        out_.id = soal_.Id;
        out_.banksoal_id = soal_.BanksoalId;
        out_.tipe_soal = soal_.TipeSoal;
        // A question without a competence item becomes an empty string, which Alpha turns back
        // into no value.
        out_.competence_item_id = soal_.CompetenceItemId.value_or("");
        out_.case_sensitive = soal_.CaseSensitive;
        out_.absolute_eval = soal_.AbsoluteEval;
        out_.layout = soal_.Layout;
        switch (soal_.TipeSoal) {
            case 1:
                Options(out_.tipe_soal_1);
                break;
            case 2: {
                auto& q = out_.tipe_soal_2;
                q.question = Expand(soal_.Pertanyaan);
                q.reference = Expand(Support("REF_ESAY"));
                q.paper_answer = soal_.PaperAnswer;
                break;
            }
            case 3: {
                auto& q = out_.tipe_soal_3;
                q.question = Expand(soal_.Pertanyaan);
                q.options = OptionList();
                // Not expanded, as Alpha stores it without putting the placeholder in.
                q.direction = Support("DIRECTION_AUDIO");
                std::string path = Support("LISTENING_AUDIO");
                // Without a stored path the field stays empty; otherwise the editor would get a
                // bare prefix that names no file.
                if (!path.empty()) {
                    q.audio = std::string(base_url_) + "/wormhole/" + path;
                }
                break;
            }
            case 4:
                Options(out_.tipe_soal_4);
                break;
            case 5: {
                auto& q = out_.tipe_soal_5;
                q.question = Expand(soal_.Pertanyaan);
                for (const auto& r : rows_) {
                    // The row id returns as the pair id. A row whose JSON does not read still
                    // gives a pair, with its id and empty texts, so the count of pairs matches the
                    // count of rows.
                    Append(q.pairs, Pair(r.Id, RowJson<std::vector<std::vector<std::string>>>(r)));
                }
                break;
            }
            case 6: {
                auto& q = out_.tipe_soal_6;
                q.question = Expand(soal_.Pertanyaan);
                q.case_sensitive = soal_.CaseSensitive;
                // Types with a single answer key use the first row and ignore others. Without rows
                // the answer id stays empty, and Alpha makes a new one at the next save.
                if (const auto* r = First()) {
                    q.answer_id = r->Id;
                    q.answers = RowJson<dto::List<std::string>>(*r);
                }
                break;
            }
            case 7:
                Type7();
                break;
            case 8: {
                auto& q = out_.tipe_soal_8;
                q.question = Expand(soal_.Pertanyaan);
                if (const auto* r = First()) {
                    q.answer_id = r->Id;
                    auto key = RowJson<dto::List<dto::IdTextRightData>>(*r);
                    for (const auto& it : dto::Items(key)) {
                        // The editor's option has the mark before the text, while the stored item
                        // has it after; the fields are therefore passed one by one.
                        Append(q.items, dto::TipeSoal8Option{it.id, it.right, it.text});
                    }
                }
                break;
            }
            case 9: {
                auto& q = out_.tipe_soal_9;
                q.question = Expand(soal_.Pertanyaan);
                if (const auto* r = First()) {
                    q.answer_id = r->Id;
                    q.items = RowJson<dto::List<dto::IdTextData>>(*r);
                }
                break;
            }
            case 10:
                Type10();
                break;
            case 11:
                Table(out_.tipe_soal_11);
                break;
            case 12:
                Table(out_.tipe_soal_12);
                break;
            case 13:
                Groups();
                break;
            case 14:
                Places();
                break;
            case 16:
                Type16();
                break;
            default:
                break;
        }
        // Moved explicitly because a returned member would otherwise be copied.
        return std::move(out_);
    }

private:
    // For text that stands outside JSON. Rows holding JSON need the escaped URL and go through
    // RowJson or ExpandedRow.
    std::string Expand(std::string_view text) const {
        return util::ImageTemplateReplacer(text, base_url_);
    }

    // The pointer refers to the caller's rows, and null means that there are none.
    const domain::JawabanSoal* First() const { return rows_.empty() ? nullptr : &rows_.front(); }

    template <typename T>
    static void Append(dto::List<T>& list, T item) {
        // The list gets a value with its first item, so a question without rows gives an absent
        // list and not an empty one.
        if (!list) {
            list.emplace();
        }
        list->push_back(std::move(item));
    }

    // A row's JSON with the placeholder filled; the empty value when it does
    // not read as T.
    template <typename T>
    T RowJson(const domain::JawabanSoal& r) const {
        return Parse<T>(util::ImageTemplateReplacer(r.TextJawaban.value_or(""), base_url_in_json_));
    }
    template <typename T>
    static T Parse(std::string_view text) {
        T out{};
        // A failed read may have filled part of the result; resetting it means callers see either
        // the whole value or an empty one.
        if (!util::json::Read(text, out)) {
            out = T{};
        }
        return out;
    }

    // Parsed at the first call and kept, since type 3 asks for two keys. A missing key gives an
    // empty string, and the text is returned with its placeholder still in it.
    std::string Support(const std::string& key) {
        if (!supports_) {
            supports_ = Parse<std::map<std::string, std::string>>(soal_.Supports.value_or(""));
        }
        auto it = supports_->find(key);
        return it == supports_->end() ? std::string() : it->second;
    }

    // Options come in row order. The stored label is not read, because Alpha gives letters by
    // position again.
    dto::List<dto::TipeSoal1Option> OptionList() const {
        dto::List<dto::TipeSoal1Option> options;
        for (const auto& r : rows_) {
            Append(options,
                   dto::TipeSoal1Option{r.Id, r.Correct, Expand(r.TextJawaban.value_or(""))});
        }
        return options;
    }
    void Options(dto::TipeSoal1& q) const {
        q.question = Expand(soal_.Pertanyaan);
        q.options = OptionList();
    }

    // Checks both indexes, so a list shorter than expected gives an empty string and no access out
    // of range.
    static std::string At(const std::vector<std::vector<std::string>>& lists,
                          std::size_t i,
                          std::size_t j) {
        return i < lists.size() && j < lists[i].size() ? lists[i][j] : std::string();
    }
    // The first inner list is the left side and the second the right, each with its id before its
    // text.
    static dto::TipeSoalPair Pair(const std::string& id,
                                  const std::vector<std::vector<std::string>>& lists) {
        return {id, At(lists, 0, 0), At(lists, 0, 1), At(lists, 1, 0), At(lists, 1, 1)};
    }

    // Positions are read by their number, whatever order the text holds them in.
    template <typename T>
    static std::vector<T> ByPosition(const std::map<std::string, T>& m) {
        // The size comes from the number of entries and not from the keys, so a large number in
        // damaged data cannot enlarge the result. With the keys "0" and "2" there are two places:
        // the first is filled, the second stays empty, and "2" is not looked up.
        std::vector<T> out(m.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (auto it = m.find(std::to_string(i)); it != m.end()) {
                out[i] = it->second;
            }
        }
        return out;
    }

    void Type7() {
        auto& q = out_.tipe_soal_7;
        q.question = Expand(soal_.Pertanyaan);
        const auto* r = First();
        if (r == nullptr) {
            return;
        }
        q.answer_id = r->Id;
        std::map<std::string, dto::IdTextData> key;
        // Read directly and not through RowJson, so that an unreadable key leaves the items absent
        // while a readable empty one gives an empty list.
        if (util::json::Read(ExpandedRow(*r), key)) {
            q.items = ByPosition(key);
        }
    }

    // For callers that must know whether the read succeeded, which RowJson hides by returning an
    // empty value.
    std::string ExpandedRow(const domain::JawabanSoal& r) const {
        return util::ImageTemplateReplacer(r.TextJawaban.value_or(""), base_url_in_json_);
    }

    void Type10() {
        auto& q = out_.tipe_soal_10;
        q.question = Expand(soal_.Pertanyaan);
        // These three lists are present even when nothing goes into them; the pairs get a value
        // with the first pair.
        q.answer_pair_ids.emplace();
        q.answer_wd_ids.emplace();
        q.codomainsNoDomains.emplace();
        for (const auto& r : rows_) {
            std::vector<std::vector<std::string>> lists;
            if (!util::json::Read(ExpandedRow(r), lists)) {
                continue;
            }
            // Two inner lists are a pair and one is an item without a partner, as Alpha writes
            // them. Rows with any other count, like unreadable ones, are passed over.
            if (lists.size() == 2) {
                Append(q.pairs, Pair(r.Id, lists));
                // Each id is added together with its pair, so both lists keep the same positions.
                // Alpha finds the row id of a pair by that position.
                q.answer_pair_ids->push_back(r.Id);
            } else if (lists.size() == 1) {
                q.codomainsNoDomains->push_back({At(lists, 0, 0), At(lists, 0, 1)});
                q.answer_wd_ids->push_back(r.Id);
            }
        }
    }

    // Question and answer id are set before the key is checked, so a damaged table comes back
    // empty but still names its row, and the next save keeps the row id.
    void Table(dto::TipeSoal11& q) {
        const auto* r = First();
        if (r == nullptr) {
            return;
        }
        q.question = Expand(soal_.Pertanyaan);
        q.answer_id = r->Id;
        dto::FillableData key;
        // The sizes come from stored data. A negative width would turn into a huge vector size,
        // and the product is taken as long long because 100000 by 100000 does not fit an int. 1000
        // by 1000 is exactly the limit and still passes.
        if (!util::json::Read(ExpandedRow(*r), key) || key.x_size < 0 || key.y_size <= 0 ||
            static_cast<long long>(key.x_size) * key.y_size > kMaxCells) {
            return;
        }
        auto row = [&](int y) {
            std::vector<dto::IdTextData> cells(static_cast<std::size_t>(key.x_size));
            for (int x = 0; x < key.x_size; ++x) {
                auto it = key.data.find(std::to_string(y) + "_" + std::to_string(x));
                // A cell missing from the data stays blank, so the rows keep their full width. The
                // fillable mark is not carried over, since Alpha derives it from the position.
                if (it != key.data.end()) {
                    cells[static_cast<std::size_t>(x)] = {it->second.id, it->second.text};
                }
            }
            return cells;
        };
        q.header = row(0);
        q.matrix.emplace();
        // Row 0 is the header and y_size counts it, so a y_size of 3 gives a matrix of 2 rows.
        for (int y = 1; y < key.y_size; ++y) {
            q.matrix->push_back(row(y));
        }
    }

    void Groups() {
        auto& q = out_.tipe_soal_13;
        const auto* r = First();
        if (r == nullptr) {
            return;
        }
        q.question = Expand(soal_.Pertanyaan);
        q.answer_id = r->Id;
        dto::FillDestaHeadGroup key;
        if (!util::json::Read(ExpandedRow(*r), key)) {
            return;
        }
        // Group ids are not kept: the header gives names only.
        q.header.emplace();
        for (auto& name : ByPosition(key.header)) {
            q.header->push_back({"", std::move(name)});
        }
        q.matrix.emplace();
        // ByPosition returns a new vector that lives until the loop ends, so the reference to its
        // groups stays valid.
        for (const auto& items : ByPosition(key.groups)) {
            std::vector<dto::IdTextData> group;
            for (const auto& [id, text] : items) {
                group.push_back({id, text});
            }
            q.matrix->push_back(std::move(group));
        }
    }

    // The places return in the order of their numbers, with text and fillable mark but without
    // their ids.
    void Places() {
        auto& q = out_.tipe_soal_14;
        const auto* r = First();
        if (r == nullptr) {
            return;
        }
        q.question = Expand(soal_.Pertanyaan);
        q.answer_id = r->Id;
        std::map<std::string, dto::TipeSoal14Place> key;
        if (!util::json::Read(ExpandedRow(*r), key)) {
            return;
        }
        q.places = ByPosition(key);
        for (auto& p : *q.places) {
            p.id.clear();  // made new at the next save
        }
    }

    // The question column holds JSON with text and image, and just the image had the placeholder
    // put in. If it does not read, both come back empty.
    void Type16() {
        auto& q = out_.tipe_soal_16;
        auto stored = Parse<dto::TipeSoal16Question>(soal_.Pertanyaan);
        q.question = stored.text;
        q.image = Expand(stored.image);
        q.pointers.emplace();
        for (const auto& r : rows_) {
            dto::TipeSoal16Pointer p;
            // Read without filling a placeholder, as Alpha stores pointers as they are. The
            // pointer's id comes from the JSON, where Alpha wrote the row id; an unreadable row is
            // left out.
            if (util::json::Read(r.TextJawaban.value_or(""), p)) {
                q.pointers->push_back(std::move(p));
            }
        }
    }

    const domain::Soal& soal_;
    const std::vector<domain::JawabanSoal>& rows_;
    std::string_view base_url_;
    // The base URL escaped as JSON string content, without the quotes around it.
    std::string base_url_in_json_;
    // Without a value until Support first needs it.
    std::optional<std::map<std::string, std::string>> supports_;
    dto::CreateSoalReq out_;
};

}  // namespace

dto::CreateSoalReq AlphaReverse(const domain::Soal& soal,
                                const std::vector<domain::JawabanSoal>& rows,
                                std::string_view base_url) {
    // The temporary lives to the end of this statement, and the record is returned by value, so
    // nothing refers to it afterwards.
    return Reverse(soal, rows, base_url).Get();
}

}  // namespace collection
