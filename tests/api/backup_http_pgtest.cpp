// Full backup, restore and exam-data deletion over real HTTP against the real
// binary and database: a snapshot of every backed-up table and the media
// files comes back whole, and bad or crafted archives change nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "internal/util/bcrypt.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/json.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

namespace fs = std::filesystem;

using testsupport::Http;
using testsupport::HttpReply;

// Given to the server as SERVER_ASSET_URL. The backup list builds its file addresses on it, and
// the round-trip test strips it again to find the archive on disk.
constexpr const char* kAsset = "http://assets.test";
// Seals the hand-written payloads. It has to equal the key the server opens archives with, or
// every crafted restore would end in the 500 that the "another key" case expects.
constexpr const char* kKey = "0123456789abcdef";
// The medias row md1 carries this same name, so the folder on disk and its row belong together.
constexpr const char* kMediaDir = "directory-media-01HZZZZZZZZZZZZZZZZZZZZZZZ";

// Snapshot and Mutate both walk this list. A table that is backed up but not named here would be
// neither emptied nor compared, and its loss would go unnoticed.
const char* const kTables[] = {
    "jurusans",      "matpels",      "banksoals", "competence_items", "competences", "events",
    "group_members", "groups",       "soals",     "jawaban_soals",    "pesertas",    "medias",
    "role_menus",    "room_members", "rooms",     "sesi_schedules",   "users"};

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists, while absence needs fs::exists.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing folders and replaces an existing file. The stream is a temporary, closed at the
// end of its statement, so the data is written out before the caller goes on.
void Put(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

struct Entry {
    std::string name;
    std::string data;
    // Octal type and permission bits as in st_mode: 0100644 is a regular file with rw-r--r--, and
    // 0120777 makes the entry a symbolic link whose data is the link's target.
    zip_uint32_t unix_mode = 0100644;
};

// Writes the entries in the given order, names unaltered, so that a test can place "../" paths and
// links in an archive. The ASSERT macros return from this function only; the caller carries on
// after a failure.
void MakeZip(const std::string& path, const std::vector<Entry>& entries) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& e : entries) {
        // The buffer must come from malloc, because the final 1 given to zip_source_buffer makes
        // libzip release it with free. It also has to outlive the loop, as libzip reads it when
        // the archive is closed. The extra byte keeps the request above zero for empty data.
        auto* copy = static_cast<char*>(std::malloc(e.data.size() + 1));
        std::memcpy(copy, e.data.data(), e.data.size());
        zip_source_t* src = zip_source_buffer(za, copy, e.data.size(), 1);
        zip_int64_t i = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(i, 0) << e.name;
        // The upper 16 bits of the external attributes hold the Unix mode, hence the shift.
        // Without this call the link entry would be stored as an ordinary file.
        zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                         e.unix_mode << 16);
    }
    // Nothing is written to disk until the close, so a failure to write shows up here.
    ASSERT_EQ(zip_close(za), 0);
}

// Gives the names in archive order. An archive that does not open yields an empty list, which is
// why the caller asserts that the list is not empty before it reads the first name.
std::vector<std::string> EntryNames(const std::string& path) {
    std::vector<std::string> out;
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (za == nullptr) {
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        out.emplace_back(zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW));
    }
    // Closes without writing, as the archive was only read.
    zip_discard(za);
    return out;
}

class BackupHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        // Not AddStaff: the round trip must keep a time to the microsecond
        // and a NULL one, and a password that is no hash.
        db_.Exec(
            "INSERT INTO users (id, name, email, password, role, created_at) VALUES "
            "('u-evil', 'Kepala', 'evil@sekolah.id', '" +
            std::string(testsupport::kStaffPasswordHash) +
            "', 'EVIL', '2024-01-01 07:00:00.654321'), ('u-eval', 'Guru', "
            "'eval@sekolah.id', 'x', 'EVAL', NULL)");
        LoadRoles();
        Seed();
        // The process object is made before the files because it supplies the storage path, but it
        // is started after them, so the server finds rows and files in place. Signing in comes
        // last, as it needs the running server.
        auto env = testsupport::DbEnv(db_.Part());
        env["SERVER_ASSET_URL"] = kAsset;
        srv_ = std::make_unique<testsupport::ServerProcess>(env);
        root_ = srv_->StoragePath();
        Put(root_ / kMediaDir / "a.png", "image-a");
        Put(root_ / "zux-setting" / "s.png", "setting-image");
        Put(root_ / "violation" / "v.jpg", "evidence");
        // Student answers stay out of the archive. The round trip checks that no entry names this
        // folder and that a restore leaves the file alone.
        Put(root_ / "student-answers" / "x.png", "answer");
        ASSERT_TRUE(srv_->Start()) << srv_->Stderr();
        token_ = Login("evil@sekolah.id");
        ASSERT_FALSE(token_.empty());
    }

    // One or two rows in each of the backed-up tables, nullable values both
    // set and unset, times with and without fractions.
    void Seed() {
        // The list in matpels and the markup with & in competence_items carry quotes, angle
        // brackets and an ampersand, which must come back from the payload unaltered.
        db_.Exec(
            "INSERT INTO jurusans VALUES ('j1','IPA','Ilmu Alam'),('j2','IPS','Ilmu Sosial');"
            "INSERT INTO matpels VALUES ('m1','MTK','j1',NULL,'[\"u-eval\"]','Matematika',"
            "'2024-01-01 08:00:00.123456',NULL);"
            "INSERT INTO competences VALUES ('c1','C1','Kompetensi',1,'u-evil',"
            "'2024-01-02 08:00:00',NULL);"
            "INSERT INTO competence_items VALUES ('ci1','c1',1,10,'A',1,0,'Item',1,0,"
            "'<b>desc</b> & more','2024-01-02 08:00:01',NULL);"
            "INSERT INTO events VALUES ('e1','UTS','2024-02-01 07:00:00',NULL);"
            "INSERT INTO groups VALUES ('g1',NULL,'Kelas X','2024-02-01 07:00:00',NULL),"
            "('g2','g1','X-1',NULL,NULL);"
            "INSERT INTO group_members VALUES ('gm1','g2','p1','2024-02-01 07:00:00',NULL);"
            "INSERT INTO rooms VALUES ('r1','R1','Ruang 1');"
            "INSERT INTO room_members VALUES ('rm1','e1','r1','p1','2024-02-01 07:00:00');"
            "INSERT INTO sesi_schedules VALUES ('ss1','jd1',1,'p1','2024-02-01 07:00:00',NULL);"
            "INSERT INTO medias VALUES ('md1','" +
            std::string(kMediaDir) +
            "',true,NULL,'2024-02-01 07:00:00',NULL),"
            "('md2','a.png',false,'md1',NULL,NULL);");
        db_.Exec(
            "INSERT INTO pesertas (id, sesi, no_ujian, agama_id, jurusan_id, nama, password, "
            "api_token, status, block_reason, antiblock, ava, blocked_at, created_at) VALUES "
            "('p1',1,'N-001','a1','j1','Budi','pw1','tok',1,'keluar',true,'ava.png',"
            "'2024-03-01 09:00:00.5','2024-03-01 08:00:00'),"
            "('p2',2,'N-002','a1','j2','Sari','pw2',NULL,0,NULL,false,NULL,NULL,NULL)");
        db_.Exec(
            "INSERT INTO banksoals (id, competence_id, kode_banksoal, is_locked, sequence_type, "
            "matpel_id, author, persen, code01_max, code02_max, code03_max, code04_max, "
            "code05_max, code06_max, code07_max, code08_max, code09_max, code10_max, code11_max, "
            "code12_max, code13_max, code14_max, code15_max, code16_max, created_at, supports) "
            "VALUES ('b1','c1','K-1',false,0,'m1','u-evil','{\"pilihan_ganda\":100}',"
            "5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,'2024-01-01 08:00:00','[]')");
        // The second question names bank b-gone, which no row defines, so a backup must leave it
        // out.
        db_.Exec(
            "INSERT INTO soals (id, banksoal_id, competence_item_id, tipe_soal, case_sensitive, "
            "pertanyaan, layout, absolute_eval, sequence, paper_answer, created_at) VALUES "
            "('q1','b1','ci1',1,false,'<p>Dua tambah dua?</p>',1,false,1,false,"
            "'2024-01-01 08:00:01'),"
            "('q-orphan','b-gone',NULL,1,false,'<p>yatim</p>',1,false,1,false,NULL)");
        db_.Exec(
            "INSERT INTO jawaban_soals (id, soal_id, text_jawaban, correct, label_mark, "
            "created_at) VALUES ('o1','q1','<p>4</p>',true,'A','2024-01-01 08:00:03')");
    }

    // Every backed-up table as its rows' text, sorted.
    std::map<std::string, std::string> Snapshot() const {
        // Casting the row alias t to text gives the whole row in one string, such as (jx,K,N), so
        // new columns are compared without changes here. The ordering makes equal contents give
        // equal text whatever the physical row order, and coalesce turns the NULL that string_agg
        // returns for an empty table into an empty string.
        std::map<std::string, std::string> out;
        for (const char* t : kTables) {
            out[t] = db_.Exec(std::string("SELECT coalesce(string_agg(t::text, '|' ORDER BY "
                                          "t::text), '') FROM ") +
                              t + " t");
        }
        return out;
    }

    // Uses the token from SetUp every time, so the calls after a successful restore also depend on
    // that sign-in surviving it.
    HttpReply Restore(const std::string& archive) {
        return testsupport::HttpUpload(srv_->Url("/api/v1/backups"),
                                       {"Authorization: Bearer " + token_}, "master", "b.zip",
                                       Slurp(archive));
    }

    // A database and storage folder unlike the snapshot in every table.
    void Mutate() {
        for (const char* t : kTables) {
            // The users table is altered by the statements below and not emptied, so u-evil, the
            // signed-in account, keeps its row.
            if (std::string(t) != "users") {
                db_.Exec(std::string("DELETE FROM ") + t);
            }
        }
        // The row j9 is absent from the snapshot, so a restore that only added rows and removed
        // none would be noticed.
        db_.Exec(
            "UPDATE users SET name = 'Diubah'; DELETE FROM users WHERE id = 'u-eval';"
            "INSERT INTO jurusans VALUES ('j9','BHS','Bahasa')");
        // One file is changed, one is removed and one goes with its whole folder, so a restore has
        // to overwrite, create, and create the parent as well.
        Put(root_ / kMediaDir / "a.png", "changed");
        fs::remove(root_ / "zux-setting" / "s.png");
        fs::remove_all(root_ / "violation");
    }

    // A restore archive of a hand-written payload sealed with key.
    std::string Sealed(const std::string& payload,
                       std::vector<Entry> files = {},
                       const std::string& key = kKey) {
        // EXPECT does not stop the function, so a failed encryption must not be dereferenced; the
        // entry then gets empty data and the test has already been marked as failed.
        auto sealed = util::EncryptAES(payload, key);
        EXPECT_TRUE(sealed.has_value());
        // The sealed payload goes in front of the files, matching the place that the round trip
        // expects of it in a generated archive.
        files.insert(files.begin(), Entry{"backup.zux", sealed ? *sealed : std::string()});
        // The counter gives every call its own archive, crafted-1.zip, then crafted-2.zip, so one
        // test can build several.
        std::string path = srv_->Dir() + "/crafted-" + std::to_string(++made_) + ".zip";
        MakeZip(path, files);
        return path;
    }

    fs::path root_;
    int made_ = 0;
};

TEST_F(BackupHttpTest, BackupThenRestoreBringsBackEveryTableAndFile) {
    REQUIRE_PG(db_);
    // A question whose bank is gone is not taken.
    auto before = Snapshot();
    // The expected soals text leaves out q-orphan; the other tables are expected back exactly as
    // they were.
    before["soals"] = db_.Exec(
        "SELECT string_agg(t::text, '|' ORDER BY t::text) FROM soals t WHERE id <> 'q-orphan'");
    auto gen = Call("GET", "/api/v1/backup-generate");
    ASSERT_EQ(gen.status, 200) << gen.body;

    auto list = Call("GET", "/api/v1/backups");
    ASSERT_EQ(list.status, 200) << list.body;
    auto rows = util::json::Parse(list.body)->at("data").as_array();
    ASSERT_EQ(rows.size(), 1u);
    // The counts follow Seed: two majors, two students, two medias, and one question out of the
    // two in the table, because the orphan is not counted.
    EXPECT_EQ(std::string(rows[0].at("detail").as_string()),
              R"({"jurusan_rows":2,"matpel_rows":1,"baksoal_rows":1,"soals_rows":1,)"
              R"("jawaban_soals_rows":1,"pesertas_rows":2,"medias_rows":2})");
    const std::string address(rows[0].at("filename").as_string());
    const std::string prefix = std::string(kAsset) + "/wormhole/";
    ASSERT_EQ(address.rfind(prefix + "zux-backup/data-master-", 0), 0u) << address;
    ASSERT_TRUE(address.ends_with(".zux.zip")) << address;
    // Cutting the address after "/wormhole/" leaves a path relative to the storage root,
    // zux-backup/data-master- and the rest. The ASSERT on the prefix must come first, or substr
    // would cut at the wrong place.
    const fs::path archive = root_ / address.substr(prefix.size());
    ASSERT_TRUE(fs::exists(archive));
    // Dropping the last four characters, ".zip", turns the archive's name into that of the .zux
    // file it was packed from.
    EXPECT_FALSE(fs::exists(archive.string().substr(0, archive.string().size() - 4)))
        << "the data file beside the archive is removed";
    auto names = EntryNames(archive);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "backup.zux");
    // Earlier backups must not be packed into a new one, or each archive would carry those before
    // it.
    for (const auto& n : names) {
        EXPECT_EQ(n.find("student-answers"), std::string::npos) << n;
        EXPECT_EQ(n.find("zux-backup"), std::string::npos) << n;
    }

    const std::string copy = srv_->Dir() + "/upload.zip";
    // Both restores below upload this copy, so they get the same bytes whatever happens to the
    // archive in storage.
    fs::copy_file(archive, copy);
    Mutate();
    // Proves that the database really differs now; otherwise the comparison after the restore
    // would pass even if nothing had been restored.
    ASSERT_NE(Snapshot(), before);

    auto r = Restore(copy);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto after = Snapshot();
    for (const char* t : kTables) {
        EXPECT_EQ(after.at(t), before.at(t)) << t;
    }
    EXPECT_EQ(Slurp(root_ / kMediaDir / "a.png"), "image-a");
    EXPECT_EQ(Slurp(root_ / "zux-setting" / "s.png"), "setting-image");
    EXPECT_EQ(Slurp(root_ / "violation" / "v.jpg"), "evidence");
    // Mutate removed both files, so these modes were set by the restore: 0600 for evidence under
    // violation and 0644 for the settings image.
    EXPECT_EQ(fs::status(root_ / "violation" / "v.jpg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(root_ / "zux-setting" / "s.png").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(Slurp(root_ / "student-answers" / "x.png"), "answer");
    // The working folder of a restore must not stay behind in the storage root.
    for (const auto& e : fs::directory_iterator(root_)) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".zux-restore-")) << e.path();
    }

    // A restore failing inside the last table leaves tables and files as
    // they were.
    Mutate();
    const auto mutated = Snapshot();
    // The trigger raises on the first row inserted into users, by which time the other tables have
    // been refilled. Their changes must be undone along with it, and the files must not have been
    // swapped in.
    db_.Exec(
        "CREATE FUNCTION refuse_users() RETURNS trigger LANGUAGE plpgsql AS "
        "$$BEGIN RAISE EXCEPTION 'users refused'; END$$;"
        "CREATE TRIGGER refuse_users BEFORE INSERT ON users FOR EACH ROW "
        "EXECUTE FUNCTION refuse_users()");
    auto failed = Restore(copy);
    EXPECT_EQ(failed.status, 500) << failed.body;
    EXPECT_EQ(Snapshot(), mutated);
    EXPECT_EQ(Slurp(root_ / kMediaDir / "a.png"), "changed");
    // The archive holds this file and the violation folder, so either one appearing would mean
    // that files were put in place although the database part had failed.
    EXPECT_FALSE(fs::exists(root_ / "zux-setting" / "s.png"));
    EXPECT_FALSE(fs::exists(root_ / "violation"));
    db_.Exec("DROP TRIGGER refuse_users ON users");

    // Deleting removes the row and the archive; an unknown id is no error.
    auto del = Call("DELETE", "/api/v1/backups/" + std::to_string(rows[0].at("id").as_int64()));
    EXPECT_EQ(del.status, 200) << del.body;
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM backups"), "0");
    EXPECT_EQ(Call("DELETE", "/api/v1/backups/12345").status, 200);
    // An id that is not a number is an error, unlike a number that matches no row.
    EXPECT_EQ(Call("DELETE", "/api/v1/backups/bukan-angka").status, 500);
}

TEST_F(BackupHttpTest, PayloadListsRefillOnlyTheirTablesAndBadPayloadsWriteNothing) {
    REQUIRE_PG(db_);
    const auto before = Snapshot();
    struct Case {
        std::string name;
        std::string payload;
        std::string key;
        int status;
        std::string message;
    };
    // Left open on purpose, with a trailing comma: each payload adds its own last lists and the
    // closing brace.
    const std::string one_major = R"({"jurusans":[{"Id":"jx","Kode":"K","Nama":"N"}],)";
    // The first case starts with a valid major and fails later, on two students who share number
    // N-7. The major must be undone too, and the reply must name the repeated number.
    const Case cases[] = {
        {"repeated exam number",
         one_major + R"("pesertas":[{"Id":"a","NoUjian":"N-7"},{"Id":"b","NoUjian":"N-7"}]})", kKey,
         500, "N-7"},
        {"another key", one_major + R"("pesertas":null})", "fedcba9876543210", 500, ""},
        {"not json", "{jurusans", kKey, 500, ""},
    };
    for (const auto& c : cases) {
        // Every archive also holds a file that would be accepted with a good payload, so its
        // absence shows that no files are written once the payload is refused.
        auto r = Restore(Sealed(c.payload, {{"/storage/zux-setting/new.png", "new"}}, c.key));
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_NE(Message(r).find(c.message), std::string::npos) << c.name << ": " << r.body;
        EXPECT_EQ(Snapshot(), before) << c.name;
        EXPECT_FALSE(fs::exists(root_ / "zux-setting" / "new.png")) << c.name;
    }
    // An archive with files but no backup.zux entry is refused as a whole; its files are not
    // restored on their own.
    auto no_data = srv_->Dir() + "/no-data.zip";
    MakeZip(no_data, {{"/storage/zux-setting/new.png", "new"}});
    EXPECT_EQ(Restore(no_data).status, 500);
    EXPECT_FALSE(fs::exists(root_ / "zux-setting" / "new.png"));

    // One list given: its table is refilled, the others keep their rows.
    auto r = Restore(Sealed(one_major + R"("pesertas":[],"users":null})"));
    ASSERT_EQ(r.status, 200) << r.body;
    auto after = Snapshot();
    EXPECT_EQ(after.at("jurusans"), "(jx,K,N)");
    after.erase("jurusans");
    auto kept = before;
    kept.erase("jurusans");
    EXPECT_EQ(after, kept);
}

TEST_F(BackupHttpTest, RestoredUsersAndMenusReplaceWhatTheServerRemembers) {
    REQUIRE_PG(db_);
    // Asking before the restore gives the server the chance to remember the account, so an answer
    // that still says "Kepala" afterwards would expose stale data.
    auto me = Call("GET", "/api/v1/token/validate");
    ASSERT_EQ(me.status, 200) << me.body;
    EXPECT_EQ(util::json::Parse(me.body)->at("data").at("name"), "Kepala");
    const std::string add = R"({"kode":"BHS","name":"Bahasa"})";
    auto major = Http("POST", srv_->Url("/api/v1/jurusans"),
                      {"Authorization: Bearer " + token_, "Content-Type: application/json"}, add);
    // This shows that the role may add majors beforehand, so the 403 for the same request after
    // the restore comes from the replaced codes.
    ASSERT_EQ(major.status, 200) << major.body;

    // The same account renamed, and its role left with the backup code only.
    const std::string hash = db_.Exec("SELECT password FROM users WHERE id = 'u-evil'");
    auto r = Restore(Sealed(R"({"role_menus":[{"Role":"EVIL","Menu":"0023A"}],)"
                            R"("users":[{"Id":"u-evil","Name":"Dipulihkan",)"
                            R"("Email":"evil@sekolah.id","Password":")" +
                            hash + R"(","Role":"EVIL"}]})"));
    ASSERT_EQ(r.status, 200) << r.body;
    // The old token still works: the tokens table is not among the restored ones, and the account
    // comes back under the same id.
    me = Call("GET", "/api/v1/token/validate");
    ASSERT_EQ(me.status, 200) << me.body;
    EXPECT_EQ(util::json::Parse(me.body)->at("data").at("name"), "Dipulihkan");
    major = Http("POST", srv_->Url("/api/v1/jurusans"),
                 {"Authorization: Bearer " + token_, "Content-Type: application/json"}, add);
    EXPECT_EQ(major.status, 403) << major.body;
    // Code 0023A is the one the role has left, so this route must still open while adding a major
    // is refused.
    EXPECT_EQ(Call("GET", "/api/v1/backups").status, 200);
}

TEST_F(BackupHttpTest, CraftedEntriesWriteNothingOutsideTheAllowedFolders) {
    REQUIRE_PG(db_);
    const fs::path outside = fs::path(srv_->Dir()) / "outside";
    fs::create_directories(outside);
    // The bad entries are passed over and do not fail the restore, hence the 200. They cover
    // climbing from the top, from /storage/ and from inside an allowed folder, an absolute path, a
    // link to a folder outside, and folders of the storage root that a restore may not fill. The
    // last entry is acceptable and proves that files were handled at all.
    auto r = Restore(Sealed(R"({"jurusans":[{"Id":"jx","Kode":"K","Nama":"N"}]})",
                            {
                                {"../x.txt", "climb"},
                                {"/storage/../../escape.txt", "climb"},
                                {"/storage/zux-setting/../../../escape2.txt", "climb"},
                                {"/storage/" + outside.string() + "/abs.txt", "absolute"},
                                {"/storage/zux-setting/link.png", outside.string(), 0120777},
                                {"/storage/zux-backup/planted.zux.zip", "planted"},
                                {"/storage/excel-output/planted.xlsx", "planted"},
                                {"/storage/zux-setting/ok.png", "fine"},
                            }));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Slurp(root_ / "zux-setting" / "ok.png"), "fine");
    // symlink_status looks at the link itself. Plain exists would follow it and miss a link whose
    // target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "zux-setting" / "link.png")));
    EXPECT_FALSE(fs::exists(root_ / "zux-backup" / "planted.zux.zip"));
    EXPECT_FALSE(fs::exists(root_ / "excel-output" / "planted.xlsx"));
    // Catches the absolute path as well as anything written through the planted link.
    EXPECT_TRUE(fs::is_empty(outside));
    // The climbing names could land at different heights, depending on how the path is joined, so
    // the server's folder, its parent and the storage root are all searched.
    for (const auto& p : {"x.txt", "escape.txt", "escape2.txt"}) {
        EXPECT_FALSE(fs::exists(fs::path(srv_->Dir()) / p)) << p;
        EXPECT_FALSE(fs::exists(fs::path(srv_->Dir()).parent_path() / p)) << p;
        EXPECT_FALSE(fs::exists(root_ / p)) << p;
    }
}

TEST_F(BackupHttpTest, DeleteTransactionEmptiesTheExamTablesOnly) {
    REQUIRE_PG(db_);
    // Two rows are added so that the count of zero below proves a deletion; Seed leaves this table
    // out.
    db_.Exec("INSERT INTO jadwals_peserta VALUES ('jp1','jd1','p1'),('jp2','jd1','p2')");
    const auto before = Snapshot();
    auto r = Call("GET", "/api/v1/delete-transaction");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM jadwals_peserta"), "0");
    // jadwals_peserta is not in kTables, so the snapshot covers just the backed-up tables, and
    // those must keep every row.
    EXPECT_EQ(Snapshot(), before);
}

}  // namespace
