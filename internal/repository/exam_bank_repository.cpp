/*
 * Serves whole exam banks as shared read-only snapshots, so that many readers of one bank cost a
 * single load. FindById answers from a slot while the snapshot is within its window and the
 * process-wide epoch has not moved; otherwise one caller runs the loader and the others wait for
 * its result. ExamBankFrom builds that loader over the repositories, and BankContentChanged moves
 * the epoch after a write. ExamSchedule is a separate path through the general cache and does not
 * look at the epoch.
 */
#include "internal/repository/exam_bank_repository.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "domain/banksoal.hpp"
#include "domain/cache.hpp"
#include "domain/competence.hpp"
#include "domain/jadwal.hpp"
#include "domain/soal.hpp"
#include "internal/base/fiber.hpp"
#include "internal/util/record.hpp"

namespace domain {

// Both maps hold pointers into soals and options, so this must run after those vectors are final:
// a later insertion could move the elements and leave the pointers dangling. Of two questions with
// one id the first is kept. The options of a question keep their order from the vector.
void ExamBank::Index() {
    soal_at_.clear();
    options_of_.clear();
    for (const auto& s : soals) {
        soal_at_.emplace(s.Id, &s);
    }
    for (const auto& o : options) {
        options_of_[o.SoalId].push_back(&o);
    }
}

const Soal* ExamBank::FindSoal(const std::string& id) const {
    auto it = soal_at_.find(id);
    return it == soal_at_.end() ? nullptr : it->second;
}

const std::vector<const JawabanSoal*>& ExamBank::OptionsOf(const std::string& soal_id) const {
    // A lasting empty list, so that a question without options can still be answered by reference.
    static const std::vector<const JawabanSoal*> kNone;
    auto it = options_of_.find(soal_id);
    return it == options_of_.end() ? kNone : it->second;
}

}  // namespace domain

namespace repository {

namespace {

using domain::ExamBank;
using domain::Result;
using Clock = std::chrono::steady_clock;
using Snapshot = std::shared_ptr<const ExamBank>;

// Process-wide, so every bank cache of the process sees every change, however
// the writing repository was built.
std::atomic<std::uint64_t> g_epoch{1};

// The epoch carries no bank id: a change to one bank makes the snapshots of all banks stale.
void Bump() { g_epoch.fetch_add(1, std::memory_order_acq_rel); }

class examBankRepository final : public domain::ExamBankRepository {
public:
    examBankRepository(ExamBankLoader load, std::chrono::milliseconds window)
        : load_(std::move(load)), window_(window) {}

    Result<Snapshot> FindById(const base::Ctx& ctx, const std::string& bank_id) override {
        std::shared_ptr<Load> load;
        bool mine = false;
        {
            std::unique_lock lock(mu_);
            Slot& slot = slots_[bank_id];
            const auto now = Clock::now();
            // Both tests must hold. With a window of 5000 ms a snapshot is served at an age of
            // 4999 ms and reloaded at 5000, or sooner if the epoch has moved.
            if (slot.value && slot.epoch == g_epoch.load(std::memory_order_acquire) &&
                now - slot.taken < window_) {
                return slot.value;
            }
            if (!slot.loading) {
                slot.loading = std::make_shared<Load>();
                mine = true;
                // Every 64th started load also sweeps. This slot is already marked as loading, so
                // the sweep leaves it alone and the reference stays valid.
                if (++misses_ % 64 == 0) {
                    Sweep(now);
                }
            }
            load = slot.loading;
        }
        if (mine) {
            // Epoch and time are taken before the read. If the load starts at epoch 7 and a write
            // moves it to 8 meanwhile, the snapshot is filed under 7 and the next call reloads;
            // reading the epoch afterwards would pass old rows off as fresh.
            const std::uint64_t epoch = g_epoch.load(std::memory_order_acquire);
            const auto taken = Clock::now();
            // Runs without the lock, so a slow load does not hold up readers of other banks.
            Result<Snapshot> got = load_(ctx, bank_id);
            std::vector<std::shared_ptr<base::Signal>> waiters;
            {
                std::lock_guard lock(mu_);
                Slot& slot = slots_[bank_id];
                // A failed load leaves the slot's old value and stamps alone. Its error goes to
                // the callers already waiting, and the next call that finds no fresh value tries
                // again.
                if (got) {
                    slot.value = *got;
                    slot.epoch = epoch;
                    slot.taken = taken;
                }
                slot.loading.reset();
                load->result = got;
                load->done = true;
                waiters.swap(load->waiters);
            }
            // Signalled after the lock is released, so the woken waiters do not run straight into
            // it.
            for (auto& w : waiters) {
                w->Set();
            }
            return got;
        }
        // The waiters of a load may be fibers of the same network thread as
        // the loader, so they wait on signals that give the thread way.
        auto sig = std::make_shared<base::Signal>();
        {
            std::lock_guard lock(mu_);
            // The load may have finished since the lock was dropped. Its waiter list has then been
            // emptied, and a signal added now would not be set.
            if (load->done) {
                return *load->result;
            }
            load->waiters.push_back(sig);
        }
        sig->Wait(ctx.deadline);
        std::lock_guard lock(mu_);
        // The done flag decides, not the way the wait ended, so a result that arrives right at the
        // deadline still counts.
        if (!load->done) {
            std::erase(load->waiters, sig);
            return domain::ErrDeadline();
        }
        return *load->result;
    }

private:
    struct Load {
        bool done = false;
        std::optional<Result<Snapshot>> result;
        std::vector<std::shared_ptr<base::Signal>> waiters;
    };
    struct Slot {
        Snapshot value;
        // Below the first value of g_epoch, so a new slot does not match it.
        std::uint64_t epoch = 0;
        Clock::time_point taken{};
        std::shared_ptr<Load> loading;
    };

    // Banks no exam reads any more do not stay in memory.
    void Sweep(Clock::time_point now) {
        for (auto it = slots_.begin(); it != slots_.end();) {
            // A slot goes once its snapshot is older than two windows, for example 10 s for a
            // window of 5 s. Slots being loaded stay, and readers still holding an erased snapshot
            // keep it alive through their shared pointer.
            if (!it->second.loading && now - it->second.taken > 2 * window_) {
                it = slots_.erase(it);
            } else {
                ++it;
            }
        }
    }

    ExamBankLoader load_;
    const std::chrono::milliseconds window_;
    std::mutex mu_;
    std::unordered_map<std::string, Slot> slots_;
    std::uint64_t misses_ = 0;
};

}  // namespace

ExamBankLoader ExamBankFrom(domain::BanksoalRepository* banks,
                            domain::CompetenceRepository* competences,
                            domain::SoalRepository* soals,
                            domain::JawabanSoalRepository* options) {
    // Captures the bare repository pointers, so the repositories must outlive the loader. An error
    // from any read ends the load, so a partly filled bank is not handed out.
    return [=](const base::Ctx& ctx, const std::string& bank_id) -> Result<Snapshot> {
        auto out = std::make_shared<ExamBank>();
        auto bank = banks->FindById(ctx, bank_id);
        if (!bank) {
            return bank.error();
        }
        out->bank = std::move(*bank);
        // An unknown bank is a successful, empty snapshot and is cached like any other.
        if (out->bank.Id.empty()) {
            out->Index();
            return Snapshot(std::move(out));
        }
        if (out->bank.CompetenceId && !out->bank.CompetenceId->empty()) {
            auto comp = competences->FindById(ctx, *out->bank.CompetenceId);
            if (!comp) {
                return comp.error();
            }
            // Stays false when the bank names a competence that has no row.
            out->has_competence = !comp->Id.empty();
            out->competence = std::move(*comp);
            auto items = competences->FindItemByCompetence(ctx, {*out->bank.CompetenceId});
            if (!items) {
                return items.error();
            }
            out->items = std::move(*items);
        }
        auto questions =
            soals->FindByBanksoalId(ctx, bank_id, static_cast<int>(out->bank.SequenceType));
        if (!questions) {
            return questions.error();
        }
        out->soals = std::move(*questions);
        std::vector<std::string> ids;
        ids.reserve(out->soals.size());
        for (const auto& s : out->soals) {
            ids.push_back(s.Id);
        }
        auto rows = options->FindBySoalIds(ctx, ids);
        if (!rows) {
            return rows.error();
        }
        out->options = std::move(*rows);
        // Last, once the vectors are filled. Moving the shared pointer afterwards leaves the bank
        // itself in place, so the indexed pointers hold.
        out->Index();
        return Snapshot(std::move(out));
    };
}

std::unique_ptr<domain::ExamBankRepository> NewExamBank(ExamBankLoader load,
                                                        std::chrono::milliseconds window) {
    return std::make_unique<examBankRepository>(std::move(load), window);
}

domain::Result<std::shared_ptr<const domain::Jadwal>> ExamSchedule(
    domain::CacheRepository& cache,
    domain::JadwalRepository& jadwals,
    bool cached,
    const base::Ctx& ctx,
    const std::string& jadwal_id,
    bool* hit) {
    *hit = false;
    const std::string key = "exam_cache_active_schedule_id:" + jadwal_id;
    if (cached) {
        auto got = domain::GetAs<domain::Jadwal, &util::json::FromJson<domain::Jadwal>>(cache, key);
        // A cache error and a missing entry are treated alike: both fall through to the database.
        if (got && *got) {
            *hit = true;
            return *got;
        }
    }
    auto found = jadwals.FindById(ctx, jadwal_id);
    if (!found) {
        return found.error();
    }
    // Serialised before found is moved from below. A failed Set is ignored, since the row is
    // already at hand.
    if (cached) {
        (void)cache.Set(key, util::json::ToJson(*found), std::chrono::seconds(15));
    }
    return std::shared_ptr<const domain::Jadwal>(
        std::make_shared<const domain::Jadwal>(std::move(*found)));
}

void BankContentChanged(domain::Exec db) {
    if (domain::Tx* tx = db.InTx()) {
        tx->AfterCommit(Bump);
        return;
    }
    Bump();
}

}  // namespace repository
