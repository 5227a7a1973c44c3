// The grade ledger over real HTTP against the real binary and database: the
// JSON page, the two workbooks read back by our reader and by openpyxl, and
// the guards.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "internal/util/xlsx_reader.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"
#include "tests/support/xlsx_parts.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::BanksoalRow;
using testsupport::EventRow;
using testsupport::GroupMemberRow;
using testsupport::GroupRow;
using testsupport::HasilUjianRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JadwalRow;
using testsupport::JsonOf;
using testsupport::JurusanRow;
using testsupport::MatpelRow;
using testsupport::PesertaRow;

// The workbook as openpyxl sees it, warnings turned into failures: the
// active sheet's title, merges, values, column widths, row 8's height and a
// few cells' fill, wrap and border.
boost::json::value Openpyxl(const std::string& path) {
    // The script goes to the shell inside single quotes, so it may use only double quotes itself;
    // a single quote anywhere in it would end the argument early. The same holds for the path,
    // which is quoted the same way.
    const std::string script =
        "import json, sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "ws = wb.active\n"
        "cells = {c.coordinate: c.value for row in ws.iter_rows() for c in row "
        "if c.value is not None}\n"
        "widths = {k: [d.min, d.max, d.width] for k, d in ws.column_dimensions.items() "
        "if d.width}\n"
        "look = {a: [ws[a].fill.fgColor.rgb if ws[a].fill.fill_type else None, "
        "bool(ws[a].alignment.wrap_text), ws[a].border.left.style] "
        "for a in sys.argv[2:]}\n"
        "print(json.dumps({\"sheets\": wb.sheetnames, \"active\": ws.title, "
        "\"merged\": sorted(str(r) for r in ws.merged_cells.ranges), \"cells\": cells, "
        "\"widths\": widths, \"height8\": ws.row_dimensions[8].height, \"look\": look}))\n";
    // The cells named here reach the script as sys.argv[2:] and become the keys of "look". The
    // tests compare that object whole, so adding or dropping a cell here means changing their
    // expected JSON too. Joining stderr to stdout puts a Python traceback into the failure
    // message.
    const std::string cmd =
        "/usr/bin/python3 -W error -c '" + script + "' '" + path + "' A2 A7 C7 C8 C9 2>&1";
    std::string out;
    // If popen fails, out stays empty, the parse below fails and the test is marked failed there.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        // Reads until end of file before pclose, so a long answer is gathered in chunks of up to
        // 4096 bytes and the child is never left blocked on a full pipe.
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        // pclose gives the child's wait status, which is 0 only for a normal exit with code 0. A
        // warning raised as an error or any other exception in the script therefore fails here.
        EXPECT_EQ(pclose(p), 0) << out;
    }
    boost::system::error_code ec;
    // With an error code passed in, parse does not throw; bad output gives a null value. That is
    // why callers assert is_object() before they read any key.
    auto v = boost::json::parse(out, ec);
    EXPECT_FALSE(ec) << "openpyxl said: " << out;
    return v;
}

// Sheet rows as our reader gives them, cut to the non-empty cells.
using Cells = std::vector<std::vector<std::string>>;
// Row i of the answer is sheet row i + 1, so the tests read the titles of row 7 as cells[6]. Empty
// cells to the left of a filled one come back as empty strings, which keeps the column positions.
// A failure to open or read marks the test failed and gives an empty result, so a caller should
// check the size before indexing.
Cells ReadSheet(const std::string& path, const char* sheet) {
    auto wb = util::xlsx::Workbook::Open(path);
    EXPECT_TRUE(wb.has_value()) << (wb ? "" : wb.error().message);
    if (!wb) {
        return {};
    }
    auto rows = wb->SheetRows(sheet);
    EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().message);
    Cells out;
    if (rows) {
        for (const auto& r : *rows) {
            std::vector<std::string> row;
            for (std::size_t c = 0; c < r.size(); ++c) {
                row.push_back(r[c]);
            }
            out.push_back(std::move(row));
        }
    }
    (void)wb->Close();
    return out;
}

// Each test starts from the same small school, seeded before the server starts, with one
// participant or result for each case of the filters. The expected tables in the tests are worked
// out from these rows, so a change to the seed has to be carried through all of them.
class LedgerHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        REQUIRE_PG(db_);
        AddStaff({testsupport::kEvilUser, {"u-opra", "Operator", "opra@sekolah.id", "OPRA"}});
        // The two roles differ in one menu only: EVIL gets every code and OPRA every code but one.
        // A refusal for OPRA can thus be put down to that single missing row and not to a role
        // without rights.
        db_.Exec("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        db_.Exec(
            "INSERT INTO role_menus (role_code, menu_code) SELECT 'OPRA', code FROM menus WHERE "
            "code <> '0019A'");
        Insert(db_, {JurusanRow{.id = "jr-1", .kode = "IPA", .nama = "Ilmu Alam"},
                     JurusanRow{.id = "jr-2", .kode = "IPS", .nama = "Ilmu Sosial"}});
        // G has the sub-groups H1 and H2; H1 has H1a, which G does not reach.
        Insert(db_, {GroupRow{.id = "g", .name = "X"},
                     GroupRow{.id = "h1", .name = "X-1", .parent_id = "g"},
                     GroupRow{.id = "h2", .name = "X-2", .parent_id = "g"},
                     GroupRow{.id = "h1a", .name = "X-1a", .parent_id = "h1"},
                     GroupRow{.id = "y", .name = "Y"}});
        struct Student {
            const char *id, *no, *name, *jurusan, *group;
        };
        // The groups are spread on purpose: one participant directly in g, one in each of its
        // sub-groups, one a level deeper, one in an unrelated group and one in none.
        const Student students[] = {
            {"p-1", "U-001", "Ani", "jr-1", "g"},    {"p-2", "U-002", "Budi", "jr-2", "h1"},
            {"p-3", "U-003", "Citra", "jr-1", "h2"}, {"p-4", "U-004", "Dodi", "jr-1", "h1a"},
            {"p-5", "U-005", "Eka", "jr-1", "y"},    {"p-6", "U-006", "Fajar", "jr-2", ""},
        };
        for (const auto& s : students) {
            Insert(db_, PesertaRow{
                            .id = s.id, .no_ujian = s.no, .nama = s.name, .jurusan_id = s.jurusan});
            // An empty group name means no membership row at all, so Fajar can show up only in
            // queries that give no group.
            if (*s.group != '\0') {
                Insert(db_, GroupMemberRow{.id = std::string("m-") + s.id,
                                           .group_id = s.group,
                                           .student_id = s.id});
            }
        }
        // The second subject has no nama, which lets the tests tell a missing name from a missing
        // subject: its code still appears while its name is empty.
        Insert(db_, {MatpelRow{.id = "m-1", .kode_mapel = "MTK", .nama = "Matematika"},
                     MatpelRow{.id = "m-2", .kode_mapel = "IPA"}});
        // The third bank has no subject at all, so its column title in the workbook ends in an
        // empty "Matpel:".
        Insert(db_,
               {BanksoalRow{
                    .id = "b-1", .kode_banksoal = "MTK-1", .matpel_id = "m-1", .author = "u-evil"},
                BanksoalRow{
                    .id = "b-2", .kode_banksoal = "IPA-1", .matpel_id = "m-2", .author = "u-evil"},
                BanksoalRow{.id = "b-3", .kode_banksoal = "BIN-1", .author = "u-evil"}});
        Insert(db_, EventRow{.id = "ev-1", .name = "PAS Ganjil"});
        // Created in the order j-3, j-1, j-2, j-ev.
        AddJadwal("j-3", "UH-3", std::nullopt, 1);
        // The last argument is the creation minute. It is what puts UH-3 before UH-1 in the
        // per-participant workbook, where sorting by id or alias would not.
        AddJadwal("j-1", "UH-1", std::nullopt, 2);
        AddJadwal("j-2", "UH-2", "ev-1", 3);
        AddJadwal("j-ev", "PAS", "ev-1", 4);
        AddResult("h-1a", "p-1", "j-1", "b-1", 100, 5, 2);
        // 85 automatic plus 0.5 manual points make 85.5 of 90, a check point of 95. With the 84.5
        // of the next result, this gives two halves that show how the workbook rounds.
        AddResult("h-1b", "p-1", "j-2", "b-2", 90, 85, 0.5);
        AddResult("h-1c", "p-1", "j-3", "b-1", 100, 84.5, 0);
        // Two attempts of one schedule and bank.
        AddResult("h-2a", "p-2", "j-1", "b-1", 100, 30, 0);
        AddResult("h-2b", "p-2", "j-1", "b-1", 100, 40, 0);
        // Dodi sits two levels below g, so this result must appear for groupId=h1 and stay out of
        // groupId=g.
        AddResult("h-4", "p-4", "j-1", "b-1", 100, 50, 0);
        AddResult("h-5", "p-5", "j-ev", "b-3", 50, 25, 0);
        // A bank that is gone, and a schedule that is gone.
        AddResult("h-6a", "p-6", "j-1", "b-gone", 10, 3, 0);
        // No schedule j-gone is ever inserted. Fajar is thus expected to show h-6a alone.
        AddResult("h-6b", "p-6", "j-gone", "b-1", 10, 4, 0);

        StartServer();
        // Login needs the running server, and the token it gives is what the one-argument Get
        // sends from here on.
        staff_ = Login("evil@sekolah.id");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty token.
        ASSERT_FALSE(staff_.empty());
    }

    // A schedule created minute minutes into 2026.
    void AddJadwal(const std::string& id,
                   const std::string& alias,
                   const testsupport::Text& event,
                   int minute) {
        // The minute is split into hours and minutes, so 101 becomes 01:41:00. Values from 0 to
        // 1439 stay within the first day and keep the order of creation equal to the order of the
        // numbers.
        Insert(db_, JadwalRow{.id = id,
                              .alias = alias,
                              .event_id = event,
                              .created_by = "u-evil",
                              .view_result = true,
                              .created_at = fmt::format("2026-01-01 {:02}:{:02}:00", minute / 60,
                                                        minute % 60)});
    }

    // The result of attempt su-<id>; its check point to six places, as the
    // ledger's figures are written.
    void AddResult(const std::string& id,
                   const std::string& peserta,
                   const std::string& jadwal,
                   const std::string& bank,
                   double max,
                   double got_auto,
                   double got_manual) {
        // Rounding strips the noise of binary fractions, so that 7 of 100 is stored as 7 and not
        // as a value a hair above it. The maximum must not be 0, as it is the divisor.
        const double cp = std::round((got_auto + got_manual) / max * 100 * 1e6) / 1e6;
        // The attempt id is built from the result id, so two results of the same participant,
        // schedule and bank, such as h-2a and h-2b, still count as separate attempts.
        Insert(db_, HasilUjianRow{.id = id,
                                  .ujian_id = "su-" + id,
                                  .banksoal_id = bank,
                                  .peserta_id = peserta,
                                  .jadwal_id = jadwal,
                                  .check_point_max = max,
                                  .check_point = cp,
                                  .check_point_auto = got_auto,
                                  .check_point_manual = got_manual});
    }

    HttpReply Get(const std::string& path_and_query, const std::string& token) {
        return Http("GET", srv_->Url(path_and_query), {"Authorization: Bearer " + token});
    }
    HttpReply Get(const std::string& path_and_query) { return Get(path_and_query, staff_); }

    // Asks for a workbook and answers its path in the storage folder, after
    // checking that the address names it and serves it without login.
    std::string Workbook(const std::string& query) {
        // Fatal gtest assertions need a function that returns void, so this helper marks failures
        // with EXPECT and answers an empty string. Each caller must assert that the path is not
        // empty before opening it.
        auto r = Get("/api/v1/ledger-pesertas/excel?" + query);
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200) {
            return "";
        }
        const std::string url(JsonOf(r).at("data").as_string());
        // The pattern is tied to the end of the address but not to its start, so host and port may
        // vary. The group leaves out the "/wormhole/" prefix, because the rest is the path
        // relative to the storage folder. The name is 19 digits followed by an id in UUID form.
        static const std::regex name(
            R"(/wormhole/(excel-output/ledger-student-[0-9]{19}-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.xlsx)$)");
        // The matches point into url, so url has to be a named string that outlives them.
        std::smatch m;
        EXPECT_TRUE(std::regex_search(url, m, name)) << url;
        if (m.empty()) {
            return "";
        }
        const std::string rel = m[1];
        const std::string path = srv_->StoragePath() + "/" + rel;
        EXPECT_TRUE(fs::exists(path)) << path;
        auto served = Http("GET", srv_->Url("/wormhole/" + rel));
        EXPECT_EQ(served.status, 200);
        // Comparing sizes catches an answer that has status 200 but carries a cut or different
        // body.
        EXPECT_EQ(served.body.size(), fs::file_size(path));
        return path;
    }

    std::string staff_;
};

// Separates the two refusals: without a token the answer is 401, and with a valid login whose role
// lacks the menu it is 403.
TEST_F(LedgerHttpTest, RoutesAreGuarded) {
    const std::string opra = Login("opra@sekolah.id");
    ASSERT_FALSE(opra.empty());
    for (const char* path : {"/api/v1/ledger-pesertas", "/api/v1/ledger-pesertas/excel"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Http("GET", srv_->Url(path)).status, 401);
        auto refused = Get(path, opra);
        EXPECT_EQ(refused.status, 403) << refused.body;
    }
    // A refused workbook is never written.
    EXPECT_FALSE(fs::exists(srv_->StoragePath() + "/excel-output"));
}

// Runs a table of queries against the seeded school and compares the paging figures, the order of
// participants and the set of results in each row. After that a few rows are compared whole, field
// by field.
TEST_F(LedgerHttpTest, PageRowsFollowTheFilter) {
    struct Case {
        std::string query;
        // no_ujian -> the row's result ids, sorted
        std::vector<std::pair<std::string, std::vector<std::string>>> rows;
        // The expected last page is the total divided by the page size, rounded up: 6 participants
        // at 4 a page give 2. With no participants it is 0, while the current page stays 1.
        int current_page = 1, last_page = 1;
        std::int64_t total;
    };
    // Stands for a participant who is listed although nothing matched. Such a row still counts
    // toward the total.
    const std::vector<std::string> none;
    // Rows are compared by position, so each list must be in the order of no_ujian. For groupId=g
    // the count is Ani directly, Budi through h1 and Citra through h2, hence 3; adding
    // jurusanId=jr-1 takes Budi out and leaves 2.
    const std::vector<Case> cases = {
        // The gone bank's result stays, the gone schedule's does not.
        {"",
         {{"U-001", {"h-1a", "h-1b", "h-1c"}},
          {"U-002", {"h-2a", "h-2b"}},
          {"U-003", none},
          {"U-004", {"h-4"}},
          {"U-005", {"h-5"}},
          {"U-006", {"h-6a"}}},
         1,
         1,
         6},
        // G with its sub-groups H1 and H2, not H1's own sub-group.
        {"groupId=g",
         {{"U-001", {"h-1a", "h-1b", "h-1c"}}, {"U-002", {"h-2a", "h-2b"}}, {"U-003", none}},
         1,
         1,
         3},
        {"groupId=h1", {{"U-002", {"h-2a", "h-2b"}}, {"U-004", {"h-4"}}}, 1, 1, 2},
        {"groupId=g&jurusanId=jr-1",
         {{"U-001", {"h-1a", "h-1b", "h-1c"}}, {"U-003", none}},
         1,
         1,
         2},
        {"jurusanId=jr-2", {{"U-002", {"h-2a", "h-2b"}}, {"U-006", {"h-6a"}}}, 1, 1, 2},
        // The event narrows results, never participants.
        {"groupId=g&eventId=ev-1",
         {{"U-001", {"h-1b"}}, {"U-002", none}, {"U-003", none}},
         1,
         1,
         3},
        {"groupId=g&eventId=no-such-event",
         {{"U-001", none}, {"U-002", none}, {"U-003", none}},
         1,
         1,
         3},
        // Empty values count as absent; a page that is no number reads as the first.
        {"groupId=&jurusanId=&eventId=&page=&perPage=4",
         {{"U-001", {"h-1a", "h-1b", "h-1c"}},
          {"U-002", {"h-2a", "h-2b"}},
          {"U-003", none},
          {"U-004", {"h-4"}}},
         1,
         2,
         6},
        {"perPage=4&page=2", {{"U-005", {"h-5"}}, {"U-006", {"h-6a"}}}, 2, 2, 6},
        {"perPage=4&page=abc",
         {{"U-001", {"h-1a", "h-1b", "h-1c"}},
          {"U-002", {"h-2a", "h-2b"}},
          {"U-003", none},
          {"U-004", {"h-4"}}},
         1,
         2,
         6},
        {"groupId=nobody", {}, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto r = Get("/api/v1/ledger-pesertas?" + c.query);
        ASSERT_EQ(r.status, 200) << r.body;
        // This makes a copy, so the reference to the rows taken below stays valid for the whole
        // pass.
        auto page = JsonOf(r).at("data");
        EXPECT_EQ(page.at("current_page"), c.current_page);
        EXPECT_EQ(page.at("last_page"), c.last_page);
        EXPECT_EQ(page.at("total"), c.total);
        const auto& rows = page.at("data").as_array();
        // Must be fatal, since the loop uses the same index for the expected rows.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].at("peserta").at("no_ujian"), c.rows[i].first.c_str());
            std::vector<std::string> ids;
            for (const auto& h : rows[i].at("results").as_array()) {
                ids.emplace_back(h.at("id").as_string());
            }
            // The order of results within a row is not part of what is checked, so the ids are
            // sorted first. Duplicates are kept and would show as a difference.
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, c.rows[i].second) << c.rows[i].first;
        }
    }

    // One row whole: the participant, then each result with its names.
    auto r = Get("/api/v1/ledger-pesertas?groupId=h2");
    ASSERT_EQ(r.status, 200) << r.body;
    // Citra is the only member of h2 and has no results. The raw body is searched to make sure the
    // list is written as an empty array and not as null or left out.
    EXPECT_NE(r.body.find(R"("results":[])"), std::string::npos) << r.body;
    // Major jr-2 holds Budi and Fajar, so the second page of size 1 is Fajar alone.
    auto six = Get("/api/v1/ledger-pesertas?jurusanId=jr-2&perPage=1&page=2");
    ASSERT_EQ(six.status, 200) << six.body;
    // With the bank gone, its id and code and the subject's fields turn into empty strings, while
    // the figures stay: 3 of 10 gives 30. The order of keys does not matter in this comparison,
    // but the order of array elements does.
    EXPECT_EQ(JsonOf(six).at("data").at("data"),
              boost::json::parse(R"([{"peserta":{"id":"p-6","name":"Fajar","no_ujian":"U-006",)"
                                 R"("ava":"","status":0},"results":[{"id":"h-6a",)"
                                 R"("jadwal_id":"j-1","banksoal_id":"","banksoal_code":"",)"
                                 R"("matpel_name":"","matpel_code":"","jadwal_alias":"UH-1",)"
                                 R"("check_point_max":10,"check_point":30,)"
                                 R"("check_point_auto":3,"check_point_manual":0}]}])"));
    auto one = Get("/api/v1/ledger-pesertas?groupId=g&eventId=ev-1&perPage=1");
    ASSERT_EQ(one.status, 200) << one.body;
    // Here the subject exists but has no name, so only matpel_name is empty. The manual half point
    // stays separate from the automatic 85, and both together give 95.
    EXPECT_EQ(JsonOf(one).at("data").at("data").at(0).at("results"),
              boost::json::parse(R"([{"id":"h-1b","jadwal_id":"j-2","banksoal_id":"b-2",)"
                                 R"("banksoal_code":"IPA-1","matpel_name":"",)"
                                 R"("matpel_code":"IPA","jadwal_alias":"UH-2",)"
                                 R"("check_point_max":90,"check_point":95,)"
                                 R"("check_point_auto":85,"check_point_manual":0.5}])"));
}

// Checks the layout in which a participant takes as many rows as they have results, with the
// number and name merged down the block. The same file is read by both readers.
TEST_F(LedgerHttpTest, WorkbookWithOneRowPerResult) {
    // Any code but exactly "zurozivir" writes this layout.
    for (const char* code : {"", "&code=Zurozivir", "&code=zurozivir%20"}) {
        SCOPED_TRACE(code);
        const std::string path = Workbook(std::string("groupId=g") + code);
        ASSERT_FALSE(path.empty());
        auto cells = ReadSheet(path, "Ledger siswa");
        // Rows 1 to 8 are the heading and rows 9 to 13 the five expected results. The check is
        // fatal because the lines below index up to row 13; the exact count is compared further
        // down.
        ASSERT_GE(cells.size(), 13u);
        EXPECT_EQ(cells[1], (std::vector<std::string>{"Jurusan", "Semua jurusan"}));
        ASSERT_EQ(cells[2].size(), 2u);
        EXPECT_EQ(cells[2][0], "Group");
        auto groups = cells[2][1];
        std::vector<std::string> names;
        // Splits the group list at commas. With "X,X-1,X-2" the last find gives npos, substr then
        // takes everything to the end, and at becomes npos, which ends the loop. Nothing is
        // trimmed, so a space after a comma would fail the comparison.
        for (std::size_t at = 0; at != std::string::npos;) {
            auto comma = groups.find(',', at);
            names.push_back(groups.substr(at, comma - at));
            at = comma == std::string::npos ? comma : comma + 1;
        }
        // Sorted because the order in which the groups are listed is left open.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"X", "X-1", "X-2"}));
        EXPECT_EQ(cells[3], (std::vector<std::string>{"Event", "Semua event"}));
        EXPECT_EQ(cells[6], (std::vector<std::string>{"NO UJIAN", "NAMA", "HASIL"}));
        EXPECT_EQ(cells[7], (std::vector<std::string>{"", "", "JADWAL", "BANKSOAL", "MATPEL",
                                                      "POINT", "NILAI AKHIR"}));
        // Ani's three results, then Budi's two; Citra has none and takes no row.
        std::multiset<std::vector<std::string>> ani, budi;
        // The first two columns are cut off because only the first row of a block carries them;
        // they are compared on their own below. The multiset leaves the order of one participant's
        // results open but still counts equal rows.
        for (std::size_t i = 8; i < 11; ++i) {
            ani.insert({cells[i].begin() + 2, cells[i].end()});
        }
        for (std::size_t i = 11; i < 13; ++i) {
            budi.insert({cells[i].begin() + 2, cells[i].end()});
        }
        EXPECT_EQ(cells[8][0], "U-001");
        EXPECT_EQ(cells[8][1], "Ani");
        // The second row of Ani's block is blank in column A, as the merge A9:A11 shows only the
        // value of its top cell.
        EXPECT_EQ(cells[9][0], "");
        EXPECT_EQ(cells[11][0], "U-002");
        EXPECT_EQ(cells[11][1], "Budi");
        // The points are rounded to whole numbers with halves going to the even one: 84.5 becomes
        // 84 and 85.5 becomes 86. They are padded to two places, hence the space in " 7/100". The
        // final mark in the last column keeps its fraction.
        EXPECT_EQ(ani, (std::multiset<std::vector<std::string>>{
                           {"UH-1", "MTK-1", "Matematika", " 7/100", "7"},
                           {"UH-2", "IPA-1", "", "86/90", "95"},
                           {"UH-3", "MTK-1", "Matematika", "84/100", "84.5"}}));
        EXPECT_EQ(budi, (std::multiset<std::vector<std::string>>{
                            {"UH-1", "MTK-1", "Matematika", "30/100", "30"},
                            {"UH-1", "MTK-1", "Matematika", "40/100", "40"}}));
        EXPECT_EQ(cells.size(), 13u);
        // Three results for Ani give A9:A11 and two for Budi give A12:A13, each repeated in column
        // B. C7:G7 spans the title over the five result columns.
        EXPECT_EQ(testsupport::ReadXlsxSheet(path).merges,
                  (std::set<std::string>{"A7:A8", "B7:B8", "C7:G7", "A9:A11", "B9:B11", "A12:A13",
                                         "B12:B13"}));

        auto py = Openpyxl(path);
        ASSERT_TRUE(py.is_object());
        EXPECT_EQ(py.at("sheets"), boost::json::parse(R"(["Ledger siswa"])"));
        EXPECT_EQ(py.at("active"), "Ledger siswa");
        EXPECT_EQ(py.at("merged"),
                  boost::json::parse(
                      R"(["A12:A13","A7:A8","A9:A11","B12:B13","B7:B8","B9:B11","C7:G7"])"));
        // Column F holds the points. These are compared as a set of three for the same reason as
        // above: the order within Ani's block is open.
        const auto& pc = py.at("cells");
        EXPECT_EQ((std::multiset<std::string>{std::string(pc.at("F9").as_string()),
                                              std::string(pc.at("F10").as_string()),
                                              std::string(pc.at("F11").as_string())}),
                  (std::multiset<std::string>{" 7/100", "86/90", "84/100"}));
        EXPECT_EQ(py.at("cells").at("A9"), "U-001");
        // Widths as set plus the padding the format adds.
        auto widths = py.at("widths").as_object();
        // Each entry is first column, last column and width, so index 2 is the width. Cutting it
        // to a whole number keeps the exact fraction of the padding out of the check.
        auto width = [&](const char* col) {
            return static_cast<int>(widths.at(col).at(2).to_number<double>());
        };
        EXPECT_EQ(width("A"), 31);
        EXPECT_EQ(width("B"), 41);
        // Neighbouring columns of equal width form one entry under the first letter, so there is
        // no key "C" to look up; the last column number shows how far the entry reaches.
        EXPECT_EQ(widths.at("B").at(1), 3) << "B and C share the width";
        EXPECT_EQ(width("D"), 21);
        EXPECT_EQ(widths.at("D").at(1), 7);
        // Header filled, body plain, both bordered; no wrap in this layout.
        EXPECT_EQ(py.at("look"), boost::json::parse(R"({"A2":[null,false,"thin"],)"
                                                    R"("A7":["FFFFFDD0",false,"thin"],)"
                                                    R"("C7":["FFFFFDD0",false,"thin"],)"
                                                    R"("C8":["FFFFFDD0",false,"thin"],)"
                                                    R"("C9":[null,false,"thin"]})"));
    }
}

// Checks the other layout, with one row per participant and one column per pair of schedule and
// bank. It then repeats the request with an event, with a major and with a filter that leaves no
// results.
TEST_F(LedgerHttpTest, WorkbookWithOneRowPerParticipant) {
    const std::string path = Workbook("groupId=g&code=zurozivir");
    ASSERT_FALSE(path.empty());
    auto cells = ReadSheet(path, "Ledger peserta");
    // Eight heading rows plus Ani and Budi. Citra has no result and gets no row here either.
    ASSERT_EQ(cells.size(), 10u);
    EXPECT_EQ(cells[6], (std::vector<std::string>{"NO UJIAN", "NAMA", "HASIL"}));
    // Columns by the schedules' creation: j-3, j-1, j-2.
    EXPECT_EQ(cells[7],
              (std::vector<std::string>{"", "", "Jadwal:UH-3\nBanksoal:MTK-1\nMatpel:Matematika\n",
                                        "Jadwal:UH-1\nBanksoal:MTK-1\nMatpel:Matematika\n",
                                        "Jadwal:UH-2\nBanksoal:IPA-1\nMatpel:\n"}));
    EXPECT_EQ(cells[8], (std::vector<std::string>{"U-001", "Ani", "84/100", " 7/100", "86/90"}));
    // Budi's two results of one schedule and bank share a column.
    ASSERT_EQ(cells[9].size(), 5u);
    EXPECT_EQ(cells[9][0], "U-002");
    EXPECT_EQ(cells[9][2], "-");
    // Both results fall into one cell and which of them is shown is left open, so either value
    // passes.
    EXPECT_TRUE(cells[9][3] == "30/100" || cells[9][3] == "40/100") << cells[9][3];
    EXPECT_EQ(cells[9][4], "-");
    // Three columns make C7:E7. There are no merges below the heading, because no participant
    // takes more than one row.
    EXPECT_EQ(testsupport::ReadXlsxSheet(path).merges,
              (std::set<std::string>{"A7:A8", "B7:B8", "C7:E7"}));

    auto py = Openpyxl(path);
    ASSERT_TRUE(py.is_object());
    EXPECT_EQ(py.at("active"), "Ledger peserta");
    EXPECT_EQ(py.at("merged"), boost::json::parse(R"(["A7:A8","B7:B8","C7:E7"])"));
    EXPECT_EQ(py.at("height8").to_number<double>(), 57.0);
    auto widths = py.at("widths").as_object();
    // Only column C is looked up, as C to E share one width and form a single entry that ends at
    // column 5.
    EXPECT_EQ(static_cast<int>(widths.at("C").at(2).to_number<double>()), 25);
    EXPECT_EQ(widths.at("C").at(1), 5);
    EXPECT_EQ(py.at("look"), boost::json::parse(R"({"A2":[null,false,"thin"],)"
                                                R"("A7":["FFFFFDD0",false,"thin"],)"
                                                R"("C7":["FFFFFDD0",true,"thin"],)"
                                                R"("C8":["FFFFFDD0",true,"thin"],)"
                                                R"("C9":[null,false,"thin"]})"));

    // An event names itself and keeps only its columns; majors are named.
    const std::string ev = Workbook("eventId=ev-1&code=zurozivir");
    ASSERT_FALSE(ev.empty());
    auto evc = ReadSheet(ev, "Ledger peserta");
    // Without a group filter only Ani and Eka have results in this event, so the other four
    // participants take no row.
    ASSERT_EQ(evc.size(), 10u);
    EXPECT_EQ(evc[3], (std::vector<std::string>{"Event", "PAS Ganjil"}));
    EXPECT_EQ(evc[7], (std::vector<std::string>{"", "", "Jadwal:UH-2\nBanksoal:IPA-1\nMatpel:\n",
                                                "Jadwal:PAS\nBanksoal:BIN-1\nMatpel:\n"}));
    // Each participant has a result in one of the two columns, and the dash marks the one without.
    EXPECT_EQ(evc[8], (std::vector<std::string>{"U-001", "Ani", "86/90", "-"}));
    EXPECT_EQ(evc[9], (std::vector<std::string>{"U-005", "Eka", "-", "25/50"}));
    const std::string ipa = Workbook("jurusanId=jr-1&code=zurozivir");
    ASSERT_FALSE(ipa.empty());
    EXPECT_EQ(ReadSheet(ipa, "Ledger peserta")[1],
              (std::vector<std::string>{"Jurusan", "Ilmu Alam"}));

    // No result at all: the header keeps one empty result column.
    const std::string empty = Workbook("eventId=no-such-event&code=zurozivir");
    ASSERT_FALSE(empty.empty());
    auto ec = ReadSheet(empty, "Ledger peserta");
    // Row 8 holds no text in this case, so the reader stops at row 7 although the merges still
    // reach row 8.
    ASSERT_EQ(ec.size(), 7u);
    // An event that does not exist still filters out every result, yet the heading falls back to
    // the text for all events.
    EXPECT_EQ(ec[3], (std::vector<std::string>{"Event", "Semua event"}));
    EXPECT_EQ(ec[6], (std::vector<std::string>{"NO UJIAN", "NAMA", "HASIL"}));
    auto epy = Openpyxl(empty);
    ASSERT_TRUE(epy.is_object());
    // A single result column needs no merge across, so only the two merges down the heading
    // remain.
    EXPECT_EQ(epy.at("merged"), boost::json::parse(R"(["A7:A8","B7:B8"])"));
}

// Covers the step from one-letter to two-letter column names, using 26 result columns that run
// from C to AB.
TEST_F(LedgerHttpTest, ColumnsRunPastZ) {
    // Eka's event result (the oldest schedule) in C, then 25 newer schedules:
    // the 25th column (0-based 24) sits in AA.
    for (int i = 1; i <= 25; ++i) {
        // The padding to two digits keeps ids and aliases in the same order as the numbers.
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        // Starting at minute 101 places these schedules after all seeded ones, so PAS keeps column
        // C and schedule number i lands i columns to its right.
        AddJadwal("jc-" + n, "C" + n, std::nullopt, 100 + i);
        AddResult("hc-" + n, "p-5", "jc-" + n, "b-1", 100, i, 0);
    }
    const std::string path = Workbook("groupId=y&code=zurozivir");
    ASSERT_FALSE(path.empty());
    auto py = Openpyxl(path);
    ASSERT_TRUE(py.is_object());
    const auto& cells = py.at("cells");
    EXPECT_EQ(cells.at("C8"), "Jadwal:PAS\nBanksoal:BIN-1\nMatpel:\n");
    EXPECT_EQ(cells.at("C9"), "25/50");
    EXPECT_EQ(cells.at("D9"), " 1/100");
    // C is the 3rd letter and Z the 26th, so Z is 23 columns after C and holds schedule 23.
    // Schedule 24 is the first to need two letters.
    EXPECT_EQ(cells.at("Z8"), "Jadwal:C23\nBanksoal:MTK-1\nMatpel:Matematika\n");
    EXPECT_EQ(cells.at("AA8"), "Jadwal:C24\nBanksoal:MTK-1\nMatpel:Matematika\n");
    EXPECT_EQ(cells.at("AA9"), "24/100");
    EXPECT_EQ(cells.at("AB9"), "25/100");
    // Only cells with a value are listed, so a missing AC8 shows that no 27th result column was
    // written.
    EXPECT_FALSE(cells.as_object().contains("AC8"));
    EXPECT_EQ(py.at("merged"), boost::json::parse(R"(["A7:A8","B7:B8","C7:AB7"])"));
}

}  // namespace
