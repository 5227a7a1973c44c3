#pragma once

#include <string>

#include "domain/db.hpp"

namespace domain {

// The participants' answers, as far as bank authoring asks about them.
class JawabanPesertaRepository {
public:
    virtual ~JawabanPesertaRepository() = default;
    // True when any answer row points at the bank.
    virtual Result<bool> ExistsByBanksoalId(Exec db, const std::string& banksoal_id) = 0;
    // True when any answer row of the bank points at the question.
    virtual Result<bool> ExistsByBanksoalIdSoalId(Exec db,
                                                  const std::string& banksoal_id,
                                                  const std::string& soal_id) = 0;
};

}  // namespace domain
