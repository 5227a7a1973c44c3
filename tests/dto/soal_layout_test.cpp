#include <gtest/gtest.h>

#include "dto/soal.hpp"
#include "dto/tipe_soal.hpp"
#include "internal/util/record.hpp"

namespace {

using util::json::FromJson;
using util::json::ToJson;

TEST(TipeSoalTable, LookupsByNumberCodeAndCounterKey) {
    for (int n = 1; n <= dto::kTipeSoalCount; ++n) {
        ASSERT_EQ(dto::TipeSoal(n)->number, n);
        // The counter key names the member the entry points to.
        dto::TipeSoalCounter c;
        c.*(dto::TipeSoal(n)->counter) = n;
        EXPECT_NE(ToJson(c).find("\"" + std::string(dto::TipeSoalCounterKey(n)) +
                                 "\":" + std::to_string(n)),
                  std::string::npos)
            << n;
        EXPECT_EQ(dto::CounterOf(c, n), n);
    }
    EXPECT_EQ(dto::TipeSoal(0), nullptr);
    EXPECT_EQ(dto::TipeSoal(17), nullptr);
    EXPECT_EQ(dto::TipeSoalLabel(15), "Pilihan ganda citra");
    EXPECT_EQ(dto::TipeSoalLabel(17), "");

    struct Case {
        const char* code;
        int want;
    };
    for (const auto& c : std::vector<Case>{
             {"PG", 1}, {"PGX", 4}, {"pg", 0}, {"", 0}, {"PGC", 15}, {"JDX", 10}, {"X", 0}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(dto::TipeSoalOfCode(c.code), c.want);
    }
    // No code names the listening or image-labelling types.
    for (const auto& t : dto::kTipeSoals) {
        if (!t.code.empty()) {
            EXPECT_NE(dto::TipeSoalOfCode(t.code), 3);
            EXPECT_NE(dto::TipeSoalOfCode(t.code), 16);
        }
    }
}

TEST(TipeSoalTable, CounterKeysInRecordOrderAndMissingKeysZero) {
    dto::TipeSoalCounter c;
    EXPECT_EQ(ToJson(c),
              R"({"pilihan_ganda":0,"pilihan_ganda_komplek":0,"pilihan_ganda_citra":0,)"
              R"("menjodohkan":0,"isian_singkat":0,"listening":0,"esay":0,"mengurutkan":0,)"
              R"("benar_salah":0,"setuju_tidak":0,"menjodohkan_many":0,"matrix_text":0,)"
              R"("matrix_checkbox":0,"groupping":0,"blank_space":0,"image_labeling":0})");
    auto read = FromJson<dto::TipeSoalCounter>(R"({"esay":40,"image_labeling":5})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(dto::CounterOf(*read, 2), 40);
    EXPECT_EQ(dto::CounterOf(*read, 16), 5);
    EXPECT_EQ(dto::CounterOf(*read, 1), 0);
}

TEST(SoalLayouts, StoredFormsAreCompactOrderedAndEscaped) {
    dto::FillableData table{3, 1, {}};
    for (const char* k : {"0_2", "0_10", "0_1"}) {
        table.data[k] = {"", "<b>&", false};
    }
    EXPECT_EQ(ToJson(table),
              R"({"x_size":3,"y_size":1,"data":{"0_1":{"id":"","text":"\u003cb\u003e\u0026",)"
              R"("fillable":false},"0_10":{"id":"","text":"\u003cb\u003e\u0026","fillable":false},)"
              R"("0_2":{"id":"","text":"\u003cb\u003e\u0026","fillable":false}}})");
    EXPECT_EQ(ToJson(dto::TipeSoal16Pointer{12.5, 100, "p", "i", "c"}),
              R"({"x":12.5,"y":100,"pair_id":"p","id":"i","content":"c"})");
    EXPECT_EQ(ToJson(dto::FillEsayStudent{}), R"({"text":"","images":[]})");
}

TEST(SoalLayouts, EditorRecordKeepsNullListsAndSkipsRouteFields) {
    auto in = FromJson<dto::CreateSoalReq>(
        R"({"id":"x","banksoal_id":"b","tipe_soal":10,"layout":2,)"
        R"("tipe_soal_10":{"question":"q","answer_pair_ids":[],"pairs":null}})");
    ASSERT_TRUE(in.has_value()) << in.error().message;
    EXPECT_TRUE(in->id.empty());
    EXPECT_TRUE(in->banksoal_id.empty());
    EXPECT_EQ(in->tipe_soal, 10);
    ASSERT_TRUE(in->tipe_soal_10.answer_pair_ids.has_value());
    EXPECT_TRUE(in->tipe_soal_10.answer_pair_ids->empty());
    EXPECT_FALSE(in->tipe_soal_10.pairs.has_value());
    EXPECT_TRUE(dto::Items(in->tipe_soal_10.pairs).empty());

    std::string out = ToJson(*in);
    EXPECT_EQ(out.rfind(R"({"used":false,"tipe_soal":10,"competence_item_id":"",)", 0), 0u) << out;
    EXPECT_NE(
        out.find(R"("tipe_soal_10":{"question":"q","answer_pair_ids":[],"answer_wd_ids":null,)"
                 R"("pairs":null,"codomainsNoDomains":null})"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find(R"("tipe_soal_1":{"question":"","options":null})"), std::string::npos);
    EXPECT_EQ(out.find("tipe_soal_15"), std::string::npos);
}

}  // namespace
