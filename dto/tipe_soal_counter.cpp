/*
 * Reads an object of per-type integers that may sit inside a larger body: the caller's path goes
 * both to the object check and to the reader.
 */
#include "dto/tipe_soal_counter.hpp"

#include "dto/req_read.hpp"

namespace dto {

domain::Status ReadJson(const boost::json::value& v,
                        TipeSoalCounter& out,
                        const std::string& path) {
    // Resetting before the check means a reused record keeps no old numbers, even when the check
    // fails.
    out = {};
    // With path "counter" and an array as v, the message starts "counter: expected object, got ";
    // an empty path puts "body" there instead.
    if (auto st = detail::ExpectObject(v, path); !st) {
        return st;
    }
    util::json::Reader r(v, path);
    return detail::First({
        r.Get("pilihan_ganda", out.pilihan_ganda),
        r.Get("pilihan_ganda_komplek", out.pilihan_ganda_komplek),
        r.Get("pilihan_ganda_citra", out.pilihan_ganda_citra),
        r.Get("menjodohkan", out.menjodohkan),
        r.Get("isian_singkat", out.isian_singkat),
        r.Get("listening", out.listening),
        r.Get("esay", out.esay),
        r.Get("mengurutkan", out.mengurutkan),
        r.Get("benar_salah", out.benar_salah),
        r.Get("setuju_tidak", out.setuju_tidak),
        r.Get("menjodohkan_many", out.menjodohkan_many),
        r.Get("matrix_text", out.matrix_text),
        r.Get("matrix_checkbox", out.matrix_checkbox),
        r.Get("groupping", out.groupping),
        r.Get("blank_space", out.blank_space),
        r.Get("image_labeling", out.image_labeling),
    });
}

}  // namespace dto
