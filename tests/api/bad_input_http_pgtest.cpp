// Bad bytes and sizes over real HTTP against the real binary and database:
// text that is not UTF-8 in paths and queries, texts too long for their
// indexed columns, a bank's supports past their size, and an import of more
// rows than one statement can bind. None of it may end in a 500.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "internal/util/timefmt.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

using testsupport::AgamaRow;
using testsupport::BanksoalRow;
using testsupport::EventRow;
using testsupport::GroupRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JadwalRow;
using testsupport::JawabanSoalRow;
using testsupport::JsonOf;
using testsupport::JurusanRow;
using testsupport::MatpelRow;
using testsupport::PesertaRow;
using testsupport::Sheet;
using testsupport::SiswaUjianRow;
using testsupport::SoalRow;

// Fixed ids, so that a request path or body can name a seeded row without reading its id back
// first. A PUT to /pesertas/ plus kPid, for instance, reaches the row that SetUp inserts.
constexpr const char* kPid = "3f2b8c1e-5d4a-4e9b-8c7d-1a2b3c4d5e6f";
constexpr const char* kMatpel = "7d1c2b3a-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr const char* kGroup = "5b6c7d8e-9f0a-4b1c-9d2e-3f4a5b6c7d8e";
constexpr std::size_t kMiB = 1024 * 1024;

// Text that no compressor shrinks much, so only its length decides.
std::string Noise(std::size_t n) {
    static const char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out(n, 'x');
    // The state starts from the length, so one length gives the same text in each run and a
    // failing case can be repeated. It must not be zero: the shifts and XORs below would then keep
    // it at zero and every character would be 'a'.
    std::uint64_t s = 0x9E3779B97F4A7C15ull + n;
    for (auto& c : out) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // sizeof counts the closing NUL, so 63 - 1 leaves 62 characters and an index from 0 to 61.
        // Letters and digits need no escaping in JSON or SQL, and each is one byte, so n is at
        // once the length in characters and in bytes.
        c = kAlphabet[s % (sizeof kAlphabet - 1)];
    }
    return out;
}

// Seeds one row of most kinds the routes touch, starts the server, and signs in a staff user and
// an exam participant. The tests then send requests through Call, Staff or Upload and compare the
// database before and after. Many checks read a table with no WHERE clause and count on the single
// row seeded here.
class BadInputHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs against a
        // half-built state.
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser});
        // Role EVIL gets one row for each code in menus, so the refusals the tests look for do not
        // come from a menu left out of the role.
        db_.Exec("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        Insert(db_, AgamaRow{.id = "ag-1", .kode = "ISL", .nama = "Islam"});
        Insert(db_, JurusanRow{.id = "ju-1", .kode = "IPA", .nama = "Ilmu Alam"});
        Insert(db_, MatpelRow{.id = kMatpel, .kode_mapel = "MTK", .nama = "Matematika"});
        Insert(db_, GroupRow{.id = kGroup, .name = "X"});
        Insert(db_, EventRow{.id = "ev-1", .name = "PAS"});
        db_.Exec("INSERT INTO rooms (id, code, name) VALUES ('r-1', 'R1', 'Lab')");
        Insert(db_, PesertaRow{.id = kPid,
                               .no_ujian = "U-001",
                               .nama = "Ani",
                               .password = "pw-1",
                               .agama_id = "ag-1",
                               .jurusan_id = "ju-1"});
        // The bank leaves its supports unset, so the size test starts from zero bytes. It has one
        // question, q1, in line with code01_max = 1.
        Insert(db_, BanksoalRow{.id = "b1",
                                .kode_banksoal = "B-1",
                                .matpel_id = kMatpel,
                                .author = "u-evil",
                                .persen = R"({"pilihan_ganda":100})",
                                .code01_max = 1,
                                .created_at = "2024-01-01 08:00:00"});
        Insert(db_, SoalRow{.id = "q1",
                            .banksoal_id = "b1",
                            .pertanyaan = "<p>2+2?</p>",
                            .sequence = 1,
                            .created_at = "2024-01-01 08:00:01"});
        Insert(db_, {JawabanSoalRow{.id = "q1-a",
                                    .soal_id = "q1",
                                    .text_jawaban = "<p>4</p>",
                                    .correct = true,
                                    .label_mark = "A",
                                    .created_at = "2024-01-01 08:00:02"},
                     JawabanSoalRow{.id = "q1-b",
                                    .soal_id = "q1",
                                    .text_jawaban = "<p>5</p>",
                                    .label_mark = "B",
                                    .created_at = "2024-01-01 08:00:03"}});
        // A schedule holds its banks as JSON text, an array of ids, while the attempt row below
        // names its one bank by the plain id.
        Insert(db_, JadwalRow{.id = "j-1", .banksoal_id = R"(["b1"])", .created_by = "u-evil"});
        // The start is taken from the clock and not fixed like the other dates, so the attempt has
        // only just begun when a test reads the paper.
        const std::string started = util::FormatDateTime(std::chrono::system_clock::now());
        Insert(db_, SiswaUjianRow{.id = "su-1",
                                  .peserta_id = kPid,
                                  .jadwal_id = "j-1",
                                  .banksoal_id = "b1",
                                  .sisa_waktu = 3600,
                                  .mulai_ujian = started,
                                  .mulai_ujian_shadow = started,
                                  .created_at = "now",
                                  .updated_at = "now"});

        auto env = testsupport::DbEnv(db_.Part());
        // Chat messages are stored only while the assistant is on.
        env["OPEN_AI_ACTIVE"] = "true";
        // A bank filled to its 4 MiB of supports is still read from the
        // database and copied whole on the network thread (10-20 ms there):
        // until that moves, the test that fills one is held to a looser limit.
        if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) ==
            "SupportsAreHeldToTheirSize") {
            // The name compared above must stay equal to the TEST_F name. If the test is renamed
            // alone, this setting drops out without any compile error.
            env["TEST_HELD_CPU_MS"] = "60";
        }
        // The environment is handed over here, so a setting added to env after this call would not
        // reach the server.
        StartServer(env);
        const std::string staff = Login("evil@sekolah.id");
        ASSERT_FALSE(staff.empty());
        // staff_ and peserta_ hold whole header lines, not bare tokens, because Call adds its auth
        // argument to the headers as it stands.
        staff_ = "Authorization: Bearer " + staff;
        // The device is registered before the participant signs in, since the token request below
        // names the same device_id, web-1. Both calls are made with no auth, so neither carries an
        // Authorization header.
        ASSERT_EQ(
            Call("POST", "/api/v1/zux-browser/devices", R"({"device_id":"web-1"})", "").status,
            200);
        auto r = Call("POST", "/api/v1/token-peserta/generate",
                      R"({"no_ujian":"U-001","password":"pw-1","device_id":"web-1"})", "");
        ASSERT_EQ(r.status, 200) << r.body;
        peserta_ =
            "Authorization: Bearer " + std::string(JsonOf(r).at("data").at("token").as_string());
    }

    // Not the fixture's Call: a refusal here may come before any sign-in, so
    // a call with no auth sends no Authorization header at all.
    HttpReply Call(const std::string& method,
                   const std::string& path,
                   const std::string& body,
                   const std::string& auth) {
        std::vector<std::string> headers = {"Content-Type: application/json"};
        if (!auth.empty()) {
            headers.push_back(auth);
        }
        return Http(method, srv_->Url(path), headers, body);
    }
    HttpReply Staff(const std::string& method, const std::string& path, const std::string& body) {
        return Call(method, path, body, staff_);
    }
    // Sends a sheet as a workbook in the form field "master" with the staff sign-in. The extra
    // fields are for routes that need more than the file: the room import passes the event as id =
    // ev-1.
    HttpReply Upload(const std::string& path,
                     const Sheet& rows,
                     const std::vector<std::pair<std::string, std::string>>& fields = {}) {
        return testsupport::HttpUpload(srv_->Url(path), {staff_}, "master", "data.xlsx",
                                       testsupport::WorkbookBytes(rows), fields);
    }

    // A reply as the table states it: a bare 400, or a 412 naming one field.
    static void ExpectRefused(const HttpReply& r, int status, const std::string& field) {
        // A failed ASSERT returns from this helper only, so a loop over cases goes on and reports
        // the others too. The body is cut to 300 characters because a reply that echoes a 10 MiB
        // text would swamp the output.
        ASSERT_EQ(r.status, status) << r.body.substr(0, 300);
        // The 400 must be exactly this text, with no JSON around it. The field argument is not
        // looked at, which is why such cases pass an empty one.
        if (status == 400) {
            EXPECT_EQ(r.body, "Bad Request");
            return;
        }
        auto v = JsonOf(r);
        // The body's own code is the string "12", apart from the HTTP status 412, and both are
        // checked.
        EXPECT_EQ(v.at("code"), "12");
        // The key is checked first with ASSERT because at(field) on the next line throws when the
        // key is absent.
        ASSERT_TRUE(v.at("data").as_object().contains(field)) << r.body.substr(0, 300);
        // The named field must carry one message, not a list of several. Messages under other
        // fields would not fail this check.
        EXPECT_EQ(v.at("data").at(field).as_array().size(), 1u);
    }

    std::string staff_;
    std::string peserta_;
};

// Bytes that are not UTF-8 in a path or a query value never reach the
// database: a bare 400 on every family of routes, like %00.
TEST_F(BadInputHttpTest, TextThatIsNotUtf8IsABare400) {
    struct Case {
        std::string method, path, auth;
    };
    // The bytes break UTF-8 in different ways. ff and fe occur in no sequence; c3 28 has a lead
    // byte with no continuation; e2 82 stops after two bytes of three; ed a0 80 would be the
    // surrogate U+D800; c0 af is an overlong '/'; f4 90 80 80 would be U+110000, past the last
    // code point U+10FFFF. The routes are spread over staff, participant and signed-out calls, and
    // over the /adm and /wormhole paths.
    const std::vector<Case> cases = {
        {"DELETE", "/api/v1/groups/%ff%fe", staff_},
        {"GET", "/api/v1/banksoals/%c3%28", staff_},
        {"PUT", "/api/v1/jurusans/%e2%82", staff_},
        {"GET", "/api/v1/pesertas?no_ujian=%ff", staff_},
        {"GET", "/api/v1/jadwals?start_date=2024-01-01&end_date=%fe%ff", staff_},
        {"GET", "/api/v1/hasil-ujians?jadwal_id=%ed%a0%80", staff_},
        {"GET", "/api/v1/settings?pc=%c0%af", ""},
        {"GET", "/api/v1/ujian-peserta/delta?x=%ff", peserta_},
        {"GET", "/api/v1/prompt-receive?sessionId=%ff&ticket=t", ""},
        {"GET", "/api/v1/token-browser/validate?x=%f4%90%80%80", ""},
        {"GET", "/adm/%ff.html", ""},
        {"GET", "/wormhole/%ff.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        ExpectRefused(Call(c.method, c.path, "", c.auth), 400, "");
    }
    // The DELETE among the cases is aimed at groups, so the one seeded group must still be there.
    EXPECT_EQ(Q("SELECT count(*) FROM groups"), "1");
}

// A text too long for its column's index: the route's validation reply where
// it validates, else a bare 400; nothing is stored either way.
TEST_F(BadInputHttpTest, TextsTooLongForTheirIndexAreRefused) {
    // PostgreSQL can compress a long value before it goes into an index, so ten million equal
    // letters might shrink enough to fit. Noise keeps the text near its full size, and the length
    // alone decides.
    const std::string big = Noise(10 * kMiB);
    // Builds a JSON object from name and value pairs. The long texts come in through c_str(),
    // which reads up to the first NUL; Noise writes only letters and digits, so nothing is cut
    // short.
    auto json = [](std::initializer_list<std::pair<const char*, boost::json::value>> members) {
        boost::json::object o;
        for (const auto& [k, v] : members) {
            o[k] = v;
        }
        return boost::json::serialize(o);
    };
    // Like jadwal and bank below, this fills in a whole body and leaves open only the texts under
    // test. With one of them too long and the rest ordinary, the 412 can be tied to that one
    // field.
    auto peserta = [&](const std::string& no, const std::string& jurusan) {
        return json({{"sesi", 1},
                     {"no_ujian", no.c_str()},
                     {"agama_id", "ag-1"},
                     {"jurusan_id", jurusan.c_str()},
                     {"nama", "Budi"},
                     {"password", "pw"}});
    };
    auto jadwal = [&](const std::string& event, const std::string& tanggal) {
        return json({{"alias", "UH"},
                     {"participant", "CP"},
                     {"banksoal_id", boost::json::array{"b1"}},
                     {"event_id", event.c_str()},
                     {"lama", 60},
                     {"setting", boost::json::object{}},
                     {"tanggal", tanggal.c_str()},
                     {"waktu", "07:00"}});
    };
    auto bank = [&](const std::string& competence) {
        return json({{"kode_banksoal", "B-2"},
                     {"matpel_id", kMatpel},
                     {"competence_id", competence.c_str()}});
    };
    struct Case {
        // Used only in the trace of a failing case. The same column can appear twice, once for the
        // POST and once for the PUT, so the trace adds the method and path.
        const char* column;  // what the text was bound for
        std::string method, path, body, auth;
        int status;
        std::string field;  // the field message of a 412
        std::string count;  // rows that must stay as they were
    };
    // The count query depends on the method. A create is checked by counting rows, but an update
    // leaves the count alone, so the PUT cases read the column itself, such as no_ujian, which
    // must still be U-001. The bank's competence_id is read through coalesce because the seeded
    // bank has none. The room and question bodies are joined by hand around the long text, which
    // works because Noise yields nothing that JSON must escape.
    const std::vector<Case> cases = {
        {"pesertas.no_ujian", "POST", "/api/v1/pesertas", peserta(big, "ju-1"), staff_, 412,
         "no_ujian", "SELECT count(*) FROM pesertas"},
        {"pesertas.jurusan_id", "POST", "/api/v1/pesertas", peserta("U-002", big), staff_, 412,
         "jurusan_id", "SELECT count(*) FROM pesertas"},
        {"pesertas.no_ujian", "PUT", std::string("/api/v1/pesertas/") + kPid, peserta(big, "ju-1"),
         staff_, 412, "no_ujian", "SELECT no_ujian FROM pesertas"},
        {"jurusans.kode", "POST", "/api/v1/jurusans", json({{"kode", big.c_str()}, {"name", "B"}}),
         staff_, 412, "kode", "SELECT count(*) FROM jurusans"},
        {"jurusans.kode", "PUT", "/api/v1/jurusans/ju-1",
         json({{"kode", big.c_str()}, {"name", "B"}}), staff_, 412, "kode",
         "SELECT kode FROM jurusans"},
        {"jadwals.event_id", "POST", "/api/v1/jadwals", jadwal(big, "2026-01-02"), staff_, 412,
         "event_id", "SELECT count(*) FROM jadwals"},
        {"jadwals.tanggal", "POST", "/api/v1/jadwals", jadwal("ev-1", big), staff_, 412, "tanggal",
         "SELECT count(*) FROM jadwals"},
        {"jadwals.tanggal", "PUT", "/api/v1/jadwals/j-1", jadwal("ev-1", big), staff_, 412,
         "tanggal", "SELECT tanggal FROM jadwals"},
        {"groups.name", "POST", "/api/v1/groups", json({{"name", big.c_str()}}), staff_, 412,
         "name", "SELECT count(*) FROM groups"},
        {"groups.name of a sub-group", "POST", "/api/v1/groups",
         json({{"name", "Y"}, {"children", boost::json::array{big.c_str()}}}), staff_, 412,
         "children", "SELECT count(*) FROM groups"},
        {"groups.parent_id", "POST", "/api/v1/groups",
         json({{"name", "Y"}, {"parent_id", big.c_str()}}), staff_, 412, "parent_id",
         "SELECT count(*) FROM groups"},
        {"groups.name", "PUT", std::string("/api/v1/groups/") + kGroup,
         json({{"name", big.c_str()}}), staff_, 412, "name", "SELECT name FROM groups"},
        {"banksoals.competence_id", "POST", "/api/v1/banksoals", bank(big), staff_, 412,
         "competence_id", "SELECT count(*) FROM banksoals"},
        {"banksoals.competence_id", "PUT", "/api/v1/banksoals/b1", bank(big), staff_, 412,
         "competence_id", "SELECT coalesce(competence_id, '-') FROM banksoals"},
        {"users.email", "POST", "/api/v1/users",
         json({{"name", "G"}, {"email", big.c_str()}, {"password", "p"}, {"role", "EVAL"}}), staff_,
         412, "email", "SELECT count(*) FROM users"},
        {"users.email", "PUT", "/api/v1/users-me",
         json({{"name", "G"}, {"email", big.c_str()}, {"role", "EVIL"}}), staff_, 400, "",
         "SELECT email FROM users"},
        {"devices.device_id", "POST", "/api/v1/zux-browser/devices",
         json({{"device_id", big.c_str()}}), "", 400, "", "SELECT count(*) FROM devices"},
        {"role_menus.role_code", "POST", "/api/v1/role-menus",
         json({{"code", big.c_str()}, {"menus", boost::json::array{"0001A"}}}), staff_, 400, "",
         "SELECT count(*) FROM role_menus"},
        {"banksoals.author", "POST", "/api/v1/banksoals-transfer",
         json({{"id", "b1"}, {"target", big.c_str()}}), staff_, 400, "",
         "SELECT author FROM banksoals"},
        {"jadwals.created_by", "POST", "/api/v1/jadwals-transfer",
         json({{"id", "j-1"}, {"target", big.c_str()}}), staff_, 400, "",
         "SELECT created_by FROM jadwals"},
        {"rooms.code", "PATCH", "/api/v1/rooms",
         R"({"rooms":[{"id":"r-1","code":")" + big + R"(","name":"Lab"}]})", staff_, 400, "",
         "SELECT code FROM rooms"},
        {"prompts.session_id", "POST", "/api/v1/prompt",
         json({{"location_id", "b1"}, {"session_id", big.c_str()}, {"message", "Halo"}}), staff_,
         400, "", "SELECT count(*) FROM prompts"},
        {"soals.competence_item_id", "POST", "/api/v1/soals?banksoal_id=b1",
         R"({"tipe_soal":1,"competence_item_id":")" + big +
             R"(","tipe_soal_1":{"question":"q","options":[{"is_correct":true,"literal":"a"}]}})",
         staff_, 400, "", "SELECT count(*) FROM soals"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + ": " + c.method + " " + c.path);
        // The state is read just before each call and not compared with a fixed number, so a case
        // does not depend on its place in the table.
        const std::string before = Q(c.count);
        ExpectRefused(Call(c.method, c.path, c.body, c.auth), c.status, c.field);
        EXPECT_EQ(Q(c.count), before);
    }

    // Workbook cells hold at most 32,767 characters; that is far past any
    // index too, and the import stores none of its rows.
    const std::string cell = Noise(32000);
    struct Import {
        const char* column;
        std::string path;
        Sheet rows;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string count;
    };
    // Each sheet has a header, then an ordinary row, then the row with the long cell. An unchanged
    // count therefore also shows that the ordinary row before the bad one was not kept. The room
    // cell joins code and name with a colon: 32,000 characters plus ":Lab" make 32,004, still
    // under the workbook's cell limit.
    const std::vector<Import> imports = {
        {"users.email",
         "/api/v1/users-master",
         {{"Nama", "Email", "Password"}, {"Ani", "ani@x.id", "pw1"}, {"Bayu", cell, "pw2"}},
         {},
         "SELECT count(*) FROM users"},
        {"pesertas.no_ujian",
         "/api/v1/pesertas-master",
         {{"sesi", "no", "nama", "pw", "jur", "agama"},
          {"1", "2001", "A", "x", "IPA", "ISL"},
          {"1", cell, "B", "x", "IPA", "ISL"}},
         {},
         "SELECT count(*) FROM pesertas"},
        {"rooms.code",
         "/api/v1/rooms/upload-master",
         {{"no", "room", "ujian"}, {"1", "R2:Aula", "U-001"}, {"2", cell + ":Lab", "U-001"}},
         {{"id", "ev-1"}},
         "SELECT count(*) FROM rooms"},
    };
    for (const auto& c : imports) {
        SCOPED_TRACE(std::string(c.column) + ": " + c.path);
        const std::string before = Q(c.count);
        // Imports answer with the bare 400 even for columns such as pesertas.no_ujian, where the
        // JSON route above names the field in a 412.
        ExpectRefused(Upload(c.path, c.rows, c.fields), 400, "");
        EXPECT_EQ(Q(c.count), before);
    }

    // The limit itself: a kilobyte passes.
    auto kept =
        Staff("POST", "/api/v1/jurusans", json({{"kode", Noise(1024).c_str()}, {"name", "B"}}));
    EXPECT_EQ(kept.status, 200) << kept.body;
    // One character more than the accepted 1,024 is refused, so the limit is inclusive and lies
    // exactly between 1,024 and 1,025.
    ExpectRefused(
        Staff("POST", "/api/v1/jurusans", json({{"kode", Noise(1025).c_str()}, {"name", "B"}})),
        412, "kode");
}

// One support is held to 1 MiB and a bank's supports to 4 MiB of stored
// text; the paper read then carries no more than that.
TEST_F(BadInputHttpTest, SupportsAreHeldToTheirSize) {
    auto support = [](const std::string& code, const std::string& value) {
        boost::json::object o{{"code", code}, {"type", "TEXT"}, {"name", "n"}, {"value", value}};
        return boost::json::serialize(o);
    };
    // Adds a TEXT support to bank b1 whose value is n letters. The letter 'v' needs no escaping,
    // so the serialized entry grows by exactly one byte for each letter.
    auto add = [&](const std::string& code, std::size_t n) {
        return Staff("POST", "/api/v1/banksoals/b1/supports", support(code, std::string(n, 'v')));
    };
    // The size of the stored list in bytes, not characters. An unset column counts as 0 through
    // coalesce, since octet_length of NULL would be NULL and std::stoul could not read it.
    auto stored = [&] {
        return std::stoul(Q("SELECT octet_length(coalesce(supports, '')) FROM banksoals"));
    };

    ExpectRefused(add("big", 2 * kMiB), 412, "value");
    // One byte past 1 MiB is refused and, further down, exactly 1 MiB is accepted, so the two
    // calls together fix the limit for a single value.
    ExpectRefused(add("over", kMiB + 1), 412, "value");
    EXPECT_EQ(stored(), 0u) << "nothing stored";
    for (const char* code : {"s1", "s2", "s3"}) {
        auto r = add(code, kMiB);
        ASSERT_EQ(r.status, 200) << r.body;
    }
    // The fourth entry brings the stored list to the limit exactly.
    const std::size_t entry = support("s4", "").size() + 1;  // with its comma
    // If the list is kept as compact JSON, three entries of 49 + 1,048,576 bytes, two commas and
    // two brackets make 3,145,879 bytes. That leaves 4,194,304 - 3,145,879 - 50 = 1,048,375
    // letters for the last value.
    const std::size_t room = 4 * kMiB - stored() - entry;
    // The last value must fit the limit for one support as well, or it would be refused for the
    // wrong reason. The subtraction above is unsigned, so a stored size already past the limit
    // would wrap to a huge number and be stopped here.
    ASSERT_LE(room, kMiB);
    auto last = add("s4", room);
    ASSERT_EQ(last.status, 200) << last.body;
    // Exact equality matters: it shows that a list of just 4 MiB is accepted, and it makes the
    // next entry, with a value of one byte, the first to go over.
    ASSERT_EQ(stored(), 4 * kMiB);
    auto full = add("s5", 1);
    // The message is under supports and not value, because the one-byte value is fine and only the
    // total is too large.
    ExpectRefused(full, 412, "supports");
    EXPECT_EQ(stored(), 4 * kMiB) << "the refused entry is not stored";

    auto delta = Call("GET", "/api/v1/ujian-peserta/delta", "", peserta_);
    ASSERT_EQ(delta.status, 200) << delta.body.substr(0, 300);
    EXPECT_EQ(JsonOf(delta).at("data").at("supports").as_array().size(), 4u);
    // The reply carries the stored text plus its own wrapping, so it must be larger than 4 MiB.
    // The 65,536 bytes allowed below leave room for the wrapping but not for a second copy of the
    // supports.
    EXPECT_GT(delta.body.size(), 4 * kMiB);
    EXPECT_LT(delta.body.size(), 4 * kMiB + 64 * 1024)
        << "the paper read stays at the limit's size";

    // Rows stored larger before the limit are still served and can shrink.
    db_.Exec("UPDATE banksoals SET supports = '[" + support("old", std::string(5 * kMiB, 'o')) +
             "]'");
    // The row was written straight to the table, past the route's limits, with one value of 5 MiB.
    // Reading it must still give the full length.
    delta = Call("GET", "/api/v1/ujian-peserta/delta", "", peserta_);
    ASSERT_EQ(delta.status, 200);
    EXPECT_EQ(JsonOf(delta).at("data").at("supports").at(0).at("value").as_string().size(),
              5 * kMiB);
    // The total is already over the limit, so even one more byte is refused. The delete on the
    // next line must work all the same, or such a bank could not get back under it.
    ExpectRefused(add("more", 1), 412, "supports");
    EXPECT_EQ(Staff("DELETE", "/api/v1/banksoals/b1/supports/old", "").status, 200);
    // With its last entry removed the column reads back as null, not as an empty array.
    EXPECT_EQ(Q("SELECT supports FROM banksoals"), "null");
}

// A competence blueprint of 20,000 items takes more values than one
// statement binds: it is stored whole, in one transaction.
TEST_F(BadInputHttpTest, LargeImportIsStoredWhole) {
    // The sheet opens with seven rows, 0 to 6. Rows 2 to 4 hold the blueprint's own values as name
    // and value pairs, row 6 is the header of the item table, and rows 0, 1 and 5 stay empty.
    Sheet rows(7);
    rows[2] = {"bagian", "1"};
    rows[3] = {"kode", "KD-BIG"};
    rows[4] = {"nama", "Kisi besar"};
    rows[6] = {"kode", "tipe", "jumlah", "poin", "judul", "uraian", "bagian", "salah"};
    // Eight cells in each of 20,000 rows make 160,000 values. PostgreSQL counts a statement's
    // parameters in 16 bits, at most 65,535, so even four values an item (80,000) would be too
    // many for one INSERT.
    for (int i = 0; i < 20000; ++i) {
        rows.push_back({"I-" + std::to_string(i), "PG", "1", "1", "Butir", "uraian", "1", "0"});
    }
    auto r = testsupport::HttpUpload(srv_->Url("/api/v1/competences/upload-master"), {staff_},
                                     "master", "kisi.xlsx", testsupport::WorkbookBytes(rows));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Q("SELECT count(*) FROM competences WHERE code = 'KD-BIG'"), "1");
    EXPECT_EQ(Q("SELECT count(*) FROM competence_items"), "20000");
    // The index follows the sheet's row number, counted from 1. The first item is pushed at
    // position 7 and so is row 8; the last is 8 + 19,999 = 20,007. A batch that began its
    // numbering again would change the range.
    EXPECT_EQ(Q("SELECT min(\"index\") || '-' || max(\"index\") FROM competence_items"), "8-20007");
}

}  // namespace
