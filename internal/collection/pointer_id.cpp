/*
 * Puts a new id on an option row and, for one question type, into the JSON held in its text.
 */
#include "internal/collection/pointer_id.hpp"

#include "dto/soal.hpp"
#include "internal/util/record.hpp"

namespace collection {

namespace {

constexpr int kImageLabelling = 16;

}  // namespace

void RenewRowId(int tipe_soal, domain::JawabanSoal& row, std::string new_id) {
    if (tipe_soal == kImageLabelling && row.TextJawaban) {
        auto pointer = util::json::FromJson<dto::TipeSoal16Pointer>(*row.TextJawaban);
        if (pointer) {
            pointer->id = new_id;
            row.TextJawaban = util::json::ToJson(*pointer);
        }
    }
    // Moved only here, since the pointer's copy above must be taken first.
    row.Id = std::move(new_id);
}

}  // namespace collection
