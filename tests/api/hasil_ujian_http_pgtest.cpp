// Result lists and previews over real HTTP against the real binary and
// database, on results written straight into the table.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/util/cipher.hpp"
#include "internal/util/ids.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

using testsupport::BanksoalRow;
using testsupport::GroupMemberRow;
using testsupport::GroupRow;
using testsupport::HasilUjianRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JadwalRow;
using testsupport::JawabanPesertaRow;
using testsupport::JsonOf;
using testsupport::JurusanRow;
using testsupport::PesertaRow;

// Results of schedule jadwal for participants first..last: result h-NNN of
// participant p-NNN, code01_correct and check_point NNN, code16_void 7, the
// higher numbers written later.
std::vector<HasilUjianRow> Results(const std::string& jadwal,
                                   int first,
                                   int last,
                                   const std::string& tag) {
    std::vector<HasilUjianRow> out;
    for (int i = first; i <= last; ++i) {
        // Even numbers take bank b-2 and odd ones b-1, so h-002 belongs to the same bank as the
        // answers SetUp writes for p-002. created_at turns i into hours and minutes: 5 gives 00:05
        // and 71 gives 01:11, so each result is a minute newer than the one before, which the
        // newest-first pages rely on.
        HasilUjianRow h{.id = tag + fmt::format("{:03}", i),
                        .ujian_id = "su-" + tag + std::to_string(i),
                        .banksoal_id = i % 2 == 0 ? "b-2" : "b-1",
                        .peserta_id = fmt::format("p-{:03}", i),
                        .jadwal_id = jadwal,
                        .check_point_max = 100,
                        .check_point = static_cast<double>(i),
                        .check_point_auto = static_cast<double>(i),
                        .created_at = fmt::format("2026-01-01 {:02}:{:02}:00", i / 60, i % 60),
                        .updated_at = "2026-01-01"};
        // The array counts from zero while the JSON keys count from 01: codes[0] comes out as
        // code01_correct and codes[15] as code16_void. Filling both ends with different values
        // shows a mapping that is shifted by one.
        h.codes[0].correct = i;
        h.codes[15].void_ = 7;
        out.push_back(h);
    }
    return out;
}

// Each test starts from the same rows, written before the server starts, and holds two tokens: one
// of a staff user and one of participant p-001. The expected totals in the tests are counted from
// these rows, so a row added here changes them.
class HasilUjianHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        // A fatal failure in SetUp also skips the test body, so no request goes out when the
        // database cannot be reached.
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser});
        // Gives the role every menu in the table, so the staff requests below are judged by their
        // data and not by a missing menu right.
        db_.Exec("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        Insert(db_, JurusanRow{.id = "jr-1", .kode = "IPA", .nama = "Ilmu Alam"});
        // p-005 is gone: its result names nobody.
        std::vector<PesertaRow> pesertas;
        // 71 results make two full pages of 35 and a last page with one row. p-003 points at a
        // major that has no row, which serves both the jr-none filter and the row with an empty
        // major.
        for (int i = 1; i <= 71; ++i) {
            if (i != 5) {
                pesertas.push_back({.id = fmt::format("p-{:03}", i),
                                    .no_ujian = fmt::format("U-{:03}", i),
                                    .nama = "Siswa " + std::to_string(i),
                                    .jurusan_id = i == 3 ? "jr-none" : "jr-1"});
            }
        }
        Insert(db_, pesertas);
        Insert(db_, {BanksoalRow{.id = "b-1", .kode_banksoal = "MTK-1", .author = "u-evil"},
                     BanksoalRow{.id = "b-2", .kode_banksoal = "IPA-1", .author = "u-evil"}});
        // Only j-1 sets view_result. The participant test depends on j-2 leaving it at the
        // builder's default.
        Insert(db_, {JadwalRow{
                         .id = "j-1", .alias = "UH-1", .created_by = "u-evil", .view_result = true},
                     JadwalRow{.id = "j-2", .alias = "UH-2", .created_by = "u-evil"}});
        // The tags keep the ids apart, since all three calls produce number 001 for p-001.
        // Together they write 71 + 1 + 1 = 73 results, the total expected when no schedule is
        // named. No schedule row exists for j-gone.
        Insert(db_, Results("j-1", 1, 71, "h-"));
        Insert(db_, Results("j-2", 1, 1, "h2-"));
        Insert(db_, Results("j-gone", 1, 1, "h3-"));
        Insert(db_, {GroupRow{.id = "g-1", .name = "X-1"}, GroupRow{.id = "g-2", .name = "X-2"}});
        // p-002 sits in both groups on purpose: g-1 and g-2 have four memberships but three
        // people, so a plain join would count h-002 twice and give 4 instead of 3.
        Insert(db_, {GroupMemberRow{.id = "m1", .group_id = "g-1", .student_id = "p-001"},
                     GroupMemberRow{.id = "m2", .group_id = "g-1", .student_id = "p-002"},
                     GroupMemberRow{.id = "m3", .group_id = "g-2", .student_id = "p-002"},
                     GroupMemberRow{.id = "m4", .group_id = "g-2", .student_id = "p-010"}});
        // a-2 is inserted before a-1 although it was created a second later, so insertion order
        // cannot pass for order by time. a-x has the same participant, bank and question as a-1
        // but another schedule, and it is the oldest; a preview that ignored the schedule would
        // list it first.
        Insert(db_, {JawabanPesertaRow{.id = "a-2",
                                       .banksoal_id = "b-2",
                                       .soal_id = "s-2",
                                       .peserta_id = "p-002",
                                       .jadwal_id = "j-1",
                                       .created_at = "2026-01-01 08:00:02"},
                     JawabanPesertaRow{.id = "a-1",
                                       .banksoal_id = "b-2",
                                       .soal_id = "s-1",
                                       .peserta_id = "p-002",
                                       .jadwal_id = "j-1",
                                       .jawab = "B",
                                       .ragu_ragu = true,
                                       .iscorrect = true,
                                       .answered = true,
                                       .checked = true,
                                       .point = 2.5,
                                       .created_at = "2026-01-01 08:00:01"},
                     JawabanPesertaRow{.id = "a-x",
                                       .banksoal_id = "b-2",
                                       .soal_id = "s-1",
                                       .peserta_id = "p-002",
                                       .jadwal_id = "j-2",
                                       .jawab = "C",
                                       .answered = true,
                                       .checked = true,
                                       .created_at = "2026-01-01 08:00:00"}});

        // The table receives only the hash of this token while the requests send the plain text,
        // so the plain text has to be kept in the fixture. p-001 must already be inserted, or the
        // update would match no row.
        peserta_token_ = "p-001|" + util::NewUUID() + std::string(36, 'x') + util::NewULID();
        db_.Exec("UPDATE pesertas SET api_token = '" + util::GetHash(peserta_token_) +
                 "' WHERE id = 'p-001'");

        StartServer();
        staff_ = Login("evil@sekolah.id");
        ASSERT_FALSE(staff_.empty());
    }

    // Sends the request as the staff user. Tests that need no token, or the participant's, call
    // Http directly.
    HttpReply Get(const std::string& path_and_query) {
        return Http("GET", srv_->Url(path_and_query), {"Authorization: Bearer " + staff_});
    }

    std::string staff_;
    std::string peserta_token_;
};

// Runs a table of queries against the paging figures first, then reads all 71 rows in one page to
// check their content, then the raw text for key order, and last a schedule without results.
TEST_F(HasilUjianHttpTest, ListPagesAndFilters) {
    EXPECT_EQ(Http("GET", srv_->Url("/api/v1/hasil-ujians?jadwal_id=j-1")).status, 401);

    struct Page {
        const char* query;
        int current_page, last_page, per_page;
        // Here "to" is the number of rows on the page, not the position of its last row: page 2 of
        // j-1 expects 35, not 70, and page 3 expects 1.
        std::int64_t to, total;
        std::vector<std::string> first_ids;  // the first rows, in order
    };
    // last_page is the total divided by the page size, rounded up: 71 / 35 gives 3 and 71 / 10
    // gives 8. Page 1 runs from h-071 down to h-037, so page 2 opens with h-036. An empty perPage
    // falls back to 35, and an empty group_ids means no filter, not a filter that matches nobody.
    const std::vector<Page> pages = {
        {"jadwal_id=j-1", 1, 3, 35, 35, 71, {"h-071", "h-070"}},
        {"jadwal_id=j-1&page=2", 2, 3, 35, 35, 71, {"h-036", "h-035"}},
        {"jadwal_id=j-1&page=3&perPage=", 3, 3, 35, 1, 71, {"h-001"}},
        {"jadwal_id=j-1&perPage=10&page=8", 8, 8, 10, 1, 71, {"h-001"}},
        // p-002 is in both groups and counts once.
        {"jadwal_id=j-1&group_ids=g-1,g-2", 1, 1, 35, 3, 3, {"h-010", "h-002", "h-001"}},
        // An empty item between two commas matches nobody, the others still do.
        {"jadwal_id=j-1&group_ids=g-2,,", 1, 1, 35, 2, 2, {"h-010", "h-002"}},
        {"jadwal_id=j-1&group_ids=", 1, 3, 35, 35, 71, {"h-071"}},
        {"jadwal_id=j-1&jurusan_ids=jr-none", 1, 1, 35, 1, 1, {"h-003"}},
        // No schedule: every schedule's results, newest first.
        {"perPage=100", 1, 1, 100, 73, 73, {"h-071"}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.query);
        auto r = Get(std::string("/api/v1/hasil-ujians?") + p.query);
        ASSERT_EQ(r.status, 200) << r.body;
        auto page = JsonOf(r).at("data");
        EXPECT_EQ(page.at("current_page"), p.current_page);
        EXPECT_EQ(page.at("last_page"), p.last_page);
        EXPECT_EQ(page.at("per_page"), p.per_page);
        EXPECT_EQ(page.at("to"), p.to);
        EXPECT_EQ(page.at("total"), p.total);
        const auto& rows = page.at("data").as_array();
        // This has to be fatal: the loop below indexes rows by the length of first_ids, and a
        // short page would be read past its end.
        ASSERT_EQ(static_cast<std::int64_t>(rows.size()), p.to);
        for (std::size_t i = 0; i < p.first_ids.size(); ++i) {
            EXPECT_EQ(rows[i].at("id").as_string(), p.first_ids[i]);
        }
    }

    // Rows name participant and major; a gone participant or major leaves them empty.
    auto r = Get("/api/v1/hasil-ujians?jadwal_id=j-1&perPage=71");
    ASSERT_EQ(r.status, 200) << r.body;
    auto rows = JsonOf(r).at("data").at("data").as_array();
    ASSERT_EQ(rows.size(), 71u);
    // With the newest first and all 71 on one page, participant n is at index 71 - n: row(71) is
    // rows[0] and row(4) is rows[67]. It works for n from 1 to 71 only.
    auto row = [&](int n) { return rows[71 - n]; };
    EXPECT_EQ(row(4).at("peserta"),
              boost::json::parse(R"({"id":"p-004","name":"Siswa 4","no_ujian":"U-004",)"
                                 R"("ava":"","status":0})"));
    EXPECT_EQ(row(4).at("jurusan"),
              boost::json::parse(R"({"id":"jr-1","kode":"IPA","nama":"Ilmu Alam"})"));
    // h-004 refers to b-2, which exists, yet the list sends the bank with empty fields. The
    // preview of a single result is where the bank is filled in.
    EXPECT_EQ(row(4).at("banksoal"),
              boost::json::parse(R"({"id":"","kode_banksoal":"","matpel_name":""})"));
    // to_number accepts both JSON forms of a whole number, so 4 and 4.0 pass alike.
    EXPECT_EQ(row(4).at("check_point").to_number<double>(), 4.0);
    EXPECT_EQ(row(4).at("code01_correct"), 4);
    EXPECT_EQ(row(4).at("code16_void"), 7);
    // Without the participant there is no way to the major either, so both are empty for p-005.
    // p-003 below still has its participant and loses only the major.
    EXPECT_EQ(row(5).at("peserta").at("id"), "");
    EXPECT_EQ(row(5).at("jurusan").at("id"), "");
    EXPECT_EQ(row(3).at("peserta").at("id"), "p-003");
    EXPECT_EQ(row(3).at("jurusan").at("kode"), "");

    // The counters are flat keys, type 01 to 16, between the totals and duration.
    const std::string& body = r.body;
    // Gives the offset of a key in the raw reply. find stops at the first hit, so the offsets
    // compared below all come from the first row, and the quotes and colon keep a key from
    // matching inside a longer one.
    auto at = [&](const std::string& key) { return body.find("\"" + key + "\":"); };
    EXPECT_LT(at("check_point_manual"), at("code01_correct"));
    EXPECT_LT(at("code01_void"), at("code02_correct"));
    EXPECT_LT(at("code09_void"), at("code10_correct"));
    EXPECT_LT(at("code16_point"), at("code16_void"));
    EXPECT_LT(at("code16_void"), at("duration"));
    // 73 keys in all, of which 64 are the counters, four for each of the 16 types. A nested or
    // additional key would change the sum.
    EXPECT_EQ(JsonOf(r).at("data").at("data").at(0).as_object().size(), 4u + 4u + 64u + 1u);

    // A schedule without results.
    auto none = Get("/api/v1/hasil-ujians?jadwal_id=nothing");
    ASSERT_EQ(none.status, 200) << none.body;
    EXPECT_TRUE(JsonOf(none).at("data").at("data").as_array().empty());
    EXPECT_NE(none.body.find("\"data\":[]"), std::string::npos);
}

// Uses h-002 because its participant has answers in two schedules, and because its bank exists and
// must appear here by its code.
TEST_F(HasilUjianHttpTest, PreviewOfOneResult) {
    auto r = Get("/api/v1/hasil-ujians/h-002");
    ASSERT_EQ(r.status, 200) << r.body;
    auto data = JsonOf(r).at("data");
    auto resume = data.at("resume");
    EXPECT_EQ(resume.at("id"), "h-002");
    EXPECT_EQ(resume.at("peserta").at("name"), "Siswa 2");
    EXPECT_EQ(resume.at("jurusan").at("nama"), "Ilmu Alam");
    EXPECT_EQ(resume.at("banksoal"),
              boost::json::parse(R"({"id":"b-2","kode_banksoal":"IPA-1","matpel_name":""})"));
    EXPECT_EQ(resume.at("code01_correct"), 2);
    EXPECT_EQ(resume.at("duration"), "1h0m0s");
    // Only this attempt's answers, oldest first, a missing answer as "".
    EXPECT_EQ(data.at("answers"),
              boost::json::parse(
                  R"([{"id":"a-1","banksoal_id":"b-2","soal_id":"s-1","peserta_id":"p-002",)"
                  R"("jadwal_id":"j-1","jawab":"B","answered":true,"checked":true,"point":2.5,)"
                  R"("ragu_ragu":true,"is_correct":true},)"
                  R"({"id":"a-2","banksoal_id":"b-2","soal_id":"s-2","peserta_id":"p-002",)"
                  R"("jadwal_id":"j-1","jawab":"","answered":false,"checked":false,"point":0,)"
                  R"("ragu_ragu":false,"is_correct":false}])"));

    // An unknown id is an empty preview, not a failure.
    auto empty = Get("/api/v1/hasil-ujians/no-such-result");
    ASSERT_EQ(empty.status, 200) << empty.body;
    auto e = JsonOf(empty).at("data");
    EXPECT_EQ(e.at("resume").at("id"), "");
    EXPECT_EQ(e.at("resume").at("check_point").to_number<double>(), 0.0);
    EXPECT_TRUE(e.at("answers").as_array().empty());
}

// Calls the participant's own result route with no token, with a staff token and with the
// participant's token.
TEST_F(HasilUjianHttpTest, ParticipantSeesOnlyVisibleSchedules) {
    const std::string url = srv_->Url("/api/v1/ujian-peserta/result");
    EXPECT_EQ(Http("GET", url).status, 401);
    // A staff login is known but is no participant, so the answer is 400 and not the 401 of a
    // missing token.
    EXPECT_EQ(Http("GET", url, {"Authorization: Bearer " + staff_}).status, 400);

    // p-001 has results in j-1 (visible), j-2 (hidden) and a schedule that is gone.
    auto r = Http("GET", url, {"Authorization: Bearer " + peserta_token_});
    ASSERT_EQ(r.status, 200) << r.body;
    // The exam is named by the schedule's alias, and check_point 1 comes from result number 1. The
    // results h2-001 and h3-001 of the same participant must not appear.
    EXPECT_EQ(JsonOf(r).at("data"),
              boost::json::parse(R"([{"id":"h-001","ujian":"UH-1","check_point":1}])"));

    // Hiding j-1 too leaves an empty list, not null.
    db_.Exec("UPDATE jadwals SET view_result = false WHERE id = 'j-1'");
    // The server is already running and has answered this participant once, so the flag must be
    // read from the table again for the change to show.
    auto hidden = Http("GET", url, {"Authorization: Bearer " + peserta_token_});
    ASSERT_EQ(hidden.status, 200) << hidden.body;
    EXPECT_NE(hidden.body.find("\"data\":[]"), std::string::npos) << hidden.body;
}

}  // namespace
