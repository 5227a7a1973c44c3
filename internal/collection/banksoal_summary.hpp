#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/banksoal.hpp"
#include "domain/banksoal_summary.hpp"
#include "domain/matpel.hpp"
#include "domain/soal.hpp"
#include "domain/soal_summary.hpp"
#include "internal/config/config.hpp"

namespace collection::banksoal_summary {

// The item-analysis workbook of one bank: its stored summary and one row per
// current question with that question's newest statistics.
struct Excel {
    domain::Banksoal bk;
    domain::Matpel mp;
    domain::BanksoalSummary sm;
    std::unordered_map<std::string, domain::SoalSummary> sol_s;  // by soal_id
    std::vector<domain::Soal> sol;                               // the bank's order
    const config::Config* cnf = nullptr;

    // Writes the workbook under the storage folder's excel-output; returns its
    // path relative to the storage folder. Nothing is left there on failure.
    domain::Result<std::string> Generate() const;
};

// Share of the answer slots marked correct; 0 without slots.
double Difficulty(const domain::SoalSummary& s);
// Spread of the points over the number of answer slots; 0 without slots.
double Discrimination(const domain::SoalSummary& s);
// "Sulit", "Sedang" or "Mudah"; the bounds 0.3 and 0.7 are "Sedang".
std::string_view DifficultyWord(double difficulty);
// "Kurang", "Cukup" or "Baik"; the bounds 0.1 and 0.2 are "Cukup".
std::string_view DiscriminationWord(double difference);

}  // namespace collection::banksoal_summary
