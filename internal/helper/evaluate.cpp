#include "internal/helper/evaluate.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/competence.hpp"
#include "domain/error.hpp"
#include "domain/exam_bank.hpp"
#include "domain/hasil_ujian.hpp"
#include "domain/jadwal.hpp"
#include "domain/jawaban_peserta.hpp"
#include "domain/siswa_ujian.hpp"
#include "domain/soal.hpp"
#include "internal/collection/beta.hpp"
#include "internal/repository/exam_bank_repository.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/local_day.hpp"
#include "internal/util/timefmt.hpp"

namespace helper {

namespace {

using domain::Result;
using domain::Status;

class evaluateHelper final : public domain::EvaluateHelper {
public:
    evaluateHelper(container::Repository* r, bool exam_cache) : r_(r), exam_cache_(exam_cache) {}

    Status FinishExam(const base::Ctx& ctx, const std::string& ujian_id) override {
        auto loaded = Load(ctx, ujian_id, exam_cache_);
        if (!loaded) {
            return loaded.error();
        }
        if (!*loaded) {
            return domain::Ok();
        }
        auto attempt = &(*loaded)->attempt;
        auto jadwal = &(*loaded)->jadwal;
        const Closing closing = ClosingOf(*attempt, *jadwal, Kept{});

        auto opened = r_->DbRepository->Begin(ctx);
        if (!opened) {
            return hai::LogFail(ctx, "[ID:201123-1-307123]", opened);
        }
        repository::TxScope tx(ctx, std::move(*opened));
        // The attempt is written first: its row lock makes a concurrent finish
        // wait here, and answers being stored hold it shared, so every answer
        // the participant got in is read below and every later one is refused.
        auto updated = r_->SiswaUjianRepository->Update(*tx, closing.attempt, kClosedCols,
                                                        attempt->StatusUjian);
        if (!updated) {
            return hai::LogFail(ctx, "[ID:201222-6-127023]", updated);
        }
        if (!*updated) {
            // Another finish committed first (or the attempt changed state).
            auto again = r_->SiswaUjianRepository->FindById(ctx, ujian_id);
            if (again && again->StatusUjian == domain::kUjianFinished) {
                hai::Info(ctx, "[ID:1714641832] hasil ujian already exist, avoid race conidition");
                return domain::Ok();
            }
            hai::Error(ctx, "[ID:201222-6-127023]", "");
            return domain::ErrRaceConditionError();
        }
        auto saved = Score(ctx, *tx, ctx, *attempt, closing, exam_cache_);
        if (!saved) {
            return saved.error();
        }
        if (!*saved) {
            return domain::Ok();
        }
        return tx.Commit();
    }

    Status FinishExamIn(domain::Tx& tx, const std::string& ujian_id, const Kept& kept) override {
        const base::Ctx& ctx = tx.Context();
        auto loaded = Load(tx, ujian_id, false);
        if (!loaded) {
            return loaded.error();
        }
        if (!*loaded) {
            return domain::Ok();
        }
        auto attempt = &(*loaded)->attempt;
        auto jadwal = &(*loaded)->jadwal;
        // Looked for before anything is written: the caller's transaction
        // cannot be rolled back from here.
        auto existing = r_->HasilUjianRepository->FindByUjianId(tx, attempt->Id);
        if (!existing) {
            return hai::LogFail(ctx, "[ID:201014-1-004223]", existing);
        }
        if (!existing->Id.empty()) {
            hai::Info(ctx, "[ID:1714641832] hasil ujian already exist, avoid race conidition");
            return domain::Ok();
        }
        const Closing closing = ClosingOf(*attempt, *jadwal, kept);
        auto updated = r_->SiswaUjianRepository->Update(tx, closing.attempt, kClosedCols,
                                                        attempt->StatusUjian);
        if (!updated) {
            return hai::LogFail(ctx, "[ID:201222-6-127023]", updated);
        }
        if (!*updated) {
            hai::Error(ctx, "[ID:201222-6-127023]", "");
            return domain::ErrRaceConditionError();
        }
        auto saved = Score(ctx, tx, tx, *attempt, closing, false);
        if (!saved) {
            return saved.error();
        }
        if (!*saved) {
            // Another finish wrote a result meanwhile; the attempt row written
            // above is not the caller's to keep.
            return domain::ErrRaceConditionError();
        }
        return domain::Ok();
    }

private:
    struct Loaded {
        domain::SiswaUjian attempt;
        domain::Jadwal jadwal;
    };
    // The attempt and its schedule; none when the attempt is finished already.
    // With `cached`, the schedule comes from the exam cache.
    Result<std::optional<Loaded>> Load(domain::Exec db, const std::string& ujian_id, bool cached) {
        const base::Ctx& ctx = db.Ctx();
        auto attempt = r_->SiswaUjianRepository->FindById(db, ujian_id);
        if (!attempt) {
            return hai::LogFail(ctx, "[ID:201222-2-127023]", attempt);
        }
        if (attempt->Id.empty()) {
            hai::Error(ctx, "[ID:201222-3-127023]", "");
            return domain::ErrUjianNotFound();
        }
        if (attempt->StatusUjian == domain::kUjianFinished) {
            hai::Warn(ctx, "[ID:1714641759] finish, but status finished");
            return std::optional<Loaded>();
        }
        std::shared_ptr<const domain::Jadwal> jadwal;
        if (cached) {
            bool hit = false;
            auto got = repository::ExamSchedule(*r_->CacheExamRepository, *r_->JadwalRepository,
                                                true, ctx, attempt->JadwalId, &hit);
            if (!got) {
                hai::Error(ctx, "[ID:201222-4-127023]", "");
                return got.error();
            }
            jadwal = std::move(*got);
        } else {
            auto got = r_->JadwalRepository->FindById(db, attempt->JadwalId);
            if (!got) {
                hai::Error(ctx, "[ID:201222-4-127023]", "");
                return got.error();
            }
            jadwal = std::make_shared<const domain::Jadwal>(std::move(*got));
        }
        if (jadwal->Id.empty()) {
            hai::Error(ctx, "[ID:201222-5-127023]", "");
            return domain::ErrUjianNotFound();
        }
        return std::optional<Loaded>(Loaded{std::move(*attempt), *jadwal});
    }

    static constexpr domain::SiswaUjianCols kClosedCols =
        domain::su::kStatusUjian | domain::su::kSelesaiUjian | domain::su::kSisaWaktu |
        domain::su::kUpdatedAt;

    // The attempt as finishing leaves it, and the result's times.
    struct Closing {
        domain::SiswaUjian attempt;
        base::SystemTime now;
        std::string duration;
    };

    static Closing ClosingOf(const domain::SiswaUjian& attempt,
                             const domain::Jadwal& jadwal,
                             const Kept& kept) {
        Closing c{attempt, std::chrono::system_clock::now(), ""};
        c.attempt.StatusUjian = domain::kUjianFinished;
        c.attempt.UpdatedAt = base::NullTime(c.now);
        if (kept.SelesaiUjian) {
            c.attempt.SelesaiUjian = kept.SelesaiUjian;
            c.attempt.SisaWaktu = kept.SisaWaktu;
            c.duration = kept.Duration;
            return c;
        }
        // An effective start that does not read lies infinitely far back.
        double elapsed = std::numeric_limits<double>::infinity();
        if (attempt.MulaiUjianShadow) {
            if (auto start = util::ParseLocalDateTime(*attempt.MulaiUjianShadow)) {
                elapsed = std::chrono::duration<double>(c.now - *start).count();
            }
        }
        c.attempt.SelesaiUjian = util::FormatDateTime(c.now);
        c.attempt.SisaWaktu = 0;
        if (std::isfinite(elapsed)) {
            auto left = static_cast<std::int64_t>(jadwal.Lama) -
                        static_cast<std::int64_t>(std::trunc(elapsed));
            c.attempt.SisaWaktu = left > 0 ? left : 0;
        }
        c.duration = std::isfinite(elapsed) ? domain::DurationText(elapsed) : "0s";
        return c;
    }

    // What scoring reads of the bank: a snapshot shared with the paper reads
    // while the exam cache is on, else rows read for this call.
    struct BankRows {
        std::shared_ptr<const domain::ExamBank> snap;
        domain::Banksoal bank;
        std::vector<domain::CompetenceItem> items;
        const domain::Banksoal& Bank() const { return snap ? snap->bank : bank; }
        const std::vector<domain::CompetenceItem>& Items() const {
            return snap ? snap->items : items;
        }
    };

    Result<BankRows> ReadBank(const base::Ctx& ctx,
                              domain::Exec reads,
                              const std::string& bank_id,
                              bool cached) {
        BankRows out;
        if (cached) {
            auto snap = r_->ExamBankRepository->FindById(ctx, bank_id);
            if (!snap) {
                return hai::LogFail(ctx, "[ID:201222-8-127023]", snap);
            }
            out.snap = std::move(*snap);
            return out;
        }
        auto bank = r_->BanksoalRepository->FindById(reads, bank_id);
        if (!bank) {
            return hai::LogFail(ctx, "[ID:201222-8-127023]", bank);
        }
        out.bank = std::move(*bank);
        if (out.bank.CompetenceId && !out.bank.CompetenceId->empty()) {
            auto found =
                r_->CompetenceRepository->FindItemByCompetence(reads, {*out.bank.CompetenceId});
            if (!found) {
                return found.error();
            }
            out.items = std::move(*found);
        }
        return out;
    }

    // Scores the attempt's answers and writes them and its result in tx;
    // reads go through `reads`, the bank's through its snapshot when
    // `cached`. False when a result exists already: nothing is written then.
    // Failures are logged here.
    Result<bool> Score(const base::Ctx& ctx,
                       domain::Tx& tx,
                       domain::Exec reads,
                       const domain::SiswaUjian& attempt,
                       const Closing& closing,
                       bool cached) {
        auto slots = r_->JawabanPesertaRepository->FindByPesertaIdAndJadwalIdAndBanksoalId(
            tx, attempt.PesertaId, attempt.JadwalId, attempt.BanksoalId);
        if (!slots) {
            return hai::LogFail(ctx, "[ID:201222-7-127023]", slots);
        }
        auto rows = ReadBank(ctx, reads, attempt.BanksoalId, cached);
        if (!rows) {
            return rows.error();
        }
        const domain::Banksoal& bank = rows->Bank();
        const auto beta_bank = collection::BetaBankOf(bank);
        double max_point = 0;
        std::unordered_map<std::string, const domain::CompetenceItem*> items;
        if (bank.CompetenceId && !bank.CompetenceId->empty()) {
            for (const auto& it : rows->Items()) {
                max_point += static_cast<double>(it.Point) * it.TotalSoal;
                items.emplace(it.Id, &it);
            }
        } else {
            for (int t = 1; t <= 16; ++t) {
                max_point += beta_bank.percent[t];
            }
        }

        // The slots' questions and option rows: the snapshot's, and from the
        // database any it lacks (all of them without one). An attempt whose
        // sheet was never built finishes with a zero result.
        std::unordered_map<std::string, const domain::Soal*> soal_by_id;
        std::unordered_map<std::string, std::vector<collection::BetaOption>> options_by_soal;
        std::vector<std::string> soal_ids;
        soal_ids.reserve(slots->size());
        for (const auto& s : *slots) {
            const domain::Soal* q = rows->snap ? rows->snap->FindSoal(s.SoalId) : nullptr;
            if (!q) {
                soal_ids.push_back(s.SoalId);
                continue;
            }
            if (soal_by_id.emplace(q->Id, q).second) {
                auto& opts = options_by_soal[q->Id];
                for (const auto* o : rows->snap->OptionsOf(q->Id)) {
                    opts.push_back(collection::BetaOptionOf(*o));
                }
            }
        }
        // The scorer's options view these rows: they live as long as the call.
        std::vector<domain::Soal> soals;
        std::vector<domain::JawabanSoal> options;
        if (!soal_ids.empty()) {
            auto q = r_->SoalRepository->FindByIds(reads, soal_ids);
            if (!q) {
                return hai::LogFail(ctx, "[ID:201222-9-127023]", q);
            }
            soals = std::move(*q);
            auto o = r_->JawabanSoalRepository->FindBySoalIds(reads, soal_ids);
            if (!o) {
                return hai::LogFail(ctx, "[ID:201222-10-127023]", o);
            }
            options = std::move(*o);
            for (const auto& s : soals) {
                soal_by_id.emplace(s.Id, &s);
            }
            for (const auto& row : options) {
                options_by_soal[row.SoalId].push_back(collection::BetaOptionOf(row));
            }
        }

        domain::HasilUjian result;
        result.Id = util::NewUUID();
        result.UjianId = attempt.Id;
        result.BanksoalId = attempt.BanksoalId;
        result.PesertaId = attempt.PesertaId;
        result.JadwalId = attempt.JadwalId;
        result.CreatedAt = base::NullTime(closing.now);
        result.UpdatedAt = base::NullTime(closing.now);
        double auto_sum = 0;
        static const domain::CompetenceItem kNoItem{};
        static const std::vector<collection::BetaOption> kNone;
        std::vector<domain::JawabanPesertaRepository::Score> scored;
        scored.reserve(slots->size());
        for (const auto& slot : *slots) {
            auto q = soal_by_id.find(slot.SoalId);
            if (q == soal_by_id.end()) {
                continue;
            }
            const auto& soal = *q->second;
            if (soal.TipeSoal == 2 || soal.TipeSoal == 9) {
                continue;
            }
            // A type the scorer does not know scores nothing, and is scored.
            const bool known = soal.TipeSoal >= 1 && soal.TipeSoal <= 16;
            collection::BetaScore score{};
            if (known) {
                const domain::CompetenceItem* item = &kNoItem;
                if (soal.CompetenceItemId) {
                    if (auto it = items.find(*soal.CompetenceItemId); it != items.end()) {
                        item = it->second;
                    }
                }
                auto oit = options_by_soal.find(soal.Id);
                const auto& opts = oit == options_by_soal.end() ? kNone : oit->second;
                score = collection::GetCorrectionPoint(
                    collection::BetaQuestionOf(soal), beta_bank, collection::BetaItemOf(*item),
                    opts,
                    {slot.Jawab ? std::string_view(*slot.Jawab) : std::string_view(),
                     slot.Answered});
            }
            scored.push_back({slot.Id, score.correct, score.point, true});
            if (!known) {
                continue;
            }
            auto_sum += score.point;
            const auto& code = domain::kHasilUjianCodes[soal.TipeSoal - 1];
            result.*code.point += score.point;
            if (score.correct) {
                result.*code.correct += 1;
            } else {
                result.*code.wrong += 1;
            }
            if (!slot.Answered) {
                result.*code.void_ += 1;
            }
        }
        if (auto st = r_->JawabanPesertaRepository->UpdateScores(tx, scored); !st) {
            return hai::LogFail(ctx, "[ID:201123-2-307123]", st);
        }
        result.CheckPointMax = max_point;
        result.CheckPointAuto = auto_sum;
        result.CheckPoint = domain::CheckPointOf(auto_sum, 0, max_point);
        result.Duration = closing.duration;

        // The insert itself tells whether another finish wrote the result
        // first: the attempt has one result at most.
        auto saved = r_->HasilUjianRepository->SaveIfAbsent(tx, result);
        if (!saved) {
            return hai::LogFail(ctx, "[ID:201222-1-137023]", saved);
        }
        if (!*saved) {
            hai::Info(ctx, "[ID:1714641832] hasil ujian already exist, avoid race conidition");
            return false;
        }
        return true;
    }

    container::Repository* r_;
    const bool exam_cache_;
};

}  // namespace

std::unique_ptr<domain::EvaluateHelper> NewEvaluate(container::Repository* r, bool exam_cache) {
    return std::make_unique<evaluateHelper>(r, exam_cache);
}

}  // namespace helper
