#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "domain/exam_bank.hpp"

namespace domain {
class CacheRepository;
class JadwalRepository;
struct Jadwal;
class BanksoalRepository;
class CompetenceRepository;
class SoalRepository;
class JawabanSoalRepository;
}  // namespace domain

namespace repository {

// Reads one bank's snapshot (Index() already called on it).
using ExamBankLoader = std::function<domain::Result<std::shared_ptr<const domain::ExamBank>>(
    const base::Ctx& ctx, const std::string& bank_id)>;

// The loader over the repositories: the bank, [its blueprint and the
// blueprint's items], its questions, their option rows.
ExamBankLoader ExamBankFrom(domain::BanksoalRepository* banks,
                            domain::CompetenceRepository* competences,
                            domain::SoalRepository* soals,
                            domain::JawabanSoalRepository* options);

// Snapshots through the loader, each kept for the window at most.
std::unique_ptr<domain::ExamBankRepository> NewExamBank(ExamBankLoader load,
                                                        std::chrono::milliseconds window);

// Every write to banks, questions, option rows or blueprints calls this once
// its statement has run: every snapshot taken before is stale from then on.
// Inside a transaction the mark waits for the commit, so no read between the
// write and the commit can keep the old rows as fresh.
void BankContentChanged(domain::Exec db);

// The same, passing a write's outcome through. A failed write is marked too:
// a statement cut off mid-way may still have landed.
inline domain::Status BankContentChanged(domain::Exec db, domain::Status st) {
    BankContentChanged(db);
    return st;
}

// The schedule of a running exam: with `cached`, from the exam cache's
// decoded entry (kept there on a miss), else from the database. *hit tells
// whether the cache answered.
domain::Result<std::shared_ptr<const domain::Jadwal>> ExamSchedule(
    domain::CacheRepository& cache,
    domain::JadwalRepository& jadwals,
    bool cached,
    const base::Ctx& ctx,
    const std::string& jadwal_id,
    bool* hit);

}  // namespace repository
