#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/banksoal.hpp"
#include "domain/competence.hpp"
#include "domain/db.hpp"
#include "domain/soal.hpp"

namespace domain {

// What every paper of one bank reads, taken once for all its participants:
// the bank, its blueprint, its questions (texts in clear, in the order a new
// sheet takes them) and their option rows (by created_at). A bank that does
// not exist is a snapshot with an empty bank id and no questions.
struct ExamBank {
    Banksoal bank;
    bool has_competence = false;  // the bank names a blueprint and its row exists
    Competence competence;
    std::vector<CompetenceItem> items;  // the blueprint's, empty without one
    std::vector<Soal> soals;
    std::vector<JawabanSoal> options;

    // Indexes are made once the records are in place.
    void Index();
    const Soal* FindSoal(const std::string& id) const;
    // The option rows of one question, in their order.
    const std::vector<const JawabanSoal*>& OptionsOf(const std::string& soal_id) const;

    // A form made from the snapshot once and kept beside it for as long as the
    // snapshot lives (the paper's fixed pieces, say). One kind per snapshot.
    template <typename T, typename Make>
    std::shared_ptr<const T> Derived(Make&& make) const {
        std::lock_guard lock(derived_mu_);
        if (!derived_) {
            derived_ = std::shared_ptr<const void>(std::make_shared<const T>(make(*this)));
        }
        return std::static_pointer_cast<const T>(derived_);
    }

private:
    std::unordered_map<std::string, const Soal*> soal_at_;
    std::unordered_map<std::string, std::vector<const JawabanSoal*>> options_of_;
    mutable std::mutex derived_mu_;
    mutable std::shared_ptr<const void> derived_;
};

// Bank snapshots shared by every paper read of a running exam. A snapshot is
// at most one window old, and never older than the last change to banks,
// questions, option rows or blueprints made by this process; concurrent
// misses of one bank wait for a single load.
class ExamBankRepository {
public:
    virtual ~ExamBankRepository() = default;
    virtual Result<std::shared_ptr<const ExamBank>> FindById(const base::Ctx& ctx,
                                                             const std::string& bank_id) = 0;
};

}  // namespace domain
