#include "internal/service/hasil_ujian_service.hpp"

#include <unordered_map>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/jadwal.hpp"
#include "domain/jawaban_peserta.hpp"
#include "domain/jurusan.hpp"
#include "domain/peserta.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/record.hpp"

namespace dto {

void WriteValue(std::string& out, const HasilUjianData& v) {
    using util::json::WriteValue;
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

// The counters and totals of a result; the caller fills the names around them.
dto::HasilUjianData DataOf(const domain::HasilUjian& h) {
    dto::HasilUjianData d;
    d.id = h.Id;
    d.check_point_max = h.CheckPointMax;
    d.check_point = h.CheckPoint;
    d.check_point_auto = h.CheckPointAuto;
    d.check_point_manual = h.CheckPointManual;
    for (std::size_t i = 0; i < domain::kHasilUjianCodes.size(); ++i) {
        const auto& c = domain::kHasilUjianCodes[i];
        d.codes[i] = {h.*c.correct, h.*c.wrong, h.*c.point, h.*c.void_};
    }
    d.duration = h.Duration;
    return d;
}

class hasilUjianService final : public domain::HasilUjianService {
public:
    explicit hasilUjianService(container::Repository* r) : r_(r) {}

    Result<dto::Pagination<dto::HasilUjianData>> Index(const base::Ctx& ctx,
                                                       const dto::QueryHasilUjian& q) override {
        auto page = r_->HasilUjianRepository->Paginate(ctx, q);
        if (!page) {
            return hai::LogFail(ctx, "[ID:201221-7-587023]", page);
        }
        auto rows = Rows(ctx, page->data);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201221-8-587023]", rows);
        }
        dto::Pagination<dto::HasilUjianData> out;
        out.per_page = page->per_page;
        out.current_page = page->current_page;
        out.last_page = page->last_page;
        out.from = page->from;
        out.to = page->to;
        out.total = page->total;
        out.data = std::move(*rows);
        return out;
    }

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
            out.answers.push_back({a.Id, a.BanksoalId, a.SoalId, a.PesertaId, a.JadwalId,
                                   a.Jawab.value_or(""), a.Answered, a.Checked, a.Point, a.RaguRagu,
                                   a.Iscorrect});
        }
        return out;
    }

private:
    // Two bulk reads for the whole page: its participants, then their majors.
    Result<std::vector<dto::HasilUjianData>> Rows(const base::Ctx& ctx,
                                                  const std::vector<domain::HasilUjian>& hs) {
        std::unordered_map<std::string, domain::Peserta> pesertas;
        std::unordered_map<std::string, domain::Jurusan> jurusans;
        std::vector<std::string> peserta_ids;
        for (const auto& h : hs) {
            peserta_ids.push_back(h.PesertaId);
        }
        if (!peserta_ids.empty()) {
            auto ps = r_->PesertaRepository->FindByIds(ctx, peserta_ids);
            if (!ps) {
                return hai::LogFail(ctx, "[ID:201221-9-587023]", ps);
            }
            std::vector<std::string> jurusan_ids;
            for (auto& p : *ps) {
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

    container::Repository* r_;
};

class hasilUjianPesertaService final : public domain::HasilUjianPesertaService {
public:
    explicit hasilUjianPesertaService(container::Repository* r) : r_(r) {}

    Result<std::vector<dto::HasilUjianShort>> Index(const base::Ctx& ctx,
                                                    const std::string& peserta_id) override {
        auto hs = r_->HasilUjianRepository->FindByPesertaIds(ctx, {peserta_id});
        if (!hs) {
            return hai::LogFail(ctx, "[ID:201014-1-043123]", hs);
        }
        std::vector<std::string> jadwal_ids;
        for (const auto& h : *hs) {
            jadwal_ids.push_back(h.JadwalId);
        }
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

std::unique_ptr<domain::HasilUjianService> NewHasilUjian(container::Repository* r) {
    return std::make_unique<hasilUjianService>(r);
}

std::unique_ptr<domain::HasilUjianPesertaService> NewHasilUjianPeserta(container::Repository* r) {
    return std::make_unique<hasilUjianPesertaService>(r);
}

}  // namespace service
