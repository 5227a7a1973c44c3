/*
 * Holds request bodies against the rules of their records and compares the outcome in full. Most
 * cases go the way a request does: a JSON literal is read into a dto type, ValidateCheck applies
 * the rule table of that type, and the map of messages is compared whole, so a surplus message
 * fails as surely as a missing one. Later tests call the field, email and question checks
 * directly, pin the text of read errors and of written JSON, and look up identities in a context.
 * The tests share no changing state, just a constant UUID and two small reading helpers.
 */
#include "internal/util/validator.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "domain/error.hpp"
#include "dto/auth.hpp"
#include "dto/banksoal_req.hpp"
#include "dto/competence_req.hpp"
#include "dto/event_ujian_req.hpp"
#include "dto/field_message.hpp"
#include "dto/group_req.hpp"
#include "dto/jadwal_req.hpp"
#include "dto/jurusan_req.hpp"
#include "dto/matpel_req.hpp"
#include "dto/peserta_req.hpp"
#include "dto/prompt_req.hpp"
#include "dto/tipe_soal_counter.hpp"
#include "dto/user.hpp"
#include "internal/service/role_menu_service.hpp"
#include "internal/util/record.hpp"

namespace {

// The third group starts with the version digit 4 and the fourth with the variant digit 8, in
// lower case throughout. The refused ids in the cases below differ from it in one of these points:
// upper case, version 1, or variant c.
const char* kUuid4 = "3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b";

// Reads the body as a handler does, then validates.
template <typename R>
base::FieldMessage Check(std::string_view body, std::span<const util::Rule> rules) {
    R req;
    auto st = util::json::Read(body, req);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one
    // to return. After a failed read the validation still runs, so one bad body can show up as two
    // failures. The error text is evaluated just when the read failed.
    EXPECT_TRUE(st.has_value()) << body << ": " << st.error().What();
    return util::ValidateCheck(req, rules);
}

TEST(ValidateCheck, MessagesPerRule) {
    // The check is kept as a function and runs inside the loop, under the trace of its name. An
    // empty want means the body passes.
    struct Case {
        const char* name;
        std::function<base::FieldMessage()> run;
        base::FieldMessage want;
    };
    // Left without its closing brace, so that a case can append either "}" or more members
    // followed by "}".
    const std::string bank_ok =
        std::string(R"({"kode_banksoal":"MTK-1","matpel_id":")") + kUuid4 + "\"";
    // Also left open. It carries the other required fields but no banksoal_id, so the cases that
    // vary the bank list get a message for that field alone.
    const std::string jadwal =
        R"({"alias":"UTS","participant":"CP","lama":90,"tanggal":"2024-01-02","waktu":"07:30")";
    // Ties a body to its record type and rule table, so a case states just the JSON. The cases
    // capture these lambdas and the strings above by reference, which holds because they run
    // before this test returns.
    auto bank = [](const std::string& body) {
        return Check<dto::BanksoalCreateReq>(body, dto::kBanksoalCreateReqRules);
    };
    auto schedule = [](const std::string& body) {
        return Check<dto::CreateJadwalReq>(body, dto::kCreateJadwalReqRules);
    };
    auto members = [](const std::string& body) {
        return Check<dto::CreateGroupMemberReq>(body, dto::kCreateGroupMemberReqRules);
    };
    auto user = [](const std::string& body) {
        return Check<dto::UserReq>(body, dto::kUserReqRules);
    };
    // For a text or a number, required refuses the empty value: "" and 0 give the same message as
    // a missing key. A list is treated differently: absent or null fails required, while [] counts
    // as given and can then fail min=1, as for the schedule banks, or pass, as for the group
    // members.
    std::vector<Case> cases = {
        {"valid bank", [&] { return bank(bank_ok + "}"); }, {}},
        {"bank code empty, subject not a uuid",
         [&] { return bank(R"({"kode_banksoal":"","matpel_id":"x"})"); },
         {{"kode_banksoal", {"Field KodeBanksoal wajib diisi"}},
          {"matpel_id", {"Field MatpelId validasi gagal"}}}},
        {"subject uuid in upper case",
         [&] {
             // The same id as kUuid4 in capitals. The uuid rule takes lower case hex digits, so a
             // caller has to send the id in that form.
             return bank(
                 R"({"kode_banksoal":"K","matpel_id":"3F2B8C1E-9A4D-4E6F-8B2A-1C3D5E7F9A0B"})");
         },
         {{"matpel_id", {"Field MatpelId validasi gagal"}}}},
        {"sequence 2",
         [&] { return bank(bank_ok + R"(,"sequence_type":2})"); },
         {{"sequence_type", {"Field SequenceType validasi gagal"}}}},
        {"sequence -1",
         [&] { return bank(bank_ok + R"(,"sequence_type":-1})"); },
         {{"sequence_type", {"Field SequenceType diisi minimal 0"}}}},
        {"sequence 1", [&] { return bank(bank_ok + R"(,"sequence_type":1})"); }, {}},
        {"schedule banks empty list",
         [&] { return schedule(jadwal + R"(,"banksoal_id":[]})"); },
         {{"banksoal_id", {"Field BanksoalId diisi minimal 1"}}}},
        {"schedule banks absent",
         [&] { return schedule(jadwal + "}"); },
         {{"banksoal_id", {"Field BanksoalId wajib diisi"}}}},
        {"schedule banks null",
         [&] { return schedule(jadwal + R"(,"banksoal_id":null})"); },
         {{"banksoal_id", {"Field BanksoalId wajib diisi"}}}},
        {"schedule with all settings false",
         [&] {
             // A setting whose flags are false must pass: false is a valid choice and not a
             // missing value.
             return schedule(
                 jadwal +
                 R"(,"banksoal_id":["b"],"setting":{"acak_opsi":false,"acak_soal":false,"token":false,"allow_void":false}})");
         },
         {}},
        {"schedule empty",
         [&] { return schedule("{}"); },
         {{"alias", {"Field Alias wajib diisi"}},
          {"banksoal_id", {"Field BanksoalId wajib diisi"}},
          {"lama", {"Field Lama wajib diisi"}},
          {"participant", {"Field Participant wajib diisi"}},
          {"tanggal", {"Field Tanggal wajib diisi"}},
          {"waktu", {"Field Waktu wajib diisi"}}}},
        {"members empty list",
         [&] { return members(std::string(R"({"no_ujian":[],"group_id":")") + kUuid4 + "\"}"); },
         {}},
        {"members absent, group upper case",
         [&] { return members(R"({"group_id":"3F2B8C1E-9A4D-4E6F-8B2A-1C3D5E7F9A0B"})"); },
         {{"no_ujian", {"Field NoUjian wajib diisi"}},
          {"group_id", {"Field GroupId validasi gagal"}}}},
        {"group uuid version 1",
         [&] {
             // Differs from kUuid4 in the version digit, 1e6f in place of 4e6f, so a well-formed
             // UUID of another version is refused.
             return members(
                 R"({"no_ujian":["1"],"group_id":"3f2b8c1e-9a4d-1e6f-8b2a-1c3d5e7f9a0b"})");
         },
         {{"group_id", {"Field GroupId validasi gagal"}}}},
        {"group uuid variant c",
         [&] {
             // The fourth group starts with c, which is 1100 in binary. The usual variant has the
             // top bits 10, that is a digit from 8 to b.
             return members(
                 R"({"no_ujian":["1"],"group_id":"3f2b8c1e-9a4d-4e6f-cb2a-1c3d5e7f9a0b"})");
         },
         {{"group_id", {"Field GroupId validasi gagal"}}}},
        {"user email empty",
         [&] { return user(R"({"name":"Budi","email":"","role":"EVIL"})"); },
         {{"email", {"Field Email wajib diisi"}}}},
        {"user email without domain",
         [&] { return user(R"({"name":"Budi","email":"budi@","role":"EVIL"})"); },
         {{"email", {"Field Email haru merupakan email valid"}}}},
        {"user without password",
         [&] { return user(R"({"name":"Budi","email":"budi@sekolah.sch.id","role":"EVIL"})"); },
         {}},
        {"competence item point 0",
         [] {
             // The key is sent, yet 0 is refused as not filled in. The other fields hold non-zero
             // values, so point alone is reported.
             return Check<dto::CompetenceItemReq>(
                 std::string(R"({"competence_id":")") + kUuid4 +
                     R"(","tipe_soal":1,"total_soal":5,"code":"K1","point":0,"part":1})",
                 dto::kCompetenceItemReqRules);
         },
         {{"point", {"Field Point wajib diisi"}}}},
        {"competence item empty",
         [] { return Check<dto::CompetenceItemReq>("{}", dto::kCompetenceItemReqRules); },
         {{"code", {"Field Code wajib diisi"}},
          {"competence_id", {"Field CompetenceId wajib diisi"}},
          {"part", {"Field Part wajib diisi"}},
          {"point", {"Field Point wajib diisi"}},
          {"tipe_soal", {"Field TipeSoal wajib diisi"}},
          {"total_soal", {"Field TotalSoal wajib diisi"}}}},
        {"competence total_part 0",
         [] {
             // As with point, a number sent as 0 fails required.
             return Check<dto::CompetenceReq>(R"({"code":"C","name":"N","total_part":0})",
                                              dto::kCompetenceReqRules);
         },
         {{"total_part", {"Field TotalPart wajib diisi"}}}},
        {"participant sesi 0",
         [] {
             // The session number follows the same rule: 0 is refused although the other fields
             // are filled.
             return Check<dto::CreatePesertaReq>(
                 R"({"sesi":0,"no_ujian":"1","agama_id":"a","jurusan_id":"j","nama":"N","password":"p"})",
                 dto::kCreatePesertaReqRules);
         },
         {{"sesi", {"Field Sesi wajib diisi"}}}},
        {"generate total text 0",
         [] {
             // Here total is a text. "0" is a non-empty text, so required accepts it where the
             // number 0 would fail.
             return Check<dto::GenerateSoalReq>(
                 R"({"question_type":"Esay","topic":"t","level":"l","total":"0","banksoal_id":"b"})",
                 dto::kGenerateSoalReqRules);
         },
         {}},
        {"lock without secret",
         [] { return Check<dto::BaksoalLockReq>("{}", dto::kBaksoalLockReqRules); },
         {{"secret", {"Field Secret wajib diisi"}}}},
        {"schedule duplicate takes its id from the body",
         [] {
             // Unlike the bank record, whose id is left empty when the body names one, this record
             // reads id from the body, and its rules can require it.
             return Check<dto::DuplicateJadwalReq>(R"({"id":"j1","inquiry_key":"k"})",
                                                   dto::kDuplicateJadwalReqRules);
         },
         {}},
        {"subject and schedule duplicate empty",
         [] {
             // Two tables run over an empty object, with their messages joined in one map. merge
             // leaves an entry already present under the same key untouched, so each of the four
             // expected fields appears once.
             auto m = Check<dto::MatpelReq>("{}", dto::kMatpelReqRules);
             m.merge(Check<dto::DuplicateJadwalReq>("{}", dto::kDuplicateJadwalReqRules));
             return m;
         },
         {{"id", {"Field Id wajib diisi"}},
          {"inquiry_key", {"Field InquiryKey wajib diisi"}},
          {"kode", {"Field Kode wajib diisi"}},
          {"name", {"Field Name wajib diisi"}}}},
    };
    // A failed comparison does not stop the loop, so one run reports each failing case by name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.want);
    }
    // These compare just the number of messages: two fields missing, one missing, and none once
    // the event has its name.
    EXPECT_EQ(Check<dto::JurusanReq>("{}", dto::kJurusanReqRules).size(), 2u);
    EXPECT_EQ(Check<dto::GroupReq>("{}", dto::kGroupReqRules).size(), 1u);
    EXPECT_EQ(Check<dto::EventUjianReq>(R"({"name":"PAS"})", dto::kEventUjianReqRules).size(), 0u);
}

// Every rule table names described members with rules that apply to them; a
// fault throws.
TEST(ValidateCheck, RuleTablesAreWellFormed) {
    // Hides the record type behind a function, so that tables for different dto types fit in one
    // vector.
    struct Table {
        const char* name;
        std::function<void()> run;
    };
    // The record is copied into the closure, but the rules are a span that owns nothing, so the
    // array behind it must outlive the call. The messages are dropped: a default record may well
    // fail its rules, and what counts here is whether the table itself throws.
    auto table = [](const char* name, auto record, std::span<const util::Rule> rules) {
        return Table{name, [record, rules] { util::ValidateCheck(record, rules); }};
    };
    // Written by hand: a new rule table is covered by this test once it has a line here.
    std::vector<Table> tables = {
        table("UserReq", dto::UserReq{}, dto::kUserReqRules),
        table("GenerateSoalReq", dto::GenerateSoalReq{}, dto::kGenerateSoalReqRules),
        table("CreatePesertaReq", dto::CreatePesertaReq{}, dto::kCreatePesertaReqRules),
        table("MatpelReq", dto::MatpelReq{}, dto::kMatpelReqRules),
        table("JurusanReq", dto::JurusanReq{}, dto::kJurusanReqRules),
        table("CreateJadwalReq", dto::CreateJadwalReq{}, dto::kCreateJadwalReqRules),
        table("DuplicateJadwalReq", dto::DuplicateJadwalReq{}, dto::kDuplicateJadwalReqRules),
        table("CreateGroupMemberReq", dto::CreateGroupMemberReq{}, dto::kCreateGroupMemberReqRules),
        table("GroupReq", dto::GroupReq{}, dto::kGroupReqRules),
        table("EventUjianReq", dto::EventUjianReq{}, dto::kEventUjianReqRules),
        table("CompetenceItemReq", dto::CompetenceItemReq{}, dto::kCompetenceItemReqRules),
        table("CompetenceReq", dto::CompetenceReq{}, dto::kCompetenceReqRules),
        table("BaksoalLockReq", dto::BaksoalLockReq{}, dto::kBaksoalLockReqRules),
        table("BanksoalCreateReq", dto::BanksoalCreateReq{}, dto::kBanksoalCreateReqRules),
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name);
        EXPECT_NO_THROW(t.run());
    }

    // An id from the path is not described, so no table can name it.
    const util::Rule path_member[] = {{"id", "required"}};
    // A misspelt rule name must throw. Skipped in silence, it would leave the field unchecked.
    const util::Rule unknown_rule[] = {{"kode", "requird"}};
    // kode is a text. In the cases above min bounds a number (at least 0) or the length of a list
    // (at least 1), and on a text it counts as a fault of the table.
    const util::Rule min_on_text[] = {{"kode", "min=1"}};
    // For numbers required refuses the zero value. Applied to a bool in that way it would refuse a
    // false that was really sent, so the table is rejected instead.
    const util::Rule on_bool[] = {{"view_result", "required"}};
    std::vector<Table> faults = {
        table("path member", dto::JurusanReq{}, path_member),
        table("unknown rule", dto::JurusanReq{}, unknown_rule),
        table("min on a text", dto::JurusanReq{}, min_on_text),
        table("required on a bool", dto::CreateJadwalReq{}, on_bool),
    };
    for (const auto& t : faults) {
        SCOPED_TRACE(t.name);
        // The records are default-built, so the fault has to surface whatever the field holds.
        // EXPECT_THROW also accepts types derived from logic_error.
        EXPECT_THROW(t.run(), std::logic_error);
    }
}

// Rules in the comma-separated text are tried from left to right. The result is the message of the
// first one that fails, or nullopt when none does.
TEST(ValidateCheck, FirstFailingRuleAndOmitEmpty) {
    // FieldOf views its text, so the texts must outlive the checks.
    std::deque<std::string> texts;
    // A deque keeps its elements in place when it grows at the end. A vector would move the
    // strings, and a short text held inside the string object would leave earlier views dangling.
    auto text = [&texts](const char* s) { return util::FieldOf(texts.emplace_back(s)); };
    // An empty text is no valid email either, but required comes first and its message is the one
    // returned.
    EXPECT_EQ(util::CheckField(text(""), "Email", "required,email"), "Field Email wajib diisi");
    // omitempty ends the checks for an empty value, so email is not reached. With "x", in the next
    // check, it steps aside and email decides.
    EXPECT_EQ(util::CheckField(text(""), "Email", "omitempty,email"), std::nullopt);
    EXPECT_EQ(util::CheckField(text("x"), "Email", "omitempty,email"),
              "Field Email haru merupakan email valid");
    // 5 passes min=1 and fails max=3. The message is the general one also seen for a bad UUID, not
    // a worded one like that of min.
    EXPECT_EQ(util::CheckField(util::FieldOf(5), "Lama", "min=1,max=3"),
              "Field Lama validasi gagal");
    EXPECT_EQ(util::CheckField(text(""), "Password", "omitempty"), std::nullopt);
}

TEST(ValidateCheck, EmailForm) {
    for (const char* ok : {"budi@sekolah.sch.id", "a.b+c@x.io", "guru_1@mail.example.com"}) {
        EXPECT_TRUE(util::IsEmail(ok)) << ok;
    }
    // Covers a missing side, two @ signs, a blank, an empty label in the domain, a dot at either
    // end of the local part, a label starting with a hyphen, and a trailing dot.
    for (const char* bad : {"budi@", "@sekolah.id", "budi", "a@@b.co", "a b@c.com", "a@b..com",
                            ".a@b.com", "a.@b.com", "a@-b.com", "a@b.com."}) {
        EXPECT_FALSE(util::IsEmail(bad)) << bad;
    }
}

TEST(ValidateCheck, FailureDataJson) {
    // Entered with matpel_id first, while the expected JSON starts with kode_banksoal: the map
    // orders its keys, so the output does not depend on the order in which messages were added.
    base::FieldMessage m = {{"matpel_id", {"Field MatpelId validasi gagal"}},
                            {"kode_banksoal", {"Field KodeBanksoal wajib diisi"}}};
    EXPECT_EQ(
        util::json::ToJson(m),
        R"({"kode_banksoal":["Field KodeBanksoal wajib diisi"],"matpel_id":["Field MatpelId validasi gagal"]})");
    EXPECT_EQ(dto::kValidationHttpStatus, 412);
    EXPECT_STREQ(dto::kValidationCode, "12");
}

// The error text of reading body into R; empty when it reads.
template <typename R>
std::string ReadError(std::string_view body) {
    R out;
    auto st = util::json::Read(body, out);
    return st ? std::string() : st.error().What();
}

// An error names the way to the value, with dots between members and list positions in brackets.
// When the body itself has the wrong kind, the path is the word body.
TEST(RequestRecords, WrongKindsNamePathAndNonObjectBodiesFail) {
    struct Case {
        const char* body;
        // ReadError instantiated for the record under test. The instantiations share one
        // signature, so a single table can mix record types.
        std::function<std::string(std::string_view)> read;
        std::string want;
    };
    // List positions count from zero: in ["a",2] the number is children[1]. 1.5 is a JSON number
    // but no integer, hence "expected integer, got number". A body of null reads without error,
    // unlike an array.
    std::vector<Case> cases = {
        {R"({"name":5})", ReadError<dto::UserReq>, "name: expected string, got number"},
        {R"({"setting":{"token":"ya"}})", ReadError<dto::CreateJadwalReq>,
         "setting.token: expected bool, got string"},
        {R"({"setting":[]})", ReadError<dto::CreateJadwalReq>,
         "setting: expected object, got array"},
        {R"({"jumlah":{"esay":"x"}})", ReadError<dto::BanksoalCreateReq>,
         "jumlah.esay: expected number, got string"},
        {R"({"children":["a",2]})", ReadError<dto::GroupReq>,
         "children[1]: expected string, got number"},
        {R"({"total_part":1.5})", ReadError<dto::CompetenceReq>,
         "total_part: expected integer, got number"},
        {R"([1])", ReadError<dto::JurusanReq>, "body: expected object, got array"},
        {"null", ReadError<dto::JurusanReq>, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(c.read(c.body), c.want);
    }
}

TEST(RequestRecords, NestedCountersAndPathIds) {
    dto::BanksoalCreateReq bank;
    // The body mixes members the record takes with three it must get past: an id, the unknown key
    // extra, and a null where an object could stand.
    ASSERT_TRUE(util::json::Read(
        R"({"id":"from-body","kode_banksoal":"K","extra":1,"jumlah":{"esay":3,"image_labeling":2},"persen":null})",
        bank));
    EXPECT_EQ(bank.id, "");  // the path sets it, never the body
    EXPECT_EQ(bank.kode_banksoal, "K");
    EXPECT_EQ(bank.jumlah.esay, 3);
    EXPECT_EQ(bank.jumlah.image_labeling, 2);
    // null for persen is no error and leaves its counters at zero.
    EXPECT_EQ(bank.persen.esay, 0);

    // The stored and answered form of a counter keeps this key order.
    dto::TipeSoalCounter c;
    // Just two counters are set. The others must still be written, as 0, so a reader of the JSON
    // finds each key.
    c.esay = 2;
    c.image_labeling = 16;
    EXPECT_EQ(util::json::ToJson(c),
              R"({"pilihan_ganda":0,"pilihan_ganda_komplek":0,"pilihan_ganda_citra":0,)"
              R"("menjodohkan":0,"isian_singkat":0,"listening":0,"esay":2,"mengurutkan":0,)"
              R"("benar_salah":0,"setuju_tidak":0,"menjodohkan_many":0,"matrix_text":0,)"
              R"("matrix_checkbox":0,"groupping":0,"blank_space":0,"image_labeling":16})");
}

// The shape of the editor record that ValidateCreateSoal reads.
struct Option {
    bool is_correct = false;
};
struct SubObject {
    std::vector<Option> options;
};
// ValidateCreateSoal accepts this local type, so it is bound to the names of the members and not
// to a particular class. Renaming a member here breaks the build of this test.
struct EditorRecord {
    int tipe_soal = 0;
    SubObject tipe_soal_1;
    SubObject tipe_soal_4;
};

TEST(QuestionChecks, CreateSoal) {
    // Builds a record with the options for types 1 and 4 given separately, and returns the error
    // text, or an empty string when the record is accepted.
    auto run = [](int type, std::vector<Option> opts1, std::vector<Option> opts4) {
        EditorRecord r{type, {std::move(opts1)}, {std::move(opts4)}};
        auto st = util::ValidateCreateSoal(r);
        return st.has_value() ? std::string() : st.error().What();
    };
    EXPECT_EQ(run(1, {{false}, {false}}, {}),
              "soal pilihan ganda wajib memiliki 1 opsi yang benar");
    // The right option sits under tipe_soal_4, which does not count for type 1. The call with type
    // 4 below is the reverse case.
    EXPECT_EQ(run(1, {}, {{true}}), "soal pilihan ganda wajib memiliki 1 opsi yang benar");
    EXPECT_EQ(run(1, {{false}, {true}}, {}), "");
    EXPECT_EQ(run(4, {{true}}, {{false}}),
              "soal pilihan ganda kompleks wajib memiliki 1 atau lebih opsi yang benar");
    // Two right options are fine for type 4, whose rule asks for one or more.
    EXPECT_EQ(run(4, {}, {{true}, {true}}), "");
    // Type 2 passes without any options.
    EXPECT_EQ(run(2, {}, {}), "");
}

TEST(QuestionChecks, StudentAnswerAndErase) {
    struct Case {
        int type;
        std::string answer;
        bool want;
    };
    // For type 10 an answer must be a non-empty list whose items are each a pair of texts: one or
    // three entries, a number inside a pair, or a single bad pair among good ones refuse the whole
    // answer. Types 5 and 1 are not held to that form, and for type 1 the text need not even be
    // JSON.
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
    // A type local to the test with nothing but tipe_soal, which shows that this member is enough
    // for the erase check.
    struct SoalRow {
        int tipe_soal;
    };
    // Erasing takes the exact text "0" and a type that allows it: "00" and "A" do not erase for
    // type 1, nor does "0" for type 4.
    EXPECT_TRUE(util::ValidateEraseAnswer(SoalRow{1}, "0"));
    EXPECT_FALSE(util::ValidateEraseAnswer(SoalRow{1}, "00"));
    EXPECT_FALSE(util::ValidateEraseAnswer(SoalRow{1}, "A"));
    EXPECT_FALSE(util::ValidateEraseAnswer(SoalRow{4}, "0"));

    // Worked out for every type at once, the rules say what they say type by
    // type; a type without a bit takes no answer.
    for (const auto& c : cases) {
        EXPECT_EQ(util::StudentAnswerTypes(c.answer).Fits(c.type), c.want)
            << c.type << " " << c.answer;
    }
    // Built from the answer alone, and the type is asked afterwards, so one object can serve
    // questions of several types.
    const util::StudentAnswerTypes zero("0");
    EXPECT_TRUE(zero.Erases(1));
    EXPECT_FALSE(zero.Erases(4));
    EXPECT_FALSE(util::StudentAnswerTypes("00").Erases(1));
    // 62 and 63 lie on either side of the highest type that has a bit, and -1 lies below the
    // range. Outside it the answer must be false.
    EXPECT_TRUE(zero.Fits(62));
    EXPECT_FALSE(zero.Fits(63));
    EXPECT_FALSE(zero.Fits(-1));
}

// A context may carry a user, a participant or neither. Each accessor looks at its own kind and
// gives an empty record when that is not set, so callers need no null check on the context.
TEST(Identity, AccessorsGiveCopiesOrEmptyRecords) {
    base::Ctx none = base::Ctx::Background();
    EXPECT_TRUE(dto::GetUserValueInterface(none).id.empty());
    EXPECT_EQ(dto::GetUserValueInterface(none).menus, nullptr);
    EXPECT_TRUE(dto::GetStudentValueInterface(none).Empty());

    base::Ctx participant;
    participant.peserta =
        std::make_shared<dto::PesertaData>(dto::PesertaData{"p1", "Ani", "U-01", "", 1});
    EXPECT_TRUE(dto::GetUserValueInterface(participant).id.empty());
    EXPECT_EQ(dto::GetStudentValueInterface(participant).no_ujian, "U-01");

    base::Ctx staff;
    // The members are filled by position, so a member added in the middle of UserData would shift
    // these values.
    staff.user = std::make_shared<dto::UserData>(
        dto::UserData{"u1", "Budi", "budi@x.id", "EVIL",
                      std::make_shared<const std::map<std::string, bool>>(
                          std::map<std::string, bool>{{"0010A", true}}),
                      "", nullptr});
    auto u = dto::GetUserValueInterface(staff);
    EXPECT_EQ(u.role, "EVIL");
    // ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(u.menus, nullptr);
    EXPECT_EQ(u.menus->at("0010A"), true);
    EXPECT_TRUE(dto::GetStudentValueInterface(staff).Empty());
}

}  // namespace

// A signed-in user's menus are written from the JSON made when the role's
// set was read, and that text is what writing the set itself gives.
TEST(Identity, MenusWrittenOnceReadTheSameAsTheSet) {
    // The keys are given out of order, so the comparisons below also cover the sorted order of the
    // written text.
    auto set = service::DecodeMenuSet(R"({"0010A":true,"0002A":true,"0003B":false})");
    ASSERT_TRUE(set.has_value());
    auto menus = std::make_shared<const domain::MenuSet>(std::move(*set));
    // Seen through the plain map type, the set is written from its entries and cannot fall back on
    // its json member, which is the other side of the comparison.
    const std::map<std::string, bool>& plain = *menus;
    EXPECT_EQ(menus->json, util::json::ToJson(plain));

    // With menus_json null the menus are written from the set. The name holds quotes to exercise
    // escaping, and "digest" must not turn up in the output.
    dto::UserData u{"u1", "Budi \"B\"", "budi@x.id", "EVIL", menus, "digest", nullptr};
    const std::string from_set = util::json::ToJson(u);
    EXPECT_EQ(from_set, R"({"id":"u1","name":"Budi \"B\"","email":"budi@x.id","role":"EVIL",)"
                        R"("menus":{"0002A":true,"0003B":false,"0010A":true}})");
    // This constructor shares ownership with menus but points at the json member inside it. The
    // text stays alive as long as this pointer does, without a copy.
    u.menus_json = std::shared_ptr<const std::string>(menus, &menus->json);
    EXPECT_EQ(util::json::ToJson(u), from_set);
    // The text made once is the one written.
    u.menus_json = std::make_shared<const std::string>(R"({"9999Z":true})");
    EXPECT_NE(util::json::ToJson(u).find(R"("menus":{"9999Z":true}})"), std::string::npos);
    u.menus = nullptr;
    // Both sources have to be cleared: a menus_json left in place would still be written. With
    // neither, the member is null and not an empty object.
    u.menus_json = nullptr;
    EXPECT_NE(util::json::ToJson(u).find(R"("menus":null)"), std::string::npos);
}
