// New row ids for copied options: an image-labelling pointer follows its
// row, every other text stays byte for byte.

#include "internal/collection/pointer_id.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "domain/banksoal_backup.hpp"
#include "internal/util/field_json.hpp"

namespace {

TEST(RenewRowId, PointerIdFollowsTheRowOnlyForImageLabelling) {
    const std::string pointer = R"({"x":1.5,"y":2,"pair_id":"pa","id":"old","content":"Mata"})";
    struct Case {
        const char* name;
        int type;
        std::optional<std::string> text;
        std::optional<std::string> want;
    };
    // Only the "id" field changes; pair_id, the numbers and the key order stay as they were. Text
    // of type 16 that is not a pointer is left alone even though it contains "old", so this is no
    // plain text replacement.
    const std::vector<Case> cases = {
        {"pointer", 16, pointer, R"({"x":1.5,"y":2,"pair_id":"pa","id":"new","content":"Mata"})"},
        {"pointer text of another type", 1, pointer, pointer},
        {"not a pointer", 16, std::string("<p>old</p>"), std::string("<p>old</p>")},
        {"no text", 16, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        domain::JawabanSoal row;
        row.Id = "old";
        row.TextJawaban = c.text;
        // The row still carries its old Id at this point; the call changes both the Id and the
        // text.
        collection::RenewRowId(c.type, row, "new");
        EXPECT_EQ(row.Id, "new");
        EXPECT_EQ(row.TextJawaban, c.want);
    }
}

TEST(BackupPayload, FieldJsonReadsBackWhatItWrote) {
    domain::BackupBanksoalData d;
    d.Version = "v";
    d.Banksoal.Id = "b";
    // Together with KeyLock, which stays unset, this shows that empty and NULL remain distinct
    // after a round trip.
    d.Banksoal.Persen = "";  // empty but not NULL
    // The fraction of a second shows that times keep their microseconds.
    d.Banksoal.CreatedAt =
        std::chrono::sys_days{std::chrono::year{2024} / 5 / 6} + std::chrono::microseconds{123456};
    d.Souls.resize(1);
    d.Souls[0].Supports = R"({"a":"<b>"})";
    d.BanksoalChain.Chains = {"x", "y"};
    const std::string text = util::json::FieldJson(d);
    // An unset string is written as an object with Valid false, and an empty list, below, as null.
    EXPECT_NE(text.find(R"("KeyLock":{"String":"","Valid":false})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("CompetenceItems":null)"), std::string::npos) << text;
    auto back = util::json::FromFieldJson<domain::BackupBanksoalData>(text);
    ASSERT_TRUE(back.has_value()) << back.error().What();
    EXPECT_EQ(back->Banksoal.Persen, std::optional<std::string>(""));
    EXPECT_EQ(back->Banksoal.KeyLock, std::nullopt);
    EXPECT_EQ(back->Banksoal.CreatedAt, d.Banksoal.CreatedAt);
    EXPECT_EQ(back->Banksoal.UpdatedAt, std::nullopt);
    EXPECT_EQ(back->Souls.at(0).Supports, d.Souls[0].Supports);
    EXPECT_EQ(back->BanksoalChain.Chains, d.BanksoalChain.Chains);
    // Writing the result again must give the same text, which also covers the fields not compared
    // one by one above.
    EXPECT_EQ(util::json::FieldJson(*back), text);
}

}  // namespace
