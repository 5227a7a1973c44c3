/*
 * Keeps the shortcuts of each user, with listing, adding and removing all done under the user id
 * found in the request context. Each call first resolves that id through Owner and stops with a
 * permission error when there is none, so the repository is not reached without an owner. Icons
 * take a second path: the storage helper stores the uploaded image, the row keeps the path it
 * returned, and listing turns that path into a URL.
 */
#include "internal/service/shortcut_service.hpp"

#include "container/container.hpp"
#include "domain/shortcut.hpp"
#include "domain/storage.hpp"
#include "dto/auth.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"

namespace service {

namespace {

// Without an identity there is no owner to scope the shortcuts to.
domain::Result<std::string> Owner(const base::Ctx& ctx) {
    std::string id = ctx.UserId();
    if (id.empty()) {
        return domain::ErrPermission();
    }
    return id;
}

class shortcut final : public domain::ShortcutService {
public:
    shortcut(container::Repository* r, container::Helper* h, const config::Config* c)
        : r_(r), h_(h), c_(c) {}

    domain::Result<std::vector<dto::ShortcutData>> Index(const base::Ctx& ctx) override {
        auto uid = Owner(ctx);
        if (!uid) {
            return uid.error();
        }
        auto rows = r_->ShortcutRepository->FindByUserId(ctx, *uid);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:ZL1YS9SFFG]", rows);
        }
        std::vector<dto::ShortcutData> out;
        out.reserve(rows->size());
        for (auto& s : *rows) {
            // The moves empty id, name and destination, but icon is a separate field and is still
            // intact when it is read; a shortcut without one gets an empty string.
            out.push_back({std::move(s.id), std::move(s.name), std::move(s.destination),
                           s.icon ? h_->StorageHelper->GetAssetURL(*s.icon) : std::string()});
        }
        return out;
    }

    domain::Status Create(const base::Ctx& ctx, const dto::ShortcutRequest& req) override {
        auto uid = Owner(ctx);
        if (!uid) {
            return uid.error();
        }
        domain::Shortcut s;
        try {
            // NewULID may throw; the catch turns that into an error Status, the form in which the
            // other failures here are answered.
            s.id = util::NewULID();
        } catch (const std::exception& e) {
            return domain::Internal(e.what());
        }
        s.user_id = *uid;
        s.name = req.name;
        s.destination = req.destination;
        // An empty icon64 means no icon: s.icon stays unset.
        if (!req.icon64.empty()) {
            auto path = h_->StorageHelper->StoreBase64Image("shortcut-icons", req.icon64);
            if (!path) {
                return hai::LogFail(ctx, "[ID:EWBEWQYTC9]", path);
            }
            s.icon = std::move(*path);
        }
        if (auto st = r_->ShortcutRepository->Save(ctx, s); !st) {
            return hai::LogFail(ctx, "[ID:9FPBCJ0D0P]", st);
        }
        return domain::Ok();
    }

    domain::Status Delete(const base::Ctx& ctx, const std::string& id) override {
        auto uid = Owner(ctx);
        if (!uid) {
            return uid.error();
        }
        // The owner is passed with the id, so an id alone is not enough to pick the row.
        if (auto st = r_->ShortcutRepository->DeleteByIdAndUserId(ctx, id, *uid); !st) {
            return hai::LogFail(ctx, "[ID:2EXEFG7T2K]", st);
        }
        return domain::Ok();
    }

private:
    container::Repository* r_;
    container::Helper* h_;
    [[maybe_unused]] const config::Config* c_;
};

}  // namespace

std::unique_ptr<domain::ShortcutService> NewShortcut(container::Repository* r,
                                                     container::Helper* h,
                                                     const config::Config* c) {
    return std::make_unique<shortcut>(r, h, c);
}

}  // namespace service
