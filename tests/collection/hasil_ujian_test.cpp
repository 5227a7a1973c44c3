#include "internal/collection/hasil_ujian.hpp"

#include <gtest/gtest.h>

namespace {

TEST(HasilUjianSlug, FileNamePartOfATitle) {
    struct Case {
        const char* in;
        const char* want;
    };
    for (const Case& c : std::vector<Case>{
             {"  UH Matematika-2026-01-01 ", "uh-matematika-2026-01-01"},
             {"PTS Kelas X/IPA 1 -- 2026", "pts-kelas-x-ipa-1-2026"},
             {"Remedial & Pengayaan", "remedial-and-pengayaan"},
             {"\xC3\x89valuation Fran\xC3\xA7"
              "aise \xC5\x81\xC3\xB3"
              "d\xC5\xBA",
              "evaluation-francaise-lodz"},
             {"Stra\xC3\x9F"
              "e",
              "strasse"},
             {"__Tugas_1__", "tugas_1"},
             {"-_- ", ""},
             // Letters without an ASCII form and broken bytes are separators.
             {"Ujian \xE6\x97\xA5\xE6\x9C\xAC 2", "ujian-2"},
             {"a\xFF"
              "b",
              "a-b"},
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(collection::hasil_ujian::Slug(c.in), c.want);
    }
}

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
    EXPECT_EQ(order, (std::vector<std::string>{"h-1", "h-2", "h-0", "h-3"}));
}

}  // namespace
