// Bank duplicate, paste, transfer, backup and restore over real HTTP against
// the real binary and database: new ids with image-labelling pointers kept in
// step, the chain rows, the author rules, a backup restored as an equal
// second bank, and crafted or foreign archives that must change nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "internal/util/cipher.hpp"
#include "internal/util/json.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

using testsupport::BanksoalRow;
using testsupport::CompetenceItemRow;
using testsupport::CompetenceRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JawabanSoalRow;
using testsupport::kNotFound;
using testsupport::kPermission;
using testsupport::MatpelRow;
using testsupport::Message;
using testsupport::NullIfEmpty;
using testsupport::SoalRow;

// The server puts this base in front of file URLs. Backup strips it off again and opens the file
// on disk, so the host is never contacted by these tests.
constexpr const char* kAsset = "http://assets.test";
// Serves both as the name in the medias row and as the directory under the storage path. The two
// must agree for a backup to find the files.
constexpr const char* kFolder = "directory-media-01HZZZZZZZZZZZZZZZZZZZZZZZ";

// Reads in binary so archives keep their exact bytes. A file that cannot be opened gives an empty
// string and no error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file and link under dir, relative to it.
std::set<std::string> FilesUnder(const std::string& dir) {
    std::set<std::string> out;
    std::error_code ec;
    // The error_code forms do not throw. A missing directory gives the end iterator at once and so
    // an empty set, which lets callers compare the state before and after a folder exists.
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::end(it); it.increment(ec)) {
        // Directories are left out, so an empty one that a restore creates does not count as a
        // change. fs::relative resolves links, so a link to a file appears under its target's path
        // and still makes the sets differ.
        if (!it->is_directory()) {
            out.insert(fs::relative(it->path(), dir).string());
        }
    }
    return out;
}

struct Entry {
    std::string name;
    std::string data;
    // Type and permission bits together: 0100644 is a regular file with mode 0644. With 0120777
    // the entry is a symbolic link, and data is then the link's target.
    zip_uint32_t unix_mode = 0100644;
};

std::string MakeZip(const std::string& dir, const std::vector<Entry>& entries) {
    // The name joins the entry count and a random number, so several archives made in one test do
    // not land on the same path.
    std::string path = dir + "/crafted-" + std::to_string(entries.size()) + "-" +
                       std::to_string(std::rand()) + ".zip";
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(za, nullptr);
    for (const auto& e : entries) {
        // libzip reads the buffer only in zip_close and then frees it itself, as the last argument
        // of zip_source_buffer asks. It must therefore come from malloc and must not be freed
        // here. The extra byte keeps the allocation above zero for an entry with no data.
        auto* copy = static_cast<char*>(std::malloc(e.data.size() + 1));
        std::memcpy(copy, e.data.data(), e.data.size());
        zip_source_t* src = zip_source_buffer(za, copy, e.data.size(), 1);
        // The raw flag has the name bytes taken as given, without any conversion, so the crafted
        // paths reach the archive in the form the test wrote.
        zip_int64_t i = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
        EXPECT_GE(i, 0) << e.name;
        // A Unix mode sits in the upper 16 bits of the external attributes, hence the shift. The
        // operating system must be set to Unix too, or a reader would not take those bits as a
        // mode.
        zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                         e.unix_mode << 16);
    }
    // The archive is written to disk here; before this call the entries are only queued.
    EXPECT_EQ(zip_close(za), 0);
    return path;
}

// The named entry of an archive, or "" when it has none.
std::string ZipEntry(const std::string& path, const std::string& name) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (za == nullptr) {
        return "";
    }
    std::string out;
    zip_stat_t st;
    // zip_stat gives the unpacked size, so the string can be sized first and filled by a single
    // read. An absent name skips the block and leaves out empty.
    if (zip_stat(za, name.c_str(), 0, &st) == 0) {
        out.resize(st.size);
        zip_file_t* f = zip_fopen(za, name.c_str(), 0);
        zip_fread(f, out.data(), out.size());
        zip_fclose(f);
    }
    // Closes the archive without writing anything back, which suits one opened only for reading.
    zip_discard(za);
    return out;
}

// Runs each test with three staff users: evil, who acts as head, and the teachers eval and eval2,
// who tell the author from any other teacher. SeedBank lays down a bank, the tests copy or move it
// over HTTP, and Content turns a bank into text that can be compared between source and copy.
class BanksoalCopyHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser,
                  testsupport::kEvalUser,
                  {"u-eval2", "Guru Dua", "eval2@sekolah.id", "EVAL"}});
        LoadRoles();
        Start({});
    }

    // Kept apart from SetUp so that a test can start the server again with other settings over the
    // same database. The tokens are fetched anew on each start.
    void Start(std::map<std::string, std::string> extra) {
        auto env = testsupport::DbEnv(db_.Part());
        env["SERVER_ASSET_URL"] = kAsset;
        // The extra values go in last, so they replace a default of the same name.
        for (auto& [k, v] : extra) {
            env[k] = v;
        }
        StartServer(env);
        token_ = evil_ = Login("evil@sekolah.id");
        eval_ = Login("eval@sekolah.id");
        eval2_ = Login("eval2@sekolah.id");
    }

    // Uploads under the fixed name b.zip as the head user, whatever the archive is called on disk.
    // A restore can therefore not depend on the file name.
    HttpReply Restore(const std::string& archive_path) {
        return testsupport::HttpUpload(srv_->Url("/api/v1/banksoals-restore"),
                                       {"Authorization: Bearer " + evil_}, "master", "b.zip",
                                       Slurp(archive_path));
    }

    // A bank with a type-1 question (two options) and an image-labelling
    // question (two pointers whose JSON ids equal their row ids).
    void SeedBank(const std::string& id,
                  const std::string& author,
                  const std::string& competence = "") {
        // Each id below is the bank's id plus a suffix, as in b1-q1 or b1-p2, so a test can spot a
        // row that kept its old id by the pattern b1-%. The created_at values lie one second
        // apart, which gives Content a fixed order.
        Insert(db_, BanksoalRow{.id = id,
                                .matpel_id = "m1",
                                .competence_id = NullIfEmpty(competence),
                                .author = author,
                                .persen = R"({"pilihan_ganda":100})",
                                .code01_max = 5,
                                .code16_max = 1,
                                .created_at = "2024-01-01 08:00:00"});
        // Both questions point at competence item ci-1, whatever competence the bank has. The
        // paste test relies on this to see when the item is kept and when it is dropped.
        Insert(db_, {SoalRow{.id = id + "-q1",
                             .banksoal_id = id,
                             .pertanyaan = "<p>Dua tambah dua?</p>",
                             .competence_item_id = "ci-1",
                             .sequence = 1,
                             .created_at = "2024-01-01 08:00:01"},
                     SoalRow{.id = id + "-q16",
                             .banksoal_id = id,
                             .tipe_soal = 16,
                             .pertanyaan =
                                 R"({"text":"Beri label","image":"{{.BaseURL}}/wormhole/a.png"})",
                             .competence_item_id = "ci-1",
                             .sequence = 2,
                             .created_at = "2024-01-01 08:00:02"}});
        // A pointer's id is held twice, in the row and inside the JSON of text_jawaban. A copy
        // that renews only the row id would leave the JSON naming the source's pointer, which is
        // the mismatch Content looks for.
        Insert(db_, {JawabanSoalRow{.id = id + "-o1",
                                    .soal_id = id + "-q1",
                                    .text_jawaban = "<p>4</p>",
                                    .correct = true,
                                    .label_mark = "A",
                                    .created_at = "2024-01-01 08:00:03"},
                     JawabanSoalRow{.id = id + "-o2",
                                    .soal_id = id + "-q1",
                                    .text_jawaban = "<p>5</p>",
                                    .label_mark = "B",
                                    .created_at = "2024-01-01 08:00:04"},
                     JawabanSoalRow{.id = id + "-p1",
                                    .soal_id = id + "-q16",
                                    .text_jawaban = R"({"x":1.5,"y":2,"pair_id":"pa","id":")" + id +
                                                    R"(-p1","content":"Mata"})",
                                    .correct = true,
                                    .label_mark = "",
                                    .created_at = "2024-01-01 08:00:05"},
                     JawabanSoalRow{.id = id + "-p2",
                                    .soal_id = id + "-q16",
                                    .text_jawaban = R"({"x":3,"y":4.25,"pair_id":"pb","id":")" +
                                                    id + R"(-p2","content":"Hidung"})",
                                    .correct = true,
                                    .label_mark = "",
                                    .created_at = "2024-01-01 08:00:06"}});
    }

    // The bank's questions and options without their ids, in a fixed order;
    // every pointer's JSON id must equal its row id (then it is blanked).
    std::string Content(const std::string& bank) {
        // The coalesce calls matter: in SQL a NULL joined with || makes the whole line NULL, and
        // string_agg skips NULL, so a question without a competence item would vanish from both
        // sides unseen. The inner join means that only questions with options are listed.
        std::string rows = db_.Exec(
            "SELECT string_agg(s.tipe_soal || '|' || s.pertanyaan || '|' || s.sequence || '|' || "
            "coalesce(s.competence_item_id, 'NULL') || '|' || coalesce(j.text_jawaban, '') || "
            "'|' || j.correct || '|' || coalesce(j.label_mark, ''), E'\\n' ORDER BY s.sequence, "
            "j.created_at, j.text_jawaban) FROM soals s JOIN jawaban_soals j ON j.soal_id = s.id "
            "WHERE s.banksoal_id = '" +
            bank + "'");
        // Checked on each call and not left to the caller, because the next step blanks these ids
        // and a stale one could no longer be seen in the text.
        EXPECT_EQ(
            db_.Exec("SELECT count(*) FROM soals s JOIN jawaban_soals j ON j.soal_id = s.id "
                     "WHERE s.banksoal_id = '" +
                     bank + "' AND s.tipe_soal = 16 AND (j.text_jawaban::json->>'id') <> j.id"),
            "0");
        // Turns "id":"b1-p1" into "id":"-". The key "pair_id" is not touched, since the pattern
        // wants a quote directly before id, so the pairs are still compared.
        return std::regex_replace(rows, std::regex("\"id\":\"[^\"]*\""), "\"id\":\"-\"");
    }

    std::string BankIdByCodePrefix(const std::string& prefix) {
        // The dash after the prefix keeps the source out: for K-b1 the pattern is K-b1-%, which
        // matches a copy's code but not K-b1 itself. The newest match wins, and the result is
        // empty when there is none.
        return db_.Exec("SELECT id FROM banksoals WHERE kode_banksoal LIKE '" + prefix +
                        "-%' ORDER BY created_at DESC LIMIT 1");
    }

    std::string evil_, eval_, eval2_;
};

// The copy is requested by a teacher who is not the author, and then compared with the source row
// by row: same content, new ids, its own chain and its own media folder.
TEST_F(BanksoalCopyHttpTest, DuplicateCopiesEveryRowUnderNewIdsAndChainsItsSources) {
    REQUIRE_PG(db_);
    SeedBank("b1", "u-eval");
    // The source gets a history of its own, b0. The copy must show b1,b0: the bank it was copied
    // from first, then that bank's own sources.
    db_.Exec("INSERT INTO banksoal_chains (id, banksoal_id, chain) VALUES ('c0', 'b1', 'b0')");
    const std::string want = Content("b1");

    // Any user who holds the action code may copy; the copy keeps the author.
    auto r = Call("POST", "/api/v1/banksoals/b1/duplicate", "", eval2_);
    ASSERT_EQ(r.status, 200) << r.body;
    std::string copy = BankIdByCodePrefix("K-b1");
    ASSERT_NE(copy, "");
    // The copy's code is the source's code, a dash and four more characters, so it cannot equal
    // the source's.
    EXPECT_TRUE(
        std::regex_match(db_.Exec("SELECT kode_banksoal FROM banksoals WHERE id = '" + copy + "'"),
                         std::regex("K-b1-[0-9A-Z-]{4}")));
    // The author is still u-eval though eval2 made the call. The source was created on 2024-01-01,
    // so a date after 2024-06-01 shows that created_at was set anew and not copied.
    EXPECT_EQ(db_.Exec("SELECT author || '|' || code16_max || '|' || (created_at > "
                       "'2024-06-01') FROM banksoals WHERE id = '" +
                       copy + "'"),
              "u-eval|1|true");
    // Besides comparing the text, this call to Content checks that the copy's pointers carry their
    // new row ids.
    EXPECT_EQ(Content(copy), want);
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM soals WHERE banksoal_id = '" + copy +
                       "' AND id LIKE 'b1-%'"),
              "0");
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM jawaban_soals j JOIN soals s ON s.id = j.soal_id "
                       "WHERE s.banksoal_id = '" +
                       copy + "' AND j.id LIKE 'b1-%'"),
              "0");
    EXPECT_EQ(db_.Exec("SELECT chain FROM banksoal_chains WHERE banksoal_id = '" + copy + "'"),
              "b1,b0");
    EXPECT_TRUE(std::regex_match(
        db_.Exec("SELECT name || '|' || is_directory FROM medias WHERE parent_id = '" + copy + "'"),
        std::regex("directory-media-[0-9A-Z]{26}\\|true")));
    // The source is untouched.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM soals WHERE banksoal_id = 'b1'"), "2");

    auto missing = Call("POST", "/api/v1/banksoals/nope/duplicate");
    // An unknown bank is reported as a 500 with the not-found message, so the message is what
    // tells it from other failures.
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(Message(missing), kNotFound);
}

// Pastes several times into t1, and each step builds on the rows the earlier ones left, so the
// order of the calls is part of the test. t1 shares its competence with s2 but not with s1.
TEST_F(BanksoalCopyHttpTest, PasteKeepsOneChainEntryPerSourceAndFollowsTheAuthorRule) {
    REQUIRE_PG(db_);
    SeedBank("s1", "u-evil", "comp-1");
    SeedBank("s2", "u-evil", "comp-2");
    SeedBank("t1", "u-eval", "comp-2");
    auto paste = [&](const std::string& src, const std::vector<std::string>& ids,
                     const std::string& token) {
        // Builds the inside of a JSON array: s1-q16 given twice becomes "s1-q16","s1-q16", and no
        // ids at all leave it empty.
        std::string list;
        for (const auto& id : ids) {
            list += (list.empty() ? "\"" : ",\"") + id + "\"";
        }
        return Call("POST", "/api/v1/banksoals-paste",
                    R"({"id":")" + src + R"(","target":"t1","soals":[)" + list + "]}", token);
    };

    // Another teacher may not paste into t1.
    auto refused = paste("s1", {"s1-q1"}, eval2_);
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(Message(refused), kPermission);
    // Two is the number SeedBank puts there, so the refused paste added nothing.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM soals WHERE banksoal_id = 't1'"), "2");

    // A question listed twice is copied once; other competences lose their items.
    ASSERT_EQ(paste("s1", {"s1-q16", "s1-q16"}, eval_).status, 200);
    // t1 has its own labelling question and one pasted copy, not two. count(column) skips NULL, so
    // 2|1 says that the pasted one lost its item, as s1 is of comp-1 and t1 of comp-2.
    EXPECT_EQ(db_.Exec("SELECT count(*) || '|' || count(competence_item_id) FROM soals WHERE "
                       "banksoal_id = 't1' AND tipe_soal = 16"),
              "2|1");
    EXPECT_EQ(db_.Exec("SELECT chain FROM banksoal_chains WHERE banksoal_id = 't1'"), "s1");
    ASSERT_EQ(paste("s1", {"s1-q1"}, eval_).status, 200);
    // Still s1 alone after a second paste from the same bank.
    EXPECT_EQ(db_.Exec("SELECT chain FROM banksoal_chains WHERE banksoal_id = 't1'"), "s1");
    // Same competence keeps the item; a new source is appended once.
    ASSERT_EQ(paste("s2", {"s2-q1", "unknown"}, eval_).status, 200);
    // An empty list is accepted and adds no question. In the call before it, the id "unknown" was
    // passed over without failing the request.
    ASSERT_EQ(paste("s2", {}, eval_).status, 200);
    // The window count adds the number of chain rows for t1. The 1 shows that the row was extended
    // in place, with the new source at the end, and that no second row was made.
    EXPECT_EQ(db_.Exec("SELECT chain || '|' || count(*) OVER () FROM banksoal_chains WHERE "
                       "banksoal_id = 't1'"),
              "s1,s2|1");
    // There are three type-1 questions by now: t1's own with ci-1, the one from s1 with its item
    // dropped, and the one from s2 that kept ci-1.
    EXPECT_EQ(db_.Exec("SELECT string_agg(coalesce(competence_item_id, 'NULL'), ',' ORDER BY "
                       "competence_item_id NULLS FIRST) FROM soals WHERE banksoal_id = 't1' AND "
                       "tipe_soal = 1"),
              "NULL,ci-1,ci-1");
    // The pasted pointers carry their new row ids.
    Content("t1");

    auto gone = Call("POST", "/api/v1/banksoals-paste", R"({"id":"zz","target":"t1"})");
    EXPECT_EQ(Message(gone), kNotFound);
    // A body that is not JSON is a 400, while the refusals above, which depend on the stored
    // banks, are 500s.
    EXPECT_EQ(Call("POST", "/api/v1/banksoals-paste", "{bad").status, 400);
}

TEST_F(BanksoalCopyHttpTest, TransferNeedsTheAuthorUnlessHead) {
    REQUIRE_PG(db_);
    SeedBank("b1", "u-eval");
    struct Case {
        const char* who;
        std::string token;
        const char* target;
        int status;
        const char* author_after;
    };
    // The cases share one bank and must run in this order, as each starts from the author the last
    // one left. After eval hands b1 to u-eval2, eval is refused as the old author, and only the
    // head user may then move it without owning it.
    const std::vector<Case> cases = {
        {"other teacher", eval2_, "u-eval2", 500, "u-eval"},
        {"author", eval_, "u-eval2", 200, "u-eval2"},
        {"old author", eval_, "u-eval", 500, "u-eval2"},
        {"head", evil_, "u-evil", 200, "u-evil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        auto r = Call("POST", "/api/v1/banksoals-transfer",
                      std::string(R"({"id":"b1","target":")") + c.target + "\"}", c.token);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status != 200) {
            EXPECT_EQ(Message(r), kPermission);
        }
        EXPECT_EQ(db_.Exec("SELECT author FROM banksoals WHERE id = 'b1'"), c.author_after);
    }
    EXPECT_EQ(Message(Call("POST", "/api/v1/banksoals-transfer", R"({"id":"zz","target":"x"})")),
              kNotFound);
}

// Adds a full backup to the seeded bank, so that the restore tests start from an archive the
// server itself has made.
class BanksoalBackupHttpTest : public BanksoalCopyHttpTest {
protected:
    // Bank b1 of the teacher with its subject, competence, chain, folder and
    // two stored files; returns the archive's path on disk.
    std::string Backup() {
        // All rows and files have to be in place before the backup is requested below. Subject m1,
        // competence comp-1 and item ci-1 carry the ids that SeedBank's rows already refer to.
        SeedBank("b1", "u-eval", "comp-1");
        Insert(db_, MatpelRow{.id = "m1", .kode_mapel = "MTK", .nama = "Matematika"});
        Insert(db_, CompetenceRow{.id = "comp-1", .code = "K1", .created_by = "u-eval"});
        Insert(db_, CompetenceItemRow{
                        .id = "ci-1", .competence_id = "comp-1", .total_soal = 2, .code = "I1"});
        db_.Exec("INSERT INTO banksoal_chains (id, banksoal_id, chain) VALUES ('c1', 'b1', 'b0')");
        // The media rows form a small tree: folder f1 hangs under the bank by parent_id, and the
        // two files hang under f1. A file in a subdirectory keeps its relative path in its name,
        // sub/b.mp3.
        db_.Exec(std::string("INSERT INTO medias (id, name, is_directory, parent_id, created_at) "
                             "VALUES ('f1', '") +
                 kFolder +
                 "', true, 'b1', now()), ('m-a', 'a.png', false, 'f1', now()), "
                 "('m-b', 'sub/b.mp3', false, 'f1', now())");
        const std::string dir = srv_->StoragePath() + "/" + kFolder;
        // The subdirectory has to be made first, since std::ofstream creates files but no
        // directories.
        fs::create_directories(dir + "/sub");
        // The unnamed stream is closed at the end of the statement, so the bytes are on disk
        // before the backup request goes out.
        std::ofstream(dir + "/a.png") << "png bytes";
        std::ofstream(dir + "/sub/b.mp3") << std::string(200000, 'x');

        auto refused = Call("GET", "/api/v1/banksoals/b1/backup", "", eval2_);
        // Another teacher is told that the bank is not found, where paste and transfer answer such
        // a user with the permission message.
        EXPECT_EQ(Message(refused), kNotFound);
        auto r = Call("GET", "/api/v1/banksoals/b1/backup", "", eval_);
        EXPECT_EQ(r.status, 200) << r.body;
        auto v = util::json::Parse(r.body);
        std::string url = v ? std::string(v->at("data").as_string()) : "";
        const std::string prefix = std::string(kAsset) + "/wormhole/";
        EXPECT_TRUE(url.starts_with(prefix + "zux-backup/K-b1-banksoal-")) << url;
        return srv_->StoragePath() + "/" + url.substr(prefix.size());
    }
};

// The source bank stays in place while its archive is restored, so each round has to make a
// further bank beside it and not write over b1.
TEST_F(BanksoalBackupHttpTest, RestoreGivesAnEqualSecondBankTwice) {
    REQUIRE_PG(db_);
    const std::string archive = Backup();
    const std::string want = Content("b1");
    // Taken before the first restore. The folder on disk is shared by name, so putting the same
    // files back must leave this list as it is.
    const auto files_before = FilesUnder(srv_->StoragePath() + "/" + kFolder);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto r = Restore(archive);
        ASSERT_EQ(r.status, 200) << r.body;
        std::string bank = db_.Exec(
            "SELECT id FROM banksoals WHERE kode_banksoal LIKE 'K-b1-%' ORDER BY created_at "
            "DESC LIMIT 1");
        ASSERT_NE(bank, "");
        EXPECT_EQ(Content(bank), want);
        // The bank is new, but it points at the same subject and competence by their old ids, and
        // it keeps the author from the archive though the head user restored it.
        EXPECT_EQ(db_.Exec("SELECT author || '|' || competence_id || '|' || matpel_id FROM "
                           "banksoals WHERE id = '" +
                           bank + "'"),
                  "u-eval|comp-1|m1");
        // The chain comes back as it was saved, b0, without b1 in front. A duplicate would have
        // added b1.
        EXPECT_EQ(db_.Exec("SELECT chain FROM banksoal_chains WHERE banksoal_id = '" + bank + "'"),
                  "b0");
        // Its own folder row is new and names the same folder; its files follow.
        EXPECT_EQ(db_.Exec("SELECT f.name || ':' || string_agg(m.name, ',' ORDER BY m.name) FROM "
                           "medias f JOIN medias m ON m.parent_id = f.id WHERE f.parent_id = '" +
                           bank + "' AND f.id <> 'f1' GROUP BY f.name"),
                  std::string(kFolder) + ":a.png,sub/b.mp3");
    }
    // The source and one bank for each of the two rounds.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM banksoals"), "3");
    // The three counts are joined as text, not added, so "111" means one row in each table. A
    // restore that inserted the subject again would give "211".
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM matpels") +
                  db_.Exec("SELECT count(*) FROM "
                           "competences") +
                  db_.Exec("SELECT count(*) FROM competence_items"),
              "111");
    EXPECT_EQ(FilesUnder(srv_->StoragePath() + "/" + kFolder), files_before);

    // On a server whose folder is gone, the files come back byte for byte,
    // mode 0644.
    const std::string dir = srv_->StoragePath() + "/" + kFolder;
    // Read before the folder is removed, since it is what the restored file is compared with.
    const std::string mp3 = Slurp(dir + "/sub/b.mp3");
    fs::remove_all(dir);
    ASSERT_EQ(Restore(archive).status, 200);
    EXPECT_EQ(Slurp(dir + "/sub/b.mp3"), mp3);
    EXPECT_EQ(Slurp(dir + "/a.png"), "png bytes");
    // The mask drops everything outside the permission bits, so the comparison is with the plain
    // mode.
    EXPECT_EQ(fs::status(dir + "/a.png").permissions() & fs::perms::all, fs::perms(0644));
    EXPECT_EQ(fs::status(dir + "/sub").permissions() & fs::perms::all, fs::perms(0755));
}

// The first archive mixes the server's own data entry with entries that point elsewhere; the
// restore succeeds, and just one file may appear. The archives after it lack usable data and must
// fail without leaving a file or a row.
TEST_F(BanksoalBackupHttpTest, CraftedOrForeignArchivesChangeNothingOutsideTheNamedFolders) {
    REQUIRE_PG(db_);
    const std::string archive = Backup();
    // The data entry is taken from a true backup, so the restore gets past it and goes on to the
    // file entries. A made-up one would fail earlier and test nothing about paths.
    const std::string data = ZipEntry(archive, "backup.zux");
    ASSERT_FALSE(data.empty());
    const std::string storage = srv_->StoragePath();
    const std::string dir = storage + "/" + kFolder;
    // With the folder gone, whatever is found in it later came from the crafted archive.
    fs::remove_all(dir);
    const std::string f = std::string("/") + kFolder;
    // f starts with a slash, and f.substr(1) takes it off so the path can be spelled out again
    // with ".." parts behind it. Only ok.png lies inside the bank's own folder as a regular file;
    // the others climb out, name another place or are a link.
    std::vector<Entry> crafted = {
        {"backup.zux", data},
        {"../x", "escape"},
        {"/" + f.substr(1) + "/../../y", "escape"},
        {"//abs/z", "absolute"},
        {"/etc-evil", "root file"},
        {"/zux-setting/w.png", "other folder"},
        {f + "/link", "/etc/passwd", 0120777},
        {f + "/ok.png", "good", 0100777},
    };
    const auto before = FilesUnder(storage);
    ASSERT_EQ(Restore(MakeZip(srv_->Dir(), crafted)).status, 200);
    std::set<std::string> want = before;
    // The expected set is the state before plus this one file, so any other new file under the
    // storage path fails the comparison.
    want.insert(std::string(kFolder) + "/ok.png");
    EXPECT_EQ(FilesUnder(storage), want);
    // FilesUnder looks at the storage path alone, so a file written beside it needs a check of its
    // own.
    EXPECT_FALSE(fs::exists(srv_->Dir() + "/x"));
    // The archive gives ok.png mode 0777, yet the file is stored as 0644: the mode in the entry is
    // not carried over.
    EXPECT_EQ(fs::status(dir + "/ok.png").permissions() & fs::perms::all, fs::perms(0644));

    // Without backup.zux, or under another key: an error and no change at all.
    const auto files = FilesUnder(storage);
    const std::string banks = db_.Exec("SELECT count(*) FROM banksoals");
    // The text is well-formed JSON with a Banksoal object, encrypted under a key chosen here, so
    // this case differs from a plain garbage entry.
    auto foreign = util::EncryptAES("{\"Banksoal\":{\"Id\":\"x\"}}", "fedcba9876543210");
    ASSERT_TRUE(foreign.has_value());
    struct Case {
        const char* name;
        std::vector<Entry> entries;
    };
    // Each archive also carries new.png for the bank's folder. If files were put in place before
    // the data entry had been read, that name would show up in the comparison.
    const std::vector<Case> cases = {
        {"no data entry", {{f + "/new.png", "new"}}},
        {"other key", {{"backup.zux", *foreign}, {f + "/new.png", "new"}}},
        {"not base64", {{"backup.zux", "%%%"}, {f + "/new.png", "new"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Restore(MakeZip(srv_->Dir(), c.entries));
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_EQ(FilesUnder(storage), files);
        EXPECT_EQ(db_.Exec("SELECT count(*) FROM banksoals"), banks);
    }
    // FilesUnder leaves directories out, so a working directory left behind empty would not show
    // there. This loop looks at the names directly under the storage path.
    for (const auto& e : fs::directory_iterator(storage)) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".zux-restore-")) << e.path();
    }
    EXPECT_EQ(Message(Restore(MakeZip(srv_->Dir(), cases[0].entries))), kNotFound);
    std::ofstream(srv_->Dir() + "/junk.zip") << "not a zip";
    EXPECT_EQ(Restore(srv_->Dir() + "/junk.zip").status, 500);
    // The upload uses the form field "other" where the route expects "master". That is a 400,
    // while the junk file above, sent in the right field, is a 500.
    EXPECT_EQ(testsupport::HttpUpload(srv_->Url("/api/v1/banksoals-restore"),
                                      {"Authorization: Bearer " + evil_}, "other", "b.zip", "x")
                  .status,
              400);
}

// Each entry of a restored archive is one INFO line whose code is its own ID
// attribute, so the log can be searched by code and by entry name apart.
TEST_F(BanksoalCopyHttpTest, RestoreLogsEveryEntryUnderItsCode) {
    REQUIRE_PG(db_);
    const std::string name = std::string("/") + kFolder + "/new.png";
    auto r = Restore(MakeZip(srv_->Dir(), {{name, "png"}, {"notes.txt", "x"}}));
    // The archive has no data entry, so the restore as a whole fails. The log lines must be there
    // all the same, which means entries are logged even when the restore does not go through.
    EXPECT_EQ(Message(r), kNotFound);
    std::vector<std::string> seen;
    std::istringstream lines(srv_->Stderr());
    for (std::string line; std::getline(lines, line);) {
        auto v = util::json::Parse(line);
        // The server's output can hold lines that are not JSON objects or have no msg; they are
        // passed over, not counted as failures.
        if (!v || !v->is_object() || v->as_object().if_contains("msg") == nullptr) {
            continue;
        }
        const auto& o = v->as_object();
        std::string msg(o.at("msg").as_string());
        if (msg.find("file-scanned-zip") == std::string::npos) {
            continue;
        }
        SCOPED_TRACE(line);
        EXPECT_EQ(o.at("level"), "INFO");
        // ASSERT, because at("ID") on the next line would throw if the attribute were absent.
        ASSERT_NE(o.if_contains("ID"), nullptr);
        EXPECT_EQ(o.at("ID"), "1733913453");
        seen.push_back(msg);
    }
    // Compares the whole list, so each entry has to appear once and in archive order, with the
    // name's leading slash kept.
    EXPECT_EQ(seen, (std::vector<std::string>{"file-scanned-zip: " + name,
                                              "file-scanned-zip: notes.txt"}));
}

TEST_F(BanksoalCopyHttpTest, BackupAndRestoreNameTheMissingKey) {
    REQUIRE_PG(db_);
    SeedBank("b1", "u-evil");
    // SetUp has already started a server with the default settings; this starts it again with one
    // of them replaced. The bank seeded above stays, as it lives in the database.
    Start({{"SECURITY_BACKUP_KEY", ""}});
    auto backup = Call("GET", "/api/v1/banksoals/b1/backup");
    EXPECT_EQ(backup.status, 500);
    EXPECT_NE(Message(backup).find("SECURITY_BACKUP_KEY"), std::string::npos) << backup.body;
    auto restore = Restore(MakeZip(srv_->Dir(), {{"backup.zux", "x"}}));
    // The entry's text "x" is no real backup data either, yet the message has to name the setting
    // and not complain about the content.
    EXPECT_NE(Message(restore).find("SECURITY_BACKUP_KEY"), std::string::npos) << restore.body;
}

}  // namespace
