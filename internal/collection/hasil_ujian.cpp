/*
 * Writes the exam results of a schedule into an xlsx workbook with one sheet per question bank,
 * and returns the file's path relative to the storage folder. NewExcel orders the results by exam
 * number and gathers the data; the three Generate functions run the same Book on it and differ
 * only in the layout they pass. Book first indexes the data by id, then writes each bank's sheet
 * in the order the banks first appear among the results, and last closes the temporary file and
 * publishes it. The indexes hold pointers into the Excel, so it must stay alive and unchanged
 * until Generate returns.
 */
#include "internal/collection/hasil_ujian.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "dto/tipe_soal.hpp"
#include "internal/base/fiber.hpp"
#include "internal/config/config.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/json.hpp"
#include "internal/util/slug.hpp"
#include "internal/util/strings.hpp"
#include "internal/util/tempfile.hpp"
#include "internal/util/xlsx_writer.hpp"

namespace collection::hasil_ujian {

namespace {

namespace fs = std::filesystem;
using util::xlsx::Style;

// Shared cell styles: 0 for headings, 1 for plain cells, 2 for the turned column titles, 3 for
// answers marked correct and 4 for the other answers.
const Style kStyle0{.border = true, .fill = 0xFFFDD0, .border_color = util::xlsx::kBlack};
const Style kStyle1{.border = true, .border_color = util::xlsx::kBlack};
const Style kStyle2{
    .border = true, .fill = 0xFFFDD0, .rotation = 90, .border_color = util::xlsx::kBlack};
const Style kStyle3{.border = true, .fill = 0xC7FFCC, .border_color = util::xlsx::kBlack};
const Style kStyle4{.border = true, .fill = 0xFFC7DE, .border_color = util::xlsx::kBlack};

// What the columns after the frame show: the points of each question, the labels of the chosen
// options under a row with the key, or the points summed per competence item.
enum class Layout { kStandard, kKeyLabel, kCompetence };

// A fixed column's title and width; its place in the array is its column index.
struct Heading {
    const char* name;
    double width;
};
// The question columns start right after these six, at the kFirstCol of WriteQuestions. A heading
// added here has to move that constant and the cells of WriteFrameRow with it.
constexpr Heading kHeadings[] = {{"No", 5},          {"No Ujian", 17}, {"Nama", 28},
                                 {"Hasil Akhir", 9}, {"Max Point", 9}, {"Durasi", 9}};
// Seven columns here, which kFirstCol in WriteCompetence must match.
constexpr Heading kCompetenceHeadings[] = {{"No", 5},          {"No Ujian", 17}, {"Nama", 28},
                                           {"Hasil Akhir", 9}, {"Max Point", 9}, {"Point Akhir", 9},
                                           {"Durasi", 9}};

// A stored score that cannot be shown as a number (from a maximum of 0)
// reads as 0, as finishing now writes it.
double Score(const domain::HasilUjian& h) {
    if (h.CheckPointMax == 0 || !std::isfinite(h.CheckPoint)) {
        return 0;
    }
    return h.CheckPoint;
}

// An empty list means the results were not narrowed down, so the sheet shows the text in `none`
// instead of a blank cell.
std::string JoinNames(const std::vector<std::string>& names, const char* none) {
    if (names.empty()) {
        return none;
    }
    return util::JoinComma(names);
}

// The workbook's name and its place in the storage folder.
struct Target {
    std::string relative, full;
};

// The relative path is what callers get back, and the full one is where the file is written.
// Without a config the full path is built on an empty root.
Target TargetOf(const Excel& e) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // The folder is published without login: the random part keeps one
    // schedule's marks from being found by guessing the time.
    std::string name = util::Slug(e.jd.Alias + "-" + e.jd.Tanggal) + "-" + std::to_string(ns) +
                       "-" + util::NewUUID() + ".xlsx";
    Target t;
    t.relative = std::string(kOutputFolder) + "/" + name;
    t.full = util::PathJoin(e.cnf != nullptr ? e.cnf->Storage.Path : "", t.relative);
    return t;
}

// Builds one workbook. The tables are filled once and the writer is closed at the end, so an
// object serves a single Generate call.
class Book {
public:
    Book(const Excel& e, Layout layout) : e_(e), layout_(layout) {}

    // Any failure to create, add a sheet, close or publish ends the build with its error, and so
    // does a bank without competence items. Failures on single cells are ignored.
    domain::Result<std::string> Generate() {
        auto created = util::xlsx::Writer::Create("hasil.xlsx");
        if (!created) {
            return created.error();
        }
        w_ = std::move(*created);
        // Has to run before the sheets are written: it fills bank_order_, which the loop below
        // walks, and the tables the sheets look things up in.
        BuildTables();

        std::vector<std::string> names;
        for (const auto& j : e_.jrp) {
            names.push_back(j.Nama);
        }
        majors_ = JoinNames(names, "Semua jurusan");
        names.clear();
        for (const auto& g : e_.grp) {
            names.push_back(g.Name);
        }
        groups_ = JoinNames(names, "Semua group");

        // Stays -1 when there are no results, and then no sheet is activated.
        int last = -1;
        for (std::size_t k = 0; k < bank_order_.size(); ++k) {
            auto sheet = WriteBank(static_cast<int>(k) + 1, bank_order_[k]);
            if (!sheet) {
                return sheet.error();
            }
            last = *sheet;
        }
        if (last >= 0) {
            // One activation only: every activated sheet stays selected, and
            // several selected sheets open as a group.
            int active = last;
            // With three banks the standard layout opens on the last sheet, index 2, and the other
            // layouts on index 1. With a single bank every layout opens on index 0.
            if (layout_ != Layout::kStandard && last >= 1) {
                active = 1;
            }
            (void)w_->Activate(active);
        }
        auto temp = w_->Close();
        if (!temp) {
            return temp.error();
        }
        // The target is worked out only once the temporary file is closed, so what gets published
        // is a finished workbook.
        const Target target = TargetOf(e_);
        if (auto st = util::PublishFile(*temp, target.full); !st) {
            return st.error();
        }
        return target.relative;
    }

private:
    // Indexes the rows for the chosen layout. The competence layout returns early, as it needs
    // neither the questions nor the options one by one.
    void BuildTables() {
        for (const auto& p : e_.pse) {
            pesertas_.emplace(p.Id, &p);
        }
        for (const auto& b : e_.bks) {
            banks_.emplace(b.Id, &b);
        }
        for (const auto& h : e_.hu) {
            // The map has no order of its own, so a bank is noted in bank_order_ the first time it
            // is met. The results inside a bank keep the order of e_.hu, which is also the order
            // of the rows on the sheet.
            auto [it, fresh] = results_.try_emplace(GetBanksoalId(h));
            if (fresh) {
                bank_order_.push_back(it->first);
            }
            it->second.push_back(&h);
        }
        if (layout_ == Layout::kCompetence) {
            std::vector<const domain::CompetenceItem*> sorted;
            for (const auto& c : e_.cmp) {
                sorted.push_back(&c);
            }
            // Sorted before grouping, so each competence's items come out in Index order without a
            // sort per group.
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](auto* a, auto* b) { return a->Index < b->Index; });
            for (const auto* c : sorted) {
                items_[c->CompetenceId].push_back(c);
            }
            std::unordered_map<std::string, const domain::Soal*> soals;
            for (const auto& s : e_.pso) {
                soals.emplace(s.Id, &s);
            }
            for (const auto& a : e_.pj) {
                auto s = soals.find(a.SoalId);
                if (s != soals.end()) {
                    // Adds up a participant's points per item: two answers worth 2 and 3 to
                    // questions of the same item give 5. Answers to questions that are not in the
                    // list are passed over.
                    item_points_[a.PesertaId + s->second->CompetenceItemId.value_or("")] += a.Point;
                }
            }
            return;
        }
        for (const auto& s : e_.pso) {
            questions_[s.BanksoalId].push_back(&s);
        }
        for (const auto& a : e_.pj) {
            answers_[a.PesertaId + a.SoalId] = &a;
        }
        if (layout_ == Layout::kKeyLabel) {
            for (const auto& o : e_.js) {
                // Every option is kept, since a participant may have chosen a wrong one; only the
                // correct ones go on to the key.
                options_.emplace(o.Id, &o);
                if (!o.Correct) {
                    continue;
                }
                // Several correct options are joined in the order of the rows: A and C become
                // "A,C".
                auto [it, fresh] = keys_.try_emplace(o.SoalId, o.LabelMark.value_or(""));
                if (!fresh) {
                    it->second += "," + o.LabelMark.value_or("");
                }
            }
        }
    }

    // The sheet of one bank, its index returned.
    domain::Result<int> WriteBank(int k, const std::string& bank_id) {
        // A result may name a bank that is not in the list. Its sheet is still written, with "-"
        // for the bank's code.
        const domain::Banksoal* bank = nullptr;
        if (auto b = banks_.find(bank_id); b != banks_.end()) {
            bank = b->second;
        }
        static const std::vector<const domain::CompetenceItem*> kNoItems;
        const std::vector<const domain::CompetenceItem*>* items = &kNoItems;
        if (layout_ == Layout::kCompetence && bank != nullptr) {
            auto it = items_.find(bank->CompetenceId.value_or(""));
            // Checked before the sheet is added. A known bank whose competence has no items fails
            // the whole workbook, not just its own sheet.
            if (it == items_.end()) {
                return domain::ErrBanksoalNoCompetence(bank->KodeBanksoal);
            }
            items = &it->second;
        }
        auto added = w_->AddSheet("Hasil " + std::to_string(k));
        if (!added) {
            return added.error();
        }
        // Text, Number and Width write to sheet_, so it must be set before the first cell.
        sheet_ = *added;

        Text(2, 1, "Jurusan", kStyle1);
        Text(2, 2, majors_, kStyle1);
        Text(3, 1, "Group", kStyle1);
        Text(3, 2, groups_, kStyle1);
        Text(4, 1, "Jadwal", kStyle1);
        Text(4, 2, e_.jd.Alias, kStyle1);
        Text(5, 1, "Banksoal", kStyle1);
        Text(5, 2, bank != nullptr ? bank->KodeBanksoal : "-", kStyle1);

        // The array and its length are switched together, as the loop below goes by the length.
        const Heading* headings = kHeadings;
        std::size_t heading_count = std::size(kHeadings);
        if (layout_ == Layout::kCompetence) {
            headings = kCompetenceHeadings;
            heading_count = std::size(kCompetenceHeadings);
        }
        for (std::size_t c = 0; c < heading_count; ++c) {
            Text(8, static_cast<int>(c), headings[c].name, kStyle0);
            Width(static_cast<int>(c), headings[c].width);
        }

        static const std::vector<const domain::HasilUjian*> kNone;
        auto group = results_.find(bank_id);
        const auto& results = group == results_.end() ? kNone : group->second;
        if (layout_ == Layout::kCompetence) {
            WriteCompetence(*items, results);
        } else {
            // An unknown bank counts as sequence type 0, so its questions stay in the order given.
            WriteQuestions(bank != nullptr ? bank->SequenceType : 0, bank_id, results);
        }
        return sheet_;
    }

    // The cells A to F (A to E here and F, G for competences) of a result row.
    void WriteFrameRow(int row, int number, const domain::HasilUjian& h) {
        // A result without a matching participant keeps its row, with the exam number and the name
        // left blank.
        const domain::Peserta* p = nullptr;
        if (auto it = pesertas_.find(h.PesertaId); it != pesertas_.end()) {
            p = it->second;
        }
        Number(row, 0, number, kStyle1);
        Text(row, 1, p != nullptr ? p->NoUjian : "", kStyle1);
        Text(row, 2, p != nullptr ? p->Nama : "", kStyle1);
        // Goes through Score, while the maximum beside it is shown as stored: a maximum of 0 reads
        // as 0 out of 0.
        Number(row, 3, Score(h), kStyle1);
        Number(row, 4, h.CheckPointMax, kStyle1);
        if (layout_ == Layout::kCompetence) {
            Number(row, 5, h.CheckPointAuto + h.CheckPointManual, kStyle1);
            Text(row, 6, h.Duration, kStyle1);
        } else {
            Text(row, 5, h.Duration, kStyle1);
        }
    }

    // One column per question of the bank and one row per result. A question's column is kFirstCol
    // plus its index in qs, so the sort has to come before the first cell is written.
    void WriteQuestions(std::int64_t sequence_type,
                        const std::string& bank_id,
                        const std::vector<const domain::HasilUjian*>& results) {
        std::vector<const domain::Soal*> qs;
        if (auto it = questions_.find(bank_id); it != questions_.end()) {
            // A copy of the pointers, so sorting leaves the table as it was.
            qs = it->second;
        }
        if (sequence_type == 1) {
            // Only banks in manual order are sorted by Sequence; the others keep the order of
            // e_.pso.
            std::stable_sort(qs.begin(), qs.end(),
                             [](auto* a, auto* b) { return a->Sequence < b->Sequence; });
        }
        constexpr int kFirstCol = 6;
        for (std::size_t i = 0; i < qs.size(); ++i) {
            const int col = kFirstCol + static_cast<int>(i);
            // A type without an entry gets a blank title but keeps its column.
            const auto* info = dto::TipeSoal(qs[i]->TipeSoal);
            Text(7, col, info != nullptr ? info->label : std::string_view(), kStyle2);
            Width(col, 3);
        }
        (void)w_->RowHeight(sheet_, 7, 210);
        for (std::size_t i = 0; i < qs.size(); ++i) {
            const int col = kFirstCol + static_cast<int>(i);
            Number(8, col, static_cast<double>(i + 1), kStyle0);
            Width(col, 3);
            if (layout_ == Layout::kKeyLabel) {
                // A question without a correct option shows "-" in the key row.
                auto key = keys_.find(qs[i]->Id);
                Text(9, col, key != keys_.end() ? key->second : "-", kStyle0);
                Width(col, 3);
            }
        }
        // The key row takes row 9 in that layout, so the results start one row lower.
        const int first_row = layout_ == Layout::kKeyLabel ? 10 : 9;
        for (std::size_t r = 0; r < results.size(); ++r) {
            const int row = first_row + static_cast<int>(r);
            const auto& h = *results[r];
            WriteFrameRow(row, static_cast<int>(r) + 1, h);
            for (std::size_t i = 0; i < qs.size(); ++i) {
                const int col = kFirstCol + static_cast<int>(i);
                auto a = answers_.find(h.PesertaId + qs[i]->Id);
                // The participant has no slot for this question, for instance because it was not
                // drawn for them. The cell gets "-" and no colour, which sets it apart from an
                // answer worth 0 points.
                if (a == answers_.end()) {
                    Text(row, col, "-", kStyle1);
                    continue;
                }
                // The colour follows the stored mark and not the points, and in both layouts.
                const Style& fill = a->second->Iscorrect ? kStyle3 : kStyle4;
                if (layout_ == Layout::kKeyLabel) {
                    Text(row, col, ChosenLabels(qs[i]->TipeSoal, *a->second), fill);
                } else {
                    Number(row, col, a->second->Point, fill);
                }
            }
        }
    }

    // Turns a stored answer into option labels. Types 1 and 15 store one option id, type 4 a JSON
    // array of ids, and any other type shows "-".
    std::string ChosenLabels(int tipe_soal, const domain::JawabanPeserta& a) const {
        const std::string jawab = a.Jawab.value_or("");
        if (tipe_soal == 1 || tipe_soal == 15) {
            // An answer that matches no option id, such as an empty one, shows "-".
            auto o = options_.find(jawab);
            return o != options_.end() ? o->second->LabelMark.value_or("") : "-";
        }
        if (tipe_soal != 4) {
            return "-";
        }
        auto parsed = util::json::Parse(jawab);
        // Text that does not parse, or is not an array, is shown as no answer and does not stop
        // the workbook.
        if (!parsed || !parsed->is_array()) {
            return "-";
        }
        std::vector<std::string> labels;
        for (const auto& v : parsed->as_array()) {
            if (!v.is_string()) {
                continue;
            }
            // Ids without an option are skipped. The labels follow the order in the answer, so an
            // answer listing the ids of C and then A reads C before A.
            auto o = options_.find(std::string(v.as_string()));
            if (o != options_.end()) {
                labels.push_back(o->second->LabelMark.value_or(""));
            }
        }
        // An untouched "[]" ends here with no labels and shows "-".
        return labels.empty() ? "-" : util::JoinComma(labels);
    }

    // One column per competence item and one row per result, with the most an item can give in the
    // heading row. The items arrive already sorted by BuildTables.
    void WriteCompetence(const std::vector<const domain::CompetenceItem*>& items,
                         const std::vector<const domain::HasilUjian*>& results) {
        constexpr int kFirstCol = 7;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const int col = kFirstCol + static_cast<int>(i);
            Text(7, col, items[i]->Code + ":" + items[i]->Name, kStyle2);
            Width(col, 6);
            // Points per question times the number of questions: 2 points and 10 questions show
            // 20. The cast comes first, so the product is worked out as a double.
            Number(8, col, static_cast<double>(items[i]->Point) * items[i]->TotalSoal, kStyle0);
            Width(col, 6);
        }
        (void)w_->RowHeight(sheet_, 7, 300);
        for (std::size_t r = 0; r < results.size(); ++r) {
            const int row = 9 + static_cast<int>(r);
            const auto& h = *results[r];
            WriteFrameRow(row, static_cast<int>(r) + 1, h);
            for (std::size_t i = 0; i < items.size(); ++i) {
                const int col = kFirstCol + static_cast<int>(i);
                // An item without any answer shows 0 here, unlike the "-" of the question layouts.
                double points = 0;
                if (auto p = item_points_.find(h.PesertaId + items[i]->Id);
                    p != item_points_.end()) {
                    points = p->second;
                }
                Number(row, col, points, kStyle1);
            }
        }
    }

    // A cell that cannot be set is left as it is: the rest of the workbook
    // still helps its reader.
    void Text(int row, int col, std::string_view text, const Style& style) {
        (void)w_->Text(sheet_, row, col, text, style);
    }
    void Number(int row, int col, double value, const Style& style) {
        (void)w_->Number(sheet_, row, col, value, style);
    }
    void Width(int col, double width) { (void)w_->ColumnWidth(sheet_, col, col, width); }

    // Owned by the caller. The pointer tables below point into its vectors.
    const Excel& e_;
    Layout layout_;
    std::unique_ptr<util::xlsx::Writer> w_;
    // The sheet being written, set by WriteBank for the cell helpers.
    int sheet_ = 0;
    std::string majors_, groups_;
    std::unordered_map<std::string, const domain::Peserta*> pesertas_;
    std::unordered_map<std::string, const domain::Banksoal*> banks_;
    std::vector<std::string> bank_order_;  // as the banks first appear among the results
    // By bank id. The pointers keep the order of the results.
    std::unordered_map<std::string, std::vector<const domain::HasilUjian*>> results_;
    std::unordered_map<std::string, std::vector<const domain::Soal*>> questions_;
    // By participant id followed directly by question id; a later answer with the same key
    // replaces an earlier one.
    std::unordered_map<std::string, const domain::JawabanPeserta*> answers_;
    std::unordered_map<std::string, const domain::JawabanSoal*> options_;
    // The joined labels of the correct options by question id, filled in the key layout only.
    std::unordered_map<std::string, std::string> keys_;
    std::unordered_map<std::string, std::vector<const domain::CompetenceItem*>> items_;
    // By participant id followed directly by item id, filled in the competence layout only.
    std::unordered_map<std::string, double> item_points_;
};

}  // namespace

Excel NewExcel(std::vector<domain::HasilUjian> hu,
               std::vector<domain::Peserta> pse,
               std::vector<domain::JawabanPeserta> pj,
               std::vector<domain::Soal> pso,
               std::vector<domain::Banksoal> bks,
               std::vector<domain::JawabanSoal> js,
               domain::Jadwal jd,
               std::vector<domain::CompetenceItem> cmp,
               std::vector<domain::Jurusan> jrp,
               std::vector<domain::Group> grp,
               const config::Config* cnf) {
    std::unordered_map<std::string, const std::string*> no_ujian;
    for (const auto& p : pse) {
        // Pointers into pse, read only by the sort below, which has to be done before pse is moved
        // away.
        no_ujian.emplace(p.Id, &p.NoUjian);
    }
    static const std::string kMissing;
    auto key = [&](const domain::HasilUjian& h) -> const std::string& {
        auto it = no_ujian.find(h.PesertaId);
        // A result without a participant counts as having an empty exam number and so sorts to the
        // top.
        return it == no_ujian.end() ? kMissing : *it->second;
    };
    // The numbers are compared as text, so "10" comes before "9" unless they are padded to one
    // length. Results with equal numbers keep their order.
    std::stable_sort(hu.begin(), hu.end(),
                     [&](const auto& a, const auto& b) { return key(a).compare(key(b)) < 0; });
    // The values fill the members of Excel by position, so this list must follow their order of
    // declaration.
    return Excel{std::move(hu),
                 std::move(pse),
                 std::move(pj),
                 std::move(pso),
                 std::move(bks),
                 std::move(js),
                 std::move(jd),
                 std::move(cmp),
                 std::move(jrp),
                 std::move(grp),
                 cnf};
}

// Returns a reference into the result, valid only as long as the result is.
const std::string& GetBanksoalId(const domain::HasilUjian& v) { return v.BanksoalId; }

// A workbook spends CPU on every cell and then writes its file: in a fiber it
// is built on the worker pool.
domain::Result<std::string> GenerateExcel(const Excel& e) {
    // The lambda holds `e` by reference, which works because its result is awaited here and `e`
    // outlives the build.
    return base::Blocking([&] { return Book(e, Layout::kStandard).Generate(); });
}

// The layout with a key row, where each cell shows the chosen labels instead of the points.
domain::Result<std::string> GenerateExcelVelvet(const Excel& e) {
    return base::Blocking([&] { return Book(e, Layout::kKeyLabel).Generate(); });
}

// The layout by competence item. It is the one that can fail over the data itself, when a bank's
// competence has no items.
domain::Result<std::string> GenerateExcelMatcha(const Excel& e) {
    return base::Blocking([&] { return Book(e, Layout::kCompetence).Generate(); });
}

}  // namespace collection::hasil_ujian
