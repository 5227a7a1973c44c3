#pragma once

// Rows the database tests store as their world: one described record per
// table, each member a column of the same name, with the values most tests
// take as defaults, so a test names only what its case is about:
//
//     Insert(db_, PesertaRow{.id = "p-1", .no_ujian = "U-001"});
//
// Every value is bound, never spliced into the statement. A time is any text
// PostgreSQL reads as a timestamp ("2024-01-01 08:00:00", RFC 3339 from
// util::FormatRFC3339UTC, or "now"); times are stored as UTC clock time, the
// scratch sessions' zone.

#include <array>
#include <boost/describe/class.hpp>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pg.hpp"

namespace testsupport {

using Text = std::optional<std::string>;

// The UTC clock time d from now, as a time column takes it.
std::string UtcFromNow(std::chrono::system_clock::duration d);

// NULL for "", as the per-test tables that leave a column out spell it.
inline Text NullIfEmpty(const std::string& s) { return s.empty() ? Text() : Text(s); }

// A participant; no_ujian left empty is the id.
struct PesertaRow {
    static constexpr const char* kTable = "pesertas";
    std::string id{};
    std::string no_ujian{};
    std::string nama = "Nama";
    std::string password = "pw";
    std::string agama_id = "a";
    std::string jurusan_id = "j";
    std::int64_t sesi = 1;
    std::int64_t status = 1;
    Text api_token{};
    bool antiblock = false;
    Text block_reason{};
    Text ava{};
    Text blocked_at{};
    Text created_at{};
    Text updated_at{};
    Text login_at{};
    std::int64_t login_failures = 0;
    Text login_failed_at{};
};
BOOST_DESCRIBE_STRUCT(PesertaRow,
                      (),
                      (id,
                       no_ujian,
                       nama,
                       password,
                       agama_id,
                       jurusan_id,
                       sesi,
                       status,
                       api_token,
                       antiblock,
                       block_reason,
                       ava,
                       blocked_at,
                       created_at,
                       updated_at,
                       login_at,
                       login_failures,
                       login_failed_at))

// A question bank; kode_banksoal left empty is "K-" and the id. codeNN_max is
// how many questions of type NN one paper takes.
struct BanksoalRow {
    static constexpr const char* kTable = "banksoals";
    std::string id{};
    std::string kode_banksoal{};
    Text matpel_id{};
    Text competence_id{};
    Text author{};
    Text persen{};
    bool is_locked = false;
    std::int64_t sequence_type = 0;
    Text key_lock{};
    Text lock_by{};
    std::int64_t code01_max = 0, code02_max = 0, code03_max = 0, code04_max = 0;
    std::int64_t code05_max = 0, code06_max = 0, code07_max = 0, code08_max = 0;
    std::int64_t code09_max = 0, code10_max = 0, code11_max = 0, code12_max = 0;
    std::int64_t code13_max = 0, code14_max = 0, code15_max = 0, code16_max = 0;
    Text supports{};
    Text created_at{};
    Text updated_at{};
};
BOOST_DESCRIBE_STRUCT(BanksoalRow,
                      (),
                      (id,
                       kode_banksoal,
                       matpel_id,
                       competence_id,
                       author,
                       persen,
                       is_locked,
                       sequence_type,
                       key_lock,
                       lock_by,
                       code01_max,
                       code02_max,
                       code03_max,
                       code04_max,
                       code05_max,
                       code06_max,
                       code07_max,
                       code08_max,
                       code09_max,
                       code10_max,
                       code11_max,
                       code12_max,
                       code13_max,
                       code14_max,
                       code15_max,
                       code16_max,
                       supports,
                       created_at,
                       updated_at))

// A question of a bank. A bank's questions and options are read in the order
// of created_at, so a test that depends on their order gives each a time.
struct SoalRow {
    static constexpr const char* kTable = "soals";
    std::string id{};
    std::string banksoal_id{};
    int tipe_soal = 1;
    std::string pertanyaan = "<p>soal</p>";
    Text competence_item_id{};
    bool case_sensitive = false;
    int layout = 1;
    bool absolute_eval = false;
    int sequence = 0;
    bool paper_answer = false;
    Text supports{};
    Text created_at{};
    Text updated_at{};
};
BOOST_DESCRIBE_STRUCT(SoalRow,
                      (),
                      (id,
                       banksoal_id,
                       tipe_soal,
                       pertanyaan,
                       competence_item_id,
                       case_sensitive,
                       layout,
                       absolute_eval,
                       sequence,
                       paper_answer,
                       supports,
                       created_at,
                       updated_at))

// An option (answer key row) of a question.
struct JawabanSoalRow {
    static constexpr const char* kTable = "jawaban_soals";
    std::string id{};
    std::string soal_id{};
    Text text_jawaban{};
    bool correct = false;
    Text label_mark{};
    Text created_at{};
    Text updated_at{};
};
BOOST_DESCRIBE_STRUCT(JawabanSoalRow,
                      (),
                      (id, soal_id, text_jawaban, correct, label_mark, created_at, updated_at))

// A schedule as the schedule routes store it: banksoal_id and group_ids are
// JSON lists, lama is seconds.
struct JadwalRow {
    static constexpr const char* kTable = "jadwals";
    std::string id{};
    std::string banksoal_id = "[]";
    std::string alias = "UH";
    std::string tanggal = "2026-01-01";
    std::string mulai = "07:00";
    int lama = 3600;
    int status_ujian = 1;
    Text group_ids{};
    Text event_id{};
    std::string participant = "CP";
    std::string created_by = "u";
    int min_test = 0;
    int sesi = 1;
    int transition_time = 0;
    std::string setting = "{}";
    std::string mulai_sesi = "{}";
    bool view_result = false;
    Text created_at{};
    Text updated_at{};
    Text paused_at{};
};
BOOST_DESCRIBE_STRUCT(JadwalRow,
                      (),
                      (id,
                       banksoal_id,
                       alias,
                       tanggal,
                       mulai,
                       lama,
                       status_ujian,
                       group_ids,
                       event_id,
                       participant,
                       created_by,
                       min_test,
                       sesi,
                       transition_time,
                       setting,
                       mulai_sesi,
                       view_result,
                       created_at,
                       updated_at,
                       paused_at))

// An attempt: status_ujian 0 enrolled, 1 running, 3 finished; mulai_ujian
// and its shadow are local "YYYY-MM-DD HH:MM:SS" text.
struct SiswaUjianRow {
    static constexpr const char* kTable = "siswa_ujians";
    std::string id{};
    std::string peserta_id{};
    std::string jadwal_id{};
    std::string banksoal_id = "b";
    std::int64_t status_ujian = 1;
    std::int64_t sisa_waktu = 0;
    Text mulai_ujian{};
    Text mulai_ujian_shadow{};
    Text selesai_ujian{};
    std::int64_t out_ujian_counter = 0;
    std::int64_t last_part = 1;
    bool transition_state = false;
    std::int64_t transition_start = 0;
    Text token{};
    Text created_at{};
    Text updated_at{};
};
BOOST_DESCRIBE_STRUCT(SiswaUjianRow,
                      (),
                      (id,
                       peserta_id,
                       jadwal_id,
                       banksoal_id,
                       status_ujian,
                       sisa_waktu,
                       mulai_ujian,
                       mulai_ujian_shadow,
                       selesai_ujian,
                       out_ujian_counter,
                       last_part,
                       transition_state,
                       transition_start,
                       token,
                       created_at,
                       updated_at))

// An answer slot of an attempt's sheet; a sheet's order is created_at.
struct JawabanPesertaRow {
    static constexpr const char* kTable = "jawaban_pesertas";
    std::string id{};
    std::string banksoal_id{};
    std::string soal_id{};
    std::string peserta_id{};
    std::string jadwal_id{};
    Text jawab{};
    bool ragu_ragu = false;
    bool iscorrect = false;
    bool answered = false;
    bool checked = false;
    double point = 0;
    std::int64_t part = 1;
    Text ai_opinion{};
    Text paper_code{};
    Text created_at{};
    Text updated_at{};
};
BOOST_DESCRIBE_STRUCT(JawabanPesertaRow,
                      (),
                      (id,
                       banksoal_id,
                       soal_id,
                       peserta_id,
                       jadwal_id,
                       jawab,
                       ragu_ragu,
                       iscorrect,
                       answered,
                       checked,
                       point,
                       part,
                       ai_opinion,
                       paper_code,
                       created_at,
                       updated_at))

// The figures of one question type in a result.
struct HasilCode {
    std::int64_t correct = 0;
    std::int64_t wrong = 0;
    double point = 0;
    std::int64_t void_ = 0;  // the codeNN_void column
};

// The result of an attempt; codes[NN - 1] holds type NN's columns.
struct HasilUjianRow {
    static constexpr const char* kTable = "hasil_ujians";
    std::string id{};
    std::string ujian_id{};
    std::string banksoal_id{};
    std::string peserta_id{};
    std::string jadwal_id{};
    double check_point_max = 0;
    double check_point = 0;
    double check_point_auto = 0;
    double check_point_manual = 0;
    std::string duration = "1h0m0s";
    Text created_at{};
    Text updated_at{};
    std::array<HasilCode, 16> codes{};  // not described: its columns are named apart
};
BOOST_DESCRIBE_STRUCT(HasilUjianRow,
                      (),
                      (id,
                       ujian_id,
                       banksoal_id,
                       peserta_id,
                       jadwal_id,
                       check_point_max,
                       check_point,
                       check_point_auto,
                       check_point_manual,
                       duration,
                       created_at,
                       updated_at))

// A subject; jurusan_id and correctors are JSON lists of ids.
struct MatpelRow {
    static constexpr const char* kTable = "matpels";
    std::string id{};
    std::string kode_mapel{};
    Text nama{};
    Text jurusan_id{};
    Text agama_id{};
    Text correctors{};
    Text created_at{};
    Text updated_at{};
};
BOOST_DESCRIBE_STRUCT(
    MatpelRow, (), (id, kode_mapel, nama, jurusan_id, agama_id, correctors, created_at, updated_at))

// A competence grid of a teacher and one item of it: total_soal questions
// of tipe_soal in part, worth point each.
struct CompetenceRow {
    static constexpr const char* kTable = "competences";
    std::string id{};
    std::string code{};
    std::string name = "Kisi";
    int total_part = 1;
    std::string created_by = "u";
    Text created_at{};
    Text updated_at{};
};
BOOST_DESCRIBE_STRUCT(CompetenceRow,
                      (),
                      (id, code, name, total_part, created_by, created_at, updated_at))

struct CompetenceItemRow {
    static constexpr const char* kTable = "competence_items";
    std::string id{};
    std::string competence_id{};
    int tipe_soal = 1;
    int total_soal = 1;
    std::string code{};
    int point = 1;
    int wrong_point = 0;
    std::string name = "Item";
    int part = 1;
    int index = 0;
    Text description{};
    Text created_at{};
    Text updated_at{};
};
BOOST_DESCRIBE_STRUCT(CompetenceItemRow,
                      (),
                      (id,
                       competence_id,
                       tipe_soal,
                       total_soal,
                       code,
                       point,
                       wrong_point,
                       name,
                       part,
                       index,
                       description,
                       created_at,
                       updated_at))

struct JurusanRow {
    static constexpr const char* kTable = "jurusans";
    std::string id{};
    std::string kode{};
    std::string nama{};
};
BOOST_DESCRIBE_STRUCT(JurusanRow, (), (id, kode, nama))

struct AgamaRow {
    static constexpr const char* kTable = "agamas";
    std::string id{};
    std::string kode{};
    std::string nama{};
};
BOOST_DESCRIBE_STRUCT(AgamaRow, (), (id, kode, nama))

// A participant group; a root has no parent.
struct GroupRow {
    static constexpr const char* kTable = "groups";
    std::string id{};
    std::string name{};
    Text parent_id{};
    Text created_at{};
};
BOOST_DESCRIBE_STRUCT(GroupRow, (), (id, name, parent_id, created_at))

struct GroupMemberRow {
    static constexpr const char* kTable = "group_members";
    std::string id{};
    std::string group_id{};
    std::string student_id{};
    Text created_at{};
};
BOOST_DESCRIBE_STRUCT(GroupMemberRow, (), (id, group_id, student_id, created_at))

struct EventRow {
    static constexpr const char* kTable = "events";
    std::string id{};
    std::string name{};
    Text created_at{};
};
BOOST_DESCRIBE_STRUCT(EventRow, (), (id, name, created_at))

// A participant's session in a schedule's roster.
struct SesiScheduleRow {
    static constexpr const char* kTable = "sesi_schedules";
    std::string id{};
    std::string jadwal_id{};
    std::string student_id{};
    int sesi = 1;
    Text created_at{};
};
BOOST_DESCRIBE_STRUCT(SesiScheduleRow, (), (id, jadwal_id, student_id, sesi, created_at))

// A participant on a schedule's explicit list.
struct JadwalPesertaRow {
    static constexpr const char* kTable = "jadwals_peserta";
    std::string id{};
    std::string jadwal_id{};
    std::string peserta_id{};
};
BOOST_DESCRIBE_STRUCT(JadwalPesertaRow, (), (id, jadwal_id, peserta_id))

struct SettingRow {
    static constexpr const char* kTable = "settings";
    std::string code{};
    std::string value{};
};
BOOST_DESCRIBE_STRUCT(SettingRow, (), (code, value))

// Stores the row and returns its key (its first member, the id). An empty id
// is filled with a fresh one.
template <class Row>
std::string Insert(const ScratchDb& db, Row row);

// Stores the rows in one statement and returns their keys in order.
template <class Row>
std::vector<std::string> Insert(const ScratchDb& db, std::vector<Row> rows);

template <class Row>
std::vector<std::string> Insert(const ScratchDb& db, std::initializer_list<Row> rows) {
    return Insert(db, std::vector<Row>(rows));
}

}  // namespace testsupport
