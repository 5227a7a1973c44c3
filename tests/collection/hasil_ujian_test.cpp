/*
 * Checks that NewExcel puts exam results in the order of their participants' exam numbers,
 * compared as text.
 */
#include "internal/collection/hasil_ujian.hpp"

#include <gtest/gtest.h>

namespace {

TEST(HasilUjianExcel, ResultsOrderedByExamNumberAsText) {
    std::vector<domain::HasilUjian> hu(4);
    const char* peserta[] = {"p-9", "p-gone", "p-10", "p-2"};
    for (std::size_t i = 0; i < hu.size(); ++i) {
        hu[i].Id = "h-" + std::to_string(i);
        hu[i].PesertaId = peserta[i];
    }
    std::vector<domain::Peserta> pse(3);
    pse[0].Id = "p-9";
    pse[0].NoUjian = "9";
    pse[1].Id = "p-10";
    pse[1].NoUjian = "10";
    pse[2].Id = "p-2";
    pse[2].NoUjian = "\xC3\xA9";  // above every ASCII byte
    auto e = collection::hasil_ujian::NewExcel(hu, pse, {}, {}, {}, {}, {}, {}, {}, {}, nullptr);
    std::vector<std::string> order;
    for (const auto& h : e.hu) {
        order.push_back(h.Id);
    }
    // h-1 comes first because its participant is not in the list. "10" precedes "9" as text, and
    // byte 0xC3 sorts last only when bytes compare as unsigned.
    EXPECT_EQ(order, (std::vector<std::string>{"h-1", "h-2", "h-0", "h-3"}));
}

}  // namespace
