#include "internal/util/validator.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "domain/error.hpp"
#include "dto/banksoal_req.hpp"
#include "dto/competence_req.hpp"
#include "dto/event_ujian_req.hpp"
#include "dto/group_req.hpp"
#include "dto/jadwal_req.hpp"
#include "dto/jurusan_req.hpp"
#include "dto/matpel_req.hpp"
#include "dto/peserta_req.hpp"
#include "dto/prompt_req.hpp"
#include "dto/user_req.hpp"
#include "internal/util/json.hpp"

namespace {

const char* kUuid4 = "3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b";

// Reads the body as a handler does, then validates.
template <typename R>
dto::FieldMessage Check(std::string_view body) {
    auto v = util::json::Parse(body);
    EXPECT_TRUE(v.has_value()) << body;
    R req;
    auto st = dto::ReadJson(*v, req);
    EXPECT_TRUE(st.has_value()) << st.error().What();
    return util::ValidateCheck(req);
}

TEST(ValidateCheck, MessagesPerRule) {
    struct Case {
        const char* name;
        std::function<dto::FieldMessage()> run;
        dto::FieldMessage want;
    };
    const std::string bank_ok =
        std::string(R"({"kode_banksoal":"MTK-1","matpel_id":")") + kUuid4 + "\"";
    const std::string jadwal =
        R"({"alias":"UTS","participant":"CP","lama":90,"tanggal":"2024-01-02","waktu":"07:30")";
    std::vector<Case> cases = {
        {"valid bank", [&] { return Check<dto::BanksoalCreateReq>(bank_ok + "}"); }, {}},
        {"bank code empty, subject not a uuid",
         [] { return Check<dto::BanksoalCreateReq>(R"({"kode_banksoal":"","matpel_id":"x"})"); },
         {{"kode_banksoal", {"Field KodeBanksoal wajib diisi"}},
          {"matpel_id", {"Field MatpelId validasi gagal"}}}},
        {"subject uuid in upper case",
         [] {
             return Check<dto::BanksoalCreateReq>(
                 R"({"kode_banksoal":"K","matpel_id":"3F2B8C1E-9A4D-4E6F-8B2A-1C3D5E7F9A0B"})");
         },
         {{"matpel_id", {"Field MatpelId validasi gagal"}}}},
        {"sequence 2",
         [&] { return Check<dto::BanksoalCreateReq>(bank_ok + R"(,"sequence_type":2})"); },
         {{"sequence_type", {"Field SequenceType validasi gagal"}}}},
        {"sequence -1",
         [&] { return Check<dto::BanksoalCreateReq>(bank_ok + R"(,"sequence_type":-1})"); },
         {{"sequence_type", {"Field SequenceType diisi minimal 0"}}}},
        {"sequence 1",
         [&] { return Check<dto::BanksoalCreateReq>(bank_ok + R"(,"sequence_type":1})"); },
         {}},
        {"schedule banks empty list",
         [&] { return Check<dto::CreateJadwalReq>(jadwal + R"(,"banksoal_id":[]})"); },
         {{"banksoal_id", {"Field BanksoalId diisi minimal 1"}}}},
        {"schedule banks absent",
         [&] { return Check<dto::CreateJadwalReq>(jadwal + "}"); },
         {{"banksoal_id", {"Field BanksoalId wajib diisi"}}}},
        {"schedule banks null",
         [&] { return Check<dto::CreateJadwalReq>(jadwal + R"(,"banksoal_id":null})"); },
         {{"banksoal_id", {"Field BanksoalId wajib diisi"}}}},
        {"schedule with all settings false",
         [&] {
             return Check<dto::CreateJadwalReq>(
                 jadwal +
                 R"(,"banksoal_id":["b"],"setting":{"acak_opsi":false,"acak_soal":false,"token":false,"allow_void":false}})");
         },
         {}},
        {"schedule empty",
         [] { return Check<dto::CreateJadwalReq>("{}"); },
         {{"alias", {"Field Alias wajib diisi"}},
          {"banksoal_id", {"Field BanksoalId wajib diisi"}},
          {"lama", {"Field Lama wajib diisi"}},
          {"participant", {"Field Participant wajib diisi"}},
          {"tanggal", {"Field Tanggal wajib diisi"}},
          {"waktu", {"Field Waktu wajib diisi"}}}},
        {"members empty list",
         [] {
             return Check<dto::CreateGroupMemberReq>(std::string(R"({"no_ujian":[],"group_id":")") +
                                                     kUuid4 + "\"}");
         },
         {}},
        {"members absent, group upper case",
         [] {
             return Check<dto::CreateGroupMemberReq>(
                 R"({"group_id":"3F2B8C1E-9A4D-4E6F-8B2A-1C3D5E7F9A0B"})");
         },
         {{"no_ujian", {"Field NoUjian wajib diisi"}},
          {"group_id", {"Field GroupId validasi gagal"}}}},
        {"group uuid version 1",
         [] {
             return Check<dto::CreateGroupMemberReq>(
                 R"({"no_ujian":["1"],"group_id":"3f2b8c1e-9a4d-1e6f-8b2a-1c3d5e7f9a0b"})");
         },
         {{"group_id", {"Field GroupId validasi gagal"}}}},
        {"group uuid variant c",
         [] {
             return Check<dto::CreateGroupMemberReq>(
                 R"({"no_ujian":["1"],"group_id":"3f2b8c1e-9a4d-4e6f-cb2a-1c3d5e7f9a0b"})");
         },
         {{"group_id", {"Field GroupId validasi gagal"}}}},
        {"user email empty",
         [] { return Check<dto::UserReq>(R"({"name":"Budi","email":"","role":"EVIL"})"); },
         {{"email", {"Field Email wajib diisi"}}}},
        {"user email without domain",
         [] { return Check<dto::UserReq>(R"({"name":"Budi","email":"budi@","role":"EVIL"})"); },
         {{"email", {"Field Email haru merupakan email valid"}}}},
        {"user without password",
         [] {
             return Check<dto::UserReq>(
                 R"({"name":"Budi","email":"budi@sekolah.sch.id","role":"EVIL"})");
         },
         {}},
        {"competence item point 0",
         [] {
             return Check<dto::CompetenceItemReq>(
                 std::string(R"({"competence_id":")") + kUuid4 +
                 R"(","tipe_soal":1,"total_soal":5,"code":"K1","point":0,"part":1})");
         },
         {{"point", {"Field Point wajib diisi"}}}},
        {"competence item empty",
         [] { return Check<dto::CompetenceItemReq>("{}"); },
         {{"code", {"Field Code wajib diisi"}},
          {"competence_id", {"Field CompetenceId wajib diisi"}},
          {"part", {"Field Part wajib diisi"}},
          {"point", {"Field Point wajib diisi"}},
          {"tipe_soal", {"Field TipeSoal wajib diisi"}},
          {"total_soal", {"Field TotalSoal wajib diisi"}}}},
        {"competence total_part 0",
         [] { return Check<dto::CompetenceReq>(R"({"code":"C","name":"N","total_part":0})"); },
         {{"total_part", {"Field TotalPart wajib diisi"}}}},
        {"participant sesi 0",
         [] {
             return Check<dto::CreatePesertaReq>(
                 R"({"sesi":0,"no_ujian":"1","agama_id":"a","jurusan_id":"j","nama":"N","password":"p"})");
         },
         {{"sesi", {"Field Sesi wajib diisi"}}}},
        {"generate total text 0",
         [] {
             return Check<dto::GenerateSoalReq>(
                 R"({"question_type":"Esay","topic":"t","level":"l","total":"0","banksoal_id":"b"})");
         },
         {}},
        {"support entry all empty", [] { return Check<dto::BanksoalSupportData>("{}"); }, {}},
        {"lock without secret",
         [] { return Check<dto::BaksoalLockReq>("{}"); },
         {{"secret", {"Field Secret wajib diisi"}}}},
        {"subject and schedule duplicate empty",
         [] {
             auto m = Check<dto::MatpelReq>("{}");
             m.merge(Check<dto::DuplicateJadwalReq>("{}"));
             return m;
         },
         {{"id", {"Field Id wajib diisi"}},
          {"inquiry_key", {"Field InquiryKey wajib diisi"}},
          {"kode", {"Field Kode wajib diisi"}},
          {"name", {"Field Name wajib diisi"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.want);
    }
    EXPECT_EQ(Check<dto::JurusanReq>("{}").size(), 2u);
    EXPECT_EQ(Check<dto::GroupReq>("{}").size(), 1u);
    EXPECT_EQ(Check<dto::EventUjianReq>(R"({"name":"PAS"})").size(), 0u);
}

// Every rule table: rule names known and applicable to the field (a fault
// throws), and each key equal to the field's JSON member.
template <typename R>
void CheckTable(const char* record) {
    SCOPED_TRACE(record);
    EXPECT_NO_THROW(util::ValidateCheck(R{}));
    for (const auto& rule : R::Rules()) {
        EXPECT_EQ(util::ToSnakeCase(rule.name), rule.json);
    }
}

TEST(ValidateCheck, RuleTablesAreWellFormed) {
    CheckTable<dto::UserReq>("UserReq");
    CheckTable<dto::GenerateSoalReq>("GenerateSoalReq");
    CheckTable<dto::CreatePesertaReq>("CreatePesertaReq");
    CheckTable<dto::MatpelReq>("MatpelReq");
    CheckTable<dto::JurusanReq>("JurusanReq");
    CheckTable<dto::CreateJadwalReq>("CreateJadwalReq");
    CheckTable<dto::DuplicateJadwalReq>("DuplicateJadwalReq");
    CheckTable<dto::CreateGroupMemberReq>("CreateGroupMemberReq");
    CheckTable<dto::GroupReq>("GroupReq");
    CheckTable<dto::EventUjianReq>("EventUjianReq");
    CheckTable<dto::CompetenceItemReq>("CompetenceItemReq");
    CheckTable<dto::CompetenceReq>("CompetenceReq");
    CheckTable<dto::BaksoalLockReq>("BaksoalLockReq");
    CheckTable<dto::BanksoalCreateReq>("BanksoalCreateReq");
    CheckTable<dto::BanksoalSupportData>("BanksoalSupportData");

    EXPECT_THROW(util::CheckField(util::FieldOf(std::string("x")), "F", "requird"),
                 std::logic_error);
    EXPECT_THROW(util::CheckField(util::FieldOf(std::string("x")), "F", "min=1"), std::logic_error);
}

TEST(ValidateCheck, FirstFailingRuleAndOmitEmpty) {
    auto text = [](const char* s) { return util::FieldOf(std::string(s)); };
    EXPECT_EQ(util::CheckField(text(""), "Email", "required,email"), "Field Email wajib diisi");
    EXPECT_EQ(util::CheckField(text(""), "Email", "omitempty,email"), std::nullopt);
    EXPECT_EQ(util::CheckField(text("x"), "Email", "omitempty,email"),
              "Field Email haru merupakan email valid");
    EXPECT_EQ(util::CheckField(util::FieldOf(5), "Lama", "min=1,max=3"),
              "Field Lama validasi gagal");
    EXPECT_EQ(util::CheckField(text(""), "Password", "omitempty"), std::nullopt);
}

TEST(ValidateCheck, EmailForm) {
    for (const char* ok : {"budi@sekolah.sch.id", "a.b+c@x.io", "guru_1@mail.example.com"}) {
        EXPECT_TRUE(util::IsEmail(ok)) << ok;
    }
    for (const char* bad : {"budi@", "@sekolah.id", "budi", "a@@b.co", "a b@c.com", "a@b..com",
                            ".a@b.com", "a.@b.com", "a@-b.com", "a@b.com."}) {
        EXPECT_FALSE(util::IsEmail(bad)) << bad;
    }
}

TEST(ValidateCheck, FailureDataJson) {
    dto::FieldMessage m = {{"matpel_id", {"Field MatpelId validasi gagal"}},
                           {"kode_banksoal", {"Field KodeBanksoal wajib diisi"}}};
    EXPECT_EQ(
        util::json::Write(dto::FieldMessageJson(m)),
        R"({"kode_banksoal":["Field KodeBanksoal wajib diisi"],"matpel_id":["Field MatpelId validasi gagal"]})");
    EXPECT_EQ(dto::kValidationHttpStatus, 412);
    EXPECT_STREQ(dto::kValidationCode, "12");
}

TEST(RequestReaders, WrongKindsNamePathAndNonObjectBodiesFail) {
    struct Case {
        const char* body;
        std::function<domain::Status(const boost::json::value&)> read;
        std::string want;
    };
    std::vector<Case> cases = {
        {R"({"name":5})",
         [](const auto& v) {
             dto::UserReq r;
             return dto::ReadJson(v, r);
         },
         "name: expected string, got number"},
        {R"({"setting":{"token":"ya"}})",
         [](const auto& v) {
             dto::CreateJadwalReq r;
             return dto::ReadJson(v, r);
         },
         "setting.token: expected bool, got string"},
        {R"({"setting":[]})",
         [](const auto& v) {
             dto::CreateJadwalReq r;
             return dto::ReadJson(v, r);
         },
         "setting: expected object, got array"},
        {R"({"jumlah":{"esay":"x"}})",
         [](const auto& v) {
             dto::BanksoalCreateReq r;
             return dto::ReadJson(v, r);
         },
         "jumlah.esay: expected number, got string"},
        {R"([1])",
         [](const auto& v) {
             dto::JurusanReq r;
             return dto::ReadJson(v, r);
         },
         "body: expected object, got array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto st = c.read(*util::json::Parse(c.body));
        ASSERT_FALSE(st.has_value());
        EXPECT_EQ(st.error().What(), c.want);
    }

    dto::BanksoalCreateReq bank;
    ASSERT_TRUE(
        dto::ReadJson(
            *util::json::Parse(
                R"({"kode_banksoal":"K","extra":1,"jumlah":{"esay":3,"image_labeling":2},"persen":null})"),
            bank)
            .has_value());
    EXPECT_EQ(bank.jumlah.esay, 3);
    EXPECT_EQ(bank.jumlah.image_labeling, 2);
    EXPECT_EQ(bank.persen.esay, 0);
}

// The shape of the editor record that ValidateCreateSoal reads.
struct Option {
    bool is_correct = false;
};
struct SubObject {
    std::vector<Option> options;
};
struct EditorRecord {
    int tipe_soal = 0;
    SubObject tipe_soal_1;
    SubObject tipe_soal_4;
};

TEST(QuestionChecks, CreateSoal) {
    auto run = [](int type, std::vector<Option> opts1, std::vector<Option> opts4) {
        EditorRecord r{type, {std::move(opts1)}, {std::move(opts4)}};
        auto st = util::ValidateCreateSoal(r);
        return st.has_value() ? std::string() : st.error().What();
    };
    EXPECT_EQ(run(1, {{false}, {false}}, {}),
              "soal pilihan ganda wajib memiliki 1 opsi yang benar");
    EXPECT_EQ(run(1, {}, {{true}}), "soal pilihan ganda wajib memiliki 1 opsi yang benar");
    EXPECT_EQ(run(1, {{false}, {true}}, {}), "");
    EXPECT_EQ(run(4, {{true}}, {{false}}),
              "soal pilihan ganda kompleks wajib memiliki 1 atau lebih opsi yang benar");
    EXPECT_EQ(run(4, {}, {{true}, {true}}), "");
    EXPECT_EQ(run(2, {}, {}), "");
}

TEST(QuestionChecks, StudentAnswerAndErase) {
    struct Case {
        int type;
        std::string answer;
        bool want;
    };
    std::vector<Case> cases = {
        {10, "[]", false},
        {10, R"([["a"]])", false},
        {10, R"([["a","b","c"]])", false},
        {10, R"([["a","b"],["c"]])", false},
        {10, R"([["a",1]])", false},
        {10, R"([null])", false},
        {10, "null", false},
        {10, "bukan json", false},
        {10, R"([["a","b"]])", true},
        {10, R"([["a","b"],["c","d"]])", true},
        {5, "[]", true},
        {1, "bukan json", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::ValidateStudentAnswer(c.answer, c.type), c.want)
            << c.type << " " << c.answer;
    }
    struct SoalRow {
        int tipe_soal;
    };
    EXPECT_TRUE(util::ValidateEraseAnswer(SoalRow{1}, "0"));
    EXPECT_FALSE(util::ValidateEraseAnswer(SoalRow{1}, "00"));
    EXPECT_FALSE(util::ValidateEraseAnswer(SoalRow{1}, "A"));
    EXPECT_FALSE(util::ValidateEraseAnswer(SoalRow{4}, "0"));
}

TEST(Identity, AccessorsGiveCopiesOrEmptyRecords) {
    base::Ctx none = base::Ctx::Background();
    EXPECT_TRUE(util::GetUserValueInterface(none).id.empty());
    EXPECT_TRUE(util::GetUserValueInterface(none).menus.empty());
    EXPECT_TRUE(util::GetStudentValueInterface(none).Empty());

    base::Ctx participant;
    participant.peserta =
        std::make_shared<dto::PesertaData>(dto::PesertaData{"p1", "Ani", "U-01", "", 1});
    EXPECT_TRUE(util::GetUserValueInterface(participant).id.empty());
    EXPECT_EQ(util::GetStudentValueInterface(participant).no_ujian, "U-01");

    base::Ctx staff;
    staff.user = std::make_shared<dto::UserData>(
        dto::UserData{"u1", "Budi", "budi@x.id", "EVIL", {{"0010A", true}}});
    auto u = util::GetUserValueInterface(staff);
    EXPECT_EQ(u.role, "EVIL");
    EXPECT_EQ(u.menus.at("0010A"), true);
    EXPECT_TRUE(util::GetStudentValueInterface(staff).Empty());
}

}  // namespace
