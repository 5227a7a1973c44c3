// Scanned paper answer sheets over real HTTP against the real binary: the
// archive upload, the code corners, and linking a sheet to its answer.

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"
#include "tests/support/zip_fixtures.hpp"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

using testsupport::BanksoalRow;
using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JawabanPesertaRow;
using testsupport::MatpelRow;

// The same reply is expected for a well-formed id that was never issued and for text that is no
// id, so a client cannot tell the two apart.
constexpr const char* kExpired =
    "batas waktu pengecekan telah berakhir, lakukan upload ulang untuk code yang belum dicek";

// A colour JPEG of the size: a red band in the corner, so the crop shows it.
std::string Jpeg(int w, int h) {
    // The buffer starts white, three bytes to a pixel. The cast comes first so the whole product
    // is computed in size_t: 2480 x 3508 x 3 is 26,099,520 bytes.
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 3, 255);
    // The band covers a tenth of each side. For 2480 x 3508 it is 248 pixels wide and 350 high,
    // starting at the top left.
    for (int y = 0; y < h / 10; ++y) {
        for (int x = 0; x < w / 10; ++x) {
            auto* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
            // Clearing green and blue on a white pixel leaves pure red (255, 0, 0), which the crop
            // check later expects as a known grey.
            p[1] = 0;
            p[2] = 0;
        }
    }
    std::string out;
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
            // The encoder may hand over its output in several pieces, so each one is appended
            // rather than assigned.
            static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size);
        },
        &out, w, h, 3, px.data(), 90);
    return out;
}

// Reads in binary so that the bytes can be compared with an upload exactly. A file that cannot be
// opened gives an empty string.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Seeds one subject, one question bank and two answers, then starts the server and signs in two
// users. Upload sends an archive and returns crops, and Link ties a crop id to a paper code. The
// tests then look at the replies, the storage folder, the server's log and the answer rows.
class PaperHttpTest : public testsupport::HttpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvalUser, {"u-lain", "Lain", "lain@sekolah.id", "EVAL"}});
        // The role EVAL gets every menu, so when u-lain is refused the cause is not a missing menu
        // but the subject's corrector list.
        Q("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVAL', code FROM menus");
        // Only u-eval is listed as a corrector. This is the difference between eval_ and lain_
        // that the refusals depend on.
        Insert(db_, MatpelRow{.id = "m-1", .kode_mapel = "MTK", .correctors = R"(["u-eval"])"});
        Insert(db_, BanksoalRow{
                        .id = "bk-1", .kode_banksoal = "K1", .matpel_id = "m-1", .code02_max = 1});
        // Two answers share a code: the older one takes the sheet.
        int later = 0;
        // The creation times are one and two seconds ahead of now, so a-old is the older row
        // without relying on insertion speed.
        for (const char* s : {"a-old", "a-new"}) {
            Insert(db_, JawabanPesertaRow{
                            .id = s,
                            .banksoal_id = "bk-1",
                            .soal_id = "q-1",
                            .peserta_id = std::string("p-") + s,
                            .jadwal_id = "j-1",
                            .jawab = R"({"text":"isi","images":[]})",
                            .answered = true,
                            .part = 0,
                            .paper_code = "KODE-7",
                            .created_at = testsupport::UtcFromNow(std::chrono::seconds(++later))});
        }
        // The logins go through the running server, so it has to be started first.
        StartServer();
        eval_ = Login("eval@sekolah.id");
        lain_ = Login("lain@sekolah.id");
    }

    HttpReply Upload(const std::string& token, const testsupport::ZipEntries& entries) {
        return testsupport::HttpUpload(srv_->Url("/api/v1/evaluations/bk-1/answer-paper"),
                                       {"Authorization: Bearer " + token}, "master", "scan.zip",
                                       testsupport::ZipBytes(entries));
    }
    // The code is pasted into the JSON without escaping, so callers must pass text without quotes
    // or backslashes.
    HttpReply Link(const std::string& token, const std::string& crop, const std::string& code) {
        return Http("POST", srv_->Url("/api/v1/evaluations/" + crop + "/code-paper"),
                    {"Authorization: Bearer " + token, "Content-Type: application/json"},
                    R"({"code":")" + code + R"("})");
    }
    static std::string Message(const HttpReply& r) {
        return std::string(testsupport::JsonOf(r).at("message").as_string());
    }
    static bj::value Data(const HttpReply& r) { return testsupport::JsonOf(r).at("data"); }
    // Counts the direct entries of a storage folder. A folder that does not exist counts as 0,
    // because a directory iterator would throw on it.
    std::size_t Files(const char* dir) {
        fs::path p = fs::path(srv_->StoragePath()) / dir;
        if (!fs::exists(p)) {
            return 0;
        }
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(p), {}));
    }

    std::string eval_, lain_;
};

TEST_F(PaperHttpTest, SheetsAreCroppedAndLinked) {
    REQUIRE_PG(db_);
    std::string a4 = Jpeg(2480, 3508);
    // Only scan/one.jpg ends up as a crop. The upper-case extension, the text file and the
    // __MACOSX entry are passed over, while the wide sheet is read but is too low after resizing:
    // 2600 x 500 becomes 1300 x 250, and a crop is 300 high.
    auto r = Upload(eval_, {{"scan/one.jpg", a4},
                            {"scan/two.JPG", a4},
                            {"notes.txt", "hello"},
                            {"__MACOSX/scan/._one.jpg", a4},
                            {"scan/wide.jpeg", Jpeg(2600, 500)}});
    ASSERT_EQ(r.status, 200) << r.body;
    auto crops = Data(r).as_array();
    ASSERT_EQ(crops.size(), 1u) << r.body;
    std::string crop_id(crops[0].at("id").as_string());
    std::string image(crops[0].at("image").as_string());
    EXPECT_NE(image.find("/wormhole/crop-answers/"), std::string::npos) << image;
    EXPECT_TRUE(image.ends_with(".jpg")) << image;

    // The crop: 400 x 300, grey, the red corner dark and the rest white.
    auto crop_path = fs::path(srv_->StoragePath()) / image.substr(image.find("crop-answers/"));
    std::string bytes = ReadFile(crop_path);
    int w = 0, h = 0, comp = 0;
    // Asking for 3 channels makes the decoder give three bytes per pixel even for a grey file,
    // which the index arithmetic below needs. The deleter frees the pixels on every way out of the
    // test.
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> px(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                              static_cast<int>(bytes.size()), &w, &h, &comp, 3),
        &stbi_image_free);
    ASSERT_TRUE(px);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    auto at = [&](int x, int y, int c) { return px.get()[(y * w + x) * 3 + c]; };
    // The margin of 6 leaves room for JPEG loss and resizing.
    EXPECT_NEAR(at(20, 20, 0), 76, 6);  // 0.299 x 255 of red
    // Equal red and green values show that the colour was really dropped; the brightness alone
    // would not prove it.
    EXPECT_EQ(at(20, 20, 0), at(20, 20, 1));
    EXPECT_NEAR(at(350, 250, 0), 255, 3);
    EXPECT_EQ((fs::status(crop_path).permissions() & fs::perms::others_write), fs::perms::none);

    // Stored: the sheet taken and the wide one (left out later).
    EXPECT_EQ(Files("paper-answers"), 2u);
    EXPECT_EQ(Files("crop-answers"), 1u);
    std::string log = srv_->Stderr();
    EXPECT_NE(log.find("Image too small after resize, got 1300x250"), std::string::npos);
    for (const char* name : {"scan/two.JPG", "notes.txt", "__MACOSX/scan/._one.jpg"}) {
        EXPECT_NE(log.find(std::string("scanned file name: ") + name), std::string::npos) << name;
    }

    // Linking twice: the older answer of the code holds the sheet twice.
    for (int i = 0; i < 2; ++i) {
        // The same crop id is used on both rounds and both succeed, so linking does not use the id
        // up.
        r = Link(eval_, crop_id, "KODE-7");
        ASSERT_EQ(r.status, 200) << r.body;
    }
    auto jawab = bj::parse(Q("SELECT jawab FROM jawaban_pesertas WHERE id = 'a-old'"));
    EXPECT_EQ(jawab.at("text").as_string(), "isi");
    const auto& imgs = jawab.at("images").as_array();
    ASSERT_EQ(imgs.size(), 2u);
    // Both entries point at one stored file, yet each has its own 26-character id.
    EXPECT_EQ(imgs[0].at("text"), imgs[1].at("text"));
    EXPECT_NE(imgs[0].at("id"), imgs[1].at("id"));
    EXPECT_EQ(imgs[0].at("id").as_string().size(), 26u);
    std::string sheet(imgs[0].at("text").as_string());
    EXPECT_TRUE(sheet.starts_with("paper-answers/")) << sheet;
    // What gets linked is the full uploaded sheet, byte for byte, and not the small grey crop.
    EXPECT_EQ(ReadFile(fs::path(srv_->StoragePath()) / sheet), a4);
    EXPECT_EQ(Q("SELECT jawab FROM jawaban_pesertas WHERE id = 'a-new'"),
              R"({"text":"isi","images":[]})");

    // A code of no answer, an id never issued or not an id, a stranger.
    r = Link(eval_, crop_id, "KODE-8");
    // Refusals on this route come back as status 500, so the message is what tells the cases
    // apart.
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(Message(r),
              "kode yang anda kirimkan tidak ditemukan, pastikan paper merupakan ujian yang "
              "sedang dikoreksi");
    for (const std::string id : {"0b6c5e0e-1f7a-4c36-9a53-3f0a2c1d9e11", "not-a-uuid"}) {
        SCOPED_TRACE(id);
        r = Link(eval_, id, "KODE-7");
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(Message(r), kExpired);
    }
    // The crop id and the code are both good here, so only the user can be the reason for the
    // refusal.
    r = Link(lain_, crop_id, "KODE-7");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(Message(r), "Anda tidak diperbolehkan untuk melakukan aksi ini");
    // The count is still 2, so none of the four refused calls added an image.
    EXPECT_EQ(bj::parse(Q("SELECT jawab FROM jawaban_pesertas WHERE id = 'a-old'"))
                  .at("images")
                  .as_array()
                  .size(),
              2u);
}

TEST_F(PaperHttpTest, BadUploads) {
    REQUIRE_PG(db_);
    // No "master" field: a bare 400.
    auto r = testsupport::HttpUpload(srv_->Url("/api/v1/evaluations/bk-1/answer-paper"),
                                     {"Authorization: Bearer " + eval_}, "other", "scan.zip",
                                     testsupport::ZipBytes({{"a.jpg", Jpeg(500, 500)}}));
    EXPECT_EQ(r.status, 400);
    // No JPEG in it: an empty list.
    r = Upload(eval_, {{"a.png", "x"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Data(r), bj::array());
    // A stranger to the subject stores nothing.
    r = Upload(lain_, {{"a.jpg", Jpeg(2480, 3508)}});
    EXPECT_EQ(r.status, 500) << r.body;
    // This counts the whole folder, so it works only while no earlier upload in this test has
    // stored a sheet.
    EXPECT_EQ(Files("paper-answers"), 0u);
    // A ".jpg" that is no JPEG fails the whole call with the decoder's words,
    // however many good sheets come before it: none of their crops is handed
    // out, so no half-read archive can be linked.
    for (const auto& entries : std::vector<testsupport::ZipEntries>{
             {{"bad.jpg", "not a jpeg"}},
             {{"good.jpg", Jpeg(2480, 3508)}, {"bad.jpg", "not a jpeg"}}}) {
        // The two archives hold one and two entries, so the size is enough to name the failing
        // case.
        SCOPED_TRACE(entries.size());
        r = Upload(eval_, entries);
        EXPECT_EQ(r.status, 500) << r.body;
        // The message is the same with or without a good sheet in front, so the reply does not
        // depend on the position of the bad file.
        EXPECT_EQ(Message(r), "invalid JPEG format: missing SOI marker");
    }
    // Not an archive.
    r = testsupport::HttpUpload(srv_->Url("/api/v1/evaluations/bk-1/answer-paper"),
                                {"Authorization: Bearer " + eval_}, "master", "scan.zip",
                                "plain text");
    EXPECT_EQ(r.status, 500) << r.body;
    // A body that does not read.
    r = Http("POST", srv_->Url("/api/v1/evaluations/x/code-paper"),
             {"Authorization: Bearer " + eval_, "Content-Type: application/json"}, "{");
    // The id "x" is no crop id either, yet the status is 400 and not the 500 of an unknown id, so
    // the unreadable body is what decides.
    EXPECT_EQ(r.status, 400);
}

}  // namespace
