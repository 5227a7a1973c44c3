// Participants, groups, members and rooms over real HTTP against the real
// binary and database, with workbooks and photo archives made here.

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "internal/util/json.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;

using testsupport::AgamaRow;
using testsupport::EventRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JurusanRow;
using testsupport::PesertaRow;
using testsupport::Sheet;

// Only the start looks like a JPEG; the rest is plain text. A hex escape takes in as many hex
// digits as follow it, so the text after \xE0 must not begin with one: "j" ends the escape, while
// a letter from a to f would become part of it.
constexpr const char* kJpegHead = "\xFF\xD8\xFF\xE0jpeg-bytes";

// The bytes of a ZIP archive of the given entries (a name ending in "/" is a
// folder).
std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The process id keeps test processes running side by side apart, as an unseeded rand() gives
    // the same sequence in each of them. The random part separates the archives made within one
    // process.
    fs::path path = fs::path(::testing::TempDir()) / ("photos-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(std::rand()) + ".zip");
    int err = 0;
    // With ZIP_TRUNCATE a file left under the same name is emptied first, so old entries cannot
    // slip into the archive.
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(za, nullptr);
    for (const auto& [name, data] : entries) {
        // Folders need their own call and have no content, so the data of such an entry is
        // ignored.
        if (name.ends_with("/")) {
            zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // libzip neither copies nor frees this buffer (the last argument is 0) and reads it only
        // in zip_close. The loop therefore binds the entries by reference; a copy made for each
        // round would be gone by then.
        zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
        // ZIP_FL_OVERWRITE makes a repeated name replace the earlier entry instead of failing.
        zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    // The archive is written here, not by the add calls, so the file can only be read back after
    // this.
    EXPECT_EQ(zip_close(za), 0);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The stream is still open at this point, which POSIX systems allow when a file is removed.
    fs::remove(path);
    return bytes;
}

// Fixture with one staff account that holds all menus. These tests are about the data rules, so
// one token serves the uploads, and role differences play no part.
class PesertaHttpTest : public testsupport::HttpTest {
protected:
    // The account and its menus are stored first, then the server starts, then Login asks it for
    // the token. The final ASSERT stops a test here when the login fails, instead of letting each
    // later request fail for an unclear reason.
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser});
        db_.Exec("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        // Workbooks refer to these rows by kode and the JSON bodies by id. "KRS" is there so that
        // two imported participants can differ in religion.
        Insert(db_, {AgamaRow{.id = "ag-1", .kode = "ISL", .nama = "Islam"},
                     AgamaRow{.id = "ag-2", .kode = "KRS", .nama = "Kristen"}});
        Insert(db_, JurusanRow{.id = "ju-1", .kode = "IPA", .nama = "Ilmu Alam"});
        StartServer();
        token_ = Login("evil@sekolah.id");
        ASSERT_FALSE(token_.empty());
    }

    // The form field differs by endpoint ("master" or "photos"), and some imports need further
    // fields, such as the id of the group or event. The file name is the same for workbooks and
    // archives.
    HttpReply Upload(const std::string& path,
                     const std::string& field,
                     const std::string& data,
                     const std::vector<std::pair<std::string, std::string>>& fields = {}) {
        return testsupport::HttpUpload(srv_->Url(path), {"Authorization: Bearer " + token_}, field,
                                       "upload.bin", data, fields);
    }

    // A participant stored directly; answers its id.
    std::string AddPeserta(const std::string& no, int status = 1) {
        // The id and name are derived from the number: "1001" gives "p-1001" and "Nama 1001".
        // Tests use the name in expected messages. A number should be added only once per test, as
        // a second call would repeat the id.
        return Insert(db_, PesertaRow{.id = "p-" + no,
                                      .no_ujian = no,
                                      .nama = "Nama " + no,
                                      .agama_id = "ag-1",
                                      .jurusan_id = "ju-1",
                                      .status = status});
    }

    static std::string Message(const HttpReply& r) {
        return std::string(testsupport::JsonOf(r).at("message").as_string());
    }
};

// The exam number must be unique both when creating and when editing, and an edit must not collide
// with the participant's own row.
TEST_F(PesertaHttpTest, CreateValidatesAndRefusesUsedNumbers) {
    REQUIRE_PG(db_);
    // %S marks where the session number goes, unquoted, so that it becomes a JSON number.
    const std::string body =
        R"({"sesi":%S,"no_ujian":"1001","agama_id":"ag-1","jurusan_id":"ju-1","nama":"Ani",)"
        R"("password":"pw","status":1})";
    // Works on a copy, so the template can be used again. The marker must be present: if it were
    // not found, replace would throw.
    auto with_sesi = [&](const std::string& s) {
        std::string b = body;
        b.replace(b.find("%S"), 2, s);
        return b;
    };
    // A session of 0 counts as not filled in. The comparison covers the whole data object, so no
    // other field may be reported.
    auto zero = Call("POST", "/api/v1/pesertas", with_sesi("0"));
    EXPECT_EQ(zero.status, 412) << zero.body;
    EXPECT_EQ(testsupport::JsonOf(zero).at("data"),
              bj::parse(R"({"sesi":["Field Sesi wajib diisi"]})"));

    auto made = Call("POST", "/api/v1/pesertas", with_sesi("2"));
    ASSERT_EQ(made.status, 200) << made.body;
    // The text columns start as empty strings but the token as NULL. In SQL a NULL is not equal to
    // '', so the count would be 0 if either text column were NULL.
    EXPECT_EQ(Q("SELECT count(*) FROM pesertas WHERE no_ujian = '1001' AND block_reason = '' "
                "AND ava = '' AND api_token IS NULL"),
              "1");
    auto again = Call("POST", "/api/v1/pesertas", with_sesi("2"));
    EXPECT_EQ(again.status, 500);
    EXPECT_EQ(Message(again), "No ujian [1001] sudah digunakan");

    // An edit may keep its own number, not take another's.
    std::string other = AddPeserta("1002");
    // The server chose this id, unlike the "p-..." ids of the rows stored directly, so it has to
    // be looked up by number.
    std::string own = Q("SELECT id FROM pesertas WHERE no_ujian = '1001'");
    EXPECT_EQ(Call("PUT", "/api/v1/pesertas/" + own, with_sesi("3")).status, 200);
    // The same body with number 1001 was accepted just above for its owner; here it is sent for
    // the participant with 1002.
    auto taken = Call("PUT", "/api/v1/pesertas/" + other, with_sesi("3"));
    EXPECT_EQ(Message(taken), "No ujian [1001] sudah digunakan");
    // The session is still 1 and not the 3 that was sent: a refused edit changes none of the
    // fields.
    EXPECT_EQ(Q("SELECT sesi FROM pesertas WHERE id = '" + other + "'"), "1");
}

// Covers the status filter, blocking and new passwords for one active and one blocked participant.
TEST_F(PesertaHttpTest, ListByStatusBlockAndNewPasswords) {
    REQUIRE_PG(db_);
    std::string a = AddPeserta("1001");
    std::string b = AddPeserta("1002", 0);
    // Set directly in place of a participant login, so that blocking has a token to remove.
    db_.Exec("UPDATE pesertas SET api_token = 'digest-a' WHERE id = '" + a + "'");

    struct Case {
        const char* query;
        std::vector<std::string> want;
    };
    // A status that is not a number is ignored and gives the full list, the same as no status at
    // all.
    for (const Case& c : std::vector<Case>{{"", {"1001", "1002"}},
                                           {"?status=x", {"1001", "1002"}},
                                           {"?status=0", {"1002"}},
                                           {"?status=1", {"1001"}}}) {
        SCOPED_TRACE(c.query);
        auto r = Call("GET", std::string("/api/v1/pesertas") + c.query);
        ASSERT_EQ(r.status, 200) << r.body;
        std::vector<std::string> got;
        // Kept in a variable because the loop below refers into it; a temporary would be destroyed
        // before the first row is read.
        auto v = testsupport::JsonOf(r);
        // The rows are one level deeper than in unpaged replies: the outer data is the page, which
        // also holds values such as the total.
        for (const auto& row : v.at("data").at("data").as_array()) {
            got.emplace_back(row.at("no_ujian").as_string());
            EXPECT_EQ(row.at("agama_name"), "Islam");
        }
        EXPECT_EQ(got, c.want);
    }

    // Blocking ends the session: the token is gone from the row.
    auto blocked = Call("POST", "/api/v1/pesertas-in-activate",
                        R"({"ids":[")" + a + R"("],"reason":"curang"})");
    ASSERT_EQ(blocked.status, 200) << blocked.body;
    // The columns are joined into one string, with the NULL token spelled out; otherwise the NULL
    // would make the whole result NULL.
    EXPECT_EQ(Q("SELECT status || '|' || block_reason || '|' || coalesce(api_token, 'null') || "
                "'|' || (blocked_at IS NOT NULL) FROM pesertas WHERE id = '" +
                a + "'"),
              "0|curang|null|true");

    // The list is called "id" here but "ids" in the blocking request. The first participant is
    // blocked by now and still gets a new password.
    auto regen = Call("POST", "/api/v1/pesertas-regenerate-password",
                      R"({"id":[")" + a + R"(",")" + b + R"("]})");
    ASSERT_EQ(regen.status, 200) << regen.body;
    for (const auto& id : {a, b}) {
        std::string pw = Q("SELECT password FROM pesertas WHERE id = '" + id + "'");
        // Five characters from a set of 63: the digits, the letters in both cases and "-".
        EXPECT_EQ(pw.size(), 5u);
        EXPECT_EQ(
            pw.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-"),
            std::string::npos);
    }
}

// Any bad row refuses the whole workbook, so the count must stay at the one participant stored
// beforehand.
TEST_F(PesertaHttpTest, WorkbookImportIsAllOrNothing) {
    REQUIRE_PG(db_);
    AddPeserta("1001");
    auto head = std::vector<std::string>{"sesi", "no", "nama", "pw", "jur", "agama"};
    // An empty message is described as success, but the cases below are all failures; the accepted
    // workbook is checked after the loop.
    struct Case {
        const char* name;
        Sheet rows;
        std::string message;  // "" for success
    };
    // The first two cases begin with a valid row 2001, which must not survive the failure of the
    // next row. Since nothing is kept, the same number can be used again in each case. Where both
    // codes are unknown, the religion is reported although the major stands in an earlier column.
    std::vector<Case> cases = {
        {"stored number",
         {head, {"1", "2001", "A", "x", "IPA", "ISL"}, {"1", "1001", "B", "x", "IPA", "ISL"}},
         "No ujian [1001] sudah digunakan"},
        {"number twice in the file",
         {head, {"1", "2001", "A", "x", "IPA", "ISL"}, {"1", "2001", "B", "x", "IPA", "ISL"}},
         "No ujian [2001] sudah digunakan"},
        {"religion before major",
         {head, {"1", "2001", "A", "x", "NOPE", "NOPE"}},
         "Agama kode [NOPE] tidak ditemukan"},
        {"unknown major",
         {head, {"1", "2001", "A", "x", "NOPE", "KRS"}},
         "Jurusan kode [NOPE] tidak ditemukan"},
        {"missing last cell", {head, {"1", "2001", "A", "x", "IPA"}}, "Invalid format template"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Upload("/api/v1/pesertas-master", "master", testsupport::WorkbookBytes(c.rows));
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_EQ(Message(r), c.message);
        EXPECT_EQ(Q("SELECT count(*) FROM pesertas"), "1");
    }
    // A session that is not a number is accepted here and becomes 0, although the JSON request
    // refuses 0.
    Sheet ok = {head, {"2", "2001", "A", "x", "IPA", "ISL"}, {"x", "2002", "B", "y", "IPA", "KRS"}};
    auto r = Upload("/api/v1/pesertas-master", "master", testsupport::WorkbookBytes(ok));
    ASSERT_EQ(r.status, 200) << r.body;
    // The codes have been turned into ids (ISL to ag-1, KRS to ag-2), and both participants get
    // status 1, for which the sheet has no column.
    EXPECT_EQ(Q("SELECT string_agg(no_ujian || ':' || sesi || ':' || agama_id || ':' || status, "
                "',' ORDER BY no_ujian) FROM pesertas WHERE created_at IS NOT NULL"),
              "2001:2:ag-1:1,2002:0:ag-2:1");
}

// A cell the sheet stores counts even without a value; one it does not store
// does not.
TEST_F(PesertaHttpTest, WorkbookRowsReachTheirLastStoredCell) {
    REQUIRE_PG(db_);
    // Marks a cell to be stored without a value, as opposed to a cell simply left out at the end
    // of a row.
    const std::string& blank = testsupport::kStoredBlank;
    auto head = std::vector<std::string>{"sesi", "no", "nama", "pw", "jur", "agama"};
    // A complete, valid row. Only the number varies, so the stored numbers tell which rows were
    // imported.
    auto row = [](const std::string& no) {
        return std::vector<std::string>{"1", no, "Nama " + no, "x", "IPA", "ISL"};
    };
    struct Case {
        const char* name;
        Sheet rows;
        std::string message;  // "" for success
        std::string stored;   // exam numbers imported
    };
    // The first two cases differ in the sixth cell alone: stored but empty, it passes the template
    // check and fails as an unknown code; left out, the row is too short. In the third, row 3003
    // and the one-cell row come after the end. The latter would fail the template check if it were
    // read.
    std::vector<Case> cases = {
        {"empty religion stored",
         {head, row("3001"), {"1", "3002", "B", "x", "IPA", blank}},
         "Agama kode [] tidak ditemukan",
         ""},
        {"empty religion not stored",
         {head, row("3001"), {"1", "3002", "B", "x", "IPA"}},
         "Invalid format template",
         ""},
        {"six stored empty cells end the reading",
         {head, row("3001"), {blank, blank, blank, blank, blank, blank}, row("3003"), {"junk"}},
         "",
         "3001"},
    };
    // The table is not emptied between cases. That works because the first two store nothing and
    // the successful one comes last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Upload("/api/v1/pesertas-master", "master", testsupport::WorkbookBytes(c.rows));
        EXPECT_EQ(r.status, c.message.empty() ? 200 : 500) << r.body;
        EXPECT_EQ(Message(r), c.message.empty() ? "success" : c.message);
        // string_agg over no rows gives NULL, so coalesce turns that into the empty string the
        // failing cases expect.
        EXPECT_EQ(Q("SELECT coalesce(string_agg(no_ujian, ',' ORDER BY no_ujian), '') FROM "
                    "pesertas"),
                  c.stored);
    }
}

// Photos are matched to participants by file name, and an archive is taken over completely or not
// at all.
TEST_F(PesertaHttpTest, PhotoArchives) {
    REQUIRE_PG(db_);
    AddPeserta("1001");
    AddPeserta("1002");
    const std::string png = testsupport::PngBytes(2, 2, 100);
    // Entries of each kind: a folder, a photo inside it, one at the top level, one with no
    // participant and a file that is not an image. None of them refuses the archive.
    auto ok = Upload("/api/v1/pesertas-photos", "photos",
                     ZipBytes({{"photos/", ""},
                               {"photos/1001.jpg", kJpegHead},
                               {"1002.png", png},
                               {"9999.jpg", kJpegHead},
                               {"notes.txt", "not an image"}}));
    ASSERT_EQ(ok.status, 200) << ok.body;
    // The exam number is the file name without folder and extension, so "photos/1001.jpg" belongs
    // to 1001. The folder is kept in the stored path.
    EXPECT_EQ(Q("SELECT string_agg(no_ujian || '=' || coalesce(ava, ''), ',' ORDER BY no_ujian) "
                "FROM pesertas"),
              "1001=zux-output-photo/photos/1001.jpg,1002=zux-output-photo/1002.png");
    fs::path out = fs::path(srv_->StoragePath()) / "zux-output-photo";
    EXPECT_TRUE(fs::exists(out / "photos/1001.jpg"));
    // The photo is stored although no participant has the number 9999; only the text file is left
    // out.
    EXPECT_TRUE(fs::exists(out / "9999.jpg"));
    EXPECT_FALSE(fs::exists(out / "notes.txt"));
    // Expects mode 0644, readable by others but writable only by the owner. The mask drops the
    // set-id and sticky bits, so those are not compared.
    EXPECT_EQ(fs::status(out / "1002.png").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    // An unsafe name refuses the whole archive, naming the entry.
    db_.Exec("UPDATE pesertas SET ava = NULL");
    // The valid photo comes first and must not be stored either. It is a .jpg because the first
    // upload left a 1002.png, which could otherwise hide the result.
    auto bad = Upload("/api/v1/pesertas-photos", "photos",
                      ZipBytes({{"1002.jpg", kJpegHead}, {"../x.jpg", kJpegHead}}));
    EXPECT_EQ(bad.status, 500);
    EXPECT_NE(Message(bad).find("../x.jpg"), std::string::npos);
    // This is where "../x.jpg" would end up when followed from the photo folder.
    EXPECT_FALSE(fs::exists(fs::path(srv_->StoragePath()) / "x.jpg"));
    EXPECT_FALSE(fs::exists(out / "1002.jpg"));
    EXPECT_EQ(Q("SELECT count(*) FROM pesertas WHERE ava IS NOT NULL"), "0");
    // No staging folder is left behind.
    for (const auto& e : fs::directory_iterator(srv_->StoragePath())) {
        // Checked after one accepted and one refused archive, so it covers the clean-up on both
        // paths.
        EXPECT_FALSE(e.path().filename().string().starts_with(".zux-photo")) << e.path();
    }
}

// Builds a root X with sub-groups A and B, then adds members by JSON and by both kinds of
// workbook. The later counts depend on the earlier steps.
TEST_F(PesertaHttpTest, GroupsAndMembers) {
    REQUIRE_PG(db_);
    auto made = Call("POST", "/api/v1/groups", R"({"name":"X","children":["A","B"]})");
    ASSERT_EQ(made.status, 200) << made.body;
    // The parsed reply needs its own variable because tree is a reference into it.
    auto tree_v = testsupport::JsonOf(Call("GET", "/api/v1/groups"));
    const auto& tree = tree_v.at("data").as_array();
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].at("name"), "X");
    ASSERT_EQ(tree[0].at("child").as_array().size(), 2u);
    EXPECT_EQ(tree[0].at("child").as_array()[0].at("name"), "A");
    EXPECT_EQ(tree[0].at("child").as_array()[1].at("name"), "B");
    std::vector<std::string> flat;
    auto flat_v = testsupport::JsonOf(Call("GET", "/api/v1/groups-select"));
    for (const auto& g : flat_v.at("data").as_array()) {
        flat.emplace_back(g.at("name").as_string());
    }
    // The flat list gives the root before its sub-groups, and those in the order they were sent.
    EXPECT_EQ(flat, (std::vector<std::string>{"X", "A", "B"}));

    std::string a_id = Q("SELECT id FROM groups WHERE name = 'A'");
    AddPeserta("1001");
    AddPeserta("1002");
    const std::string add = R"({"group_id":")" + a_id + R"(","no_ujian":["1001"]})";
    ASSERT_EQ(Call("POST", "/api/v1/group-members", add).status, 200);
    // 1002 is new and comes first, yet it is not added: one existing member refuses the whole
    // request, so the count stays at 1.
    auto twice = Call("POST", "/api/v1/group-members",
                      R"({"group_id":")" + a_id + R"(","no_ujian":["1002","1001"]})");
    EXPECT_EQ(twice.status, 500);
    EXPECT_EQ(Message(twice), "Peserta [Nama 1001] sudah masuk ke group");
    EXPECT_EQ(Q("SELECT count(*) FROM group_members"), "1");

    // The root's list includes its sub-groups' members.
    std::string x_id = Q("SELECT id FROM groups WHERE name = 'X'");
    // 1001 is a member of A only, so a total of 1 for X comes from the sub-group.
    auto listed = Call("GET", "/api/v1/pesertas?groupId=" + x_id);
    EXPECT_EQ(testsupport::JsonOf(listed).at("data").at("total"), 1);

    // Workbook of one group: members already in it are skipped.
    Sheet rows = {{"no", "ujian"}, {"1", "1001"}, {"2", "1002"}, {"3", "1002"}};
    auto imported = Upload("/api/v1/group-members/upload-master", "master",
                           testsupport::WorkbookBytes(rows), {{"id", a_id}});
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(Q("SELECT count(*) FROM group_members WHERE group_id = '" + a_id + "'"), "2");

    // By sub-group name: a root is refused and nothing is stored.
    Sheet by_name = {{"no", "ujian", "group"}, {"1", "1001", " B "}, {"2", "1002", "X"}};
    auto refused = Upload("/api/v1/group-members/upload-master", "master",
                          testsupport::WorkbookBytes(by_name));
    EXPECT_EQ(Message(refused),
              "group [X] bukan sub-group, field hanya boleh diisi dengan sub-group");
    // Removes the row with the root, so the remaining row can show that the refusal came from X
    // and not from " B ".
    by_name.pop_back();
    ASSERT_EQ(
        Upload("/api/v1/group-members/upload-master", "master", testsupport::WorkbookBytes(by_name))
            .status,
        200);
    // 1001 now belongs to both A and B: membership in one sub-group does not prevent another.
    EXPECT_EQ(Q("SELECT count(*) FROM group_members gm JOIN groups g ON g.id = gm.group_id "
                "WHERE g.name = 'B'"),
              "1");

    // Deleting the root takes its sub-groups and every membership.
    ASSERT_EQ(Call("DELETE", "/api/v1/groups/" + x_id).status, 200);
    EXPECT_EQ(Q("SELECT count(*) FROM groups") + "/" + Q("SELECT count(*) FROM group_members"),
              "0/0");
}

// Rooms are created from the placement workbook itself, and each placement belongs to an event.
TEST_F(PesertaHttpTest, RoomsAndPlacements) {
    REQUIRE_PG(db_);
    Insert(db_, EventRow{.id = "ev-1", .name = "PAS"});
    AddPeserta("1001");
    AddPeserta("1002");
    // The room cell is "code:name". R1 appears twice with different names and the first one,
    // "Lab", stays. The number 9999 belongs to no participant, so R2 is created but gets no
    // member.
    Sheet rows = {{"no", "room", "ujian"},
                  {"1", "R1:Lab", "1001"},
                  {"2", "R1:Other", "1002"},
                  {"3", "R2:Aula", "9999"}};
    auto r = Upload("/api/v1/rooms/upload-master", "master", testsupport::WorkbookBytes(rows),
                    {{"id", "ev-1"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Q("SELECT string_agg(code || ':' || name, ',' ORDER BY code) FROM rooms"),
              "R1:Lab,R2:Aula");
    // Three rows give two placements, for 1001 and 1002.
    EXPECT_EQ(Q("SELECT count(*) FROM room_members WHERE event_id = 'ev-1'"), "2");

    // The same workbook was accepted above, so the unknown event alone causes the refusal.
    auto unknown = Upload("/api/v1/rooms/upload-master", "master", testsupport::WorkbookBytes(rows),
                          {{"id", "nope"}});
    EXPECT_EQ(Message(unknown), "Data yang diminta tidak ditemukan");
    Sheet no_colon = {{"no", "room", "ujian"}, {"1", "R3", "1001"}};
    auto bad = Upload("/api/v1/rooms/upload-master", "master", testsupport::WorkbookBytes(no_colon),
                      {{"id", "ev-1"}});
    EXPECT_EQ(bad.status, 500);
    // R3 was not created, as a room cell without a colon is refused.
    EXPECT_EQ(Q("SELECT count(*) FROM rooms"), "2");

    auto members_v = testsupport::JsonOf(Call("GET", "/api/v1/room-members"));
    const auto& members = members_v.at("data");
    // An ASSERT because ids[0] and ids[1] are read below and would be out of range with fewer
    // rows.
    ASSERT_EQ(members.as_array().size(), 2u);
    std::vector<std::string> ids;
    for (const auto& m : members.as_array()) {
        ids.emplace_back(m.at("id").as_string());
    }
    // Several ids can be deleted in one request, separated by commas in the path.
    ASSERT_EQ(Call("DELETE", "/api/v1/room-members/" + ids[0] + "," + ids[1]).status, 200);
    EXPECT_EQ(Q("SELECT count(*) FROM room_members"), "0");
}

}  // namespace
