#pragma once

// What a question type is, said once: every reader of a type (the builders,
// the answer sheet, scoring, the imports, the workbooks) looks it up here.

#include <array>
#include <string_view>

#include "dto/tipe_soal_counter.hpp"

namespace dto {

// Where a question row's flag comes from when the builder writes it.
enum class FlagFrom {
    kTrue,
    kFalse,
    kEditor,     // the editor record's top-level value
    kTipeSoal6,  // tipe_soal_6.case_sensitive
    kImport,     // only the document import writes such questions
};

struct TipeSoalInfo {
    int number;
    std::string_view label;        // printed by workbooks
    std::string_view code;         // import code, exact letter case; "" for none
    std::string_view counter_key;  // the key in TipeSoalCounter
    int TipeSoalCounter::*counter;
    std::string_view editor_key;  // the sub-object of CreateSoalReq; "" for none
    bool scored;                  // false: staff give the points
    FlagFrom case_sensitive;
    FlagFrom absolute_eval;
    // One row per option, lettered "A" to "Z" by position, so at most 26.
    bool lettered;
    // Rows whose read-back order is their creation order: consecutive rows of
    // one build get creation times apart.
    bool ordered_rows;
};

inline constexpr int kTipeSoalCount = 16;
inline constexpr int kMaxLetteredOptions = 26;

inline constexpr std::array<TipeSoalInfo, kTipeSoalCount> kTipeSoals{{
    {1, "Pilihan ganda", "PG", "pilihan_ganda", &TipeSoalCounter::pilihan_ganda, "tipe_soal_1",
     true, FlagFrom::kTrue, FlagFrom::kTrue, true, true},
    {2, "Esay", "ESY", "esay", &TipeSoalCounter::esay, "tipe_soal_2", false, FlagFrom::kTrue,
     FlagFrom::kFalse, false, false},
    {3, "Listening", "", "listening", &TipeSoalCounter::listening, "tipe_soal_3", true,
     FlagFrom::kTrue, FlagFrom::kTrue, true, true},
    {4, "Pilihan ganda kompleks", "PGX", "pilihan_ganda_komplek",
     &TipeSoalCounter::pilihan_ganda_komplek, "tipe_soal_4", true, FlagFrom::kTrue,
     FlagFrom::kEditor, true, true},
    {5, "Menjodohkan", "JD", "menjodohkan", &TipeSoalCounter::menjodohkan, "tipe_soal_5", true,
     FlagFrom::kTrue, FlagFrom::kEditor, false, true},
    {6, "Isian singkat", "SKT", "isian_singkat", &TipeSoalCounter::isian_singkat, "tipe_soal_6",
     true, FlagFrom::kTipeSoal6, FlagFrom::kEditor, false, false},
    {7, "Mengurutkan", "URT", "mengurutkan", &TipeSoalCounter::mengurutkan, "tipe_soal_7", true,
     FlagFrom::kTrue, FlagFrom::kEditor, false, false},
    {8, "Benar salah", "BNR", "benar_salah", &TipeSoalCounter::benar_salah, "tipe_soal_8", true,
     FlagFrom::kTrue, FlagFrom::kEditor, false, false},
    {9, "Setuju tidak", "STJ", "setuju_tidak", &TipeSoalCounter::setuju_tidak, "tipe_soal_9", false,
     FlagFrom::kTrue, FlagFrom::kFalse, false, false},
    {10, "Menjodohkan ke banyak", "JDX", "menjodohkan_many", &TipeSoalCounter::menjodohkan_many,
     "tipe_soal_10", true, FlagFrom::kTrue, FlagFrom::kEditor, false, true},
    {11, "Matrix text", "MFT", "matrix_text", &TipeSoalCounter::matrix_text, "tipe_soal_11", true,
     FlagFrom::kTrue, FlagFrom::kEditor, false, false},
    {12, "Matrix checkbox", "MCK", "matrix_checkbox", &TipeSoalCounter::matrix_checkbox,
     "tipe_soal_12", true, FlagFrom::kTrue, FlagFrom::kEditor, false, false},
    {13, "Mengelompokkan", "GRP", "groupping", &TipeSoalCounter::groupping, "tipe_soal_13", true,
     FlagFrom::kTrue, FlagFrom::kEditor, false, false},
    {14, "Fill blank", "BNG", "blank_space", &TipeSoalCounter::blank_space, "tipe_soal_14", true,
     FlagFrom::kTrue, FlagFrom::kEditor, false, false},
    {15, "Pilihan ganda citra", "PGC", "pilihan_ganda_citra", &TipeSoalCounter::pilihan_ganda_citra,
     "", true, FlagFrom::kImport, FlagFrom::kImport, true, false},
    {16, "Image Labeling", "", "image_labeling", &TipeSoalCounter::image_labeling, "tipe_soal_16",
     true, FlagFrom::kTrue, FlagFrom::kEditor, false, false},
}};

// The entry of a type; nullptr outside 1 to 16.
constexpr const TipeSoalInfo* TipeSoal(int number) {
    if (number < 1 || number > kTipeSoalCount) {
        return nullptr;
    }
    return &kTipeSoals[static_cast<std::size_t>(number - 1)];
}

// The workbook label; "" outside 1 to 16.
constexpr std::string_view TipeSoalLabel(int number) {
    const auto* t = TipeSoal(number);
    return t ? t->label : std::string_view();
}

// The type of an import code (exact letter case); 0 for a code not in the table.
constexpr int TipeSoalOfCode(std::string_view code) {
    if (code.empty()) {
        return 0;
    }
    for (const auto& t : kTipeSoals) {
        if (t.code == code) {
            return t.number;
        }
    }
    return 0;
}

// The counter key of a type; "" outside 1 to 16.
constexpr std::string_view TipeSoalCounterKey(int number) {
    const auto* t = TipeSoal(number);
    return t ? t->counter_key : std::string_view();
}

// A type's value in a per-type record; 0 outside 1 to 16.
constexpr int CounterOf(const TipeSoalCounter& c, int number) {
    const auto* t = TipeSoal(number);
    return t ? c.*(t->counter) : 0;
}

}  // namespace dto
