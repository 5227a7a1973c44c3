/*
 * Draws grade rows as an xlsx sheet and publishes the file below the storage root. Excel keeps the
 * data and sorts its columns once, at construction; each of its two layouts gives Write a lambda
 * that places its own cells, and Write runs WriteHere with it through base::Blocking. WriteHere
 * creates the book, draws the shared cells, calls the lambda, asks the Sheet for a kept failure,
 * closes the writer and publishes last. That order matters, because the drawing calls themselves
 * report nothing.
 */
#include "internal/collection/ledger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "internal/base/fiber.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/tempfile.hpp"
#include "internal/util/xlsx_writer.hpp"

namespace collection::ledger {

namespace {

namespace fs = std::filesystem;
using util::xlsx::Style;

constexpr std::string_view kFolder = "excel-output";

const Style kHeader{.border = true, .fill = 0xFFFDD0};
const Style kHeaderWrap{.border = true, .fill = 0xFFFDD0, .wrap = true};
const Style kBody{.border = true};

// Rows and columns count from 0 here: sheet row 9 is 8, column C is 2.
// A cell that cannot be written would leave a workbook that quietly lacks
// marks, so the first failure is kept and fails the whole layout.
class Sheet {
public:
    Sheet(util::xlsx::Writer& w, int sheet) : w_(w), sheet_(sheet) {}

    void Text(int row, int col, std::string_view text, const Style& style) {
        Keep(w_.Text(sheet_, row, col, text, style));
    }
    void Number(int row, int col, double value, const Style& style) {
        Keep(w_.Number(sheet_, row, col, value, style));
    }
    void Merge(
        int row, int col, int last_row, int last_col, std::string_view text, const Style& s) {
        Keep(w_.Merge(sheet_, row, col, last_row, last_col, text, s));
    }
    void Width(int first_col, int last_col, double width) {
        Keep(w_.ColumnWidth(sheet_, first_col, last_col, width));
    }
    void Height(int row, double height) { Keep(w_.RowHeight(sheet_, row, height)); }
    // Must be asked after the last cell is drawn, as a later call could still fail.
    domain::Status Status() const {
        if (failed_) {
            return *failed_;
        }
        return domain::Ok();
    }

private:
    // Cells after a failure are still attempted, but their errors are dropped: layout code can run
    // straight through without a test at each call.
    void Keep(const domain::Status& st) {
        if (!st && !failed_) {
            failed_ = st.error();
        }
    }

    // Held by reference: the Sheet must not outlive the book it draws on.
    util::xlsx::Writer& w_;
    int sheet_;
    std::optional<domain::Error> failed_;
};

// Joins without spaces, so A and B give "A,B". No names means no filter, and none is shown instead
// of an empty cell.
std::string JoinNames(const std::vector<std::string>& names, std::string_view none) {
    if (names.empty()) {
        return std::string(none);
    }
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) {
            out += ',';
        }
        out += n;
    }
    return out;
}

// The frame both layouts share: the sheet, the filter block in rows 2 to 4
// and the two participant headers of rows 7 and 8. Writes the layout's own
// cells through fill, then saves.
template <typename Fill>
domain::Result<std::string> WriteHere(const std::string& root,
                                      std::string_view sheet_name,
                                      const std::vector<domain::Jurusan>& jurusans,
                                      const std::vector<domain::Group>& groups,
                                      const domain::Event& event,
                                      Fill&& fill) {
    // The clock may tick more coarsely than a nanosecond, so two calls can read the same count;
    // the UUID below keeps their names apart.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // The name carries a random part besides the time: workbooks are served
    // without login and hold students' marks.
    const std::string name = fmt::format("ledger-student-{}-{}.xlsx", ns, util::NewUUID());
    auto book = util::xlsx::Writer::Create(name);
    if (!book) {
        return book.error();
    }
    auto& w = **book;
    auto index = w.AddSheet(sheet_name);
    if (!index) {
        return index.error();
    }
    if (auto st = w.Activate(*index); !st) {
        return st.error();
    }
    Sheet s(w, *index);

    std::vector<std::string> names;
    for (const auto& j : jurusans) {
        names.push_back(j.Nama);
    }
    const std::string jurusan_label = JoinNames(names, "Semua jurusan");
    names.clear();
    for (const auto& g : groups) {
        names.push_back(g.Name);
    }
    const std::string group_label = JoinNames(names, "Semua group");
    // An empty id means no event was chosen; the name is not looked at in that case.
    const std::string event_label = event.Id.empty() ? "Semua event" : event.Name;
    const std::pair<const char*, const std::string*> filters[] = {
        {"Jurusan", &jurusan_label}, {"Group", &group_label}, {"Event", &event_label}};
    for (int i = 0; i < 3; ++i) {
        s.Text(1 + i, 0, filters[i].first, kBody);
        s.Text(1 + i, 1, *filters[i].second, kBody);
    }
    // Indexes 6 and 7 are sheet rows 7 and 8; both heads span them because the result columns
    // beside them have a head of two levels.
    s.Merge(6, 0, 7, 0, "NO UJIAN", kHeader);
    s.Merge(6, 1, 7, 1, "NAMA", kHeader);
    fill(s);
    // Catches a failed cell from the frame or from fill before the book is closed, so an
    // incomplete sheet is not published.
    if (auto st = s.Status(); !st) {
        return st.error();
    }

    auto written = w.Close();
    if (!written) {
        return written.error();
    }
    const fs::path rel = fs::path(kFolder) / name;
    if (auto st = util::PublishFile(*written, (fs::path(root) / rel).string()); !st) {
        return st.error();
    }
    return rel.string();
}

}  // namespace

Excel::Excel(std::string storage_root,
             std::vector<dto::LedgerPesertaData> rows,
             std::vector<dto::LedgerJadwalData> columns,
             domain::Event event,
             std::vector<domain::Jurusan> jurusans,
             std::vector<domain::Group> groups)
    : storage_root_(std::move(storage_root)),
      rows_(std::move(rows)),
      columns_(std::move(columns)),
      event_(std::move(event)),
      jurusans_(std::move(jurusans)),
      groups_(std::move(groups)) {
    // Sorts the member, since the parameter was moved from above. Orders 2, 1a, 1b become 1a, 1b,
    // 2.
    std::stable_sort(columns_.begin(), columns_.end(),
                     [](const auto& a, const auto& b) { return a.order < b.order; });
}

// Rounds the sum, not its parts: 2 automatic and 0.5 manual points make 2.5, which prints as " 2",
// so a maximum of 10 gives " 2/10".
std::string PointText(double point_auto, double point_manual, double point_max) {
    char buf[96];
    // printf rounds an exact half to the even neighbour, as the ledger shows it.
    int n = std::snprintf(buf, sizeof buf, "%2.f/%2.f", point_auto + point_manual, point_max);
    if (n < 0) {
        return "";
    }
    // snprintf answers the length it wanted, which for a huge value exceeds buf. The cap of 95
    // keeps the read inside the array and leaves out the closing null.
    return std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

// A workbook spends CPU on every cell and then writes its file: in a fiber it
// is built on the worker pool.
template <typename Fill>
domain::Result<std::string> Write(const std::string& root,
                                  std::string_view sheet_name,
                                  const std::vector<domain::Jurusan>& jurusans,
                                  const std::vector<domain::Group>& groups,
                                  const domain::Event& event,
                                  Fill&& fill) {
    // The captures are references, so the lambda has to finish before this function returns; its
    // result is what Blocking hands back.
    return base::Blocking([&] {
        return WriteHere(root, sheet_name, jurusans, groups, event, std::forward<Fill>(fill));
    });
}

domain::Result<std::string> Excel::Generate() const {
    return Write(storage_root_, "Ledger siswa", jurusans_, groups_, event_, [this](Sheet& s) {
        s.Width(0, 0, 31);
        s.Width(1, 2, 41);
        s.Width(3, 6, 21);
        s.Merge(6, 2, 6, 6, "HASIL", kHeader);
        const char* heads[] = {"JADWAL", "BANKSOAL", "MATPEL", "POINT", "NILAI AKHIR"};
        for (int i = 0; i < 5; ++i) {
            s.Text(7, 2 + i, heads[i], kHeader);
        }
        int row = 8;
        for (const auto& r : rows_) {
            const int n = static_cast<int>(r.results.size());
            // Without results the merge would end at row - 1, above its own start; such a
            // participant is left out.
            if (n == 0) {
                continue;
            }
            // From row 8 with n = 3 the block covers indexes 8 to 10, sheet rows 9 to 11, and the
            // next one starts at index 11.
            s.Merge(row, 0, row + n - 1, 0, r.peserta.no_ujian, kBody);
            s.Merge(row, 1, row + n - 1, 1, r.peserta.name, kBody);
            for (int i = 0; i < n; ++i) {
                const auto& h = r.results[static_cast<std::size_t>(i)];
                s.Text(row + i, 2, h.jadwal_alias, kBody);
                s.Text(row + i, 3, h.banksoal_code, kBody);
                s.Text(row + i, 4, h.matpel_name, kBody);
                s.Text(row + i, 5,
                       PointText(h.check_point_auto, h.check_point_manual, h.check_point_max),
                       kBody);
                s.Number(row + i, 6, h.check_point, kBody);
            }
            row += n;
        }
    });
}

// Gathers a participant's results by schedule and bank, then reads them out in column order. The
// order of the results thus does not set the place of a mark, and a result whose pair has no
// column is not shown.
domain::Result<std::string> Excel::GenerateZurozivir() const {
    return Write(storage_root_, "Ledger peserta", jurusans_, groups_, event_, [this](Sheet& s) {
        const int k = static_cast<int>(columns_.size());
        // Without any column (then no row has a result either) the header
        // still gets one empty result column, rather than ranges that would
        // run backwards from C to B.
        const int last = 2 + std::max(k, 1) - 1;
        s.Width(0, 0, 31);
        s.Width(1, 1, 41);
        // Three columns make last 4, so the range is C to E; without columns it is C alone.
        s.Width(2, last, 25);
        s.Height(7, 57);
        s.Merge(6, 2, 6, last, "HASIL", kHeaderWrap);
        if (k == 0) {
            s.Text(7, 2, "", kHeaderWrap);
        }
        for (int j = 0; j < k; ++j) {
            const auto& c = columns_[static_cast<std::size_t>(j)];
            s.Text(7, 2 + j,
                   fmt::format("Jadwal:{}\nBanksoal:{}\nMatpel:{}\n", c.jadwal_alias,
                               c.banksoal_code, c.matpel_name),
                   kHeaderWrap);
        }
        int row = 8;
        // The keys are views into the strings of rows_, which stay put while this const method
        // runs. They spare a copy of both ids per result.
        std::map<std::pair<std::string_view, std::string_view>, std::string> points;
        for (const auto& r : rows_) {
            if (r.results.empty()) {
                continue;
            }
            s.Text(row, 0, r.peserta.no_ujian, kBody);
            s.Text(row, 1, r.peserta.name, kBody);
            // Otherwise marks of the participant before would fill cells for which this one has no
            // result.
            points.clear();
            // A later result of the same schedule and bank replaces an earlier one.
            for (const auto& h : r.results) {
                points[{h.jadwal_id, h.banksoal_id}] =
                    PointText(h.check_point_auto, h.check_point_manual, h.check_point_max);
            }
            for (int j = 0; j < k; ++j) {
                const auto& c = columns_[static_cast<std::size_t>(j)];
                auto p = points.find({c.jadwal_id, c.banksoal_id});
                // A dash marks a missing result and differs from a result of zero points, which
                // reads " 0/10" for a maximum of 10.
                s.Text(row, 2 + j, p == points.end() ? std::string_view("-") : p->second, kBody);
            }
            ++row;
        }
    });
}

}  // namespace collection::ledger
