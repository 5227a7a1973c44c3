// Imports into a bank over real HTTP against the real binary and database:
// image archives and Word documents to questions, option rows and media rows
// in one transaction; the reader chosen by the client's file name; refused
// imports leave no row behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/api/banksoal_import_api.hpp"
#include "internal/util/json.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fake_google.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"
#include "tests/support/zip_fixtures.hpp"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

using testsupport::CompetenceItemRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::kNotFound;
using testsupport::kPermission;
using testsupport::Message;

// Runs bank imports end to end: the base fixture fills a scratch database, starts the server, logs
// two staff users in and makes one bank through the API, and its tests then post archives or
// document ids and compare the stored rows by SQL. The Google fixture builds on it and hands its
// settings over through extra_env_, which has to be filled before SetUp starts the server.
// Expected counts are written as questions/options/media files, read over the whole tables, so
// each test depends on starting from an empty set of questions. The last two suites use no
// fixture: one calls the id parser directly, the other starts the server only to see it stop.
constexpr const char* kNotSupported = "file not supported, please refer to zux cbt template";
constexpr const char* kMatpel = "6f1c2a4e-9b7d-4c1e-8a3f-2d5b6c7e8f90";

// Holds one bank and the tokens of two users. The bank belongs to evil_, so imports sent with
// eval_ stand for somebody who is not its author.
class BanksoalImportHttpTest : public testsupport::HttpTest {
protected:
    // The order matters: staff and roles go in before the logins, the environment is complete
    // before the server starts, and the bank needs a token to be created. A fatal failure here
    // keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser, testsupport::kEvalUser});
        LoadRoles();
        auto env = testsupport::DbEnv(db_.Part());
        env["SERVER_ASSET_URL"] = "http://assets.test";
        // insert leaves a key that is already present untouched, so extra_env_ can add settings
        // but cannot replace the database ones or the asset address. It has to happen before
        // StartServer, which takes the finished map.
        env.insert(extra_env_.begin(), extra_env_.end());
        StartServer(env);
        token_ = evil_ = Login("evil@sekolah.id");
        eval_ = Login("eval@sekolah.id");
        bank_ = Create("IMPORT-1");
        // Creating a bank also creates its folder as a row of medias whose parent is the bank. The
        // folder's name is the prefix of each imported file's name, and its id is the parent of
        // the imported media rows; the tests check both.
        folder_ = db_.Exec("SELECT name FROM medias WHERE parent_id = '" + bank_ + "'");
        folder_id_ = db_.Exec("SELECT id FROM medias WHERE parent_id = '" + bank_ + "'");
        // The prefix checks in the tests are built from this name, so with an empty one they would
        // say little about where a file went.
        ASSERT_FALSE(folder_.empty());
    }

    // Creates a bank as evil_ and finds its id by the code rather than from the reply, so codes
    // must be unique within a test. The code goes into JSON and SQL as it stands and must hold no
    // quotes.
    std::string Create(const std::string& code) {
        auto r = Http("POST", srv_->Url("/api/v1/banksoals"),
                      {"Authorization: Bearer " + evil_, "Content-Type: application/json"},
                      R"({"kode_banksoal":")" + code + R"(","matpel_id":")" + kMatpel +
                          R"(","jumlah":{"pilihan_ganda":5},"persen":{"pilihan_ganda":100}})");
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns nothing.
        EXPECT_EQ(r.status, 200) << r.body;
        return db_.Exec("SELECT id FROM banksoals WHERE kode_banksoal = '" + code + "'");
    }

    // An empty bank or token means the fixture's own bank or evil_. The entries are zipped
    // whatever the name says, so \"soal.pdf\" still carries a readable archive and a refusal of it
    // can only come from the name.
    HttpReply Upload(const std::string& name,
                     const testsupport::ZipEntries& entries,
                     const std::string& bank = "",
                     const std::string& token = "") {
        return testsupport::HttpUpload(
            srv_->Url("/api/v1/banksoals/" + (bank.empty() ? bank_ : bank) + "/upload"),
            {"Authorization: Bearer " + (token.empty() ? evil_ : token)}, "master", name,
            testsupport::ZipBytes(entries));
    }

    std::string Count(const std::string& table) {
        return db_.Exec("SELECT count(*) FROM " + table);
    }
    // Directories are left out of the media count because the bank's folder is itself a row of
    // medias. A fresh bank therefore gives \"0/0/0\", and 4 questions with 9 options and 4
    // pictures give \"4/9/4\".
    std::string Rows() {
        return Count("soals") + "/" + Count("jawaban_soals") + "/" +
               db_.Exec("SELECT count(*) FROM medias WHERE NOT is_directory");
    }

    // The document id is put into the JSON unescaped. An address or a bare id may be passed, and
    // an empty one tests the refusal.
    HttpReply Google(const std::string& doc) {
        return Http("POST", srv_->Url("/api/v1/banksoals-insert-google"),
                    {"Authorization: Bearer " + evil_, "Content-Type: application/json"},
                    R"({"banksoal_id":")" + bank_ + R"(","doc_id":")" + doc + R"("})");
    }

    // Empty for the plain fixture; a derived fixture fills it in its constructor.
    std::map<std::string, std::string> extra_env_;
    std::string evil_, eval_, bank_, folder_, folder_id_;
};

// The same server reading Google documents through a fake on loopback.
class GoogleImportHttpTest : public BanksoalImportHttpTest {
protected:
    // The test framework constructs the fixture before it calls SetUp, so the settings made here
    // are in place when the server starts. The process id in the folder name keeps test processes
    // running side by side apart.
    GoogleImportHttpTest()
        : dir_(fs::temp_directory_path() / ("google-http-" + std::to_string(::getpid()))) {
        // The folder has to exist before the fake is built on its path.
        fs::create_directories(dir_);
        google_ = std::make_unique<testsupport::FakeGoogle>(dir_.string());
        extra_env_ = {{"GOOGLE_DOC_ACTIVE", "true"},
                      {"GOOGLE_CREDENTIAL", google_->KeyFile()},
                      {"GOOGLE_DOC_BASE_URL", google_->Base()}};
    }
    ~GoogleImportHttpTest() override {
        // The fake is destroyed by hand because members are only destroyed after this body ends,
        // which would be after its folder is gone.
        google_.reset();
        fs::remove_all(dir_);
    }

    fs::path dir_;
    std::unique_ptr<testsupport::FakeGoogle> google_;
};

// A picture is a question when its base name has three parts, number, key letter and option count,
// and its ending is a lower-case one the reader accepts. Four of the nine entries qualify; the
// capital ending, the gif, the __MACOSX entry and the names with two or four parts are passed over
// without failing the import.
TEST_F(BanksoalImportHttpTest, ImageArchiveGivesImageQuestionsSortedByKey) {
    REQUIRE_PG(db_);
    auto r = Upload("CITRA_soal.zip", {{"10_C_3.jpg", "J10"},
                                       {"01_B_4.png", "P01"},
                                       {"set1/02_A_2.svg", "<svg/>"},
                                       {"01_B_4.PNG", "caps"},
                                       {"01_B_4.gif", "gif"},
                                       {"__MACOSX/._03_A_4.png", "mac"},
                                       {"q_1_B_4.png", "four parts"},
                                       {"01_B.png", "two parts"},
                                       {"07_A_x.png", "no count"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Message(r), "success");
    // Options are 4 for 01_B_4, 2 for 02_A_2, 3 for 10_C_3 and none for 07_A_x, whose count is no
    // number but which is still stored as a question: 4 + 2 + 3 + 0 = 9.
    EXPECT_EQ(Rows(), "4/9/4");
    // Keys in byte order: 01, 02, 07, 10; creation times follow that order.
    auto rows = db_.Exec(
        "SELECT string_agg(s.tipe_soal || ':' || s.absolute_eval || ':' || "
        "(SELECT count(*) FROM jawaban_soals j WHERE j.soal_id = s.id), ',' ORDER BY "
        "s.created_at) FROM soals s WHERE s.banksoal_id = '" +
        bank_ + "'");
    // The archive lists 10 first, so this order comes from sorting the keys. The folder set1/
    // plays no part in it, or 02 would not stand between 01 and 07.
    EXPECT_EQ(rows, "15:true:4,15:true:2,15:true:0,15:true:3");
    auto first = db_.Exec("SELECT pertanyaan FROM soals ORDER BY created_at LIMIT 1");
    // rfind with position 0 only looks at the start of the string, so this asks whether the text
    // begins with the bank's folder address.
    ASSERT_EQ(first.rfind("{{.BaseURL}}/wormhole/" + folder_ + "/", 0), 0u) << first;
    EXPECT_TRUE(first.ends_with(".png"));
    // 22 is the length of \"{{.BaseURL}}/wormhole/\" (12 + 10). What remains is the media name,
    // which is also the file's path below the storage folder.
    std::ifstream img(srv_->StoragePath() + "/" + first.substr(22), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(img), {}), "P01");
    // The count 4 gives the labels A to D, the text of an option is its own letter, and the key B
    // marks the one correct row.
    EXPECT_EQ(db_.Exec("SELECT string_agg(label_mark || '=' || text_jawaban || ':' || correct, ',' "
                       "ORDER BY created_at) FROM jawaban_soals WHERE soal_id = (SELECT id FROM "
                       "soals ORDER BY created_at LIMIT 1)"),
              "A=A:false,B=B:true,C=C:false,D=D:false");
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM medias WHERE parent_id = '" + folder_id_ +
                       "' AND name LIKE '" + folder_ + "/%' AND updated_at IS NULL"),
              "4");

    // 27 options: the reader fails and the database holds nothing new.
    auto big = Upload("CITRA_big.zip", {{"01_A_2.png", "x"}, {"02_A_27.png", "y"}});
    EXPECT_EQ(big.status, 500);
    EXPECT_EQ(Rows(), "4/9/4");
}

// Sends one table of each question type and checks what each turns into. Types are stored as
// numbers: PG as 1, PGX as 4, JD as 5 and ESY as 2.
TEST_F(BanksoalImportHttpTest, WordDocumentToQuestionsOptionsAndMedia) {
    REQUIRE_PG(db_);
    // Questions are tied to a competence item through the bank's competence, so the bank needs one
    // before the KD code can find anything.
    db_.Exec("UPDATE banksoals SET competence_id = 'c-1' WHERE id = '" + bank_ + "'");
    // Both items carry the code K1 in the same competence, which makes the match ambiguous on
    // purpose. The expected rows below all point at item-new, the one with the later creation time
    // and the higher index.
    Insert(db_, {CompetenceItemRow{.id = "item-old",
                                   .competence_id = "c-1",
                                   .code = "K1",
                                   .name = "a",
                                   .created_at = "2024-01-01"},
                 CompetenceItemRow{.id = "item-new",
                                   .competence_id = "c-1",
                                   .code = "K1",
                                   .name = "b",
                                   .index = 1,
                                   .created_at = "2024-02-01"}});
    // Builds a table with the five fixed rows in template order, followed by the option rows. The
    // KD value has spaces around it, so a match also proves that the code is trimmed.
    auto table = [](const std::string& ts, const std::string& kj,
                    std::vector<std::pair<std::string, std::string>> ops) {
        std::vector<std::pair<std::string, std::string>> rows = {
            {"TS", ts},
            {"KD", " K1 "},
            {"KJ", kj},
            {"ABS", "N"},
            {"Soal", "<w:p><w:r><w:t>Berapa 1 &lt; 2?</w:t></w:r></w:p>"}};
        rows.insert(rows.end(), ops.begin(), ops.end());
        return testsupport::TemplateTable(rows);
    };
    // In the JD table the key \"A-1\" joins a left and a right entry. The MFT table has neither
    // key nor options; it yields no question and does not fail the import.
    const std::string body = table("PG", "B", {{"A", "satu"}, {"B", "dua"}, {"C", "tiga"}}) +
                             table("PGX", "A, C", {{"A", "x"}, {"B", "y"}, {"C", "z"}}) +
                             table("JD", "A-1", {{"A", "kiri"}, {"1", "kanan"}}) +
                             table("ESY", "rujukan", {}) + table("MFT", "", {});
    // Neither picture is used in the text, and only image1 has a relationship entry, yet both
    // become media rows: it is enough that they lie in the archive's media folder.
    auto r = Upload("soal.docx", testsupport::Docx(body, {{"rId5", "media/image1.png"}},
                                                   {{"word/media/image1.png", "PNG"},
                                                    {"word/media/image2.jpeg", "JPG"}}));
    ASSERT_EQ(r.status, 200) << r.body;
    // Options are 3 for PG, 3 for PGX and 1 for JD, whose left and right entries are stored
    // together as one pair.
    EXPECT_EQ(Rows(), "4/7/2");
    // ABS is N in each table, yet the PG question comes out true and the others false. All four
    // get the same competence item.
    EXPECT_EQ(db_.Exec("SELECT string_agg(tipe_soal || ':' || absolute_eval || ':' || "
                       "coalesce(competence_item_id, '-'), ',' ORDER BY created_at) FROM soals"),
              "1:true:item-new,4:false:item-new,5:false:item-new,2:false:item-new");
    // The less-than sign stays escaped in the stored HTML, and a non-breaking space follows the
    // run's text.
    EXPECT_EQ(db_.Exec("SELECT pertanyaan FROM soals WHERE tipe_soal = 1"),
              "<p>Berapa 1 &lt; 2?&nbsp;</p>");
    // The key \"A, C\" is split at the comma and its space ignored, so two options are correct in
    // the PGX question. The PG question was created first and fills the first three places.
    EXPECT_EQ(db_.Exec("SELECT string_agg(label_mark || '=' || correct, ',' ORDER BY j.created_at) "
                       "FROM jawaban_soals j JOIN soals s ON s.id = j.soal_id WHERE s.tipe_soal "
                       "IN (1, 4)"),
              "A=false,B=true,C=false,A=true,B=false,C=true");
    // An essay has no options, so its KJ text is kept as the reference answer in supports.
    EXPECT_EQ(db_.Exec("SELECT supports FROM soals WHERE tipe_soal = 2"),
              R"({"REF_ESAY":"rujukan"})");
}

TEST_F(BanksoalImportHttpTest, DocumentSavedByAWordProcessorImports) {
    REQUIRE_PG(db_);
    // SOURCE_DIR is set by the build, so the file is found whatever the working directory is.
    std::ifstream in(std::string(SOURCE_DIR) + "/tests/fixtures/word/template.docx",
                     std::ios::binary);
    // Upload would zip a list of entries; here the file's bytes have to reach the server exactly
    // as they were saved.
    auto r = testsupport::HttpUpload(srv_->Url("/api/v1/banksoals/" + bank_ + "/upload"),
                                     {"Authorization: Bearer " + evil_}, "master", "template.docx",
                                     std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_EQ(r.status, 200) << r.body;
    // 4 options of the single-choice question and 3 of the multiple-choice one make 7; the essay
    // has none.
    EXPECT_EQ(Rows(), "3/7/0");
    EXPECT_EQ(db_.Exec("SELECT string_agg(tipe_soal || ':' || absolute_eval, ',' ORDER BY "
                       "created_at) FROM soals"),
              "1:true,4:false,2:false");
    // Option texts are stored as HTML paragraphs, unlike the bare letters of an image archive.
    EXPECT_EQ(db_.Exec("SELECT string_agg(label_mark || '=' || text_jawaban || ':' || correct, ',' "
                       "ORDER BY j.created_at) FROM jawaban_soals j JOIN soals s ON s.id = "
                       "j.soal_id WHERE s.tipe_soal = 1"),
              "A=<p>6&nbsp;</p>:false,B=<p>8&nbsp;</p>:true,C=<p>9&nbsp;</p>:false,"
              "D=<p>12&nbsp;</p>:false");
    EXPECT_EQ(
        db_.Exec("SELECT string_agg(label_mark || '=' || correct, ',' ORDER BY j.created_at) "
                 "FROM jawaban_soals j JOIN soals s ON s.id = j.soal_id WHERE s.tipe_soal = 4"),
        "A=true,B=false,C=true");
    EXPECT_EQ(db_.Exec("SELECT supports FROM soals WHERE tipe_soal = 2"),
              R"({"REF_ESAY":"Air menguap karena panas matahari."})");
}

TEST_F(BanksoalImportHttpTest, RefusedImportsStoreNoRow) {
    REQUIRE_PG(db_);
    // A complete question table with one option, so in the cases that use it the refusal comes
    // from the file name, the bank or the user and not from the content.
    const auto docx = testsupport::Docx(testsupport::TemplateTable(
        {{"TS", "PG"}, {"KD", ""}, {"KJ", "A"}, {"ABS", ""}, {"Soal", "q"}, {"A", "a"}}));
    struct Case {
        std::string name, file, bank, token;
        testsupport::ZipEntries entries;
        std::string want;
    };
    // Lacks the Soal row, which leaves it one short of the five fixed rows.
    const std::string four_rows =
        testsupport::TemplateTable({{"TS", "PG"}, {"KD", ""}, {"KJ", "A"}, {"ABS", ""}});
    // Some cases combine two faults to fix the order of the checks: an unknown bank with a .pdf
    // name answers not found, so the bank is looked up before the name is judged. The table that
    // is too short is followed by one of five rows and a picture, neither of which may be stored.
    // Endings and the CITRA prefix are matched with their case.
    std::vector<Case> cases = {
        {"capital extension", "soal.DOCX", "", "", docx, kNotSupported},
        {"capital zip", "CITRA_soal.ZIP", "", "", docx, kNotSupported},
        {"other file", "soal.pdf", "", "", docx, kNotSupported},
        {"no bank, unsupported file", "soal.pdf", "no-such-bank", "", docx, kNotFound},
        {"not the author", "soal.docx", "", "eval", docx, kPermission},
        {"four-row table", "soal.docx", "", "",
         testsupport::Docx(
             four_rows + testsupport::TemplateTable(
                             {{"TS", "PG"}, {"KD", ""}, {"KJ", "A"}, {"ABS", ""}, {"Soal", "q"}}),
             {}, {{"word/media/a.png", "x"}}),
         "Format docx tidak sesuai dengan yang diminta, pastikan jumlah kolom sesuai dan "
         "memiliki format yang benar di tiap tiap column"},
        {"lower-case citra read as a web page",
         "citra_soal.zip",
         "",
         "",
         {{"01_B_4.png", "x"}},
         "file .html atau .htm tidak ditemukan pada file yang diupload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The token column holds only a tag, which is turned into the real token here.
        auto r = Upload(c.file, c.entries, c.bank, c.token == "eval" ? eval_ : "");
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_EQ(Message(r), c.want);
        // Checked inside the loop, so a case that leaves a row behind is reported under its own
        // name.
        EXPECT_EQ(Rows(), "0/0/0");
    }
    // The content is good but sits in the form field \"other\" and not \"master\". That is a
    // malformed request and answers 400, where the refusals above answer 500.
    auto nofile = testsupport::HttpUpload(srv_->Url("/api/v1/banksoals/" + bank_ + "/upload"),
                                          {"Authorization: Bearer " + evil_}, "other", "a.docx",
                                          testsupport::ZipBytes(docx));
    EXPECT_EQ(nofile.status, 400);

    // Google: an empty id is refused before the switch is looked at.
    auto empty = Google("");
    EXPECT_EQ(empty.status, 500);
    EXPECT_EQ(Message(empty), "document-id invalid, please insert valid one");
    // This fixture adds no Google settings, so a well-formed address gets past the id check and
    // stops at the switch.
    auto off = Google("https://docs.google.com/document/d/abc123/edit");
    EXPECT_EQ(off.status, 500);
    EXPECT_EQ(Message(off), "google insert not activated");
    EXPECT_EQ(Rows(), "0/0/0");
}

// Needs neither server nor database, as the parser is a plain function from text to text.
TEST(GoogleDocIdTest, BareIdsAndAddresses) {
    struct Case {
        std::string in, want;
    };
    // From an address the id is the part after /document/d/ up to the next slash, if there is one.
    // An address that ends before the id gives an empty string, which the import refuses. Text
    // that is no such address, even the broken percent escape \"%zz\", comes back unchanged.
    std::vector<Case> cases = {
        {"abc123", "abc123"},
        {"https://docs.google.com/document/d/abc123/edit", "abc123"},
        {"https://docs.google.com/document/d/abc123", "abc123"},
        {"/document/d", ""},
        {"", ""},
        {"%zz", "%zz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(api::GoogleDocId(c.in), c.want);
    }
}

// One text cell of a Docs table: a paragraph of one run.
bj::value DocCell(const std::string& text) {
    // The line feed is added because Google Docs ends each paragraph's text with one. The import
    // turns it into \"<br />\", which is why the expected texts end that way.
    return bj::object{
        {"content", bj::array{bj::object{
                        {"paragraph",
                         bj::object{{"elements",
                                     bj::array{bj::object{
                                         {"textRun", bj::object{{"content", text + "\n"}}}}}}}}}}}};
}

// A question table of the import template, all cells text.
bj::value DocTemplate(const std::vector<std::pair<std::string, std::string>>& rows) {
    bj::array out;
    for (const auto& [label, value] : rows) {
        out.push_back(bj::object{{"tableCells", bj::array{DocCell(label), DocCell(value)}}});
    }
    // The row count has to agree with the tableRows built above; both come from the same list.
    return bj::object{
        {"table", bj::object{{"rows", rows.size()}, {"columns", 2}, {"tableRows", out}}}};
}

TEST_F(GoogleImportHttpTest, DocumentByAddressToQuestionsOptionsAndMedia) {
    REQUIRE_PG(db_);
    // The picture's bytes are built again with the same arguments when the stored file is
    // compared.
    google_->SetPicture("p1", testsupport::PngBytes(2, 2, 90));
    // The question cell gets a second paragraph that holds only a reference to an inline object,
    // so text and picture lie in one cell.
    auto question = DocCell("Berapa 1 < 2?");
    question.at("content").as_array().push_back(bj::object{
        {"paragraph",
         bj::object{
             {"elements", bj::array{bj::object{{"inlineObjectElement",
                                                bj::object{{"inlineObjectId", "kix.pic"}}}}}}}}});
    auto pg = DocTemplate({{"TS", "PG"},
                           {"KD", ""},
                           {"KJ", "B"},
                           {"ABS", ""},
                           {"Soal", ""},
                           {"A", "satu"},
                           {"B", "dua"},
                           {"C", "tiga"}});
    // Index 4 is the Soal row (TS, KD, KJ, ABS, Soal) and index 1 its value cell. Adding a row
    // above Soal in the table would put the picture into the wrong cell.
    pg.at("table").at("tableRows").as_array()[4].at("tableCells").as_array()[1] = question;
    // The paragraph names the picture only as kix.pic; the address to fetch it from stands in
    // inlineObjects under the same key, so the two have to match.
    bj::object doc{
        {"body", bj::object{{"content", bj::array{pg, DocTemplate({{"TS", "ESY"},
                                                                   {"KD", ""},
                                                                   {"KJ", "rujukan"},
                                                                   {"ABS", ""},
                                                                   {"Soal", "Jelaskan."}})}}}},
        {"inlineObjects",
         bj::object{
             {"kix.pic",
              bj::object{
                  {"inlineObjectProperties",
                   bj::object{{"embeddedObject",
                               bj::object{{"imageProperties",
                                           bj::object{{"contentUri",
                                                       google_->Base() + "/img/p1"}}}}}}}}}}}};
    google_->SetDocument("1AbC-doc_9", bj::serialize(doc));

    // The id is cut out of the address by the server, hyphen and underscore included, and has to
    // equal the one the document was registered under.
    auto r = Google("https://docs.google.com/document/d/1AbC-doc_9/edit");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Message(r), "success");
    EXPECT_TRUE(google_->AssertionErrors().empty());
    // Two questions, the three options of the first and one picture.
    EXPECT_EQ(Rows(), "2/3/1");
    // The media name is chosen by the server, so it is read back here and used to build the
    // expected question text.
    const std::string media = db_.Exec("SELECT name FROM medias WHERE parent_id = '" + folder_id_ +
                                       "' AND NOT is_directory AND updated_at IS NULL");
    ASSERT_EQ(media.rfind(folder_ + "/", 0), 0u) << media;
    EXPECT_TRUE(media.ends_with(".png"));
    std::ifstream img(srv_->StoragePath() + "/" + media, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(img), {}),
              testsupport::PngBytes(2, 2, 90));
    // The document states no picture size, so both size attributes are empty. The less-than sign
    // arrives raw from Google and is escaped on import.
    EXPECT_EQ(db_.Exec("SELECT pertanyaan FROM soals WHERE tipe_soal = 1"),
              "Berapa 1 &lt; 2?<br /><img src='{{.BaseURL}}/wormhole/" + media +
                  "' height='' width='' alt='gambar'/>");
    EXPECT_EQ(db_.Exec("SELECT string_agg(label_mark || '=' || text_jawaban || ':' || correct, ',' "
                       "ORDER BY created_at) FROM jawaban_soals"),
              "A=satu<br />:false,B=dua<br />:true,C=tiga<br />:false");
    EXPECT_EQ(db_.Exec("SELECT supports FROM soals WHERE tipe_soal = 2"),
              R"({"REF_ESAY":"rujukan"})");

    // A document Google does not give: refused, nothing stored.
    auto missing = Google("no-such-doc");
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(Message(missing),
              "unable to retrieve data from document, status 404: Requested entity was not found.");
    EXPECT_EQ(Rows(), "2/3/1");
}

// With the Google import switched on, an unusable key file has to stop the server at start and not
// at the first import.
TEST(GoogleStartUpTest, AKeyFileThatCannotSignEndsStartUp) {
    testsupport::ScratchDb db;
    REQUIRE_PG(db);
    const fs::path dir = fs::temp_directory_path() / ("google-start-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "broken.json") << R"({"client_email":"a@b.test","private_key":"x"})"; }
    struct Case {
        std::string name, file, want;
    };
    // The first path does not exist and the message names it. The second file is valid JSON whose
    // key text is no RSA key, and the message names the field.
    std::vector<Case> cases = {
        {"missing file", (dir / "none.json").string(), "open " + (dir / "none.json").string()},
        {"no RSA key", (dir / "broken.json").string(), "private_key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = testsupport::DbEnv(db.Part());
        env["GOOGLE_DOC_ACTIVE"] = "true";
        env["GOOGLE_CREDENTIAL"] = c.file;
        testsupport::ServerProcess srv(env);
        // Start reports that the server never came up; the exit status is checked as well, since a
        // hanging process would also fail to start.
        EXPECT_FALSE(srv.Start());
        EXPECT_EQ(srv.WaitExit(20), 1);
        // Both streams are searched together, so the test does not depend on which one carries the
        // message.
        const std::string out = srv.Stdout() + srv.Stderr();
        EXPECT_NE(out.find(c.want), std::string::npos) << out;
    }
    fs::remove_all(dir);
}

}  // namespace
