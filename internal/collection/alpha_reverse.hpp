#pragma once

#include <string_view>
#include <vector>

#include "domain/soal.hpp"
#include "dto/soal.hpp"

namespace collection {

// A stored question and its rows (in created_at order) back to the editor
// record, with "{{.BaseURL}}" filled with the asset base URL. It hands out
// exactly the ids the builder keeps on the next save; option letters, type 13
// group ids, type 14 place ids and table fill flags are left out, as the
// builder makes them again. A stored text that does not have its layout
// leaves what it would have filled empty. Type 15 and unknown types give the
// empty record. `used` stays false.
dto::CreateSoalReq AlphaReverse(const domain::Soal& soal,
                                const std::vector<domain::JawabanSoal>& rows,
                                std::string_view base_url);

}  // namespace collection
