/*
 * Joins participants with their exam results into a ledger, given either as one page of rows or as
 * a workbook of all matches. Index and Excel both pass the query through Widen, fetch the
 * participants and hand them to Build, which loads results, question banks, schedules and subjects
 * in bulk and joins them in memory by id. Index keeps only the rows, while Excel also uses the
 * columns, adds the event, groups and majors named by the filter, and returns an asset URL for the
 * generated file. A repository failure ends the call with an error.
 */
#include "internal/service/ledger_peserta_service.hpp"

#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/event.hpp"
#include "domain/group.hpp"
#include "domain/hasil_ujian.hpp"
#include "domain/jadwal.hpp"
#include "domain/jurusan.hpp"
#include "domain/matpel.hpp"
#include "domain/peserta.hpp"
#include "domain/storage.hpp"
#include "internal/collection/ledger.hpp"
#include "internal/config/config.hpp"
#include "internal/service/group_filter.hpp"
#include "internal/util/hai/hai.hpp"

namespace service {

namespace {

using domain::Result;

// What Build returns: one row per participant, and one column per distinct pair of schedule and
// question bank met in those rows.
struct Ledger {
    std::vector<dto::LedgerPesertaData> rows;
    std::vector<dto::LedgerJadwalData> columns;
};

// Appends v once, keeping first-seen order: the lists become IN lists.
void AddOnce(std::vector<std::string>& list,
             std::unordered_set<std::string>& seen,
             const std::string& v) {
    // insert reports true only for a value not yet in the set, so B, A, B leaves the list as B, A.
    // The set and the list must be used as a pair, a fresh set for each list.
    if (seen.insert(v).second) {
        list.push_back(v);
    }
}

// Time since the clock's epoch in whole nanoseconds, with 0 for a null time; 1.5 seconds after the
// epoch gives 1500000000.
std::int64_t Nanos(const base::NullTime& t) {
    if (!t) {
        return 0;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t->time_since_epoch()).count();
}

class ledgerPesertaService final : public domain::LedgerPesertaService {
public:
    ledgerPesertaService(container::Repository* r, container::Helper* h, const config::Config* cfg)
        : r_(r), h_(h), cfg_(cfg) {}

    Result<dto::Pagination<dto::LedgerPesertaData>> Index(const base::Ctx& ctx,
                                                          const dto::QueryPeserta& in) override {
        auto q = Widen(ctx, in);
        if (!q) {
            return hai::LogFail(ctx, "[ID:201100-1-032223]", q);
        }
        // Overrides whatever Status the caller sent; Excel does the same, so both outputs select
        // participants alike.
        q->Status = -1;
        auto page = r_->PesertaRepository->Paginate(ctx, *q);
        if (!page) {
            return hai::LogFail(ctx, "[ID:201222-1-397023]", page);
        }
        auto built = Build(ctx, page->data, q->EventId);
        // Build has already logged the failure under its own ID, so the error is passed on without
        // a second log entry.
        if (!built) {
            return built.error();
        }
        // Build yields exactly one row per participant, even for one without results, so the
        // paging of the participant page also fits the ledger rows.
        auto out = dto::SamePage<dto::LedgerPesertaData>(*page);
        out.data = std::move(built->rows);
        return out;
    }

    Result<std::string> Excel(const base::Ctx& ctx,
                              const std::string& code,
                              const dto::QueryPeserta& in) override {
        auto q = Widen(ctx, in);
        if (!q) {
            return hai::LogFail(ctx, "[ID:1712458561]", q);
        }
        // Stays default-constructed when the query names no event, and is handed to the workbook
        // in that state.
        domain::Event event;
        if (!q->EventId.empty()) {
            auto e = r_->EventRepository->FindById(ctx, q->EventId);
            if (!e) {
                return hai::LogFail(ctx, "[ID:1712461040]", e);
            }
            event = std::move(*e);
        }
        std::vector<domain::Group> groups;
        // GroupId is read after Widen, so the groups loaded here match the list that selects the
        // participants below.
        if (!q->GroupId.empty()) {
            auto gs = r_->GroupRepository->FindByIds(ctx, q->GroupId);
            if (!gs) {
                return hai::LogFail(ctx, "[ID:1712461088]", gs);
            }
            groups = std::move(*gs);
        }
        std::vector<domain::Jurusan> jurusans;
        if (!q->JurusanId.empty()) {
            auto js = r_->JurusanRepository->FindByIds(ctx, q->JurusanId);
            if (!js) {
                return hai::LogFail(ctx, "[ID:1712461198]", js);
            }
            jurusans = std::move(*js);
        }
        q->Status = -1;
        // Find instead of Paginate: the workbook is built from the full match, not from one page.
        auto pesertas = r_->PesertaRepository->Find(ctx, *q);
        if (!pesertas) {
            return hai::LogFail(ctx, "[ID:1712458561]", pesertas);
        }
        auto built = Build(ctx, *pesertas, q->EventId);
        if (!built) {
            return built.error();
        }
        // The workbook takes over the rows, columns and filter records by move, so built, event,
        // jurusans and groups must not be read after this point.
        collection::ledger::Excel book(cfg_->Storage.Path, std::move(built->rows),
                                       std::move(built->columns), std::move(event),
                                       std::move(jurusans), std::move(groups));
        // Only the exact code "zurozivir" picks the other layout; any other code, an empty one
        // included, gets the standard workbook.
        auto path = code == "zurozivir" ? book.GenerateZurozivir() : book.Generate();
        if (!path) {
            return hai::LogFail(ctx, "[ID:1712458709]", path);
        }
        return h_->StorageHelper->GetAssetURL(*path);
    }

private:
    // Works on a copy because the caller's query is const; Index and Excel go on to change Status
    // in that same copy.
    Result<dto::QueryPeserta> Widen(const base::Ctx& ctx, const dto::QueryPeserta& in) {
        dto::QueryPeserta q = in;
        if (auto st = WidenGroups(ctx, *r_->GroupRepository, q.GroupId, "[ID:201100-2-032223]");
            !st) {
            return st.error();
        }
        return q;
    }

    // The rows of the given participants in their order, and the columns in
    // order of first appearance. One bulk read per kind of row.
    Result<Ledger> Build(const base::Ctx& ctx,
                         const std::vector<domain::Peserta>& pesertas,
                         const std::string& event_id) {
        std::vector<std::string> peserta_ids;
        peserta_ids.reserve(pesertas.size());
        for (const auto& p : pesertas) {
            peserta_ids.push_back(p.Id);
        }
        std::vector<domain::HasilUjian> results;
        // With no participants the read is skipped and results stays empty, which in turn skips
        // the bank, schedule and subject reads below.
        if (!peserta_ids.empty()) {
            auto hs = r_->HasilUjianRepository->FindByPesertaIds(ctx, peserta_ids);
            if (!hs) {
                return hai::LogFail(ctx, "[ID:201222-1-437023]", hs);
            }
            results = std::move(*hs);
        }
        // Holds pointers into results, so results must not grow, shrink or be moved from until the
        // rows are built.
        std::unordered_map<std::string, std::vector<const domain::HasilUjian*>> by_peserta;
        std::vector<std::string> bank_ids, jadwal_ids;
        std::unordered_set<std::string> seen_banks, seen_jadwals;
        for (const auto& h : results) {
            by_peserta[h.PesertaId].push_back(&h);
            AddOnce(bank_ids, seen_banks, h.BanksoalId);
            AddOnce(jadwal_ids, seen_jadwals, h.JadwalId);
        }

        std::unordered_map<std::string, domain::Banksoal> banks;
        std::vector<std::string> matpel_ids;
        if (!bank_ids.empty()) {
            auto bs = r_->BanksoalRepository->FindByIds(ctx, bank_ids);
            if (!bs) {
                return hai::LogFail(ctx, "[ID:201222-1-517023]", bs);
            }
            std::unordered_set<std::string> seen;
            for (auto& b : *bs) {
                // MatpelId has to be read before the bank is moved into the map below. Banks
                // without a subject add nothing to the id list.
                if (b.MatpelId && !b.MatpelId->empty()) {
                    AddOnce(matpel_ids, seen, *b.MatpelId);
                }
                banks.emplace(b.Id, std::move(b));
            }
        }
        std::unordered_map<std::string, domain::Jadwal> jadwals;
        if (!jadwal_ids.empty()) {
            // The event filter acts here, by leaving schedules out of the map. If a participant
            // has results in S1 of event E1 and S2 of event E2, a query for E1 loads only S1; the
            // S2 result is then skipped during the join and adds no column.
            auto js = event_id.empty()
                          ? r_->JadwalRepository->FindByIds(ctx, jadwal_ids)
                          : r_->JadwalRepository->FindByIdsAndEventId(ctx, jadwal_ids, event_id);
            if (!js) {
                return hai::LogFail(ctx, "[ID:201222-1-537023]", js);
            }
            for (auto& j : *js) {
                jadwals.emplace(j.Id, std::move(j));
            }
        }
        std::unordered_map<std::string, domain::Matpel> matpels;
        if (!matpel_ids.empty()) {
            auto ms = r_->MatpelRepository->FindByIds(ctx, matpel_ids);
            if (!ms) {
                return hai::LogFail(ctx, "[ID:201222-1-557023]", ms);
            }
            for (auto& m : *ms) {
                matpels.emplace(m.Id, std::move(m));
            }
        }

        Ledger out;
        out.rows.reserve(pesertas.size());
        std::unordered_set<std::string> seen_columns;
        const domain::Banksoal no_bank;
        const domain::Matpel no_matpel;
        for (const auto& p : pesertas) {
            dto::LedgerPesertaData row;
            row.peserta = {p.Id, p.Nama, p.NoUjian, "", 0};
            auto mine = by_peserta.find(p.Id);
            // A participant without results skips the join but still gets a row, with an empty
            // result list.
            if (mine != by_peserta.end()) {
                for (const auto* h : mine->second) {
                    // Outside the event, or its schedule is gone.
                    auto j = jadwals.find(h->JadwalId);
                    if (j == jadwals.end()) {
                        continue;
                    }
                    auto bi = banks.find(h->BanksoalId);
                    const auto& b = bi == banks.end() ? no_bank : bi->second;
                    // Testing MatpelId first keeps a null subject from being dereferenced; it
                    // takes the same path as an unknown one.
                    auto mi = b.MatpelId ? matpels.find(*b.MatpelId) : matpels.end();
                    const auto& m = mi == matpels.end() ? no_matpel : mi->second;
                    row.results.push_back({h->Id, j->second.Id, b.Id, b.KodeBanksoal,
                                           m.Nama.value_or(""), m.KodeMapel, j->second.Alias,
                                           h->CheckPointMax, h->CheckPoint, h->CheckPointAuto,
                                           h->CheckPointManual});
                    // Ids carry no NUL, so the pair reads back unambiguously.
                    std::string key = j->second.Id;
                    key.push_back('\0');
                    key += b.Id;
                    // Results for S1 with B1, S1 with B2 and again S1 with B1 make two columns,
                    // since the third key is already in the set. Results whose bank was not found
                    // have an empty bank id and share one column per schedule.
                    if (seen_columns.insert(std::move(key)).second) {
                        out.columns.push_back({j->second.Id, b.Id, m.Nama.value_or(""), m.KodeMapel,
                                               j->second.Alias, b.KodeBanksoal,
                                               Nanos(j->second.CreatedAt)});
                    }
                }
            }
            out.rows.push_back(std::move(row));
        }
        return out;
    }

    // All three pointers are borrowed and must outlive the service.
    container::Repository* r_;
    container::Helper* h_;
    const config::Config* cfg_;
};

}  // namespace

std::unique_ptr<domain::LedgerPesertaService> NewLedgerPeserta(container::Repository* r,
                                                               container::Helper* h,
                                                               const config::Config* cfg) {
    return std::make_unique<ledgerPesertaService>(r, h, cfg);
}

}  // namespace service
