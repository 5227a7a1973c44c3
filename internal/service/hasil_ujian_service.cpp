/*
 * Serves exam results: a paged list, one result with its answers, a workbook export, and a rebuild
 * that runs the finish step of each attempt again. List and export collect ids from the results,
 * read the related rows in bulk and combine them in memory, while Show follows the ids of a single
 * result. DataOf turns a stored result into its transfer form, and WriteValue writes that form as
 * JSON. The rebuild gives each result its own transaction, so one failure leaves the others
 * standing. A second, smaller service lists the viewable results of one participant.
 */
#include "internal/service/hasil_ujian_service.hpp"

#include <unordered_map>
#include <unordered_set>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/competence.hpp"
#include "domain/db.hpp"
#include "domain/evaluate.hpp"
#include "domain/group.hpp"
#include "domain/jadwal.hpp"
#include "domain/jawaban_peserta.hpp"
#include "domain/jurusan.hpp"
#include "domain/peserta.hpp"
#include "domain/siswa_ujian.hpp"
#include "domain/soal.hpp"
#include "domain/storage.hpp"
#include "internal/collection/hasil_ujian.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/record.hpp"

namespace dto {

// Writes the object field by field, which lets the codes array come out as flat numbered keys
// beside the other fields instead of as a nested array.
void WriteValue(std::string& out, const HasilUjianData& v) {
    using util::json::WriteValue;
    // Writes the key and its colon but no comma. Each field after id puts its own comma in front,
    // so an empty codes array still leaves valid JSON.
    auto key = [&out](std::string_view k) {
        util::json::WriteString(out, k);
        out.push_back(':');
    };
    out += '{';
    key("id");
    WriteValue(out, v.id);
    out += ',';
    key("peserta");
    WriteValue(out, v.peserta);
    out += ',';
    key("jurusan");
    WriteValue(out, v.jurusan);
    out += ',';
    key("banksoal");
    WriteValue(out, v.banksoal);
    out += ',';
    key("check_point_max");
    WriteValue(out, v.check_point_max);
    out += ',';
    key("check_point");
    WriteValue(out, v.check_point);
    out += ',';
    key("check_point_auto");
    WriteValue(out, v.check_point_auto);
    out += ',';
    key("check_point_manual");
    WriteValue(out, v.check_point_manual);
    for (std::size_t i = 0; i < v.codes.size(); ++i) {
        // Numbers start at 1 and have at least two digits: i = 0 gives code01, i = 8 gives code09
        // and i = 9 gives code10.
        const std::string code = (i < 9 ? "code0" : "code") + std::to_string(i + 1);
        const auto& c = v.codes[i];
        out += ',';
        key(code + "_correct");
        WriteValue(out, c.correct);
        out += ',';
        key(code + "_wrong");
        WriteValue(out, c.wrong);
        out += ',';
        key(code + "_point");
        WriteValue(out, c.point);
        out += ',';
        key(code + "_void");
        // The member carries an underscore because void is a C++ keyword; the JSON key does
        // without it.
        WriteValue(out, c.void_);
    }
    out += ',';
    key("duration");
    WriteValue(out, v.duration);
    out += '}';
}

}  // namespace dto

namespace service {

namespace {

using domain::Result;
using domain::Status;

// The counters and totals of a result; the caller fills the names around them.
dto::HasilUjianData DataOf(const domain::HasilUjian& h) {
    dto::HasilUjianData d;
    d.id = h.Id;
    d.check_point_max = h.CheckPointMax;
    d.check_point = h.CheckPoint;
    d.check_point_auto = h.CheckPointAuto;
    d.check_point_manual = h.CheckPointManual;
    // The table holds pointers to members, so its order decides the slot in d.codes and with it
    // the number in the JSON keys: entry 0 comes out as code01. Reordering the table would change
    // what clients read under each key. d.codes needs at least as many slots as the table has
    // entries.
    for (std::size_t i = 0; i < domain::kHasilUjianCodes.size(); ++i) {
        const auto& c = domain::kHasilUjianCodes[i];
        d.codes[i] = {h.*c.correct, h.*c.wrong, h.*c.point, h.*c.void_};
    }
    d.duration = h.Duration;
    return d;
}

class hasilUjianService final : public domain::HasilUjianService {
public:
    hasilUjianService(container::Repository* r, container::Helper* h, const config::Config* cfg)
        : r_(r), h_(h), cfg_(cfg) {}

    Result<dto::Pagination<dto::HasilUjianData>> Index(const base::Ctx& ctx,
                                                       const dto::QueryHasilUjian& q) override {
        auto page = r_->HasilUjianRepository->Paginate(ctx, q);
        if (!page) {
            return hai::LogFail(ctx, "[ID:201221-7-587023]", page);
        }
        auto rows = Rows(ctx, page->data);
        if (!rows) {
            // Rows has already logged the failing read under its own id; this line adds the id of
            // the list call.
            return hai::LogFail(ctx, "[ID:201221-8-587023]", rows);
        }
        auto out = dto::SamePage<dto::HasilUjianData>(*page);
        out.data = std::move(*rows);
        return out;
    }

    // Follows the ids from record to record: the result leads to its answers, participant and
    // banksoal, and the participant leads to the jurusan, which therefore can only be read after
    // them. Any failed read ends the call, so a half-filled preview is not returned.
    Result<dto::HasilUjianPreviewData> Show(const base::Ctx& ctx, const std::string& id) override {
        auto h = r_->HasilUjianRepository->FindById(ctx, id);
        if (!h) {
            return hai::LogFail(ctx, "[ID:201113-1-521123]", h);
        }
        auto answers = r_->JawabanPesertaRepository->FindByPesertaIdAndJadwalIdAndBanksoalId(
            ctx, h->PesertaId, h->JadwalId, h->BanksoalId);
        if (!answers) {
            return hai::LogFail(ctx, "[ID:201113-1-541123]", answers);
        }
        auto p = r_->PesertaRepository->FindById(ctx, h->PesertaId);
        if (!p) {
            return hai::LogFail(ctx, "[ID:201114-1-031123]", p);
        }
        auto j = r_->JurusanRepository->FindById(ctx, p->JurusanId);
        if (!j) {
            return hai::LogFail(ctx, "[ID:201114-1-031123]", j);
        }
        auto b = r_->BanksoalRepository->FindById(ctx, h->BanksoalId);
        if (!b) {
            return hai::LogFail(ctx, "[ID:201114-1-161123]", b);
        }
        dto::HasilUjianPreviewData out;
        out.resume = DataOf(*h);
        out.resume.peserta = {p->Id, p->Nama, p->NoUjian, "", 0};
        out.resume.jurusan = {j->Id, j->Kode, j->Nama};
        out.resume.banksoal = {b->Id, b->KodeBanksoal, ""};
        out.answers.reserve(answers->size());
        for (const auto& a : *answers) {
            // A missing Jawab is sent as an empty string, so the reader cannot tell it from an
            // empty one by that field alone.
            out.answers.push_back({a.Id, a.BanksoalId, a.SoalId, a.PesertaId, a.JadwalId,
                                   a.Jawab.value_or(""), a.Answered, a.Checked, a.Point, a.RaguRagu,
                                   a.Iscorrect});
        }
        return out;
    }

    // Loads everything the workbook may need, one bulk query per table, puts it into a single
    // Excel object and returns the URL of the generated file. The three layouts differ only in the
    // generator called.
    Result<std::string> Excel(const base::Ctx& ctx, const dto::QueryHasilUjian& q) override {
        using collection::hasil_ujian::Excel;
        // The generators share one signature, so a plain function pointer can hold the choice.
        // Choosing before the reads means that an unknown type such as "4" is refused without a
        // query.
        Result<std::string> (*generate)(const Excel&) = nullptr;
        if (q.ExcelType == "1") {
            generate = collection::hasil_ujian::GenerateExcel;
        } else if (q.ExcelType == "2") {
            generate = collection::hasil_ujian::GenerateExcelVelvet;
        } else if (q.ExcelType == "3") {
            generate = collection::hasil_ujian::GenerateExcelMatcha;
        } else {
            return domain::ErrValidation();
        }
        auto jadwal = r_->JadwalRepository->FindById(ctx, q.JadwalId);
        if (!jadwal) {
            return hai::LogFail(ctx, "[ID:1711265995]", jadwal);
        }
        if (jadwal->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        std::vector<domain::Jurusan> jurusans;
        // Without ids in the query no lookup is made and the list stays empty; the same goes for
        // the groups below.
        if (!q.JurusanIds.empty()) {
            auto js = r_->JurusanRepository->FindByIds(ctx, q.JurusanIds);
            if (!js) {
                return hai::LogFail(ctx, "[ID:1712462699]", js);
            }
            jurusans = std::move(*js);
        }
        std::vector<domain::Group> groups;
        if (!q.GroupIds.empty()) {
            auto gs = r_->GroupRepository->FindByIds(ctx, q.GroupIds);
            if (!gs) {
                return hai::LogFail(ctx, "[ID:1712462764]", gs);
            }
            groups = std::move(*gs);
        }
        auto results = r_->HasilUjianRepository->Find(ctx, q);
        if (!results) {
            return hai::LogFail(ctx, "[ID:201221-2-597023]", results);
        }
        std::vector<std::string> peserta_ids, bank_ids;
        std::unordered_set<std::string> seen_bank;
        for (const auto& h : *results) {
            peserta_ids.push_back(h.PesertaId);
            // Many results can share a banksoal: X, X, Y asks for X and Y only. Participant ids
            // are passed on as they come, one for each result.
            if (seen_bank.insert(h.BanksoalId).second) {
                bank_ids.push_back(h.BanksoalId);
            }
        }
        std::vector<domain::Peserta> pesertas;
        std::vector<domain::JawabanPeserta> answers;
        // With no results the lists below stay empty and their queries are skipped, but the
        // workbook is still generated.
        if (!peserta_ids.empty()) {
            auto ps = r_->PesertaRepository->FindByIds(ctx, peserta_ids);
            if (!ps) {
                return hai::LogFail(ctx, "[ID:201221-3-597023]", ps);
            }
            pesertas = std::move(*ps);
            auto as = r_->JawabanPesertaRepository->FindByJadwalIdAndPesertaIds(ctx, q.JadwalId,
                                                                                peserta_ids);
            if (!as) {
                return hai::LogFail(ctx, "[ID:201221-4-597023]", as);
            }
            answers = std::move(*as);
        }
        std::vector<domain::Banksoal> banks;
        std::vector<domain::Soal> soals;
        std::vector<domain::JawabanSoal> options;
        if (!bank_ids.empty()) {
            auto bs = r_->BanksoalRepository->FindByIds(ctx, bank_ids);
            if (!bs) {
                return hai::LogFail(ctx, "[ID:201221-5-597023]", bs);
            }
            banks = std::move(*bs);
            auto ss = r_->SoalRepository->FindByBanksoalIds(ctx, bank_ids);
            if (!ss) {
                return hai::LogFail(ctx, "[ID:201221-6-597023]", ss);
            }
            soals = std::move(*ss);
            // The options belong to questions, so they can only be read once the questions of
            // these banks are loaded and their ids collected.
            std::vector<std::string> soal_ids;
            soal_ids.reserve(soals.size());
            for (const auto& s : soals) {
                soal_ids.push_back(s.Id);
            }
            if (!soal_ids.empty()) {
                auto os = r_->JawabanSoalRepository->FindBySoalIds(ctx, soal_ids);
                if (!os) {
                    return hai::LogFail(ctx, "[ID:201320-1-030023]", os);
                }
                options = std::move(*os);
            }
        }
        std::vector<std::string> competence_ids;
        for (const auto& b : banks) {
            // The id may be absent or present but empty. Both count as no competence, and neither
            // may reach the query below.
            if (b.CompetenceId && !b.CompetenceId->empty()) {
                competence_ids.push_back(*b.CompetenceId);
            }
        }
        std::vector<domain::CompetenceItem> items;
        if (!competence_ids.empty()) {
            auto is = r_->CompetenceRepository->FindItemByCompetence(ctx, competence_ids);
            if (!is) {
                return is.error();
            }
            items = std::move(*is);
        }
        // The loaded lists and the jadwal are moved into the book and must not be read after this.
        // The config is passed on as a pointer, so it has to outlive the book.
        auto book = collection::hasil_ujian::NewExcel(
            std::move(*results), std::move(pesertas), std::move(answers), std::move(soals),
            std::move(banks), std::move(options), std::move(*jadwal), std::move(items),
            std::move(jurusans), std::move(groups), cfg_);
        auto path = generate(book);
        if (!path) {
            return hai::LogFail(ctx, "[ID:201221-7-597023]", path);
        }
        // The generator yields a path, and the caller receives the URL that the storage helper
        // makes of it.
        return h_->StorageHelper->GetAssetURL(*path);
    }

    // Goes on after a failure and reports at the end. If 3 of 40 results fail, the error carries
    // 3, 40 and the reason of the first failure, while the other 37 stay rebuilt.
    Status Regenerate(const base::Ctx& ctx, const std::string& jadwal_id) override {
        auto results = r_->HasilUjianRepository->FindByJadwalId(ctx, jadwal_id);
        if (!results) {
            return hai::LogFail(ctx, "[ID:1714639254]", results);
        }
        std::size_t failed = 0;
        domain::Error first;
        // The list was read in full before the loop, so the deletions made by RegenerateOne do not
        // disturb the walk.
        for (const auto& h : *results) {
            if (auto st = RegenerateOne(ctx, h); !st) {
                // Only the first error supplies the reason; later ones just raise the count.
                if (failed == 0) {
                    first = st.error();
                }
                ++failed;
            }
        }
        if (failed == 0) {
            return domain::Ok();
        }
        // The database's own words stay in the log lines of each failure.
        const std::string reason = first.Is(base::Error::Kind::kSystem)
                                       ? std::string("terjadi kesalahan pada server")
                                       : first.message;
        return domain::ErrRegenerateFailed(failed, results->size(), reason);
    }

private:
    // One attempt in one transaction: the old result, its corrections and
    // checks go only together with the new result coming in.
    Status RegenerateOne(const base::Ctx& ctx, const domain::HasilUjian& h) {
        auto opened = r_->DbRepository->Begin(ctx);
        if (!opened) {
            return hai::LogFail(ctx, "[ID:1714639314]" + h.Id, opened);
        }
        repository::TxScope tx(ctx, std::move(*opened));
        // Deletes by attempt rather than by the result's own id, and before the finish step runs,
        // so the old result has made way when the new one comes in.
        if (auto st = r_->HasilUjianRepository->DeleteByUjianId(*tx, h.UjianId); !st) {
            return hai::LogFail(ctx, "[ID:1714639314]" + h.Id, st);
        }
        auto attempt = r_->SiswaUjianRepository->FindById(*tx, h.UjianId);
        if (!attempt) {
            return hai::LogFail(ctx, "[ID:1714639553]" + h.Id, attempt);
        }
        // The commit in this branch keeps the deletion above: the leftover result disappears and
        // the call counts as a success.
        if (attempt->Id.empty()) {
            // A result of an attempt that is gone has nothing to be rebuilt from.
            return tx.Commit();
        }
        // The recorded checks go first, then the checked marks on the answers, so that the finish
        // step below starts from unchecked answers.
        if (auto st =
                r_->CheckAnswerRepository->DeleteByJadwalAndPeserta(*tx, h.JadwalId, h.PesertaId);
            !st) {
            return hai::LogFail(ctx, "[ID:1714640402]" + h.Id, st);
        }
        if (auto st = r_->JawabanPesertaRepository->ResetChecked(*tx, h.JadwalId, h.BanksoalId,
                                                                 h.PesertaId);
            !st) {
            return hai::LogFail(ctx, "[ID:1732408849] " + h.Id, st);
        }
        // A copy, so that attempt keeps the status, finish time and remaining time as they were
        // read; all three are still needed below.
        domain::SiswaUjian running = *attempt;
        running.StatusUjian = domain::kUjianRunning;
        // Puts the attempt back to running so that it can be finished again. The status read above
        // is passed along as the expected one, which lets the update notice that another request
        // changed the attempt in the meantime.
        auto reopened = r_->SiswaUjianRepository->Update(*tx, running, domain::su::kStatusUjian,
                                                         attempt->StatusUjian);
        if (!reopened) {
            return hai::LogFail(ctx, "[ID:1714639631]" + h.Id, reopened);
        }
        // A lost race is not a failed call: reopened holds false without an error, so it is logged
        // by hand and returned as an error of its own. Nothing has been committed at this point.
        if (!*reopened) {
            hai::Error(ctx, "[ID:1714639631]" + h.Id, "attempt changed meanwhile");
            return domain::ErrRaceConditionError();
        }
        // The times come from attempt, as read before the reopening, and the duration from h,
        // whose row has already been deleted in this transaction. Handing them over lets the
        // finish step keep the original values.
        const domain::EvaluateHelper::Kept kept{attempt->SelesaiUjian, attempt->SisaWaktu,
                                                h.Duration};
        // Runs on *tx, so the new result shares the transaction with the deletions above.
        if (auto st = h_->EvaluationHelper->FinishExamIn(*tx, attempt->Id, kept); !st) {
            return hai::LogFail(ctx, "[ID:1714639746]" + h.Id, st);
        }
        // A failed commit is returned as an error, so Regenerate counts this result as failed.
        if (auto st = tx.Commit(); !st) {
            return hai::LogFail(ctx, "[ID:1714639746]" + h.Id, st);
        }
        return domain::Ok();
    }

    // Two bulk reads for the whole page: its participants, then their majors.
    Result<std::vector<dto::HasilUjianData>> Rows(const base::Ctx& ctx,
                                                  const std::vector<domain::HasilUjian>& hs) {
        std::unordered_map<std::string, domain::Peserta> pesertas;
        std::unordered_map<std::string, domain::Jurusan> jurusans;
        std::vector<std::string> peserta_ids;
        for (const auto& h : hs) {
            peserta_ids.push_back(h.PesertaId);
        }
        // An empty page makes no queries and falls through to an empty list.
        if (!peserta_ids.empty()) {
            auto ps = r_->PesertaRepository->FindByIds(ctx, peserta_ids);
            if (!ps) {
                return hai::LogFail(ctx, "[ID:201221-9-587023]", ps);
            }
            std::vector<std::string> jurusan_ids;
            for (auto& p : *ps) {
                // Must be copied out before the next line moves p into the map.
                jurusan_ids.push_back(p.JurusanId);
                pesertas.emplace(p.Id, std::move(p));
            }
            auto js = r_->JurusanRepository->FindByIds(ctx, jurusan_ids);
            if (!js) {
                return hai::LogFail(ctx, "[ID:201221-1-597023]", js);
            }
            for (auto& j : *js) {
                jurusans.emplace(j.Id, std::move(j));
            }
        }
        std::vector<dto::HasilUjianData> out;
        out.reserve(hs.size());
        for (const auto& h : hs) {
            auto d = DataOf(h);
            // A result is returned even if its participant is missing, with its counters filled
            // and its names left blank. The jurusan is looked up inside this branch because its id
            // comes from the participant.
            if (auto p = pesertas.find(h.PesertaId); p != pesertas.end()) {
                d.peserta = {p->second.Id, p->second.Nama, p->second.NoUjian, "", 0};
                if (auto j = jurusans.find(p->second.JurusanId); j != jurusans.end()) {
                    d.jurusan = {j->second.Id, j->second.Kode, j->second.Nama};
                }
            }
            out.push_back(std::move(d));
        }
        return out;
    }

    // All three are borrowed, not owned, and must outlive the service.
    container::Repository* r_;
    container::Helper* h_;
    const config::Config* cfg_;
};

// Gives one participant a short list of results: the id, the alias of the jadwal and the
// CheckPoint, without answers or counters.
class hasilUjianPesertaService final : public domain::HasilUjianPesertaService {
public:
    explicit hasilUjianPesertaService(container::Repository* r) : r_(r) {}

    Result<std::vector<dto::HasilUjianShort>> Index(const base::Ctx& ctx,
                                                    const std::string& peserta_id) override {
        // Uses the bulk lookup with a list of one id.
        auto hs = r_->HasilUjianRepository->FindByPesertaIds(ctx, {peserta_id});
        if (!hs) {
            return hai::LogFail(ctx, "[ID:201014-1-043123]", hs);
        }
        std::vector<std::string> jadwal_ids;
        for (const auto& h : *hs) {
            jadwal_ids.push_back(h.JadwalId);
        }
        // Keyed by id, so several results of the same jadwal share one entry; emplace keeps the
        // first if an id comes back twice.
        std::unordered_map<std::string, domain::Jadwal> jadwals;
        if (!jadwal_ids.empty()) {
            auto js = r_->JadwalRepository->FindByIds(ctx, jadwal_ids);
            if (!js) {
                return hai::LogFail(ctx, "[ID:201014-1-083123]", js);
            }
            for (auto& j : *js) {
                jadwals.emplace(j.Id, std::move(j));
            }
        }
        std::vector<dto::HasilUjianShort> out;
        for (const auto& h : *hs) {
            auto j = jadwals.find(h.JadwalId);
            // A jadwal that was not found counts as one that does not allow viewing, so its
            // results are left out. The first test also keeps the iterator from being read when it
            // points at the end.
            if (j != jadwals.end() && j->second.ViewResult) {
                out.push_back({h.Id, j->second.Alias, h.CheckPoint});
            }
        }
        return out;
    }

private:
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::HasilUjianService> NewHasilUjian(container::Repository* r,
                                                         container::Helper* h,
                                                         const config::Config* cfg) {
    return std::make_unique<hasilUjianService>(r, h, cfg);
}

std::unique_ptr<domain::HasilUjianPesertaService> NewHasilUjianPeserta(container::Repository* r) {
    return std::make_unique<hasilUjianPesertaService>(r);
}

}  // namespace service
