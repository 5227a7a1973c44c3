/*
 * Turns row structs into parameterized INSERT statements for the tests' scratch database. Each row
 * first has its empty key and the fields derived from it filled in, then its members are flattened
 * to text in one shared value list. The column list comes from the same member description, so
 * names, placeholders and values line up only while all of them follow one order. The single-row
 * form goes through the multi-row one.
 */
#include "tests/support/builders.hpp"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "internal/util/record.hpp"
#include "internal/util/timefmt.hpp"

namespace testsupport {

namespace {

using Values = std::vector<std::optional<std::string>>;

void Put(Values& p, const std::string& v) { p.emplace_back(v); }
void Put(Values& p, const Text& v) { p.push_back(v); }
void Put(Values& p, bool v) { p.emplace_back(v ? "true" : "false"); }
void Put(Values& p, int v) { p.emplace_back(std::to_string(v)); }
void Put(Values& p, std::int64_t v) { p.emplace_back(std::to_string(v)); }
// Shortest exact text, and PostgreSQL's spelling of what is not finite, as a
// test may store NaN to see how it is shown.
void Put(Values& p, double v) {
    if (std::isnan(v)) {
        p.emplace_back("NaN");
    } else if (std::isinf(v)) {
        p.emplace_back(v > 0 ? "Infinity" : "-Infinity");
    } else {
        // The longest shortest-form double, such as -2.2250738585072014e-308, is 24 characters, so
        // it fits. to_chars writes no terminator, hence the length taken from r.ptr.
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        p.emplace_back(std::string(buf, r.ptr));
    }
}

template <class Row>
std::string& Key(Row& row) {
    // SettingRow has no id member, so the other branch must be discarded at compile time.
    if constexpr (std::is_same_v<Row, SettingRow>) {
        return row.code;
    } else {
        return row.id;
    }
}

// The defaults that hang on the row's own id.
template <class Row>
void Complete(Row& row) {
    // One counter per Row type, shared by the whole process; the first unnamed PesertaRow becomes
    // "pesertas-1".
    static std::atomic<int> fresh{0};
    if (Key(row).empty()) {
        Key(row) = std::string(Row::kTable) + "-" + std::to_string(++fresh);
    }
    // Must follow the key step: a BanksoalRow left blank gets "K-banksoals-1" only once its id
    // exists.
    if constexpr (std::is_same_v<Row, PesertaRow>) {
        if (row.no_ujian.empty()) {
            row.no_ujian = row.id;
        }
    } else if constexpr (std::is_same_v<Row, BanksoalRow>) {
        if (row.kode_banksoal.empty()) {
            row.kode_banksoal = "K-" + row.id;
        }
    }
}

template <class Row>
std::vector<std::string> ColumnsOf() {
    std::vector<std::string> cols;
    // Quoted, as a column may be named by a reserved word ("index").
    util::json::ForEachMember<Row>(
        [&](auto d) { cols.push_back(std::string("\"") + d.name + "\""); });
    // Bind must push these 64 values in this same order, type by type; with the 12 described
    // members a row has 76 columns.
    if constexpr (std::is_same_v<Row, HasilUjianRow>) {
        for (int t = 1; t <= 16; ++t) {
            for (const char* f : {"correct", "wrong", "point", "void"}) {
                cols.push_back(fmt::format("code{:02}_{}", t, f));
            }
        }
    }
    return cols;
}

template <class Row>
void Bind(Values& p, const Row& row) {
    util::json::ForEachMember<Row>([&](auto d) { Put(p, row.*d.pointer); });
    if constexpr (std::is_same_v<Row, HasilUjianRow>) {
        for (const auto& c : row.codes) {
            Put(p, c.correct);
            Put(p, c.wrong);
            Put(p, c.point);
            Put(p, c.void_);
        }
    }
}

}  // namespace

// A negative d gives a time in the past.
std::string UtcFromNow(std::chrono::system_clock::duration d) {
    return util::FormatRFC3339UTC(std::chrono::system_clock::now() + d);
}

template <class Row>
std::vector<std::string> Insert(const ScratchDb& db, std::vector<Row> rows) {
    std::vector<std::string> keys;
    // VALUES with no tuple is not valid SQL, so an empty list sends nothing.
    if (rows.empty()) {
        return keys;
    }
    const auto cols = ColumnsOf<Row>();
    std::string sql = std::string("INSERT INTO ") + Row::kTable + " (" +
                      fmt::format("{}", fmt::join(cols, ", ")) + ") VALUES ";
    Values values;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Completes the local copy before its key and values are read, so the caller learns a
        // generated key only from the result.
        Complete(rows[r]);
        keys.push_back(Key(rows[r]));
        Bind(values, rows[r]);
        sql += r == 0 ? "(" : ", (";
        for (std::size_t c = 0; c < cols.size(); ++c) {
            // Numbering runs on across rows: with three columns, the second row (r = 1) takes $4,
            // $5, $6. PostgreSQL allows at most 65535 parameters in a statement, which bounds rows
            // times columns.
            sql += (c == 0 ? "$" : ", $") + std::to_string(r * cols.size() + c + 1);
        }
        sql += ")";
    }
    db.Exec(sql, values);
    return keys;
}

template <class Row>
std::string Insert(const ScratchDb& db, Row row) {
    return Insert(db, std::vector<Row>{std::move(row)}).front();
}

// The templates are defined here and not in the header, so a new row type needs its own line below
// or its Insert calls fail to link.
#define TESTSUPPORT_ROW(Row)                                 \
    template std::string Insert<Row>(const ScratchDb&, Row); \
    template std::vector<std::string> Insert<Row>(const ScratchDb&, std::vector<Row>);

TESTSUPPORT_ROW(PesertaRow)
TESTSUPPORT_ROW(BanksoalRow)
TESTSUPPORT_ROW(SoalRow)
TESTSUPPORT_ROW(JawabanSoalRow)
TESTSUPPORT_ROW(JadwalRow)
TESTSUPPORT_ROW(SiswaUjianRow)
TESTSUPPORT_ROW(JawabanPesertaRow)
TESTSUPPORT_ROW(HasilUjianRow)
TESTSUPPORT_ROW(MatpelRow)
TESTSUPPORT_ROW(CompetenceRow)
TESTSUPPORT_ROW(CompetenceItemRow)
TESTSUPPORT_ROW(JurusanRow)
TESTSUPPORT_ROW(AgamaRow)
TESTSUPPORT_ROW(GroupRow)
TESTSUPPORT_ROW(GroupMemberRow)
TESTSUPPORT_ROW(EventRow)
TESTSUPPORT_ROW(SesiScheduleRow)
TESTSUPPORT_ROW(JadwalPesertaRow)
TESTSUPPORT_ROW(SettingRow)

}  // namespace testsupport
