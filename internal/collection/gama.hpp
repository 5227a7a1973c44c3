#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/banksoal.hpp"
#include "domain/competence.hpp"
#include "domain/error.hpp"
#include "domain/jawaban_peserta.hpp"
#include "domain/soal.hpp"
#include "internal/collection/draw.hpp"

namespace collection {

// What a sheet build reads besides its rows: the clock, the draw of its
// random orders, new slot ids and the codes of paper-answered essays.
struct GamaSources {
    std::function<base::SystemTime()> now;
    Draw draw;
    std::function<std::string()> new_id;
    std::function<domain::Result<std::string>()> paper_code;
};

// The system clock, NewDraw, random UUIDs and codes from the cryptographic
// source.
GamaSources DefaultGamaSources();

struct GamaInput {
    // Every question of the bank, ordered for its sequence_type (0: by type,
    // then created_at; 1: by sequence).
    const std::vector<domain::Soal>& soals;
    // Their option rows by created_at, texts in clear.
    const std::vector<domain::JawabanSoal>& jawaban_soals;
    // The attempt's bank and schedule and the participant, copied into every
    // slot.
    std::string banksoal_id, jadwal_id, peserta_id;
    const domain::Banksoal& banksoal;
    std::string_view setting;  // the schedule's settings JSON
    // The items of the bank's competence; none without one.
    std::vector<domain::CompetenceItem> competence_items;
};

// A participant's whole answer sheet, every part, in sheet order; the slots'
// created_at strictly increase along it, so reading a part by created_at
// gives this order back. No I/O: the caller stores it. Empty when the bank
// yields no question; it fails only when the cryptographic source does.
domain::Result<std::vector<domain::JawabanPeserta>> Gama(const GamaInput& in,
                                                         const GamaSources& src);

struct InitialAnswer {
    std::string jawab;
    std::optional<std::string> paper_code;  // essays answered on paper only
};

// The answer a new slot of the question starts with, shaped as its type's
// participant answer; rows are the question's option rows by created_at.
// nullopt: the question gets no slot (types 11 to 14 without option rows).
domain::Result<std::optional<InitialAnswer>> InitialAnswerOf(
    const domain::Soal& soal, const std::vector<domain::JawabanSoal>& rows, const GamaSources& src);

}  // namespace collection
