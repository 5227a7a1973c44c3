/*
 * Lists, creates, changes and deletes majors on top of JurusanRepository, turning request objects
 * into stored records and stored records into list items. Update and Delete load the record first,
 * so an unknown id ends in ErrDataNotFound before anything is written. A repository failure is
 * passed through hai::LogFail with an ID that marks the call that failed.
 */
#include "internal/service/jurusan_service.hpp"

#include "container/container.hpp"
#include "domain/jurusan.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"

namespace service {

namespace {
using domain::Result;
using domain::Status;

class jurusanService final : public domain::JurusanService {
public:
    explicit jurusanService(container::Repository* r) : r_(r) {}

    Result<std::vector<dto::JurusanData>> Select(const base::Ctx& ctx) override {
        auto rows = r_->JurusanRepository->Find(ctx);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201222-2-047023]", rows);
        }
        std::vector<dto::JurusanData> out;
        out.reserve(rows->size());
        for (const auto& j : *rows) {
            out.push_back({j.Id, j.Kode, j.Nama});
        }
        return out;
    }

    Status Store(const base::Ctx& ctx, const dto::JurusanReq& req) override {
        // The id is made here, so req.id plays no part in a create.
        domain::Jurusan j{util::NewUUID(), req.kode, req.name};
        if (auto st = r_->JurusanRepository->Save(ctx, {j}); !st) {
            return hai::LogFail(ctx, "[ID:201214-1-419023]", st);
        }
        return domain::Ok();
    }

    Status Update(const base::Ctx& ctx, const dto::JurusanReq& req) override {
        auto found = r_->JurusanRepository->FindById(ctx, req.id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201017-1-585123]", found);
        }
        // A lookup can succeed and still find nothing; an empty Id is how that case shows, so it
        // has to be tested apart from the failure above.
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        // Only these two fields are overwritten; the rest of the loaded record goes back as it was
        // read.
        found->Kode = req.kode;
        found->Nama = req.name;
        if (auto st = r_->JurusanRepository->Update(ctx, *found); !st) {
            return hai::LogFail(ctx, "[ID:201017-2-585123]", st);
        }
        return domain::Ok();
    }

    Status Delete(const base::Ctx& ctx, const std::string& id) override {
        auto found = r_->JurusanRepository->FindById(ctx, id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201016-1-395123]", found);
        }
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        if (auto st = r_->JurusanRepository->DeleteById(ctx, found->Id); !st) {
            return hai::LogFail(ctx, "[ID:201016-1-425123]", st);
        }
        return domain::Ok();
    }

private:
    // Borrowed, not owned: the container must outlive the service.
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::JurusanService> NewJurusan(container::Repository* r) {
    return std::make_unique<jurusanService>(r);
}

}  // namespace service
