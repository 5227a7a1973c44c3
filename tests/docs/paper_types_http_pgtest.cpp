// The API guide's paper, held against real papers: a bank with a question of
// each of the sixteen types, read by a participant before and after an
// answer of each type; every slot must match its own type's variant in
// docs/openapi.json and no other, and every answer sent must be of the form
// the guide gives its type (scripts/check_openapi.py papers).

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "internal/util/record.hpp"
#include "internal/util/timefmt.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/soal_fixtures.hpp"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JsonOf;

constexpr const char* kPid = "7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f";

std::string Str(const bj::value& v) { return std::string(v.as_string()); }

// A well-formed answer of the slot's type, from what its paper shows.
std::string AnswerOf(const bj::object& question) {
    const int type = static_cast<int>(question.at("tipe_soal").to_number<int>());
    const bj::value& q = question.at("qanswers");
    auto first_id = [&](const bj::value& list, const char* key = "id") {
        return list.as_array().empty() ? std::string() : Str(list.at(0).at(key));
    };
    switch (type) {
        case 1:
        case 3:
        case 15:
            return first_id(q);
        case 2:
            return R"({"text":"<p>Karena air menguap.</p>","images":[]})";
        case 4:
            return bj::serialize(bj::array{bj::value(first_id(q))});
        case 5:
        case 10: {
            std::string left, right;
            for (const auto& item : q.as_array()) {
                auto& slot = item.at("choose").as_bool() ? right : left;
                if (slot.empty()) {
                    slot = Str(item.at("key"));
                }
            }
            return bj::serialize(bj::array{bj::array{bj::value(left), bj::value(right)}});
        }
        case 6:
            return "Jakarta";
        case 7: {
            bj::object order;
            for (std::size_t i = 0; i < q.as_array().size(); ++i) {
                order[std::to_string(i)] = q.at(i).at("id");
            }
            return bj::serialize(order);
        }
        case 8:
        case 9: {
            bj::object marks;
            for (const auto& item : q.as_array()) {
                marks[Str(item.at("id"))] =
                    type == 8 ? bj::value("Y")
                              : bj::value(bj::object{{"text", "setuju"}, {"right", "Y"}});
            }
            return bj::serialize(marks);
        }
        case 11:
        case 12: {
            bj::object cells;
            for (const auto& cell : q.at("data").as_object()) {
                if (cell.value().as_string().empty()) {
                    cells[cell.key()] = type == 11 ? "isi" : "Y";
                }
            }
            return bj::serialize(cells);
        }
        case 13:
            return bj::serialize(bj::object{{"0", bj::array{bj::value(first_id(q.at("groups")))}}});
        case 14: {
            bj::object blanks;
            for (const auto& pos : q.at("sentence").as_object()) {
                if (pos.value().as_string().empty()) {
                    blanks[pos.key()] = first_id(q.at("places"));
                }
            }
            return bj::serialize(blanks);
        }
        case 16:
            return bj::serialize(
                bj::object{{first_id(q.at("pointers")), first_id(q.at("options"))}});
        default:
            return "";
    }
}

class PaperTypesHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        Q("INSERT INTO pesertas (id, sesi, no_ujian, agama_id, jurusan_id, nama, password, "
          "status, antiblock) VALUES ('" +
          std::string(kPid) + "', 1, 'P-016', 'a', 'j', 'Dewi', 'pw-16', 1, false)");
        // One question of every type on the paper.
        Q("INSERT INTO banksoals (id, kode_banksoal, is_locked, sequence_type, matpel_id, "
          "author, persen, code01_max, code02_max, code03_max, code04_max, code05_max, "
          "code06_max, code07_max, code08_max, code09_max, code10_max, code11_max, code12_max, "
          "code13_max, code14_max, code15_max, code16_max, created_at) VALUES ('b16', 'B-16', "
          "false, 0, 'm1', 'u-evil', '{}', 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, "
          "'2024-01-01 08:00:00')");
        // Type 15 comes only from a document import: stored as the import
        // stores it.
        Q("INSERT INTO soals (id, banksoal_id, tipe_soal, case_sensitive, pertanyaan, layout, "
          "absolute_eval, sequence, paper_answer, created_at) VALUES ('q15', 'b16', 15, true, "
          "'<p>Gambar bendera?</p>', 1, true, 15, false, '2024-01-01 08:00:15')");
        Q("INSERT INTO jawaban_soals (id, soal_id, text_jawaban, correct, label_mark, "
          "created_at) VALUES "
          "('q15-a', 'q15', '<img src=\"{{.BaseURL}}/wormhole/merah-putih.png\"/>', true, 'A', "
          "'2024-01-01 08:00:16'), "
          "('q15-b', 'q15', '<img src=\"{{.BaseURL}}/wormhole/biru.png\"/>', false, 'B', "
          "'2024-01-01 08:00:17')");
        Q("INSERT INTO jadwals (id, banksoal_id, alias, tanggal, mulai, lama, min_test, "
          "status_ujian, sesi, transition_time, setting, mulai_sesi, view_result, participant, "
          "created_by) VALUES ('j-16', '[\"b16\"]', 'UH', '2026-01-01', '07:00', 3600, 0, 1, 1, "
          "0, '{\"acak_opsi\":true}', '{}', false, 'CP', 'u-evil')");
        // The attempt started a moment ago, in the server's local time.
        const std::string now = util::FormatDateTime(std::chrono::system_clock::now());
        Q("INSERT INTO siswa_ujians (id, peserta_id, jadwal_id, banksoal_id, mulai_ujian, "
          "mulai_ujian_shadow, sisa_waktu, status_ujian, out_ujian_counter, last_part, "
          "transition_state, transition_start, created_at, updated_at) VALUES ('su-16', '" +
          std::string(kPid) + "', 'j-16', 'b16', '" + now + "', '" + now +
          "', 3600, 1, 0, 1, false, 0, now() AT TIME ZONE 'UTC', now() AT TIME ZONE 'UTC')");
        AddStaff({testsupport::kEvilUser});
        LoadRoles();
        StartServer();
        token_ = Login(testsupport::kEvilUser.email);
    }

    HttpReply Student(const std::string& method, const std::string& path, const std::string& body) {
        return Http(method, srv_->Url(path),
                    {"Authorization: Bearer " + student_, "Content-Type: application/json"}, body);
    }

    std::string student_;
};

TEST_F(PaperTypesHttpTest, EachTypesPaperAndAnswerAreOfItsOwnForm) {
    REQUIRE_PG(db_);
    // The questions of the editor's types through the editor's route.
    for (const auto& f : testsupport::SoalFixtures()) {
        auto made = Call("POST", "/api/v1/soals?banksoal_id=b16", util::json::ToJson(f.in));
        ASSERT_EQ(made.status, 200) << "type " << f.type << ": " << made.body;
    }
    auto device = Http("POST", srv_->Url("/api/v1/zux-browser/devices"),
                       {"Content-Type: application/json"}, R"({"device_id":"web-16"})");
    ASSERT_EQ(device.status, 200) << device.body;
    auto login = Http("POST", srv_->Url("/api/v1/token-peserta/generate"),
                      {"Content-Type: application/json"},
                      R"({"no_ujian":"P-016","password":"pw-16","device_id":"web-16"})");
    ASSERT_EQ(login.status, 200) << login.body;
    student_ = Str(JsonOf(login).at("data").at("token"));

    bj::object record{{"papers", bj::array{}}, {"submitted", bj::array{}}};
    auto fresh = Student("GET", "/api/v1/ujian-peserta/delta", "");
    ASSERT_EQ(fresh.status, 200) << fresh.body;
    const bj::value paper = JsonOf(fresh);
    record["papers"].as_array().push_back(paper);
    std::vector<int> types;
    for (const auto& slot : paper.at("data").at("answers").as_array()) {
        const auto& question = slot.at("question").as_object();
        types.push_back(static_cast<int>(question.at("tipe_soal").to_number<int>()));
        const std::string jawab = AnswerOf(question);
        auto sent = Student("POST", "/api/v1/ujian-peserta/submit",
                            bj::serialize(bj::object{{"id", slot.at("id")}, {"jawab", jawab}}));
        EXPECT_EQ(sent.status, 200) << "type " << types.back() << ": " << sent.body;
        record["submitted"].as_array().push_back(
            bj::object{{"tipe_soal", types.back()}, {"jawab", jawab}});
    }
    std::sort(types.begin(), types.end());
    std::vector<int> every(16);
    std::iota(every.begin(), every.end(), 1);
    ASSERT_EQ(types, every) << "the paper holds one question of each type";
    auto answered = Student("GET", "/api/v1/ujian-peserta/delta", "");
    ASSERT_EQ(answered.status, 200) << answered.body;
    record["papers"].as_array().push_back(JsonOf(answered));

    const fs::path file = fs::temp_directory_path() / ("papers-" + std::to_string(::getpid()) +
                                                       "-" + db_.Part().Name + ".json");
    std::ofstream(file) << bj::serialize(record);
    auto check = testsupport::RunCommand("cd '" + std::string(SOURCE_DIR) +
                                         "' && /usr/bin/python3 scripts/check_openapi.py papers "
                                         "docs/openapi.json '" +
                                         file.string() + "' 2>&1");
    fs::remove(file);
    EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
