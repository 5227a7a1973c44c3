#pragma once

// The answer scorer: points and correctness of one answer slot from the
// question, its bank, its competence item and its option rows. A pure
// computation over small views, so the finish of an attempt builds the bank
// and item views once and scores every slot without copying rows.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "domain/banksoal.hpp"
#include "domain/competence.hpp"
#include "domain/soal.hpp"

namespace collection {

// What scoring reads of a bank, indexed by type number (0 unused).
struct BetaBank {
    bool competence = false;               // the bank names a competence
    std::array<int, 17> percent{};         // the type's share of the exam in percent
    std::array<std::int64_t, 17> count{};  // questions of the type in one paper
};

// persen that is null or unreadable reads as every percentage 0.
BetaBank BetaBankOf(const domain::Banksoal& bank);

struct BetaItem {
    bool found = false;  // the question's competence item exists
    double point = 0;
    double wrong_point = 0;  // normally 0 or negative
};

BetaItem BetaItemOf(const domain::CompetenceItem& item);

struct BetaQuestion {
    int tipe_soal = 0;
    bool absolute_eval = false;  // only a fully right answer earns points
    bool case_sensitive = false;
};

BetaQuestion BetaQuestionOf(const domain::Soal& soal);

// Views into an option row, which must outlive the view; a NULL text reads
// as empty.
struct BetaOption {
    std::string_view id;
    bool correct = false;
    std::string_view text;
};

BetaOption BetaOptionOf(const domain::JawabanSoal& row);

// The stored answer of a slot; a NULL jawab reads as empty.
struct BetaAnswer {
    std::string_view jawab;
    bool answered = false;  // an answering route stored it
};

struct BetaScore {
    double point = 0;
    bool correct = false;
};

// The score of one answer. options are the question's rows oldest first.
// Types 2 and 9 (scored by staff), numbers outside 1 to 16 and a slot never
// answered give 0, not correct. Malformed keys and answers score as empty; it
// never fails. An id or pair that an answer lists twice counts once.
BetaScore GetCorrectionPoint(const BetaQuestion& question,
                             const BetaBank& bank,
                             const BetaItem& item,
                             std::span<const BetaOption> options,
                             const BetaAnswer& answer);

}  // namespace collection
