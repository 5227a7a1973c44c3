#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/jawaban_peserta.hpp"
#include "domain/soal.hpp"
#include "domain/storage.hpp"
#include "dto/delta.hpp"
#include "internal/collection/draw.hpp"

namespace collection {

struct DeltaInput {
    const std::vector<domain::JawabanPeserta>& slots;       // sheet order
    const std::vector<domain::Soal>& soals;                 // the slots' questions, texts in clear
    const std::vector<domain::JawabanSoal>& jawaban_soals;  // their option rows by created_at
    std::string_view setting;                               // the schedule's settings JSON
    const domain::StorageHelper& storage;
    std::string_view base_url;  // fills "{{.BaseURL}}"
};

// The paper of the slots, one entry per slot whose question is given, in slot
// order. Options never carry the key; the orders the paper shuffles are drawn
// anew on every call. No I/O.
std::vector<dto::DeltaAnswer> Delta(const DeltaInput& in, const Draw& draw);

// The supports a participant may see: the listening audio as its public
// address, the direction audio as stored; nothing else (an essay's reference
// answer stays on the server).
std::map<std::string, std::string> QuestionSupports(const domain::Soal& soal,
                                                    const domain::StorageHelper& storage);

}  // namespace collection
