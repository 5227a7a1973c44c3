// The operator view of exam attempts over real HTTP against the real binary
// and database: the list, reset and forced finish.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

using testsupport::HasilUjianRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JawabanPesertaRow;
using testsupport::JsonOf;
using testsupport::PesertaRow;
using testsupport::SiswaUjianRow;

// Each test starts from four attempts of schedule j1 in different states plus one of j2, and acts
// as a staff user whose role holds every menu.
class SiswaUjianHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser});
        // Gives the role every menu there is, so a refusal in these tests comes from the route's
        // logic and not from a missing menu.
        db_.Exec("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        // p1 enrolled, p2 running, p3 finished (with a result), p4's row is gone.
        for (const char* p : {"p1", "p2", "p3"}) {
            Insert(db_, PesertaRow{.id = p,
                                   .no_ujian = std::string("NO-") + p,
                                   .nama = std::string("Nama ") + p,
                                   .api_token = std::string("tok-") + p});
        }
        // Each a second after the one before.
        int status = 0;
        // Counts 0, 1, 2, 3 seconds, which makes a-p4 the newest attempt and fixes the
        // newest-first order the list test expects.
        int age = 0;
        for (const char* p : {"p1", "p2", "p3", "p4"}) {
            Insert(db_,
                   SiswaUjianRow{
                       .id = std::string("a-") + p,
                       .peserta_id = p,
                       .jadwal_id = "j1",
                       .banksoal_id = "b1",
                       .status_ujian = status,
                       .sisa_waktu = 600,
                       .mulai_ujian = status == 0 ? testsupport::Text() : "2026-12-16 08:00:00",
                       .created_at = testsupport::UtcFromNow(std::chrono::seconds(age++))});
            // Steps the status 0, 1, 3, 3 over p1 to p4, so only a-p1 is enrolled and only a-p2 is
            // running.
            status = status == 0 ? 1 : 3;
        }
        // An attempt of p1 in another schedule: it must stay out of the j1 list and its total, and
        // must outlive the reset.
        Insert(db_, SiswaUjianRow{.id = "a-other",
                                  .peserta_id = "p1",
                                  .jadwal_id = "j2",
                                  .banksoal_id = "b1",
                                  .sisa_waktu = 600});
        for (int part : {1, 2}) {
            Insert(db_, JawabanPesertaRow{.id = "s-p2-" + std::to_string(part),
                                          .banksoal_id = "b1",
                                          .soal_id = "q" + std::to_string(part),
                                          .peserta_id = "p2",
                                          .jadwal_id = "j1",
                                          .part = part});
        }
        // The results name participant px, whom no attempt has, so they can only be matched
        // through ujian_id.
        for (const char* a : {"a-p2", "a-p3"}) {
            Insert(db_, HasilUjianRow{.id = std::string("h-") + a,
                                      .ujian_id = a,
                                      .banksoal_id = "b1",
                                      .peserta_id = "px",
                                      .jadwal_id = "j1",
                                      .duration = "00:10:00",
                                      .created_at = "now",
                                      .updated_at = "now"});
        }
        db_.Exec(
            "INSERT INTO devices (id, peserta_id, device_id, device_os, device_name, "
            "ip_address, out_count) VALUES ('d1', 'p2', 'web-1', '', '', '', 0)");
        // The server starts after the rows are in place, and the login needs it running.
        StartServer();
        token_ = Login("evil@sekolah.id");
        ASSERT_FALSE(token_.empty());
    }
};

// A status that is not a number reads as 0 and finds the enrolled a-p1, while an empty one does
// not filter at all.
TEST_F(SiswaUjianHttpTest, ListFiltersByStatus) {
    struct Case {
        const char* query;
        std::vector<std::string> ids;  // newest first
    };
    for (const auto& c : std::vector<Case>{
             {"jadwal_id=j1", {"a-p4", "a-p3", "a-p2", "a-p1"}},
             {"jadwal_id=j1&status=1", {"a-p2"}},
             {"jadwal_id=j1&status=abc", {"a-p1"}},
             {"jadwal_id=j1&status=", {"a-p4", "a-p3", "a-p2", "a-p1"}},
         }) {
        SCOPED_TRACE(c.query);
        auto r = Call("GET", std::string("/api/v1/siswa-ujians?") + c.query);
        ASSERT_EQ(r.status, 200) << r.body;
        auto data = JsonOf(r).at("data");
        // The total ignores the status filter: with status=1 one row is listed and the total is
        // still 4.
        EXPECT_EQ(data.at("total"), 4);  // every attempt of the schedule
        EXPECT_EQ(data.at("per_page"), 35);
        std::vector<std::string> got;
        for (const auto& row : data.at("data").as_array()) {
            got.emplace_back(row.at("id").as_string());
        }
        EXPECT_EQ(got, c.ids);
    }
    // Newest first puts a-p4 at index 0, a-p2 at 2 and a-p1 at 3. A missing participant and a
    // missing start time both show as empty strings.
    auto all = JsonOf(Call("GET", "/api/v1/siswa-ujians?jadwal_id=j1")).at("data").at("data");
    EXPECT_EQ(all.at(0).at("peserta").at("id"), "");  // the participant row is gone
    EXPECT_EQ(all.at(2).at("peserta").at("no_ujian"), "NO-p2");
    EXPECT_EQ(all.at(2).at("mulai_ujian"), "2026-12-16 08:00:00");
    EXPECT_EQ(all.at(3).at("mulai_ujian"), "");
}

TEST_F(SiswaUjianHttpTest, ResetRemovesAttemptSlotsAndResultAndSignsOut) {
    // The unknown id "nope" is passed over: the call still answers 200 and resets the other two.
    auto r = Call("POST", "/api/v1/siswa-ujians-reset", R"({"id":["a-p2","a-p3","nope"]})");
    ASSERT_EQ(r.status, 200) << r.body;
    // a-other and a-p1 belong to a participant who was not reset, and a-p4 was not named.
    EXPECT_EQ(Q("SELECT string_agg(id, ',' ORDER BY id) FROM siswa_ujians"), "a-other,a-p1,a-p4");
    EXPECT_EQ(Q("SELECT count(*) FROM jawaban_pesertas"), "0");
    EXPECT_EQ(Q("SELECT count(*) FROM hasil_ujians"), "0");
    // A null token shows as "-", so p2 and p3 are signed out while p1 keeps the token.
    EXPECT_EQ(Q("SELECT string_agg(id || '=' || coalesce(api_token, '-'), ',' ORDER BY id) "
                "FROM pesertas"),
              "p1=tok-p1,p2=-,p3=-");
    EXPECT_EQ(Q("SELECT peserta_id FROM devices"), "p2");  // devices stay bound
}

TEST_F(SiswaUjianHttpTest, FinishAndEmptyLists) {
    for (const char* path : {"/api/v1/siswa-ujians-reset", "/api/v1/siswa-ujians-finish"}) {
        SCOPED_TRACE(path);
        auto r = Call("POST", path, R"({"id":[]})");
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, "Bad Request");
    }
    // Enrolled and finished attempts are passed over.
    ASSERT_EQ(Call("POST", "/api/v1/siswa-ujians-finish", R"({"id":["a-p1","a-p3"]})").status, 200);
    // An attempt that is passed over must not sign its participant out either.
    EXPECT_EQ(Q("SELECT api_token FROM pesertas WHERE id = 'p1'"), "tok-p1");

    // The unknown id stands before the running attempt, so the call has to stop there and leave p2
    // signed in.
    auto missing = Call("POST", "/api/v1/siswa-ujians-finish", R"({"id":["nope","a-p2"]})");
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(JsonOf(missing).at("message"),
              "ujian tidak ditemukan, silakan kembali ke halaman sebelumnya");
    EXPECT_EQ(Q("SELECT api_token FROM pesertas WHERE id = 'p2'"), "tok-p2");

    // A running attempt is signed out before scoring; this fixture's
    // schedule is gone, so scoring refuses and the attempt stays open rather
    // than being closed unscored.
    auto running = Call("POST", "/api/v1/siswa-ujians-finish", R"({"id":["a-p2"]})");
    EXPECT_EQ(running.status, 500) << running.body;
    // The token is gone although the call failed: signing out is not undone when scoring refuses.
    EXPECT_EQ(Q("SELECT coalesce(api_token, '-') FROM pesertas WHERE id = 'p2'"), "-");
    EXPECT_EQ(Q("SELECT status_ujian FROM siswa_ujians WHERE id = 'a-p2'"), "1");
    EXPECT_EQ(Q("SELECT count(*) FROM hasil_ujians WHERE ujian_id = 'a-p2'"),
              "1");  // the fixture's own
}

}  // namespace
