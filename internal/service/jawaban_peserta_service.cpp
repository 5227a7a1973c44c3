#include "internal/service/jawaban_peserta_service.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/cache.hpp"
#include "domain/competence.hpp"
#include "domain/error.hpp"
#include "domain/evaluate.hpp"
#include "domain/exam_bank.hpp"
#include "domain/jadwal.hpp"
#include "domain/siswa_ujian.hpp"
#include "domain/soal.hpp"
#include "domain/storage.hpp"
#include "dto/auth.hpp"
#include "dto/jadwal_req.hpp"
#include "internal/collection/delta.hpp"
#include "internal/collection/gama.hpp"
#include "internal/config/config.hpp"
#include "internal/repository/exam_bank_repository.hpp"
#include "internal/util/attempt_ends.hpp"
#include "internal/util/busy_marks.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/local_day.hpp"
#include "internal/util/record.hpp"
#include "internal/util/validator.hpp"

namespace service {

namespace {

using domain::JawabanPeserta;
using domain::Result;
using domain::SiswaUjian;
using domain::Status;

// Answers already on their way when the time ran out still count.
constexpr double kAnswerGrace = 30;
constexpr std::size_t kMaxImageDataUrl = 5u << 20;
constexpr int kMaxImages = 10;
constexpr int kEssay = 2;

// Seconds since the attempt's effective start; a start that does not read
// lies infinitely far back.
double Elapsed(const SiswaUjian& u, base::SystemTime now) {
    if (u.MulaiUjianShadow) {
        if (auto start = util::ParseLocalDateTime(*u.MulaiUjianShadow)) {
            return std::chrono::duration<double>(now - *start).count();
        }
    }
    return std::numeric_limits<double>::infinity();
}

// A bank's paper entries and supports, made once per snapshot.
struct BankPaper {
    collection::PaperPieces pieces;
    std::shared_ptr<const std::string> supports;  // the reply's list, written out
};

// The bank's supports as the reply lists them: stored files as public
// addresses.
std::shared_ptr<const std::string> BankSupports(const domain::Banksoal& bank,
                                                const domain::StorageHelper& storage) {
    std::vector<dto::BanksoalSupportData> supports;
    if (bank.Supports && !util::json::Read(*bank.Supports, supports)) {
        supports.clear();
    }
    for (auto& s : supports) {
        if (s.type == "SP_REFERENCE" || s.type == "LT_DIRECT") {
            s.value = storage.GetAssetURL(s.value);
        }
    }
    return std::make_shared<const std::string>(util::json::ToJson(supports));
}

// Where a read takes its bank from: the snapshot shared by every read while
// the exam cache is on, else rows read for this call alone.
struct BankSource {
    std::shared_ptr<const domain::ExamBank> snap;
    domain::Banksoal bank;  // without a snapshot
    std::int64_t total_part = 0;

    const domain::Banksoal& Bank() const { return snap ? snap->bank : bank; }
    std::int64_t TotalPart() const {
        if (!snap) {
            return total_part;
        }
        return snap->has_competence ? snap->competence.TotalPart : 0;
    }
    // None without a snapshot.
    std::shared_ptr<const BankPaper> Paper(const domain::StorageHelper& storage,
                                           std::string_view base_url) const {
        if (!snap) {
            return nullptr;
        }
        return snap->Derived<BankPaper>([&](const domain::ExamBank& b) {
            return BankPaper{collection::PreparePaper(b.soals, b.options, storage, base_url),
                             BankSupports(b.bank, storage)};
        });
    }
};

class jawabanPesertaService final : public domain::JawabanPesertaService {
public:
    jawabanPesertaService(container::Repository* r, container::Helper* h, const config::Config* cfg)
        : r_(r), h_(h), cfg_(cfg) {}

    Result<dto::DeltaRes> Index(const base::Ctx& ctx) override {
        const std::string& pid = ctx.peserta->id;
        auto mark = marks_.Take("delta:" + pid);
        if (!mark) {
            hai::Error(ctx, "[ID:1733415990]", "concurrent prevention in delta");
            return domain::ErrRaceConditionError();
        }
        // The attempt, its part's slots and the clock in one round trip. A
        // start time the statement cannot read as a date fails it; the plain
        // read then leaves the clock to the steps below. A read out of time
        // is not tried again.
        const auto now = std::chrono::system_clock::now();
        auto read = r_->SiswaUjianRepository->FindActiveLatestWithPartTicking(ctx, pid, now);
        if (!read && !read.error().Is(domain::Error::Kind::kDeadline)) {
            read = r_->SiswaUjianRepository->FindActiveLatestWithPart(ctx, pid);
        }
        if (!read) {
            return hai::LogFail(ctx, "[ID:201222-7-017023]", read);
        }
        SiswaUjian* attempt = &read->attempt;
        if (attempt->Id.empty()) {
            ends_.Ended(pid);
            hai::Error(ctx, "[ID:201222-8-017023]", "");
            return domain::ErrUjianNotFound();
        }
        std::vector<JawabanPeserta>& slots = read->slots;
        auto jadwal = Schedule(ctx, attempt->JadwalId);
        if (!jadwal) {
            return hai::LogFail(ctx, "[ID:201222-1-027023]", jadwal);
        }
        const domain::Jadwal& schedule = **jadwal;
        dto::JadwalSetting setting;
        if (!util::json::Read(schedule.Setting, setting)) {
            setting = {};
        }
        auto source = BankOf(ctx, attempt->BanksoalId);
        if (!source) {
            return source.error();
        }
        const domain::Banksoal& bank = source->Bank();
        const bool blueprint = bank.CompetenceId && !bank.CompetenceId->empty();
        const std::int64_t total_part = !blueprint ? 1 : source->TotalPart();
        if (slots.empty()) {
            // A blueprint part may hold no question: the sheet of the other
            // parts stands, and is never saved twice.
            auto built = r_->JawabanPesertaRepository->ExistsByPesertaIdAndJadwalId(
                ctx, pid, attempt->JadwalId);
            if (!built) {
                return hai::LogFail(ctx, "[ID:201222-9-017023]", built);
            }
            if (!*built) {
                if (auto st = Build(ctx, *attempt, *source, schedule, blueprint); !st) {
                    return st.error();
                }
                auto again = r_->JawabanPesertaRepository->FindByPesertaIdAndJadwalIdAndPart(
                    ctx, pid, attempt->JadwalId, attempt->LastPart);
                if (!again) {
                    return hai::LogFail(ctx, "[ID:201222-8-027023]", again);
                }
                slots = std::move(*again);
            }
        }
        // The part's questions: from the bank's snapshot, and from the
        // database for any the snapshot lacks (all of them without one).
        std::shared_ptr<const BankPaper> paper = source->Paper(*h_->StorageHelper, BaseUrl());
        std::vector<std::string> soal_ids;
        for (const auto& s : slots) {
            if (!paper || !paper->pieces.contains(s.SoalId)) {
                soal_ids.push_back(s.SoalId);
            }
        }
        collection::PaperPieces missing;
        if (!soal_ids.empty()) {
            auto q = r_->SoalRepository->FindByIds(ctx, soal_ids);
            if (!q) {
                return hai::LogFail(ctx, "[ID:201222-9-027023]", q);
            }
            auto o = r_->JawabanSoalRepository->FindBySoalIds(ctx, soal_ids);
            if (!o) {
                return hai::LogFail(ctx, "[ID:201222-10-027023]", o);
            }
            missing = collection::PreparePaper(*q, *o, *h_->StorageHelper, BaseUrl());
        }

        dto::DeltaRes out;
        const double elapsed = Elapsed(*attempt, now);
        if (elapsed > schedule.Lama) {
            if (auto st = h_->EvaluationHelper->FinishExam(ctx, attempt->Id); !st) {
                return hai::LogFail(ctx, "[ID:201222-11-027023]", st);
            }
            ends_.Ended(pid);
            out.finished = true;
        } else {
            ends_.Running(pid,
                          now + std::chrono::duration_cast<base::SystemTime::duration>(
                                    std::chrono::duration<double>(schedule.Lama - elapsed)),
                          now);
            const std::int64_t left =
                schedule.Lama - static_cast<std::int64_t>(std::trunc(elapsed));
            // Only the clock, and only while running: a part change or a
            // finish that landed meanwhile stays. Written again where the
            // read's own differs (a schedule changed within the cache's
            // window, a change of the clocks' offset).
            if (read->clock != left) {
                auto st = r_->SiswaUjianRepository->UpdateClock(ctx, attempt->Id, left,
                                                                base::NullTime(now));
                if (!st) {
                    return hai::LogFail(ctx, "[ID:201222-1-037023]", st);
                }
            }
            attempt->SisaWaktu = left;
        }

        static const collection::PaperPieces kNone;
        out.answers =
            collection::Delta({paper ? &paper->pieces : &kNone, &missing}, slots, setting.acak_opsi,
                              *h_->StorageHelper, collection::NewDraw());
        out.supports.json = paper ? paper->supports : BankSupports(bank, *h_->StorageHelper);
        out.detail.sisa_waktu = attempt->SisaWaktu;
        out.detail.allow_void = setting.allow_void;
        out.detail.last_part = attempt->LastPart;
        out.detail.total_part = total_part;
        out.detail.transition = attempt->TransitionState;
        if (attempt->TransitionState) {
            const auto unix_now = std::chrono::duration<double>(now.time_since_epoch()).count();
            out.detail.transition_wait = static_cast<std::int64_t>(
                std::trunc(static_cast<double>(attempt->TransitionStart + schedule.TransitionTime) -
                           unix_now));
        }
        return out;
    }

    bool TimeOver(const base::Ctx& ctx) override {
        return ctx.peserta && ends_.Over(ctx.peserta->id, std::chrono::system_clock::now());
    }

    Status Store(const base::Ctx& ctx, const std::string& id, const std::string& jawab) override {
        const std::string& pid = ctx.peserta->id;
        static constexpr SlotCodes kCodes{
            .attempt_read = "[ID:201222-2-037023]",
            .attempt_missing = "[ID:201222-3-037023]",
            .not_running = "[ID:201222-6-037023]",
            .slot_missing = "[ID:201222-5-037023]",
            .other_schedule = "[ID:201222-6-037023]",
        };
        // The checks and the write in one statement. A start time the
        // statement cannot read as a date fails it; the steps one by one then
        // hold the attempt to it. A call out of time is not tried again.
        const util::StudentAnswerTypes types(jawab);
        auto done = r_->JawabanPesertaRepository->StoreAnswer(
            ctx, pid, id, jawab, types.fits, types.erases, static_cast<std::int64_t>(kAnswerGrace),
            std::chrono::system_clock::now());
        if (!done && !done.error().Is(domain::Error::Kind::kDeadline)) {
            return StoreStepByStep(ctx, id, jawab, types, kCodes);
        }
        if (!done) {
            return hai::LogFail(ctx, kCodes.attempt_read, done);
        }
        if (done->stored) {
            return domain::Ok();
        }
        // Refused: which check it was is told apart here, in their order,
        // from what the statement read.
        auto found = CheckSlot(ctx, done->read, kCodes);
        if (!found) {
            return found.error();
        }
        if (auto fits = AnswerFits(ctx, done->tipe_soal, types); !fits) {
            return fits;
        }
        return Stored(false);
    }

    Status Doubt(const base::Ctx& ctx, const std::string& id, bool ragu) override {
        const std::string& pid = ctx.peserta->id;
        // The update itself holds to a running attempt and its schedule.
        static constexpr SlotCodes kCodes{
            .attempt_read = "[ID:201121-1-272123]",
            .attempt_missing = "[ID:201121-2-272123]",
            .slot_missing = "[ID:201121-4-272123]",
        };
        auto found = RunningSlot(ctx, id, kCodes);
        if (!found) {
            return found.error();
        }
        const auto& [attempt, slot] = *found;
        auto set = r_->JawabanPesertaRepository->UpdateRagu(ctx, slot.Id, pid, attempt.Id, ragu);
        if (!set) {
            return hai::LogFail(ctx, "[ID:201121-1-282123]", set);
        }
        if (!*set) {
            hai::Error(ctx, "[ID:201121-1-282123]", "");
            return domain::ErrUjianInvalid();
        }
        return domain::Ok();
    }

    Result<dto::UploadAnswerRes> Upload(const base::Ctx& ctx,
                                        const std::string& id,
                                        const std::string& data_url) override {
        const std::string& pid = ctx.peserta->id;
        // The slot is checked before anything is stored, so a refused upload
        // leaves no file behind.
        static constexpr SlotCodes kCodes{
            .attempt_read = "[ID:1710048934]",
            .attempt_missing = "[ID:1710048942]",
            .not_running = "[ID:1710048942]",
            .not_running_is_missing = true,
            .slot_missing = "[ID:1710048942]",
            .other_schedule = "[ID:1710048942]",
        };
        auto found = RunningSlot(ctx, id, kCodes);
        if (!found) {
            return found.error();
        }
        const auto& [attempt, slot] = *found;
        auto soal = QuestionOf(ctx, attempt.BanksoalId, slot.SoalId);
        if (!soal) {
            return hai::LogFail(ctx, "[ID:1710048934]", soal);
        }
        if (soal->TipeSoal != kEssay) {
            hai::Error(ctx, "[ID:1710048942]", "");
            return domain::ErrAnswerInvalid();
        }
        if (data_url.size() > kMaxImageDataUrl) {
            hai::Error(ctx, "[ID:1710048706]", "image too large");
            return domain::ErrAnswerImageSize();
        }
        dto::FillEsayStudent essay;
        if (slot.Jawab && !util::json::Read(*slot.Jawab, essay)) {
            essay = {};
        }
        if (essay.images.size() >= static_cast<std::size_t>(kMaxImages)) {
            hai::Error(ctx, "[ID:1710049163]", "too many images");
            return domain::ErrAnswerImageCount();
        }
        auto path = h_->StorageHelper->StoreBase64Image("student-answers", data_url);
        if (!path) {
            return hai::LogFail(ctx, "[ID:1710048706]", path);
        }
        dto::AnswerImage image{util::NewULID(), *path};
        auto appended = r_->JawabanPesertaRepository->AppendImage(
            ctx, slot.Id, pid, attempt.Id, image, kMaxImages, std::chrono::system_clock::now());
        if (!appended) {
            return hai::LogFail(ctx, "[ID:1710049163]", appended);
        }
        if (!*appended) {
            hai::Error(ctx, "[ID:1710049163]", "");
            return domain::ErrUjianInvalid();
        }
        dto::UploadAnswerRes out;
        out.url = h_->StorageHelper->GetAssetURL(*path);
        out.image = {image.id, image.text};
        return out;
    }

private:
    // The participant's latest active attempt and one of its answer slots, as
    // the answer routes check them: codes left empty are checks left out.
    struct SlotCodes {
        std::string_view attempt_read = {}, attempt_missing = {};
        std::string_view not_running = {};    // the attempt is not running
        bool not_running_is_missing = false;  // refused as a missing exam, not an invalid one
        std::string_view slot_missing = {};
        std::string_view other_schedule = {};  // the slot is of another schedule
    };
    struct AttemptSlot {
        SiswaUjian attempt;
        JawabanPeserta slot;
    };

    // Store's steps one statement each: the read, the question, the write.
    Status StoreStepByStep(const base::Ctx& ctx,
                           const std::string& id,
                           const std::string& jawab,
                           const util::StudentAnswerTypes& types,
                           const SlotCodes& codes) {
        const std::string& pid = ctx.peserta->id;
        auto found = RunningSlot(ctx, id, codes);
        if (!found) {
            return found.error();
        }
        const auto& [attempt, slot] = *found;
        auto soal = QuestionOf(ctx, attempt.BanksoalId, slot.SoalId);
        if (!soal) {
            return hai::LogFail(ctx, "[ID:201222-7-037023]", soal);
        }
        const auto tipe =
            soal->Id.empty() ? std::nullopt : std::optional<std::int64_t>(soal->TipeSoal);
        if (auto fits = AnswerFits(ctx, tipe, types); !fits) {
            return fits;
        }
        auto stored = r_->JawabanPesertaRepository->UpdateAnswer(
            ctx, slot.Id, pid, attempt.Id, jawab, !types.Erases(soal->TipeSoal),
            std::chrono::system_clock::now());
        if (!stored) {
            return stored.error();
        }
        return Stored(*stored);
    }

    // An answer's question checks: a question the database holds (its type,
    // none when it holds none), of a type the answer fits.
    static Status AnswerFits(const base::Ctx& ctx,
                             std::optional<std::int64_t> tipe_soal,
                             const util::StudentAnswerTypes& types) {
        if (!tipe_soal) {
            hai::Error(ctx, "[ID:201222-8-037023]", "");
            return domain::ErrUjianNotFound();
        }
        if (!types.Fits(*tipe_soal)) {
            hai::Error(ctx, "[ID:201222-1-047023]", "");
            return domain::ErrAnswerInvalid();
        }
        return domain::Ok();
    }

    static Status Stored(bool stored) {
        if (!stored) {
            // The attempt was finished while the answer was on its way.
            return domain::ErrUjianInvalid();
        }
        return domain::Ok();
    }

    // The attempt and the slot an answer goes to; an answer too late finishes
    // the attempt and is refused (see Late).
    Result<AttemptSlot> RunningSlot(const base::Ctx& ctx,
                                    const std::string& id,
                                    const SlotCodes& codes) {
        const std::string& pid = ctx.peserta->id;
        // The attempt and the slot in one round trip.
        auto read = r_->JawabanPesertaRepository->FindActiveLatestWithSlot(ctx, pid, id);
        if (!read) {
            return hai::LogFail(ctx, codes.attempt_read, read);
        }
        return CheckSlot(ctx, *read, codes);
    }

    // The checks of RunningSlot on what its read brought.
    Result<AttemptSlot> CheckSlot(const base::Ctx& ctx,
                                  domain::AttemptWithSlots& read,
                                  const SlotCodes& codes) {
        SiswaUjian* attempt = &read.attempt;
        if (attempt->Id.empty()) {
            hai::Error(ctx, codes.attempt_missing, "");
            return domain::ErrUjianNotFound();
        }
        if (!codes.not_running.empty() && attempt->StatusUjian != domain::kUjianRunning) {
            hai::Error(ctx, codes.not_running, "");
            return codes.not_running_is_missing ? domain::ErrUjianNotFound()
                                                : domain::ErrUjianInvalid();
        }
        if (read.slots.empty()) {
            hai::Error(ctx, codes.slot_missing, "");
            return domain::ErrUjianNotFound();
        }
        JawabanPeserta& slot = read.slots.front();
        if (!codes.other_schedule.empty() && slot.JadwalId != attempt->JadwalId) {
            hai::Error(ctx, codes.other_schedule, "");
            return domain::ErrUjianInvalid();
        }
        if (auto st = Late(ctx, *attempt); !st) {
            return st.error();
        }
        return AttemptSlot{std::move(*attempt), std::move(slot)};
    }

    // An answer after the working time and its grace finishes the attempt
    // that nobody polled any more, and is refused.
    Status Late(const base::Ctx& ctx, const SiswaUjian& attempt) {
        auto jadwal = Schedule(ctx, attempt.JadwalId);
        if (!jadwal) {
            return hai::LogFail(ctx, "[ID:201222-1-027023]", jadwal);
        }
        const double elapsed = Elapsed(attempt, std::chrono::system_clock::now());
        if (elapsed <= (*jadwal)->Lama + kAnswerGrace) {
            return domain::Ok();
        }
        if (auto st = h_->EvaluationHelper->FinishExam(ctx, attempt.Id); !st) {
            return hai::LogFail(ctx, "[ID:201222-11-027023]", st);
        }
        return domain::ErrUjianInvalid();
    }

    bool CacheOn() const { return cfg_->Server.ServerCacheInExam; }
    std::string_view BaseUrl() const { return cfg_->Server.ServerAssetURL; }

    Result<std::shared_ptr<const domain::Jadwal>> Schedule(const base::Ctx& ctx,
                                                           const std::string& jadwal_id) {
        bool hit = false;
        auto found = repository::ExamSchedule(*r_->CacheExamRepository, *r_->JadwalRepository,
                                              CacheOn(), ctx, jadwal_id, &hit);
        if (hit) {
            hai::Info(ctx, "[ID:1710924999] schedule by id from cache");
        }
        return found;
    }

    // The bank, and its blueprint's number of parts; failures are logged.
    Result<BankSource> BankOf(const base::Ctx& ctx, const std::string& bank_id) {
        BankSource out;
        if (CacheOn()) {
            auto snap = r_->ExamBankRepository->FindById(ctx, bank_id);
            if (!snap) {
                return hai::LogFail(ctx, "[ID:201222-5-027023]", snap);
            }
            out.snap = std::move(*snap);
            return out;
        }
        auto bank = r_->BanksoalRepository->FindById(ctx, bank_id);
        if (!bank) {
            return hai::LogFail(ctx, "[ID:201222-5-027023]", bank);
        }
        out.bank = std::move(*bank);
        if (out.bank.CompetenceId && !out.bank.CompetenceId->empty()) {
            auto comp = r_->CompetenceRepository->FindById(ctx, *out.bank.CompetenceId);
            if (!comp) {
                return hai::LogFail(ctx, "[ID:1709732980]", comp);
            }
            out.total_part = comp->Id.empty() ? 0 : comp->TotalPart;
        }
        return out;
    }

    // The question's type for an answer: from the bank's snapshot while the
    // exam cache is on, else (or when the snapshot lacks it) from the
    // database. An empty id: no such question.
    Result<domain::Soal> QuestionOf(const base::Ctx& ctx,
                                    const std::string& bank_id,
                                    const std::string& soal_id) {
        if (CacheOn()) {
            auto snap = r_->ExamBankRepository->FindById(ctx, bank_id);
            if (!snap) {
                return snap.error();
            }
            if (const domain::Soal* q = (*snap)->FindSoal(soal_id)) {
                return *q;
            }
        }
        return r_->SoalRepository->FindById(ctx, soal_id);
    }

    Status Build(const base::Ctx& ctx,
                 const SiswaUjian& attempt,
                 const BankSource& source,
                 const domain::Jadwal& jadwal,
                 bool blueprint) {
        const domain::Banksoal& bank = source.Bank();
        std::vector<domain::Soal> read_soals;
        std::vector<domain::JawabanSoal> read_options;
        std::vector<domain::CompetenceItem> items;
        const std::vector<domain::Soal>* soals = &read_soals;
        const std::vector<domain::JawabanSoal>* options = &read_options;
        if (source.snap) {
            soals = &source.snap->soals;
            if (!soals->empty()) {
                hai::Info(ctx, "[ID:1710925625] questions from cache");
            }
        } else {
            auto q = r_->SoalRepository->FindByBanksoalId(ctx, bank.Id,
                                                          static_cast<int>(bank.SequenceType));
            if (!q) {
                return hai::LogFail(ctx, "[ID:201222-2-027023]", q);
            }
            read_soals = std::move(*q);
        }
        if (soals->empty()) {
            hai::Error(ctx, "[ID:201222-3-027023]", "");
            return domain::ErrSoalNotFound();
        }
        if (source.snap) {
            options = &source.snap->options;
            hai::Info(ctx, "[ID:1710926138] question's answer from cache");
            if (blueprint) {
                items = source.snap->items;
            }
        } else {
            std::vector<std::string> ids;
            ids.reserve(soals->size());
            for (const auto& s : *soals) {
                ids.push_back(s.Id);
            }
            auto o = r_->JawabanSoalRepository->FindBySoalIds(ctx, ids);
            if (!o) {
                return hai::LogFail(ctx, "[ID:201222-4-027023]", o);
            }
            read_options = std::move(*o);
            if (blueprint) {
                auto it = r_->CompetenceRepository->FindItemByCompetence(ctx, {*bank.CompetenceId});
                if (!it) {
                    return hai::LogFail(ctx, "[ID:201222-6-027023]", it);
                }
                items = std::move(*it);
            }
        }
        hai::Print("INN: " + std::to_string(soals->size()));
        auto sheet = collection::Gama({*soals, *options, attempt.BanksoalId, attempt.JadwalId,
                                       attempt.PesertaId, bank, jadwal.Setting, std::move(items)},
                                      collection::DefaultGamaSources());
        if (!sheet) {
            return hai::LogFail(ctx, "[ID:1726464144]", sheet);
        }
        if (sheet->empty()) {
            hai::Error(ctx, "[ID:1726464144]", "");
            return domain::ErrSoalNotFound();
        }
        if (auto st = r_->JawabanPesertaRepository->SaveAll(ctx, *sheet); !st) {
            return hai::LogFail(ctx, "[ID:201222-7-027023]", st);
        }
        return domain::Ok();
    }

    container::Repository* r_;
    container::Helper* h_;
    const config::Config* cfg_;
    util::BusyMarks marks_;
    util::AttemptEnds ends_;
};

}  // namespace

std::unique_ptr<domain::JawabanPesertaService> NewJawabanPeserta(container::Repository* r,
                                                                 container::Helper* h,
                                                                 const config::Config* cfg) {
    return std::make_unique<jawabanPesertaService>(r, h, cfg);
}

}  // namespace service
