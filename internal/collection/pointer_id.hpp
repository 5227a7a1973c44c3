#pragma once

#include <string>

#include "domain/soal.hpp"

namespace collection {

// Gives an option row of a question of type tipe_soal a new id. An image
// labelling (type 16) row carries its own id inside its pointer JSON, and
// scoring matches the two: the pointer's id follows the row's. A text that
// is no pointer is left as it is.
void RenewRowId(int tipe_soal, domain::JawabanSoal& row, std::string new_id);

}  // namespace collection
