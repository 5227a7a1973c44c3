/*
 * Holds one integer for each question type as a named member and describes the members to Boost.
 * The kTipeSoals table refers to them by member pointer, so CounterOf finds a value by type number
 * whatever the order here.
 */
#pragma once

#include <boost/describe/class.hpp>

namespace dto {

// One integer per question type; a missing key reads as 0. The member order is
// the JSON key order, which is not the type order.
struct TipeSoalCounter {
    int pilihan_ganda = 0;          // 1
    int pilihan_ganda_komplek = 0;  // 4
    // Third member, yet type 15: CounterOf(c, 15) takes kTipeSoals[14], whose counter points here,
    // so a member's position must not serve as its type number.
    int pilihan_ganda_citra = 0;    // 15
    int menjodohkan = 0;            // 5
    int isian_singkat = 0;          // 6
    int listening = 0;              // 3
    int esay = 0;                   // 2
    int mengurutkan = 0;            // 7
    int benar_salah = 0;            // 8
    int setuju_tidak = 0;           // 9
    int menjodohkan_many = 0;       // 10
    int matrix_text = 0;            // 11
    int matrix_checkbox = 0;        // 12
    int groupping = 0;              // 13
    int blank_space = 0;            // 14
    int image_labeling = 0;         // 16
};
// This list is kept by hand: a new member must be added here and to ReadJson too, or it stays
// undescribed and unread.
BOOST_DESCRIBE_STRUCT(TipeSoalCounter,
                      (),
                      (pilihan_ganda,
                       pilihan_ganda_komplek,
                       pilihan_ganda_citra,
                       menjodohkan,
                       isian_singkat,
                       listening,
                       esay,
                       mengurutkan,
                       benar_salah,
                       setuju_tidak,
                       menjodohkan_many,
                       matrix_text,
                       matrix_checkbox,
                       groupping,
                       blank_space,
                       image_labeling))

}  // namespace dto
