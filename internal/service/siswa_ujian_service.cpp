/*
 * Serves pages of exam attempts joined with their participants, and lets a caller wipe attempts or
 * end running ones. Wiping and ending both sign the participants out first, by clearing their
 * tokens and then the cached identities filed under those tokens, and only then touch the
 * attempts. Wiping deletes the results, the answers and the attempt itself, while ending leaves
 * the scoring to the evaluation helper. Work done for earlier attempts stands when a later one
 * fails.
 */
#include "internal/service/siswa_ujian_service.hpp"

#include <unordered_map>

#include "container/container.hpp"
#include "domain/cache.hpp"
#include "domain/evaluate.hpp"
#include "domain/group.hpp"
#include "domain/hasil_ujian.hpp"
#include "domain/jawaban_peserta.hpp"
#include "domain/peserta.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/service/group_filter.hpp"
#include "internal/util/hai/hai.hpp"

namespace service {

namespace {

using domain::Result;
using domain::Status;

class siswaUjianService final : public domain::SiswaUjianService {
public:
    siswaUjianService(container::Repository* r, container::Helper* h) : r_(r), h_(h) {}

    Result<dto::Pagination<dto::SiswaUjianData>> Index(const base::Ctx& ctx,
                                                       dto::QuerySiswaUjian q) override {
        // q is a by-value copy, so the group filter can be changed here without touching the
        // caller's query. This has to come before Paginate, which is given the same q.
        if (auto st = WidenGroups(ctx, *r_->GroupRepository, q.GroupId, "[ID:1725641177]"); !st) {
            return hai::LogFail(ctx, "[ID:1725641192]", st);
        }
        auto page = r_->SiswaUjianRepository->Paginate(ctx, q);
        if (!page) {
            return hai::LogFail(ctx, "[ID:201201-1-138023]", page);
        }
        std::unordered_map<std::string, domain::Peserta> by_id;
        // Participants are fetched with one query for the whole page; an empty page skips it.
        if (!page->data.empty()) {
            std::vector<std::string> ids;
            ids.reserve(page->data.size());
            for (const auto& a : page->data) {
                ids.push_back(a.PesertaId);
            }
            auto found = r_->PesertaRepository->FindByIds(ctx, ids);
            if (!found) {
                return hai::LogFail(ctx, "[ID:201201-1-168023]", found);
            }
            for (auto& p : *found) {
                // The key is copied from p.Id before the value is moved out of p, because a pair
                // builds its first member before its second.
                by_id.emplace(p.Id, std::move(p));
            }
        }
        auto out = dto::SamePage<dto::SiswaUjianData>(*page);
        out.data.reserve(page->data.size());
        for (const auto& a : page->data) {
            dto::SiswaUjianData d;
            d.id = a.Id;
            d.mulai_ujian = a.MulaiUjian.value_or("");
            d.mulai_ujian_shadow = a.MulaiUjianShadow.value_or("");
            d.selesai_ujian = a.SelesaiUjian.value_or("");
            d.sisa_waktu = a.SisaWaktu;
            d.status_ujian = a.StatusUjian;
            // An attempt whose participant was not found stays in the page with a blank peserta,
            // so the page keeps its size.
            if (auto it = by_id.find(a.PesertaId); it != by_id.end()) {
                d.peserta.id = it->second.Id;
                d.peserta.name = it->second.Nama;
                d.peserta.no_ujian = it->second.NoUjian;
            }
            out.data.push_back(std::move(d));
        }
        return out;
    }

    // Works on the attempts found, not on the ids asked for: when none is found, the sign-out and
    // the loop do nothing and the call succeeds.
    Status Reset(const base::Ctx& ctx, const std::vector<std::string>& ids) override {
        auto attempts = r_->SiswaUjianRepository->FindByIds(ctx, ids);
        if (!attempts) {
            return hai::LogFail(ctx, "[ID:201212-1-548023]", attempts);
        }
        std::vector<std::string> peserta_ids;
        for (const auto& a : *attempts) {
            peserta_ids.push_back(a.PesertaId);
        }
        // Signing out comes before the deletes, so a failure here leaves the attempts as they
        // were.
        if (auto st = SignOut(ctx, peserta_ids, "[ID:201212-1-578023]"); !st) {
            return st;
        }
        // One transaction per attempt: an attempt is gone whole or kept whole.
        for (const auto& a : *attempts) {
            // With attempts A, B and C, a failure on B returns at once: A is already committed as
            // deleted and C is not touched.
            auto opened = r_->DbRepository->Begin(ctx);
            if (!opened) {
                return hai::LogFail(ctx, "[ID:201212-1-598023]", opened);
            }
            repository::TxScope tx(ctx, std::move(*opened));
            if (auto st = r_->HasilUjianRepository->DeleteByUjianId(*tx, a.Id); !st) {
                return hai::LogFail(ctx, "[ID:201212-1-598023]", st);
            }
            // The answers are picked by bank, participant and JadwalId together, not by the
            // attempt's id as the results above are.
            if (auto st = r_->JawabanPesertaRepository->DeleteByBanksoalAndPesertaAndJadwal(
                    *tx, a.BanksoalId, a.PesertaId, a.JadwalId);
                !st) {
                return hai::LogFail(ctx, "[ID:201213-1-038023]", st);
            }
            if (auto st = r_->SiswaUjianRepository->DeleteById(*tx, a.Id); !st) {
                return hai::LogFail(ctx, "[ID:201213-1-058023]", st);
            }
            if (auto st = tx.Commit(); !st) {
                return hai::LogFail(ctx, "[ID:201213-1-058023]", st);
            }
        }
        return domain::Ok();
    }

    // Walks the ids in order. A failed lookup, an unknown id or a failed sign-out ends the call at
    // once, while a failed scoring is remembered and the walk goes on.
    Status Finish(const base::Ctx& ctx, const std::vector<std::string>& ids) override {
        Status first_failure = domain::Ok();
        for (const auto& id : ids) {
            auto a = r_->SiswaUjianRepository->FindById(ctx, id);
            if (!a) {
                return hai::LogFail(ctx, "[ID:201213-1-578023]", a);
            }
            if (a->Id.empty()) {
                hai::Error(ctx, "[ID:201213-2-578023]", "");
                return domain::ErrUjianNotFound();
            }
            // An attempt that is not running is skipped without an error, and its participant is
            // not signed out.
            if (a->StatusUjian != domain::kUjianRunning) {
                continue;
            }
            if (auto st = SignOut(ctx, {a->PesertaId}, "[ID:201214-2-018023]"); !st) {
                return st;
            }
            // A failed scoring leaves that attempt running and the others go
            // on; the call then answers the failure, never success.
            if (auto st = FinishExam(ctx, a->Id); !st) {
                hai::Error(ctx, "[ID:201213-3-578023]", st.error().What());
                // A Status is true while it holds success, so only the first failure is kept: if
                // the first and third of three ids fail to score, the call answers the error of
                // the first.
                if (first_failure) {
                    first_failure = st;
                }
            }
        }
        return first_failure;
    }

private:
    Status FinishExam(const base::Ctx& ctx, const std::string& ujian_id) {
        return h_->EvaluationHelper->FinishExam(ctx, ujian_id);
    }

    // Clears the tokens of the participants and drops their cached
    // identities, so their next request is refused.
    Status SignOut(const base::Ctx& ctx,
                   const std::vector<std::string>& peserta_ids,
                   const char* loc) {
        if (peserta_ids.empty()) {
            return domain::Ok();
        }
        // The call hands back tokens, which are needed below because the cache entries are keyed
        // by token and not by participant id.
        auto tokens = r_->PesertaRepository->SetNullApiTokenByIds(ctx, peserta_ids);
        if (!tokens) {
            return hai::LogFail(ctx, loc, tokens);
        }
        for (const auto& t : *tokens) {
            (void)r_->CacheGeneralRepository->Delete(std::string(domain::kPesertaIdentityPrefix) +
                                                     t);
        }
        return domain::Ok();
    }

    // Both pointers are held without ownership, so what they point to must outlive the service.
    container::Repository* r_;
    container::Helper* h_;
};

}  // namespace

std::unique_ptr<domain::SiswaUjianService> NewSiswaUjian(container::Repository* r,
                                                         container::Helper* h) {
    return std::make_unique<siswaUjianService>(r, h);
}

}  // namespace service
