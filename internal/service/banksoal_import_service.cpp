/*
 * Imports questions into an existing bank from an uploaded docx or zip file or from a Google
 * document. Both entry points only choose a reader and a set of location codes, then pass them to
 * one shared import. That import checks the bank and the caller's right to change it, finds the
 * bank's media folder, runs the reader, builds the rows and writes them in one transaction.
 * Reading and building come before the transaction, so a document that is refused leaves no rows
 * behind.
 */
#include "internal/service/banksoal_import_service.hpp"

#include <chrono>
#include <functional>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/competence.hpp"
#include "domain/document_reader.hpp"
#include "domain/media.hpp"
#include "domain/role.hpp"
#include "domain/soal.hpp"
#include "dto/auth.hpp"
#include "internal/collection/alpha_docx.hpp"
#include "internal/config/config.hpp"
#include "internal/helper/import_archive.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"

namespace service {

namespace {
using domain::Result;
using domain::Status;

// Location codes of one operation's steps.
struct Codes {
    // Import logs each code when the repository call of that step fails. The first four belong to
    // the reads and to opening the transaction, the last three to saving the rows.
    const char* bank;
    const char* folder;
    const char* items;
    const char* begin;
    const char* soals;
    const char* jawabans;
    const char* medias;
};

// The values fill Codes by position. Two swapped entries would still compile, but a failure would
// then be logged under another step's code.
constexpr Codes kUploadCodes = {
    "[ID:201111-1-032123]", "[ID:201111-2-032123]", "[ID:201111-1-192123]", "[ID:201111-1-202123]",
    "[ID:201111-1-212123]", "[ID:201111-2-212123]", "[ID:201217-1-103123]"};
constexpr Codes kGoogleCodes = {"[ID:1707632704]", "[ID:1707632732]", "[ID:1707632935]",
                                "[ID:1707632942]", "[ID:1707632971]", "[ID:1707632977]",
                                "[ID:1707632989]"};

class banksoalImportService final : public domain::BanksoalImportService {
public:
    banksoalImportService(container::Repository* r, container::Helper* h, const config::Config* cfg)
        : r_(r), h_(h), cfg_(cfg) {}

    // The reader is chosen by file_name, while the content is read from file_path. For example,
    // CITRA_a.zip goes to the zip reader, a.zip to the HTML reader, and a.pdf ends in
    // ErrNotSupported.
    Status Upload(const base::Ctx& ctx,
                  const std::string& id,
                  const std::string& file_path,
                  const std::string& file_name) override {
        const std::string_view base = helper::BaseName(file_name);
        const std::string_view ext = helper::Extension(base);
        // The lambda captures locals by reference. That holds because Import calls it before
        // returning and does not keep it.
        return Import(ctx, id, kUploadCodes,
                      [&](const std::string& dir) -> Result<domain::SoulRead> {
                          const std::string& root = cfg_->Storage.Path;
                          if (ext == ".docx") {
                              return Read(ctx, "[ID:201111-1-062123]",
                                          h_->WordProcessingHelper.get(), file_path, root, dir);
                          }
                          // This test must stay ahead of the plain .zip one, which would match
                          // these archives too. rfind with position 0 can only match at the start,
                          // so it is a prefix test.
                          if (ext == ".zip" && base.rfind("CITRA_", 0) == 0) {
                              return Read(ctx, "[ID:1725972758]", h_->ZipProcessingHelper.get(),
                                          file_path, root, dir);
                          }
                          if (ext == ".zip") {
                              return Read(ctx, "[ID:201217-1-543123]",
                                          h_->HtmlProcessingHelper.get(), file_path, root, dir);
                          }
                          // Since the choice is made inside the callback, an unsupported type is
                          // reported only after the bank, permission and folder checks have
                          // passed.
                          return domain::ErrNotSupported();
                      });
    }

    Status GoogleInsert(const base::Ctx& ctx,
                        const std::string& id,
                        const std::string& doc_id) override {
        // Without a reader there is nothing to import the document with.
        if (!cfg_->Google.Active || h_->GodocProcessingHelper == nullptr) {
            return domain::ErrGoogleInactive();
        }
        return Import(ctx, id, kGoogleCodes, [&](const std::string& dir) {
            return Read(ctx, "[ID:1707632924]", h_->GodocProcessingHelper.get(), doc_id,
                        cfg_->Storage.Path, dir);
        });
    }

private:
    // A template, so that readers of different types can share the null check and the logging;
    // they need only a GetSoul that takes these three arguments.
    template <typename Reader>
    static Result<domain::SoulRead> Read(const base::Ctx& ctx,
                                         const char* code,
                                         const Reader* reader,
                                         const std::string& source,
                                         const std::string& root,
                                         const std::string& dir) {
        if (reader == nullptr) {
            return domain::ErrNotSupported();
        }
        auto read = reader->GetSoul(source, root, dir);
        if (!read) {
            return hai::LogFail(ctx, code, read);
        }
        return read;
    }

    // Steps shared by both sources. The callback gets the folder's name and runs only once the
    // caller is known to be allowed to change the bank.
    Status Import(const base::Ctx& ctx,
                  const std::string& id,
                  const Codes& c,
                  const std::function<Result<domain::SoulRead>(const std::string&)>& read) {
        auto bank = r_->BanksoalRepository->FindById(ctx, id);
        if (!bank) {
            return hai::LogFail(ctx, c.bank, bank);
        }
        // A lookup can succeed and still carry an empty Id, which counts as no such bank. The
        // folder lookup below follows the same rule.
        if (bank->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        if (!domain::MayChangeBank(ctx, bank->Author)) {
            return domain::ErrPermission();
        }
        auto folder = r_->MediaRepository->FindByParentId(ctx, bank->Id);
        if (!folder) {
            return hai::LogFail(ctx, c.folder, folder);
        }
        if (folder->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        // The callback's error is passed on without logging, because Read has already logged a
        // failed GetSoul under the reader's own code.
        auto got = read(folder->Name);
        if (!got) {
            return got.error();
        }
        // Stays empty for a bank whose competence is null or empty; the rows are then built
        // without competence items.
        std::vector<domain::CompetenceItem> items;
        if (!bank->CompetenceId.value_or("").empty()) {
            auto found = r_->CompetenceRepository->FindItemByCompetence(ctx, {*bank->CompetenceId});
            if (!found) {
                return hai::LogFail(ctx, c.items, found);
            }
            items = std::move(*found);
        }
        // Rows are built before the transaction opens: a refused record ends
        // the import without holding a connection.
        auto built = collection::AlphaDocx(std::move(got->souls), *bank, items).Get();
        if (!built) {
            return built.error();
        }
        // Each path the reader reports as stored becomes a file row under the bank's folder. All
        // rows share one time, cut to whole microseconds: 1.2345678 s becomes 1.234567 s.
        std::vector<domain::Media> medias;
        const auto now =
            std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
        for (const auto& path : got->stored) {
            domain::Media m;
            m.Id = util::NewUUID();
            m.Name = path;
            m.IsDirectory = false;
            m.ParentId = folder->Id;
            m.CreatedAt = now;
            medias.push_back(std::move(m));
        }

        auto opened = r_->DbRepository->Begin(ctx);
        if (!opened) {
            return hai::LogFail(ctx, c.begin, opened);
        }
        // The scope takes over the opened transaction. A failed save returns before Commit is
        // reached, so questions, options and media rows are committed together or not at all.
        repository::TxScope tx(ctx, std::move(*opened));
        // Empty lists are skipped, so SaveAll is not called without rows. Questions go in before
        // the options, which refer to them.
        if (!built->soals.empty()) {
            if (auto st = r_->SoalRepository->SaveAll(*tx, built->soals); !st) {
                return hai::LogFail(ctx, c.soals, st);
            }
        }
        if (!built->jawabans.empty()) {
            if (auto st = r_->JawabanSoalRepository->SaveAll(*tx, built->jawabans); !st) {
                return hai::LogFail(ctx, c.jawabans, st);
            }
        }
        if (!medias.empty()) {
            if (auto st = r_->MediaRepository->SaveAll(*tx, medias); !st) {
                return hai::LogFail(ctx, c.medias, st);
            }
        }
        return tx.Commit();
    }

    // Borrowed pointers that are not freed here; all three must outlive the service.
    container::Repository* r_;
    container::Helper* h_;
    const config::Config* cfg_;
};

}  // namespace

std::unique_ptr<domain::BanksoalImportService> NewBanksoalImport(container::Repository* r,
                                                                 container::Helper* h,
                                                                 const config::Config* cfg) {
    return std::make_unique<banksoalImportService>(r, h, cfg);
}

}  // namespace service
