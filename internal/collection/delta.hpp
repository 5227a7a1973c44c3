#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

// What a question's paper entry holds whatever the participant: the texts
// filled in, the supports, and the options written out item by item, so a
// read only draws the orders and joins the items.
struct PaperQuestion {
    enum class Shuffle { kNever, kAlways, kWhenAcakOpsi };
    std::string id;
    int tipe_soal = 0;
    // The texts filled in, the type, layout and supports, written out once.
    std::shared_ptr<const std::string> fixed;  // a dto::DeltaQuestionFixed as JSON
    // qanswers = head, the items of `first` joined, mid, the items of `second`
    // joined (types with two lists), tail.
    std::string head, mid, tail;
    std::vector<std::string> first, second;
    Shuffle shuffle_first = Shuffle::kNever;
    bool two_lists = false;
};

// The fixed entries of the given questions (texts in clear, the option rows by
// created_at), by question id.
using PaperPieces = std::unordered_map<std::string, PaperQuestion>;
PaperPieces PreparePaper(const std::vector<domain::Soal>& soals,
                         const std::vector<domain::JawabanSoal>& rows,
                         const domain::StorageHelper& storage,
                         std::string_view base_url);

// The paper of the slots from prepared entries: each slot's question is
// looked up in `pieces` in turn; slots whose question is in none are left out.
std::vector<dto::DeltaAnswer> Delta(std::initializer_list<const PaperPieces*> pieces,
                                    const std::vector<domain::JawabanPeserta>& slots,
                                    bool acak_opsi,
                                    const domain::StorageHelper& storage,
                                    const Draw& draw);

// The supports a participant may see: the listening audio as its public
// address, the direction audio as stored; nothing else (an essay's reference
// answer stays on the server).
std::map<std::string, std::string> QuestionSupports(const domain::Soal& soal,
                                                    const domain::StorageHelper& storage);

}  // namespace collection
