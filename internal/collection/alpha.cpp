/*
 * Builds the question row and its option rows from an editor record, with texts and answer keys in
 * stored form. Alpha looks up the type's table entry and hands it to a Builder, whose Build fills
 * the common fields, then branches on the type number. The branches write the question text and
 * pass their answer keys to Row, which stamps the id, question id and times and appends to the
 * shared output. The question id must therefore be set before the first row. AlphaReverse reads
 * these layouts back, so a change of layout here needs the same change there.
 */
#include "internal/collection/alpha.hpp"

#include <chrono>
#include <map>
#include <string>

#include "internal/util/format_hot.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/record.hpp"
#include "internal/util/strings.hpp"

namespace collection {

namespace {

using std::chrono::microseconds;
using util::json::ToJson;

// This text ends up inside saved rows, so changing it here does not change what earlier saves
// hold.
constexpr std::string_view kPlaceholder = "{{.BaseURL}}";
// Rows read back in creation order are made at least this far apart, beyond
// the database's microsecond resolution.
constexpr microseconds kRowGap{10};

// The maker is called just when the id is empty, so an id sent by the editor survives repeated
// saves and the row keeps its identity.
std::string OrNew(const std::string& id, std::string (*make)()) { return id.empty() ? make() : id; }

// Picks the source of a flag from the type's table entry: fixed true, the record's general flag,
// or the one inside the type 6 part. The two remaining sources, kFalse and kImport, leave the
// switch and give false.
bool Flag(dto::FlagFrom from, bool editor, bool tipe_soal_6) {
    switch (from) {
        case dto::FlagFrom::kTrue:
            return true;
        case dto::FlagFrom::kEditor:
            return editor;
        case dto::FlagFrom::kTipeSoal6:
            return tipe_soal_6;
        case dto::FlagFrom::kFalse:
        case dto::FlagFrom::kImport:
            break;
    }
    return false;
}

// Holds references to the request, the storage helper and the type entry, and a view of the base
// URL, so all four must outlive it. It serves one Build call, because that call moves the output
// away.
class Builder {
public:
    Builder(const dto::CreateSoalReq& data,
            const domain::StorageHelper& storage,
            std::string_view base_url,
            const dto::TipeSoalInfo& type)
        : d_(data), storage_(storage), base_url_(base_url), type_(type) {}

    // An error can come only from Options, and it is returned before out_ is handed over, so the
    // caller gets either a complete output or none.
    domain::Result<AlphaOutput> Build() {
        auto& s = out_.soal;
        // Row copies this id into each option row, so it has to be settled before the switch below
        // adds any.
        s.Id = OrNew(d_.id, util::NewUUID);
        s.BanksoalId = d_.banksoal_id;
        // An empty id leaves the field without a value instead of storing an empty string as a
        // reference.
        if (!d_.competence_item_id.empty()) {
            s.CompetenceItemId = d_.competence_item_id;
        }
        s.TipeSoal = type_.number;
        s.CaseSensitive =
            Flag(type_.case_sensitive, d_.case_sensitive, d_.tipe_soal_6.case_sensitive);
        // There is no type 6 flag for this setting, so a table entry naming that source would give
        // false.
        s.AbsoluteEval = Flag(type_.absolute_eval, d_.absolute_eval, false);
        s.Layout = d_.layout;
        s.Sequence = 0;
        switch (type_.number) {
            case 1:
                if (auto st = Options(d_.tipe_soal_1.question, d_.tipe_soal_1.options); !st) {
                    return st.error();
                }
                break;
            case 2:
                s.Pertanyaan = Html(d_.tipe_soal_2.question);
                s.PaperAnswer = d_.tipe_soal_2.paper_answer;
                s.Supports = ToJson(
                    std::map<std::string, std::string>{{"REF_ESAY", d_.tipe_soal_2.reference}});
                break;
            case 3:
                if (auto st = Options(d_.tipe_soal_3.question, d_.tipe_soal_3.options); !st) {
                    return st.error();
                }
                // The audio is stored as the path that ReverseAssetPath returns; AlphaReverse puts
                // the base URL and "/wormhole/" in front of it again. The direction text is stored
                // as sent.
                s.Supports = ToJson(std::map<std::string, std::string>{
                    {"DIRECTION_AUDIO", d_.tipe_soal_3.direction},
                    {"LISTENING_AUDIO", storage_.ReverseAssetPath(d_.tipe_soal_3.audio)}});
                break;
            case 4:
                if (auto st = Options(d_.tipe_soal_4.question, d_.tipe_soal_4.options); !st) {
                    return st.error();
                }
                break;
            case 5:
                s.Pertanyaan = Html(d_.tipe_soal_5.question);
                // One row per pair, and the pair's own id is the row id. AlphaReverse relies on
                // this when it gives the row id back as the pair id.
                for (const auto& p : dto::Items(d_.tipe_soal_5.pairs)) {
                    Row(OrNew(p.id, util::NewUUID), Pair(p, true));
                }
                break;
            case 6:
                s.Pertanyaan = Html(d_.tipe_soal_6.question);
                Row(OrNew(d_.tipe_soal_6.answer_id, util::NewUUID), ToJson(d_.tipe_soal_6.answers));
                break;
            case 7: {
                s.Pertanyaan = Html(d_.tipe_soal_7.question);
                // The answer key maps positions to items. A std::map sorts its keys as text, so
                // "10" comes before "2"; the order of the items lies in the number itself, and
                // readers must look positions up by number.
                std::map<std::string, dto::IdTextData> key;
                const auto& items = dto::Items(d_.tipe_soal_7.items);
                for (std::size_t i = 0; i < items.size(); ++i) {
                    key[std::to_string(i)] = {OrNew(items[i].id, util::NewULID),
                                              Html(items[i].text)};
                }
                Row(OrNew(d_.tipe_soal_7.answer_id, util::NewUUID), ToJson(key));
                break;
            }
            case 8: {
                s.Pertanyaan = Html(d_.tipe_soal_8.question);
                Row(OrNew(d_.tipe_soal_8.answer_id, util::NewUUID),
                    ToJson(Statements(d_.tipe_soal_8.items)));
                break;
            }
            case 9: {
                s.Pertanyaan = Html(d_.tipe_soal_9.question);
                // The list gets a value with its first item, so an absent and an empty input list
                // both give a key without a value.
                dto::List<dto::IdTextData> key;
                for (const auto& it : dto::Items(d_.tipe_soal_9.items)) {
                    if (!key) {
                        key.emplace();
                    }
                    key->push_back({OrNew(it.id, util::NewULID), it.text});
                }
                Row(OrNew(d_.tipe_soal_9.answer_id, util::NewUUID), ToJson(key));
                break;
            }
            case 10:
                Type10();
                break;
            case 11:
                Table(d_.tipe_soal_11);
                break;
            case 12:
                Table(d_.tipe_soal_12);
                break;
            case 13:
                Groups();
                break;
            case 14: {
                s.Pertanyaan = d_.tipe_soal_14.question;
                std::map<std::string, dto::TipeSoal14Place> key;
                const auto& places = dto::Items(d_.tipe_soal_14.places);
                for (std::size_t i = 0; i < places.size(); ++i) {
                    // Place ids are new at every save: an answer given before
                    // an edit no longer names a place of the new sentence.
                    key[std::to_string(i)] = {util::NewUUID(), places[i].text, places[i].fillable};
                }
                Row(OrNew(d_.tipe_soal_14.answer_id, util::NewUUID), ToJson(key));
                break;
            }
            case 16:
                Type16();
                break;
            default:
                break;
        }
        // Read after the rows were stamped. In an ordered type the gap can push later rows past
        // this time: five rows made within one microsecond end 40 microseconds after the first.
        s.CreatedAt = Now();
        s.UpdatedAt = Now();
        // A returned member is not moved by itself, so without std::move the whole output would be
        // copied. The builder is spent afterwards.
        return std::move(out_);
    }

private:
    // Cut down to whole microseconds, the resolution of the database, so that comparing and
    // spacing times here works on the values that can be stored.
    static base::SystemTime Now() {
        return std::chrono::floor<microseconds>(std::chrono::system_clock::now());
    }

    std::string Placeholder(std::string_view text) const {
        return PutBaseUrlPlaceholder(text, base_url_);
    }
    // The placeholder goes in first, so FormatHot works on the text that already holds it and not
    // on the concrete base URL.
    std::string Html(std::string_view text) const { return util::FormatHot(Placeholder(text)); }

    // Rows of ordered types take the clock, or the last row's time plus the
    // gap when the clock has not moved that far: the same order as a pause
    // between rows, without waiting for it.
    void Row(std::string id,
             std::string text,
             bool correct = true,
             std::string label = std::string()) {
        // The row takes its question id from out_.soal, so callers pass just what differs between
        // rows.
        domain::JawabanSoal r;
        r.Id = std::move(id);
        r.SoalId = out_.soal.Id;
        r.TextJawaban = std::move(text);
        r.Correct = correct;
        r.LabelMark = std::move(label);
        base::SystemTime created = Now();
        // With the last row at 100 and the clock at 103 microseconds, the new row gets 110; if the
        // clock then reads 104, the next gets 120. A clock at 135 would be taken as it is. Types
        // without ordered rows skip this and may share a time.
        if (type_.ordered_rows && last_row_ && created < *last_row_ + kRowGap) {
            created = *last_row_ + kRowGap;
        }
        last_row_ = created;
        r.CreatedAt = created;
        base::SystemTime updated = Now();
        // The creation time may lie ahead of the clock because of the gap. Taking the later of the
        // two keeps a row from being updated before it was created.
        r.UpdatedAt = updated < created ? created : updated;
        out_.jawabans.push_back(std::move(r));
    }

    // Shared by the lettered types 1, 3 and 4. The count is checked before anything is written,
    // and a list of exactly kMaxLetteredOptions still passes.
    base::Status Options(const std::string& question, const dto::List<dto::TipeSoal1Option>& list) {
        const auto& options = dto::Items(list);
        if (options.size() > static_cast<std::size_t>(dto::kMaxLetteredOptions)) {
            return domain::ErrMaxOptions();
        }
        out_.soal.Pertanyaan = Html(question);
        for (std::size_t i = 0; i < options.size(); ++i) {
            const auto& o = options[i];
            // The label comes from the position in the list, so reordering options in the editor
            // reletters them while their ids stay. The check above keeps the index within the
            // letters.
            Row(OrNew(o.id, util::NewUUID), Html(o.literal), o.is_correct,
                util::ToChar(static_cast<int>(i)));
        }
        return domain::Ok();
    }

    // Writes [[left id, left text], [right id, right text]]. The pair's own id is not part of the
    // JSON; callers settle the row id. Type 5 passes true and gets both texts as normalised HTML,
    // type 10 passes false and gets just the placeholder put in.
    std::string Pair(const dto::TipeSoalPair& p, bool cell_class) const {
        auto prepare = [&](const std::string& t) { return cell_class ? Html(t) : Placeholder(t); };
        std::vector<std::vector<std::string>> pair{
            {OrNew(p.left_id, util::NewULID), prepare(p.left)},
            {OrNew(p.right_id, util::NewULID), prepare(p.right)}};
        return ToJson(pair);
    }

    dto::List<dto::IdTextRightData> Statements(const dto::List<dto::TipeSoal8Option>& items) const {
        dto::List<dto::IdTextRightData> key;
        for (const auto& it : dto::Items(items)) {
            if (!key) {
                key.emplace();
            }
            key->push_back({OrNew(it.id, util::NewULID), Placeholder(it.text), it.right});
        }
        return key;
    }

    // Pairs become rows with two inner lists, and the items without a partner follow as rows with
    // one. That count is how AlphaReverse tells the two kinds apart, so neither may change its
    // shape.
    void Type10() {
        const auto& q = d_.tipe_soal_10;
        out_.soal.Pertanyaan = Html(q.question);
        // Row ids stand in the id lists by position; a pair's own id is not
        // what the editor keeps for its row.
        auto id_at = [](const dto::List<std::string>& ids, std::size_t i) {
            const auto& list = dto::Items(ids);
            // With three pairs and two ids, the third row gets a new id; a blank entry in the list
            // is replaced too.
            return i < list.size() ? OrNew(list[i], util::NewUUID) : util::NewUUID();
        };
        const auto& pairs = dto::Items(q.pairs);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            Row(id_at(q.answer_pair_ids, i), Pair(pairs[i], false));
        }
        const auto& free = dto::Items(q.codomainsNoDomains);
        for (std::size_t i = 0; i < free.size(); ++i) {
            std::vector<std::vector<std::string>> item{
                {OrNew(free[i].id, util::NewULID), Html(free[i].text)}};
            Row(id_at(q.answer_wd_ids, i), ToJson(item));
        }
    }

    // Serves types 11 and 12. The header becomes row 0 of the grid, so a header of 3 cells over 2
    // matrix rows gives x_size 3 and y_size 3, with cells "0_0" to "2_2".
    void Table(const dto::TipeSoal11& q) {
        out_.soal.Pertanyaan = q.question;
        dto::FillableData key;
        const auto& header = dto::Items(q.header);
        const auto& matrix = dto::Items(q.matrix);
        key.x_size = static_cast<int>(header.size());
        key.y_size = static_cast<int>(matrix.size() + 1);
        // Cells are keyed "row_column". The first row and the first column are headings: "1_1" is
        // fillable, "0_1" and "1_0" are not.
        auto put = [&](std::size_t row, const std::vector<dto::IdTextData>& cells) {
            for (std::size_t col = 0; col < cells.size(); ++col) {
                key.data[std::to_string(row) + "_" + std::to_string(col)] = {
                    cells[col].id, cells[col].text, row > 0 && col > 0};
            }
        };
        put(0, header);
        for (std::size_t r = 0; r < matrix.size(); ++r) {
            put(r + 1, matrix[r]);
        }
        Row(OrNew(q.answer_id, util::NewUUID), ToJson(key));
    }

    // Header names and groups are stored under their positions. The ids of header cells are
    // dropped, and AlphaReverse returns them empty.
    void Groups() {
        const auto& q = d_.tipe_soal_13;
        out_.soal.Pertanyaan = q.question;
        dto::FillDestaHeadGroup key;
        const auto& header = dto::Items(q.header);
        for (std::size_t i = 0; i < header.size(); ++i) {
            key.header[std::to_string(i)] = header[i].text;
        }
        const auto& matrix = dto::Items(q.matrix);
        for (std::size_t i = 0; i < matrix.size(); ++i) {
            // Indexing creates the entry even when the group has no items. The positions thus stay
            // without gaps, which ByPosition in the reverse direction depends on.
            auto& group = key.groups[std::to_string(i)];
            for (const auto& item : matrix[i]) {
                // Items are keyed by id, so two items of one group with the same id leave one
                // entry, holding the later text.
                group[OrNew(item.id, util::NewULID)] = item.text;
            }
        }
        Row(OrNew(q.answer_id, util::NewUUID), ToJson(key));
    }

    // The question column holds JSON here, with the text and the image together; the placeholder
    // is put into the image alone.
    void Type16() {
        const auto& q = d_.tipe_soal_16;
        out_.soal.Pertanyaan = ToJson(dto::TipeSoal16Question{q.question, Placeholder(q.image)});
        for (const auto& p : dto::Items(q.pointers)) {
            // Copied because the request is constant and missing ids have to be filled in.
            dto::TipeSoal16Pointer key = p;
            key.id = OrNew(p.id, util::NewUUID);
            key.pair_id = OrNew(p.pair_id, util::NewUUID);
            // The same id names the row and stands inside its JSON, so the pointer read back from
            // the JSON alone still names its row.
            Row(key.id, ToJson(key));
        }
    }

    const dto::CreateSoalReq& d_;
    const domain::StorageHelper& storage_;
    std::string_view base_url_;
    const dto::TipeSoalInfo& type_;
    AlphaOutput out_;
    // Creation time of the newest row, without a value until the first; Row measures the gap from
    // it.
    std::optional<base::SystemTime> last_row_;
};

}  // namespace

std::string PutBaseUrlPlaceholder(std::string_view text, std::string_view base_url) {
    // An empty search text is found at every position and would never move the loop forward, so it
    // has to be handled first.
    if (base_url.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    // The search resumes behind each match, so matches do not overlap and inserted text is not
    // searched again. For the base "ab", the text "1ab2ab3" yields the pieces "1" and "2" with a
    // placeholder after each, and the rest "3" is added after the loop.
    for (std::size_t at; (at = text.find(base_url, i)) != std::string_view::npos;
         i = at + base_url.size()) {
        out.append(text.substr(i, at - i));
        out.append(kPlaceholder);
    }
    out.append(text.substr(i));
    return out;
}

domain::Result<AlphaOutput> Alpha(const dto::CreateSoalReq& data,
                                  const domain::StorageHelper& storage,
                                  std::string_view base_url) {
    const dto::TipeSoalInfo* type = dto::TipeSoal(data.tipe_soal);
    // Questions of type 15 come only from the document import.
    if (type == nullptr || type->editor_key.empty()) {
        // This counts as success: callers tell it from a real question by the empty soal.Id, not
        // by an error.
        return AlphaOutput{};
    }
    return Builder(data, storage, base_url, *type).Build();
}

}  // namespace collection
