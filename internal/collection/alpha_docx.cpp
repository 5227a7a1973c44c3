/*
 * Turns records imported from a document into question rows and option rows of one bank. AlphaDocx
 * keeps the records and an index of competence items; Get maps each record's type code to a number
 * and passes the known ones to a single DocxBuilder. Its Add fills the question, lets the branch
 * of the type gather option rows in a buffer, and appends both to the output once they are
 * complete. The Ticker shared by all questions gives the rising creation times, so the order of
 * the calls is the order in which rows read back.
 */
#include "internal/collection/alpha_docx.hpp"

#include <chrono>
#include <optional>
#include <set>
#include <string_view>

#include "dto/tipe_soal.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/record.hpp"
#include "internal/util/strings.hpp"

namespace collection {

namespace {

using std::chrono::microseconds;
using util::json::ToJson;

// Rows read back in creation order are made at least this far apart, beyond
// the database's microsecond resolution.
constexpr microseconds kDocxRowGap{10};

// Links a document's type code to the stored type number. Numbers must not be 0, which TypeOf
// returns for no match.
struct TypeCode {
    std::string_view code;
    int tipe_soal;
};
// Types 11 to 14 have codes but are not built from documents.
constexpr TypeCode kBuilt[] = {{"PG", 1},  {"ESY", 2}, {"PGX", 4}, {"JD", 5},   {"SKT", 6},
                               {"URT", 7}, {"BNR", 8}, {"STJ", 9}, {"JDX", 10}, {"PGC", 15}};

// The code must match exactly, with no trimming and no change of case; anything else gives 0, and
// Get passes the record over.
int TypeOf(const std::string& ts) {
    for (const auto& t : kBuilt) {
        if (t.code == ts) {
            return t.tipe_soal;
        }
    }
    return 0;
}

// Removes blanks at both ends and keeps inner ones: " A b\n" becomes "A b".
std::string Trim(std::string_view s) {
    const char* ws = " \t\n\v\f\r";
    auto b = s.find_first_not_of(ws);
    // Text of blanks alone has no first character to keep, and passing npos on to substr would
    // throw.
    if (b == std::string_view::npos) {
        return {};
    }
    auto e = s.find_last_not_of(ws);
    // Both positions are inclusive, hence the added 1: in " A " both are 1 and one character is
    // kept.
    return std::string(s.substr(b, e - b + 1));
}

// Gives one piece more than there are separators, so the result is never empty: "A,,B" gives "A",
// "" and "B", and an empty text gives one empty piece.
std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t i = 0;
    for (std::size_t at; (at = s.find(sep, i)) != std::string_view::npos; i = at + 1) {
        out.emplace_back(s.substr(i, at - i));
    }
    out.emplace_back(s.substr(i));
    return out;
}

// An option is a list with the label first and the text second. A short list reads as empty
// strings, and the static string lets the returned reference stay valid after the call.
const std::string& Label(const std::vector<std::string>& op) {
    static const std::string kNone;
    return op.empty() ? kNone : op[0];
}
const std::string& Text(const std::vector<std::string>& op) {
    static const std::string kNone;
    return op.size() < 2 ? kNone : op[1];
}

// Times that rise by at least the row gap at every call, the same order a
// pause between rows would give without waiting for it.
class Ticker {
public:
    // The first call takes the clock. If that gave 100 microseconds and the clock reads 103 at the
    // second call, the result is 110, also when the clock was set back in between.
    base::SystemTime Next() {
        base::SystemTime now = std::chrono::floor<microseconds>(std::chrono::system_clock::now());
        if (last_ && now < *last_ + kDocxRowGap) {
            now = *last_ + kDocxRowGap;
        }
        last_ = now;
        return now;
    }

private:
    std::optional<base::SystemTime> last_;
};

// One instance serves a whole import, because its clock must run on from question to question. It
// refers to the bank id and the item index of the AlphaDocx that made it and must not outlive
// them.
class DocxBuilder {
public:
    DocxBuilder(const std::string& bank, const std::map<std::string, std::string>& cmp)
        : bank_(bank), cmp_(cmp) {}

    // Nothing reaches the output until the question and its rows are complete, so an error leaves
    // the output as it was.
    base::Status Add(const dto::Soul& s, int type, AlphaDocxOutput& out) {
        domain::Soal q;
        q.Id = util::NewUUID();
        q.BanksoalId = bank_;
        // A code that is not in the index leaves the question without a competence item; the
        // import goes on.
        if (auto it = cmp_.find(Trim(s.kd)); it != cmp_.end()) {
            q.CompetenceItemId = it->second;
        }
        q.TipeSoal = type;
        q.CaseSensitive = true;
        q.Pertanyaan = s.qs;
        q.Layout = 1;
        q.Sequence = 0;
        q.PaperAnswer = false;
        // Taken before any row is made, so a question is older than its own rows, and the next
        // question is newer than all of them.
        q.CreatedAt = clock_.Next();
        q.UpdatedAt = q.CreatedAt;
        // Exactly "N" switches this off; an empty field or any other text counts as on.
        const bool abs = s.abs != "N";
        // The buffer is shared between calls and still holds the moved-from rows of the question
        // before.
        rows_.clear();
        switch (type) {
            case 1:
            case 15:
                q.AbsoluteEval = true;
                // The whole trimmed answer is one key, so a comma in it does not separate several
                // correct options here, unlike type 4.
                if (auto st = Lettered(q.Id, s, {Trim(s.kj)}); !st) {
                    return st;
                }
                break;
            case 2:
                q.AbsoluteEval = false;
                q.Supports = ToJson(std::map<std::string, std::string>{{"REF_ESAY", s.kj}});
                break;
            case 4: {
                q.AbsoluteEval = abs;
                // An answer of "A, C" gives the keys "A" and "C"; a label named twice counts once.
                std::set<std::string> keys;
                for (const auto& k : Split(s.kj, ',')) {
                    keys.insert(Trim(k));
                }
                if (auto st = Lettered(q.Id, s, keys); !st) {
                    return st;
                }
                break;
            }
            case 5:
                q.AbsoluteEval = abs;
                Matching(q.Id, s);
                break;
            case 6:
                q.AbsoluteEval = true;
                // This row is stored without a label value, while the other types that make one
                // row store an empty label.
                Row(q.Id, ToJson(Split(s.kj, ',')), std::nullopt);
                break;
            case 7: {
                q.AbsoluteEval = abs;
                // Positions are the keys, in the same layout that the editor's type 7 is saved in,
                // so one reader serves both.
                std::map<std::string, dto::IdTextData> order;
                for (std::size_t i = 0; i < s.ops.size(); ++i) {
                    order[std::to_string(i)] = {util::NewUUID(), Text(s.ops[i])};
                }
                Row(q.Id, ToJson(order), "");
                break;
            }
            case 8: {
                q.AbsoluteEval = abs;
                dto::List<dto::IdTextRightData> items;
                // The list gets a value just when there are options. The loop below runs in the
                // same case, so it never reaches into an absent list.
                if (!s.ops.empty()) {
                    items.emplace();
                }
                for (const auto& op : s.ops) {
                    // In this type the document's label is no letter but the mark stored with the
                    // statement, so it goes into the last field as it stands.
                    items->push_back({util::NewUUID(), Text(op), Label(op)});
                }
                Row(q.Id, ToJson(items), "");
                break;
            }
            case 9: {
                q.AbsoluteEval = false;
                dto::List<dto::IdTextData> items;
                if (!s.ops.empty()) {
                    items.emplace();
                }
                for (const auto& op : s.ops) {
                    items->push_back({util::NewUUID(), Text(op)});
                }
                Row(q.Id, ToJson(items), "");
                break;
            }
            case 10:
                q.AbsoluteEval = abs;
                ManyMatching(q.Id, s);
                break;
            default:
                // Leaves before the question is appended, so a type without a branch adds nothing.
                return domain::Ok();
        }
        out.soals.push_back(std::move(q));
        for (auto& r : rows_) {
            out.jawabans.push_back(std::move(r));
        }
        return domain::Ok();
    }

private:
    // Rows gather in rows_ and not in the output, which lets Add drop them when a later step
    // fails.
    void Row(const std::string& soal_id,
             std::string text,
             std::optional<std::string> label,
             bool correct = true) {
        domain::JawabanSoal r;
        r.Id = util::NewUUID();
        r.SoalId = soal_id;
        r.TextJawaban = std::move(text);
        r.Correct = correct;
        r.LabelMark = std::move(label);
        r.CreatedAt = clock_.Next();
        r.UpdatedAt = r.CreatedAt;
        rows_.push_back(std::move(r));
    }

    base::Status Lettered(const std::string& soal_id,
                          const dto::Soul& s,
                          const std::set<std::string>& keys) {
        if (s.ops.size() > static_cast<std::size_t>(dto::kMaxLetteredOptions)) {
            return domain::ErrMaxOptions();
        }
        for (std::size_t i = 0; i < s.ops.size(); ++i) {
            // The document's label decides just whether the option is correct; the stored label
            // comes from the position. With options "A", "B", "C" and the key "B", the second row
            // is the correct one.
            bool correct = keys.count(Trim(Label(s.ops[i]))) > 0;
            Row(soal_id, Text(s.ops[i]), util::ToChar(static_cast<int>(i)), correct);
        }
        return domain::Ok();
    }

    // Same shape as the editor's pairs: [[left id, left text], [right id, right text]].
    static std::string Pair(const std::string& left, const std::string& right) {
        std::vector<std::vector<std::string>> pair{{util::NewUUID(), left},
                                                   {util::NewUUID(), right}};
        return ToJson(pair);
    }

    // The answer names pairs by label: "A-1, B-2" joins the texts labelled "A" and "1", then those
    // labelled "B" and "2". Both sides are looked up in one index, where a repeated label keeps
    // its last text.
    void Matching(const std::string& soal_id, const dto::Soul& s) {
        std::map<std::string, std::string> by_label;
        for (const auto& op : s.ops) {
            by_label[Trim(Label(op))] = Text(op);
        }
        for (const auto& piece : Split(s.kj, ',')) {
            auto parts = Split(piece, '-');
            // Anything but exactly one dash is logged and passed over, and the remaining pairs are
            // still stored.
            if (parts.size() != 2) {
                hai::Warn(base::Ctx::Background(),
                          "[ID:1732167583] invalid length of answer for type [05] =>" + s.qs);
                continue;
            }
            auto l = by_label.find(Trim(parts[0]));
            auto r = by_label.find(Trim(parts[1]));
            // A pair naming an unknown label is left out without a message.
            if (l != by_label.end() && r != by_label.end()) {
                Row(soal_id, Pair(l->second, r->second), "");
            }
        }
    }

    // A label may occur in several pairs: "A-1, A-2" makes two rows, each with its own new ids.
    // Options without a label belong to no pair and are kept aside.
    void ManyMatching(const std::string& soal_id, const dto::Soul& s) {
        std::map<std::string, std::string> by_label;
        std::vector<std::string> free;
        for (const auto& op : s.ops) {
            if (!Label(op).empty()) {
                by_label[Trim(Label(op))] = Text(op);
            } else {
                free.push_back(Text(op));
            }
        }
        for (const auto& piece : Split(s.kj, ',')) {
            auto parts = Split(piece, '-');
            if (parts.size() < 2) {
                continue;
            }
            auto l = by_label.find(Trim(parts[0]));
            auto r = by_label.find(Trim(parts[1]));
            if (l != by_label.end() && r != by_label.end()) {
                Row(soal_id, Pair(l->second, r->second), "");
            }
        }
        for (const auto& text : free) {
            // A single inner list marks an item without a partner; AlphaReverse tells it from a
            // pair by that count.
            std::vector<std::vector<std::string>> item{{util::NewUUID(), text}};
            Row(soal_id, ToJson(item), "");
        }
    }

    const std::string& bank_;
    const std::map<std::string, std::string>& cmp_;
    Ticker clock_;
    std::vector<domain::JawabanSoal> rows_;
};

}  // namespace

AlphaDocx::AlphaDocx(std::vector<dto::Soul> souls,
                     const domain::Banksoal& bank,
                     const std::vector<domain::CompetenceItem>& items)
    : souls_(std::move(souls)), banksoal_id_(bank.Id) {
    for (const auto& it : items) {
        cmp_[it.Code] = it.Id;
    }
}

domain::Result<AlphaDocxOutput> AlphaDocx::Get() const {
    AlphaDocxOutput out;
    // Made anew for each call, so calling Get twice gives the same questions under different ids
    // and times.
    DocxBuilder b(banksoal_id_, cmp_);
    for (const auto& s : souls_) {
        int type = TypeOf(s.ts);
        if (type == 0) {
            continue;
        }
        if (auto st = b.Add(s, type, out); !st) {
            // The first failing record ends the import, and the questions built so far are dropped
            // with the local output.
            return st.error();
        }
    }
    return out;
}

}  // namespace collection
