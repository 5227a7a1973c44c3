#pragma once

// One editor record per question type with the rows it must be stored as and
// the record it must reload as; shared by the builder tests and the table
// tests so that every layer is checked against the same expectations.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dto/soal.hpp"

namespace testsupport {

inline constexpr const char* kBaseUrl = "https://cbt.sch.id";

struct WantRow {
    WantRow(std::string i, std::string t, bool c = true, std::string l = "")
        : id(std::move(i)), text(std::move(t)), correct(c), label(std::move(l)) {}
    std::string id;
    std::string text;  // "" with place_ids: checked by SameIgnoringPlaceIds
    bool correct = true;
    std::string label;
};

struct SoalFixture {
    int type = 0;
    dto::CreateSoalReq in;  // id and banksoal_id filled
    std::string want_pertanyaan;
    std::optional<std::string> want_supports;
    bool want_case_sensitive = false;
    bool want_absolute_eval = false;
    bool want_paper_answer = false;
    std::vector<WantRow> want_rows;
    std::string want_back;   // the reloaded sub-object as JSON
    bool place_ids = false;  // type 14: rows hold new ids
};

std::vector<SoalFixture> SoalFixtures();

// The JSON of the record's sub-object of its type ("" for none).
std::string SubObjectJson(const dto::CreateSoalReq& r, int type);

// Whether two JSON texts hold the same value (key order counts only in arrays).
::testing::AssertionResult SameJson(const std::string& got, const std::string& want);

// Whether two type 14 keys are equal but for their place ids, and every place
// id of got is a fresh UUID.
bool SameIgnoringPlaceIds(const std::string& got, const std::string& want);

}  // namespace testsupport
