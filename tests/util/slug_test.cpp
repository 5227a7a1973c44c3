/*
 * Checks the conversion of titles to lower-case ASCII file name parts with one table of exact
 * results. Input with nothing usable gives an empty slug, so callers have to expect that.
 */
#include "internal/util/slug.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Slug, FileNamePart) {
    struct Case {
        const char* in;
        const char* want;
    };
    // In "X/IPA 1 -- 2026" the slash and the run " -- " each become one hyphen. Underscores stay
    // inside a name but are trimmed at its ends, and "&" turns into "and" without added hyphens.
    // Some literals are split because a hex escape would swallow a following letter such as "e".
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
             {"MTK-10 IPA", "mtk-10-ipa"},
             {"  Bahasa  Indonesia\t", "bahasa-indonesia"},
             {"Tom&Jerry", "tomandjerry"},
             {"guru@sekolah", "guruatsekolah"},
             {"Ujian_Akhir__2026", "ujian_akhir__2026"},
             {"__--Kode--__", "kode"},
             {"R\xC3\xA9sum\xC3\xA9 \xC3\x86sir \xC5\x92uvre", "resume-aesir-oeuvre"},
             {"Kelas \xC3\x97 X", "kelas-x"},
             {"../../etc/passwd", "etc-passwd"},
             {"!!!", ""},
             {"", ""},
             {"-_- ", ""},
             // Letters without an ASCII form and broken bytes are separators.
             {"Ujian \xE6\x97\xA5\xE6\x9C\xAC 2", "ujian-2"},
             {"a\xFF"
              "b",
              "a-b"},
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(util::Slug(c.in), c.want);
    }
}

}  // namespace
