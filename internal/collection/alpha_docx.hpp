#pragma once

#include <map>
#include <string>
#include <vector>

#include "domain/banksoal.hpp"
#include "domain/competence.hpp"
#include "domain/error.hpp"
#include "domain/soal.hpp"
#include "dto/soul.hpp"

namespace collection {

struct AlphaDocxOutput {
    std::vector<domain::Soal> soals;            // in build order
    std::vector<domain::JawabanSoal> jawabans;  // in build order
};

// Turns imported records into questions of one bank and their option rows in
// the stored layouts of their types. Records of an unknown or unbuilt type
// code are passed over. Creation times rise in build order, so rows read back
// by creation time keep the document's order.
class AlphaDocx {
public:
    // Items are indexed by their code as stored; of equal codes the last wins.
    AlphaDocx(std::vector<dto::Soul> souls,
              const domain::Banksoal& bank,
              const std::vector<domain::CompetenceItem>& items);

    // Fails only for a lettered type with more options than letters.
    domain::Result<AlphaDocxOutput> Get() const;

private:
    std::vector<dto::Soul> souls_;
    std::string banksoal_id_;
    std::map<std::string, std::string> cmp_;  // item code to item id
};

}  // namespace collection
