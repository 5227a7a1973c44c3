#pragma once

#include <string_view>
#include <vector>

#include "domain/error.hpp"
#include "domain/soal.hpp"
#include "domain/storage.hpp"
#include "dto/soal.hpp"

namespace collection {

struct AlphaOutput {
    domain::Soal soal;  // the empty record (Id "") when nothing is to be stored
    std::vector<domain::JawabanSoal> jawabans;  // in the order they are stored
};

// Turns an editor record into its question row and option rows, the texts in
// their stored forms: the asset base URL written as "{{.BaseURL}}", question
// HTML in its normal form, answer keys as compact JSON. Ids the editor sent
// are kept and the missing ones made new. Types 15 and unknown types give the
// empty record and no rows. It fails only for a lettered type with more
// options than letters, before anything could be stored.
domain::Result<AlphaOutput> Alpha(const dto::CreateSoalReq& data,
                                  const domain::StorageHelper& storage,
                                  std::string_view base_url);

// Every occurrence of the base URL, left to right, as "{{.BaseURL}}"; an empty
// base URL changes nothing.
std::string PutBaseUrlPlaceholder(std::string_view text, std::string_view base_url);

}  // namespace collection
