/*
 * Lets subject correctors score exam answers by hand and link scanned paper sheets to them. Index
 * lists the question banks that still have uncorrected answers, Answers pages through those with a
 * reference and a similarity figure, and Store books the points on the answer and on the attempt's
 * result in one transaction. Paper takes two calls: StorePaper saves sheets from an archive and
 * caches a crop id for a day, then StorePaperCode turns that id and a typed code into an image on
 * the answer. The cache entry is the link between the two calls.
 */
#include "internal/service/evaluation_service.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "container/container.hpp"
#include "domain/ai_check.hpp"
#include "domain/banksoal.hpp"
#include "domain/cache.hpp"
#include "domain/competence.hpp"
#include "domain/hasil_ujian.hpp"
#include "domain/jawaban_peserta.hpp"
#include "domain/matpel.hpp"
#include "domain/role.hpp"
#include "domain/siswa_ujian.hpp"
#include "domain/soal.hpp"
#include "domain/storage.hpp"
#include "dto/auth.hpp"
#include "dto/soal.hpp"
#include "dto/tipe_soal_counter.hpp"
#include "internal/base/fiber.hpp"
#include "internal/config/config.hpp"
#include "internal/helper/import_archive.hpp"
#include "internal/helper/paper_sheet.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/service/ai_check_service.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/record.hpp"

namespace service {

namespace {
using domain::Result;
using domain::Status;

// The two question types scored here; their numbers match the Code02 and Code09 fields that Store
// adds to.
constexpr int kEsay = 2;
constexpr int kSetujuTidak = 9;
constexpr std::string_view kSpace = " \t\r\n\v\f";

// Relative to Storage.Path. StorePaperCode compares cached paths with this prefix, so entries
// cached under an old value are refused after a change.
constexpr const char* kSheetDir = "paper-answers";
constexpr const char* kCropDir = "crop-answers";
// Written by StorePaper and read by StorePaperCode; both must build the key the same way.
constexpr std::string_view kCropKey = "paper-crop:";
constexpr int kSheetWidth = 1300;
constexpr int kCropWidth = 400;
constexpr int kCropHeight = 300;
constexpr int kCropQuality = 95;
// Passed to the JPEG decoder as its pixel limit; a sheet of 8000 by 5000 is exactly this many.
constexpr std::int64_t kMaxSheetPixels = 40'000'000;
// Compared with the raw entry count before filtering, so entries that are not JPEGs use it up too:
// 2000 pass, 2001 do not.
constexpr std::uint64_t kMaxSheetEntries = 2000;

// Accepts the 8-4-4-4-12 form: 32 hex digits in either case plus four hyphens, 36 characters in
// all. StorePaperCode uses it to keep other text out of the cache key.
bool IsUuidText(std::string_view s) {
    if (s.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Groups of 8, 4, 4 and 4 digits put the hyphens at 8, 13, 18 and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// A new file of its own, 0644 whatever the archive says of the entry.
// On the worker pool from a fiber, as is the folder below.
domain::Status WriteNewFile(const std::string& path, std::string_view bytes) {
    // The lambda captures by reference, which holds because Blocking hands back its result, so the
    // caller's arguments are still there while it runs.
    return base::Blocking([&]() -> domain::Status {
        // O_EXCL makes an existing file an error instead of overwriting it, and O_CLOEXEC keeps
        // the descriptor out of programs started meanwhile.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            return domain::Internal("open " + path + ": " + std::strerror(errno));
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            // A write may take only part of the data: if 4 of 10 bytes go out, the next round
            // starts at offset 4 with 6 left.
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            // An interrupted call wrote nothing, so the same range is tried again.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // The text is taken before close and unlink, since either may change errno.
                std::string why = std::strerror(errno);
                ::close(fd);
                ::unlink(path.c_str());
                return domain::Internal("write " + path + ": " + why);
            }
            done += static_cast<std::size_t>(n);
        }
        // close can report a write error that write itself did not, so a failure here also removes
        // the file.
        if (::close(fd) != 0) {
            ::unlink(path.c_str());
            return domain::Internal("close " + path + ": " + std::strerror(errno));
        }
        return domain::Ok();
    });
}

domain::Status MakeFolder(const std::string& path) {
    return base::Blocking([&]() -> domain::Status {
        std::error_code ec;
        // Creates missing parents too, and a folder that already exists is no error, so StoreSheet
        // can call this for each sheet.
        std::filesystem::create_directories(path, ec);
        if (ec) {
            return domain::Internal("mkdir " + path + ": " + ec.message());
        }
        return domain::Ok();
    });
}

// Returns a view into the caller's text, which must outlive it; text of blanks alone gives an
// empty view. For two blanks, "ab" and one blank, the first kept index is 2 and the last 3, so the
// length is 3 - 2 + 1 = 2.
std::string_view Trimmed(std::string_view s) {
    auto b = s.find_first_not_of(kSpace);
    if (b == std::string_view::npos) {
        return {};
    }
    return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// Code points of UTF-8 text; a broken sequence counts byte by byte, so any
// text still has a length.
std::vector<std::uint32_t> CodePoints(std::string_view s) {
    std::vector<std::uint32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length; a continuation byte or any other
        // value gives 0 and is handled as broken.
        int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The length check comes first, so the loop below does not read past the end of a text cut
        // off inside a character.
        bool ok = n > 0 && i + n <= s.size();
        for (int k = 1; ok && k < n; ++k) {
            ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        }
        if (!ok) {
            // One replacement mark for one byte, then decoding resumes at the very next byte, so a
            // valid character after a broken one is still found.
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask drops the length bits of the lead byte. For the bytes C3 A9, n is 2 and the
        // mask 0x1F, leaving 3; adding the low six bits of A9 gives 0xE9.
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += n;
    }
    return out;
}

// Counts neighbouring pairs with their repeats, and the total in count: "aaa" gives one pair with
// the value 2 and a count of 2. Texts of fewer than two code points give an empty map and 0.
std::map<std::pair<std::uint32_t, std::uint32_t>, int> Bigrams(const std::vector<std::uint32_t>& t,
                                                               int& count) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> out;
    count = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
        ++out[{t[i - 1], t[i]}];
        ++count;
    }
    return out;
}

// The reference without its tags; entities stay as written.
std::string PlainReference(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    bool in_tag = false;
    for (char c : html) {
        if (c == '<') {
            in_tag = true;
        } else if (c == '>') {
            in_tag = false;
        } else if (!in_tag) {
            out += c;
        }
    }
    return std::string(Trimmed(out));
}

// Parses stored JSON and treats unreadable text as an empty value, so one bad column does not fail
// a whole page or correction. Callers can't tell the two cases apart.
template <typename T>
T ReadOrEmpty(std::string_view text) {
    T out{};
    if (!util::json::Read(text, out)) {
        // A fresh value, because a failed read may have filled part of out.
        return T{};
    }
    return out;
}

// The correctors column is a JSON array of user ids. An unreadable one gives an empty list, which
// matches nobody.
bool Holds(const std::optional<std::string>& correctors, const std::string& user_id) {
    auto list = ReadOrEmpty<std::vector<std::string>>(correctors.value_or(""));
    return std::find(list.begin(), list.end(), user_id) != list.end();
}

// The one role that skips the corrector lists, in Index and Answers as well as in MayCorrect.
bool SeesAll(const base::Ctx& ctx) { return ctx.Role() == domain::kRoleEvil; }

// The weight of one question in points, as a whole number.
std::int64_t PercentWeight(const domain::Banksoal& bank, int tipe) {
    // Persen holds a share for each question type, which is split evenly over the bank's number of
    // questions of that type.
    auto persen = ReadOrEmpty<dto::TipeSoalCounter>(bank.Persen.value_or(""));
    std::int64_t share = 0;
    std::int64_t count = 0;
    if (tipe == kEsay) {
        share = persen.esay;
        count = bank.Code02Max;
    } else if (tipe == kSetujuTidak) {
        share = persen.setuju_tidak;
        count = bank.Code09Max;
    }
    // Integer division drops the remainder: a share of 40 over 3 questions gives 13 each. A count
    // of zero gives 0 instead of dividing by it, as do types other than the two above.
    return count == 0 ? 0 : share / count;
}

// Holds no state of its own between calls: what must last goes to the repositories, the cache or
// the storage folder.
class evaluationService final : public domain::EvaluationService {
public:
    // The three pointers are kept but not owned, so they must outlive the service. Without an
    // AiCheckRepository, ai_ stays null and AiCheck answers with an empty result.
    evaluationService(container::Repository* r, container::Helper* h, const config::Config* cfg)
        : r_(r),
          h_(h),
          cfg_(cfg),
          ai_(r->AiCheckRepository ? NewAiCheck(r->AiCheckRepository.get(), r, cfg) : nullptr) {}

    Result<dto::EvaluationAiRes> AiCheck(const base::Ctx& ctx, const std::string& id) override {
        auto slot = r_->JawabanPesertaRepository->FindById(ctx, id);
        if (!slot) {
            return hai::LogFail(ctx, "[ID:201221-1-567023]", slot);
        }
        // The permission check needs the slot's bank, so it is made only when a slot was found;
        // otherwise the id goes straight on to the AI service.
        if (!slot->Id.empty()) {
            auto bank = r_->BanksoalRepository->FindById(ctx, slot->BanksoalId);
            if (!bank) {
                return hai::LogFail(ctx, "[ID:201221-1-577023]", bank);
            }
            auto allowed = MayCorrect(ctx, ctx, *bank);
            if (!allowed) {
                return allowed.error();
            }
        }
        if (ai_ == nullptr) {
            return dto::EvaluationAiRes{};
        }
        return ai_->AiCheck(ctx, id);
    }

    // Joins three reads in memory: uncorrected totals by bank, then the banks, then their
    // subjects. Each row is kept only if its bank exists and the user may correct that bank's
    // subject.
    Result<std::vector<dto::EvaluationBanksoal>> Index(const base::Ctx& ctx, int ts) override {
        std::string me = ctx.UserId();
        if (me.empty()) {
            return domain::ErrSesiInvalid();
        }
        auto rows = r_->JawabanPesertaRepository->SelectBanksoalIdNotChecked(ctx, {ts});
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201221-2-557023]", rows);
        }
        std::vector<dto::EvaluationBanksoal> out;
        if (rows->empty()) {
            return out;
        }
        std::vector<std::string> bank_ids;
        std::set<std::string> seen;
        for (const auto& row : *rows) {
            // insert reports whether the id is new, so each bank is asked for once while the order
            // of first appearance is kept.
            if (seen.insert(row.BanksoalId).second) {
                bank_ids.push_back(row.BanksoalId);
            }
        }
        auto banks = r_->BanksoalRepository->FindByIds(ctx, bank_ids);
        if (!banks) {
            return hai::LogFail(ctx, "[ID:201221-3-557023]", banks);
        }
        // Points into *banks, which must stay unchanged until the final loop has run.
        std::unordered_map<std::string, const domain::Banksoal*> bank_of;
        std::vector<std::string> matpel_ids;
        seen.clear();
        for (const auto& b : *banks) {
            bank_of[b.Id] = &b;
            if (b.MatpelId && seen.insert(*b.MatpelId).second) {
                matpel_ids.push_back(*b.MatpelId);
            }
        }
        std::unordered_map<std::string, const domain::Matpel*> matpel_of;
        // Declared outside the block below because matpel_of points into it; the query result
        // itself ends with that block.
        std::vector<domain::Matpel> matpels;
        if (!matpel_ids.empty()) {
            auto found = r_->MatpelRepository->FindByIds(ctx, matpel_ids);
            if (!found) {
                return hai::LogFail(ctx, "[ID:201113-1-191123]", found);
            }
            matpels = std::move(*found);
        }
        // Runs after matpels has its final content, since filling it later would leave the
        // pointers dangling.
        for (const auto& m : matpels) {
            matpel_of[m.Id] = &m;
        }
        bool all = SeesAll(ctx);
        for (const auto& row : *rows) {
            auto b = bank_of.find(row.BanksoalId);
            // A total whose bank row is gone has no code to show and is dropped.
            if (b == bank_of.end()) {
                continue;
            }
            if (!all) {
                auto m = matpel_of.find(b->second->MatpelId.value_or(""));
                // A bank without a subject, or with one that was not found, is hidden from
                // correctors just like a subject that doesn't list them.
                if (m == matpel_of.end() || !Holds(m->second->Correctors, me)) {
                    continue;
                }
            }
            out.push_back({row.BanksoalId, b->second->KodeBanksoal, row.Total});
        }
        return out;
    }

    Result<dto::Pagination<dto::EvaluationAnswer>> Answers(const base::Ctx& ctx,
                                                           const dto::QueryAnswer& q) override {
        // Role and bank are checked before the page is read, so a refused user costs no answer
        // query.
        if (!SeesAll(ctx)) {
            auto bank = r_->BanksoalRepository->FindById(ctx, q.BkId);
            if (!bank) {
                return hai::LogFail(ctx, "[ID:201221-1-577023]", bank);
            }
            auto allowed = MayCorrect(ctx, ctx, *bank);
            if (!allowed) {
                return allowed.error();
            }
        }
        auto page = r_->JawabanPesertaRepository->SelectNotChecked(ctx, q);
        if (!page) {
            return hai::LogFail(ctx, "[ID:201221-4-557023]", page);
        }
        auto out = dto::SamePage<dto::EvaluationAnswer>(*page);
        // Returning here keeps the queries below from being called with an empty id list.
        if (page->data.empty()) {
            return out;
        }
        std::vector<std::string> soal_ids;
        std::set<std::string> seen;
        for (const auto& a : page->data) {
            if (seen.insert(a.SoalId).second) {
                soal_ids.push_back(a.SoalId);
            }
        }
        auto soals = r_->SoalRepository->FindByIds(ctx, soal_ids);
        if (!soals) {
            return hai::LogFail(ctx, "[ID:201221-5-557023]", soals);
        }
        auto options = r_->JawabanSoalRepository->FindBySoalIds(ctx, soal_ids);
        if (!options) {
            return hai::LogFail(ctx, "[ID:201221-6-557023]", options);
        }
        std::unordered_map<std::string, const domain::Soal*> soal_of;
        for (const auto& s : *soals) {
            soal_of.emplace(s.Id, &s);
        }
        // emplace ignores a key that is already there, so the first option row returned for a
        // question wins.
        std::unordered_map<std::string, const domain::JawabanSoal*> first_option;
        for (const auto& o : *options) {
            first_option.emplace(o.SoalId, &o);
        }
        // Stands in for a question that was not found, so its answer still takes its place on the
        // page, with default fields.
        const domain::Soal empty_soal;
        out.data.reserve(page->data.size());
        for (const auto& a : page->data) {
            auto it = soal_of.find(a.SoalId);
            const domain::Soal& soal = it == soal_of.end() ? empty_soal : *it->second;
            auto supports =
                ReadOrEmpty<std::map<std::string, std::string>>(soal.Supports.value_or(""));
            // The reference goes out with its markup, while the similarity is worked out on the
            // plain text made from it.
            std::string raw = supports.count("REF_ESAY") ? supports["REF_ESAY"] : "";
            std::string plain = PlainReference(raw);

            dto::EvaluationAnswer e;
            e.id = a.Id;
            e.pertanyaan = soal.Pertanyaan;
            e.reference = raw;
            if (soal.TipeSoal == kEsay) {
                auto essay = ReadOrEmpty<dto::FillEsayStudent>(a.Jawab.value_or(""));
                auto text = Trimmed(essay.text);
                // With either side empty there is nothing to compare, and similar keeps its
                // default.
                if (!plain.empty() && !text.empty()) {
                    e.similar = BigramSimilarity(plain, text);
                }
                // The stored answer holds storage paths, as StorePaperCode writes them. The change
                // to URLs is made on a parsed copy for the response, and the row is not written
                // back.
                for (auto& img : essay.images) {
                    img.text = h_->StorageHelper->GetAssetURL(img.text);
                }
                e.jawab = util::json::ToJson(essay);
            } else {
                e.jawab = a.Jawab.value_or("");
            }
            // For this type the reference is replaced by an object from statement id to text,
            // built from the first option row. If an id occurs twice, the later text stays.
            if (soal.TipeSoal == kSetujuTidak) {
                if (auto o = first_option.find(soal.Id); o != first_option.end()) {
                    auto statements = ReadOrEmpty<std::vector<dto::IdTextData>>(
                        o->second->TextJawaban.value_or(""));
                    std::map<std::string, std::string> by_id;
                    for (auto& st : statements) {
                        by_id[st.id] = st.text;
                    }
                    e.reference = util::json::ToJson(by_id);
                }
            }
            e.paper_answer = soal.PaperAnswer;
            e.paper_code = a.PaperCode.value_or("");
            e.ai_opinion = a.AiOpinion.value_or("");
            out.data.push_back(std::move(e));
        }
        return out;
    }

    // Every read that decides the write is made under row locks inside the
    // one transaction: two corrections of one attempt queue on its result
    // row, and a slot already corrected is seen as such.
    Status Store(const base::Ctx& ctx, const dto::EvaluationReq& req) override {
        auto opened = r_->DbRepository->Begin(ctx);
        if (!opened) {
            return hai::LogFail(ctx, "[ID:201221-1-587023]", opened);
        }
        repository::TxScope tx(ctx, std::move(*opened));

        // Locked before Checked is tested: a second correction of the same slot waits here and
        // then sees the first one's mark.
        auto slot = r_->JawabanPesertaRepository->FindByIdForUpdate(*tx, req.id);
        if (!slot) {
            return hai::LogFail(ctx, "[ID:201221-1-567023]", slot);
        }
        if (slot->Checked) {
            hai::Error(ctx, "[ID:201221-2-567023]", "");
            return domain::ErrAnswerAlreadyCorrect();
        }
        auto ujian = r_->SiswaUjianRepository->FindByPesertaIdAndBanksoalIdAndJadwalId(
            *tx, slot->PesertaId, slot->BanksoalId, slot->JadwalId);
        if (!ujian) {
            return hai::LogFail(ctx, "[ID:201221-3-567023]", ujian);
        }
        if (ujian->Id.empty()) {
            hai::Error(ctx, "[ID:201221-4-567023]", "");
            return domain::ErrUjianInvalid();
        }
        // Points are added to the totals read here, so the lock is needed: with 10 stored, two
        // unlocked corrections of 5 and 3 could both start from 10 and leave 13 or 15 instead of
        // 18.
        auto hasil = r_->HasilUjianRepository->FindByUjianIdForUpdate(*tx, ujian->Id);
        if (!hasil) {
            return hai::LogFail(ctx, "[ID:201221-5-567023]", hasil);
        }
        if (hasil->Id.empty()) {
            hai::Error(ctx, "[ID:201221-6-567023]", "");
            return domain::ErrUjianNotFound();
        }
        auto bank = r_->BanksoalRepository->FindById(*tx, slot->BanksoalId);
        if (!bank) {
            return hai::LogFail(ctx, "[ID:201221-1-577023]", bank);
        }
        if (bank->Id.empty()) {
            hai::Error(ctx, "[ID:201221-2-577023]", "");
            return domain::ErrBanksoalNotFound();
        }
        // Passes the transaction as the executor, so the subject is read on the same connection as
        // the rest.
        if (auto allowed = MayCorrect(ctx, *tx, *bank); !allowed) {
            return allowed.error();
        }
        auto soal = r_->SoalRepository->FindById(*tx, slot->SoalId);
        if (!soal) {
            return hai::LogFail(ctx, "[ID:201221-3-577023]", soal);
        }
        if (soal->Id.empty()) {
            hai::Error(ctx, "[ID:201221-4-577023]", "");
            return domain::ErrSoalNotFound();
        }

        std::int64_t weight = 0;
        // The competence item's own points apply only when the bank has a competence and the
        // question an item; otherwise the weight comes from the bank's percentage shares.
        if (!bank->CompetenceId.value_or("").empty() &&
            !soal->CompetenceItemId.value_or("").empty()) {
            auto item = r_->CompetenceRepository->FindItemById(*tx, *soal->CompetenceItemId);
            if (!item) {
                return hai::LogFail(ctx, "[ID:201221-5-577023]", item);
            }
            if (item->Id.empty()) {
                hai::Error(ctx, "[ID:201221-6-577023]", "");
                return domain::ErrValidation();
            }
            weight = item->Point;
        } else {
            weight = PercentWeight(*bank, soal->TipeSoal);
        }

        // The request's point acts as a factor on the weight: 0.5 of a weight of 10 awards 5, and
        // 1 awards the full 10.
        double awarded = req.point * static_cast<double>(weight);
        // Full marks also raise the count of correct answers and set Iscorrect; a part score adds
        // points alone.
        bool full = awarded == static_cast<double>(weight);
        hasil->CheckPointManual += awarded;
        if (soal->TipeSoal == kEsay) {
            hasil->Code02Point += awarded;
            if (full) {
                ++hasil->Code02Correct;
                slot->Iscorrect = true;
            }
        } else if (soal->TipeSoal == kSetujuTidak) {
            hasil->Code09Point += awarded;
            if (full) {
                ++hasil->Code09Correct;
                slot->Iscorrect = true;
            }
        }
        // Must follow the addition above, because the total is worked out again from the automatic
        // and the manual points.
        hasil->CheckPoint = domain::CheckPointOf(hasil->CheckPointAuto, hasil->CheckPointManual,
                                                 hasil->CheckPointMax);

        if (auto st = r_->HasilUjianRepository->Update(*tx, *hasil); !st) {
            return hai::LogFail(ctx, "[ID:201221-2-587023]", st);
        }
        // This mark is what makes a later Store for the same slot return ErrAnswerAlreadyCorrect,
        // so the points are added once.
        slot->Checked = true;
        slot->Point = awarded;
        if (auto st = r_->JawabanPesertaRepository->Update(*tx, *slot); !st) {
            return hai::LogFail(ctx, "[ID:201221-3-587023]", st);
        }
        base::NullTime now = std::chrono::system_clock::now();
        // A record of who awarded what, saved in the same transaction as the score. The values are
        // given by position, so their order must match the fields of CheckAnswer.
        domain::CheckAnswer check{
            util::NewUUID(), slot->BanksoalId, slot->PesertaId, slot->Id, slot->JadwalId,
            ctx.UserId(),    awarded,          slot->AiOpinion, now,      now};
        if (auto st = r_->CheckAnswerRepository->Save(*tx, check); !st) {
            return hai::LogFail(ctx, "[ID:201221-4-587023]", st);
        }
        // The earlier returns leave before this point, so result, slot and record become lasting
        // together.
        return tx.Commit();
    }

    Result<std::vector<dto::EvaluationPaperCrop>> StorePaper(
        const base::Ctx& ctx, const std::string& id, const std::string& file_path) override {
        // The id is that of the question bank; it is also stored in each crop's cache entry so
        // that StorePaperCode can check permission again.
        auto bank = r_->BanksoalRepository->FindById(ctx, id);
        if (!bank) {
            return hai::LogFail(ctx, "[ID:201221-1-577023]", bank);
        }
        if (auto allowed = MayCorrect(ctx, ctx, *bank); !allowed) {
            return allowed.error();
        }
        auto archive = helper::ImportArchive::Open(file_path);
        if (!archive) {
            return hai::LogFail(ctx, "[ID:492Z1XKLBY]", archive);
        }
        // Checked before any entry is unpacked.
        if (archive->Count() > kMaxSheetEntries) {
            hai::Error(ctx, "[ID:492Z1XKLBY]", "too many entries in the archive");
            return domain::ErrArchiveTooLarge();
        }
        const std::string& root = cfg_->Storage.Path;
        std::vector<Crop> crops;
        // A sheet's own log lines belong to no request: the scan of a large
        // archive reads as one job per sheet.
        const base::Ctx own = base::Ctx::Background();
        for (std::uint64_t i = 0; i < archive->Count(); ++i) {
            std::string name = archive->Name(i);
            hai::Info(own, "[ID:G2ONWGIMWH] scanned file name: " + name);
            auto ext = helper::Extension(name);
            // macOS puts companion entries under __MACOSX that can end in .jpg without being
            // pictures. Entries passed over here do not count as failures.
            if ((ext != ".jpg" && ext != ".jpeg") || name.starts_with("__MACOSX")) {
                continue;
            }
            auto crop = StoreSheet(ctx, own, *archive, i, root, std::string(ext));
            if (!crop) {
                return crop.error();
            }
            // An empty optional means the sheet was left out and the archive goes on; an error has
            // already returned above.
            if (*crop) {
                crops.push_back(std::move(**crop));
            }
        }
        // Only a wholly read archive hands out crops: one that failed halfway
        // is uploaded again, and its earlier crops must not be linked twice.
        std::vector<dto::EvaluationPaperCrop> out;
        for (auto& c : crops) {
            // The value is the bank id, a semicolon and the sheet's path, for example
            // "b1;paper-answers/x.jpg", which StorePaperCode splits again.
            auto st = r_->CacheGeneralRepository->Set(std::string(kCropKey) + c.id,
                                                      id + ";" + c.sheet, std::chrono::hours(24));
            if (!st) {
                hai::Error(ctx, "[ID:SEHUY]", st.error().message);
                // A crop without a cache entry could never be linked, so it is not offered to the
                // user.
                continue;
            }
            // The id is moved only now, after it has served as the cache key.
            out.push_back({std::move(c.id), std::move(c.image)});
        }
        return out;
    }

    Status StorePaperCode(const base::Ctx& ctx,
                          const std::string& id,
                          const std::string& code) override {
        // Starts as an error, so an id that is not a UUID skips the cache and ends in the same
        // refusal as an expired crop.
        domain::Result<std::string> entry = domain::ErrNotCropId();
        if (IsUuidText(id)) {
            entry = r_->CacheGeneralRepository->Get(std::string(kCropKey) + id);
        }
        std::string bank_id;
        std::string sheet;
        if (entry) {
            // Splits at the first semicolon: "b1;paper-answers/x.jpg" gives the bank "b1" and the
            // rest as the path. Without one, both parts stay empty and the entry is refused below.
            auto semi = entry->find(';');
            if (semi != std::string::npos) {
                bank_id = entry->substr(0, semi);
                sheet = entry->substr(semi + 1);
            }
        }
        // Only a sheet this service stored may be linked to an answer.
        if (!entry || bank_id.empty() || !sheet.starts_with(std::string(kSheetDir) + "/") ||
            sheet.find("..") != std::string::npos) {
            hai::Error(ctx, "[ID:GJHUY]", entry ? "not a crop entry" : entry.error().message);
            return domain::ErrCropExpired();
        }
        // The bank comes from the cache entry, not from the request, so the permission is checked
        // for the bank the sheet was uploaded to.
        auto bank = r_->BanksoalRepository->FindById(ctx, bank_id);
        if (!bank) {
            return hai::LogFail(ctx, "[ID:201221-1-577023]", bank);
        }
        if (auto allowed = MayCorrect(ctx, ctx, *bank); !allowed) {
            return allowed.error();
        }
        // This lookup takes no lock and serves only to turn the code into a slot id.
        auto found = r_->JawabanPesertaRepository->FindByBanksoalAndPaperCode(ctx, bank_id, code);
        if (!found || found->Id.empty()) {
            hai::Warn(ctx, "[ID:DPUQ9] tidak ditemukan code: " + code);
            return domain::ErrCodeNotFound();
        }
        // The slot is read again under its row lock, so two links at once
        // both keep their image.
        auto opened = r_->DbRepository->Begin(ctx);
        if (!opened) {
            return hai::LogFail(ctx, "[ID:WXV8A]", opened);
        }
        repository::TxScope tx(ctx, std::move(*opened));
        auto slot = r_->JawabanPesertaRepository->FindByIdForUpdate(*tx, found->Id);
        if (!slot) {
            return hai::LogFail(ctx, "[ID:WXV8A]", slot);
        }
        auto essay = ReadOrEmpty<dto::FillEsayStudent>(slot->Jawab.value_or(""));
        // The whole sheet is attached, not the corner shown for reading the code. Its path stays
        // relative, and Answers turns it into a URL.
        essay.images.push_back({util::NewULID(), sheet});
        slot->Jawab = util::json::ToJson(essay);
        if (auto st = r_->JawabanPesertaRepository->Update(*tx, *slot); !st) {
            return hai::LogFail(ctx, "[ID:WXV8A]", st);
        }
        if (auto st = tx.Commit(); !st) {
            return hai::LogFail(ctx, "[ID:WXV8A]", st);
        }
        return domain::Ok();
    }

private:
    // A stored sheet's corner, before it is cached.
    struct Crop {
        // id is the key the client sends back, image the corner's URL for display, and sheet the
        // relative path of the full picture. The id is a UUID of its own, unrelated to both file
        // names.
        std::string id, image, sheet;
    };

    // One sheet of the archive: stored as sent and its corner cut. A sheet
    // that cannot be stored or read fails the archive; one too small for a
    // corner, or whose corner cannot be written, is left out.
    Result<std::optional<Crop>> StoreSheet(const base::Ctx& ctx,
                                           const base::Ctx& own,
                                           helper::ImportArchive& archive,
                                           std::uint64_t i,
                                           const std::string& root,
                                           const std::string& ext) {
        if (auto st = MakeFolder(root + "/" + kSheetDir); !st) {
            return hai::LogFail(own, "[ID:15DUDEJGYE]", st);
        }
        auto bytes = archive.Read(i);
        if (!bytes) {
            return hai::LogFail(own, "[ID:4EM3T7IME5]", bytes);
        }
        // Only the extension comes from the archive. The new UUID keeps two entries with the same
        // name apart and keeps folders in the entry's name out of the path.
        std::string sheet = std::string(kSheetDir) + "/" + util::NewUUID() + ext;
        // Written before decoding, so what is kept are the bytes as sent, not a version encoded
        // again.
        if (auto st = WriteNewFile(root + "/" + sheet, *bytes); !st) {
            return hai::LogFail(own, "[ID:OC8HBR2JWU]", st);
        }
        auto grey = helper::DecodeGreyJpeg(*bytes, kMaxSheetPixels);
        if (!grey) {
            return hai::LogFail(own, "[ID:FCFU2]", grey);
        }
        int h = helper::ResizedHeight(grey->width, grey->height, kSheetWidth);
        // The corner needs 300 rows: a resized height of 299 leaves the sheet out, 300 still
        // passes. The width test compares two constants and matters only if they are changed.
        if (h < kCropHeight || kSheetWidth < kCropWidth) {
            hai::Warn(ctx, fmt::format("Image too small after resize, got {}x{}", kSheetWidth, h));
            return std::optional<Crop>();
        }
        // Yields just the corner of the resized sheet, the part the user reads the paper code
        // from.
        auto corner = helper::ResizeCornerLanczos3(*grey, kSheetWidth, h, kCropWidth, kCropHeight);
        grey->pixels = {};
        auto jpeg = helper::EncodeJpeg(corner, kCropQuality);
        // An encoding failure costs this sheet's crop alone; the rest of the archive is still
        // read.
        if (!jpeg) {
            hai::Error(ctx, "[ID:SEHUY]", jpeg.error().message);
            return std::optional<Crop>();
        }
        if (auto st = MakeFolder(root + "/" + kCropDir); !st) {
            return hai::LogFail(own, "[ID:KTOGR]", st);
        }
        std::string crop = std::string(kCropDir) + "/" + util::NewUUID() + ext;
        if (auto st = WriteNewFile(root + "/" + crop, *jpeg); !st) {
            return hai::LogFail(own, "[ID:WKX90]", st);
        }
        return std::optional<Crop>(
            Crop{util::NewUUID(), h_->StorageHelper->GetAssetURL(crop), std::move(sheet)});
    }

    // Role "EVIL" corrects every subject; anyone else only the subjects that
    // list them among their correctors.
    Status MayCorrect(const base::Ctx& ctx, domain::Exec db, const domain::Banksoal& bank) {
        if (SeesAll(ctx)) {
            return domain::Ok();
        }
        std::string me = ctx.UserId();
        // Refuses before any query when there is no user, no bank or no subject to look up.
        if (me.empty() || bank.Id.empty() || bank.MatpelId.value_or("").empty()) {
            return domain::ErrPermission();
        }
        // db is the caller's executor: Store passes its open transaction, the other callers their
        // request context.
        auto matpel = r_->MatpelRepository->FindById(db, *bank.MatpelId);
        if (!matpel) {
            return hai::LogFail(ctx, "[ID:201113-1-191123]", matpel);
        }
        if (matpel->Id.empty() || !Holds(matpel->Correctors, me)) {
            return domain::ErrPermission();
        }
        return domain::Ok();
    }

    // Borrowed from whoever built the service.
    container::Repository* r_;
    container::Helper* h_;
    const config::Config* cfg_;
    // Owned, and null when AI checking is not set up; test it before use.
    std::unique_ptr<domain::AiCheckService> ai_;
};

}  // namespace

// Shared pairs divided by all pairs, repeats included, times 100. "night" and "nacht" have four
// pairs each and share only "ht", so the result is 1 / (4 + 4 - 1), about 14.29. The order of the
// arguments doesn't matter.
double BigramSimilarity(std::string_view a, std::string_view b) {
    int na = 0;
    int nb = 0;
    auto ga = Bigrams(CodePoints(a), na);
    auto gb = Bigrams(CodePoints(b), nb);
    // Both texts are shorter than two code points, and the division below would be 0 by 0. Two
    // equal single letters therefore score 0, not 100.
    if (na + nb == 0) {
        return 0;
    }
    int common = 0;
    for (const auto& [gram, count] : ga) {
        if (auto it = gb.find(gram); it != gb.end()) {
            // A repeated pair counts as often as both texts have it: 3 times in one and 2 in the
            // other adds 2.
            common += std::min(count, it->second);
        }
    }
    // The ratio is formed first and then scaled: scaling first rounds the
    // last digit differently (one of seven would read 14.285714285714286).
    return 100.0 * (static_cast<double>(common) / static_cast<double>(na + nb - common));
}

std::unique_ptr<domain::EvaluationService> NewEvaluation(container::Repository* r,
                                                         container::Helper* h,
                                                         const config::Config* cfg) {
    return std::make_unique<evaluationService>(r, h, cfg);
}

}  // namespace service
