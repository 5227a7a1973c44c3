// The operator view of exam attempts over real HTTP against the real binary
// and database: the list, reset and forced finish.

#include <gtest/gtest.h>

#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JsonOf;

class SiswaUjianHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser});
        db_.Exec("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        // p1 enrolled, p2 running, p3 finished (with a result), p4's row is gone.
        for (const char* p : {"p1", "p2", "p3"}) {
            db_.Exec(std::string("INSERT INTO pesertas (id, sesi, no_ujian, agama_id, jurusan_id, "
                                 "nama, password, api_token, status, antiblock) VALUES ('") +
                     p + "', 1, 'NO-" + p + "', 'a', 'j', 'Nama " + p + "', 'pw', 'tok-" + p +
                     "', 1, false)");
        }
        int status = 0;
        int age = 0;
        for (const char* p : {"p1", "p2", "p3", "p4"}) {
            db_.Exec(
                std::string("INSERT INTO siswa_ujians (id, peserta_id, jadwal_id, banksoal_id, "
                            "mulai_ujian, sisa_waktu, status_ujian, out_ujian_counter, "
                            "last_part, transition_state, transition_start, created_at) "
                            "VALUES ('a-") +
                p + "', '" + p + "', 'j1', 'b1', " +
                (status == 0 ? "NULL" : "'2026-12-16 08:00:00'") + ", 600, " +
                std::to_string(status) + ", 0, 1, false, 0, now() + interval '" +
                std::to_string(age++) + " second')");
            status = status == 0 ? 1 : 3;
        }
        db_.Exec(
            "INSERT INTO siswa_ujians (id, peserta_id, jadwal_id, banksoal_id, sisa_waktu, "
            "status_ujian, out_ujian_counter, last_part, transition_state, transition_start) "
            "VALUES ('a-other', 'p1', 'j2', 'b1', 600, 1, 0, 1, false, 0)");
        for (int part : {1, 2}) {
            db_.Exec(
                "INSERT INTO jawaban_pesertas (id, banksoal_id, soal_id, peserta_id, "
                "jadwal_id, ragu_ragu, iscorrect, answered, checked, point, part) VALUES "
                "('s-p2-" +
                std::to_string(part) + "', 'b1', 'q" + std::to_string(part) +
                "', 'p2', 'j1', false, false, false, false, 0, " + std::to_string(part) + ")");
        }
        std::string zeros;
        for (int i = 0; i < 4 + 16 * 4; ++i) {
            zeros += "0, ";
        }
        for (const char* a : {"a-p2", "a-p3"}) {
            db_.Exec(std::string("INSERT INTO hasil_ujians SELECT 'h-") + a + "', '" + a +
                     "', 'b1', 'px', 'j1', " + zeros + "'00:10:00', now(), now()");
        }
        db_.Exec(
            "INSERT INTO devices (id, peserta_id, device_id, device_os, device_name, "
            "ip_address, out_count) VALUES ('d1', 'p2', 'web-1', '', '', '', 0)");
        StartServer();
        token_ = Login("evil@sekolah.id");
        ASSERT_FALSE(token_.empty());
    }
};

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
        EXPECT_EQ(data.at("total"), 4);  // every attempt of the schedule
        EXPECT_EQ(data.at("per_page"), 35);
        std::vector<std::string> got;
        for (const auto& row : data.at("data").as_array()) {
            got.emplace_back(row.at("id").as_string());
        }
        EXPECT_EQ(got, c.ids);
    }
    auto all = JsonOf(Call("GET", "/api/v1/siswa-ujians?jadwal_id=j1")).at("data").at("data");
    EXPECT_EQ(all.at(0).at("peserta").at("id"), "");  // the participant row is gone
    EXPECT_EQ(all.at(2).at("peserta").at("no_ujian"), "NO-p2");
    EXPECT_EQ(all.at(2).at("mulai_ujian"), "2026-12-16 08:00:00");
    EXPECT_EQ(all.at(3).at("mulai_ujian"), "");
}

TEST_F(SiswaUjianHttpTest, ResetRemovesAttemptSlotsAndResultAndSignsOut) {
    auto r = Call("POST", "/api/v1/siswa-ujians-reset", R"({"id":["a-p2","a-p3","nope"]})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Q("SELECT string_agg(id, ',' ORDER BY id) FROM siswa_ujians"), "a-other,a-p1,a-p4");
    EXPECT_EQ(Q("SELECT count(*) FROM jawaban_pesertas"), "0");
    EXPECT_EQ(Q("SELECT count(*) FROM hasil_ujians"), "0");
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
    EXPECT_EQ(Q("SELECT api_token FROM pesertas WHERE id = 'p1'"), "tok-p1");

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
    EXPECT_EQ(Q("SELECT coalesce(api_token, '-') FROM pesertas WHERE id = 'p2'"), "-");
    EXPECT_EQ(Q("SELECT status_ujian FROM siswa_ujians WHERE id = 'a-p2'"), "1");
    EXPECT_EQ(Q("SELECT count(*) FROM hasil_ujians WHERE ujian_id = 'a-p2'"),
              "1");  // the fixture's own
}

}  // namespace
