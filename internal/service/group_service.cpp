/*
 * Keeps a two-level tree of groups, roots and their sub-groups. Select returns the groups as a
 * flat list and Index nests them, both from the same full read. Store writes a sub-group, or a
 * root with its children, in one Save, and Update changes the name alone. Delete takes a root's
 * direct children along and clears the memberships of every deleted group in the same transaction.
 */
#include "internal/service/group_service.hpp"

#include <chrono>
#include <map>

#include "container/container.hpp"
#include "domain/group.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"

namespace service {

namespace {
using domain::Group;
using domain::Result;
using domain::Status;

class groupService final : public domain::GroupService {
public:
    explicit groupService(container::Repository* r) : r_(r) {}

    Result<std::vector<dto::GroupData>> Select(const base::Ctx& ctx) override {
        auto groups = r_->GroupRepository->Find(ctx);
        if (!groups) {
            return hai::LogFail(ctx, "[ID:201221-6-587023]", groups);
        }
        std::vector<dto::GroupData> out;
        out.reserve(groups->size());
        for (const auto& g : *groups) {
            out.push_back({g.Id, g.Name});
        }
        return out;
    }

    Result<std::vector<dto::GroupDataView1>> Index(const base::Ctx& ctx) override {
        auto groups = r_->GroupRepository->Find(ctx);
        // An unread tree must not look like an empty one.
        if (!groups) {
            return hai::LogFail(ctx, "[ID:201209-1-379023]", groups);
        }
        std::vector<dto::GroupDataView1> roots;
        // Children are parked here by parent id and attached after the pass, so a child may come
        // before its root in the list.
        std::map<std::string, std::vector<dto::GroupData>> children;
        for (const auto& g : *groups) {
            if (g.IsRoot()) {
                roots.push_back({g.Id, g.Name, {}});
            } else {
                // Relies on a group that is not a root having a ParentId, since the optional is
                // read without a test.
                children[*g.ParentId].push_back({g.Id, g.Name});
            }
        }
        // A root without an entry keeps its empty child list. An entry whose parent is not among
        // the roots is left out of the result.
        for (auto& r : roots) {
            if (auto it = children.find(r.id); it != children.end()) {
                r.child = std::move(it->second);
            }
        }
        return roots;
    }

    // With a parent_id the request makes one sub-group and its children list is ignored; without
    // one it makes a root and a sub-group for each name in that list.
    Status Store(const base::Ctx& ctx, const dto::GroupReq& req) override {
        auto now = std::chrono::system_clock::now();
        std::vector<Group> list;
        Group g;
        g.Id = util::NewUUID();
        g.Name = req.name;
        g.CreatedAt = now;
        if (!req.parent_id.empty()) {
            g.ParentId = req.parent_id;
            list.push_back(std::move(g));
        } else {
            // Copied before g is moved into the list, because the children need the id and a
            // moved-from string cannot be relied on.
            const std::string root_id = g.Id;
            list.push_back(std::move(g));
            // Each child a microsecond later than the one before, so the
            // creation order (the stored precision) keeps the given order.
            int k = 0;
            for (const auto& name : req.children.value_or(std::vector<std::string>{})) {
                Group c;
                c.Id = util::NewUUID();
                c.ParentId = root_id;
                c.Name = name;
                // Incrementing first keeps the first child off the root's own time: with children
                // A and B the root gets now, A now + 1 and B now + 2 microseconds.
                c.CreatedAt = now + std::chrono::microseconds(++k);
                list.push_back(std::move(c));
            }
        }
        if (auto st = r_->GroupRepository->Save(ctx, list); !st) {
            return hai::LogFail(ctx, "[ID:201210-1-029023]", st);
        }
        return domain::Ok();
    }

    // Loads the stored record and changes only its name, so the parent and creation time are
    // written back as they were. The parent_id and children of the request are not used.
    Status Update(const base::Ctx& ctx, const dto::GroupReq& req) override {
        auto found = r_->GroupRepository->FindById(ctx, req.id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201010-1-535123]", found);
        }
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        found->Name = req.name;
        if (auto st = r_->GroupRepository->Update(ctx, *found); !st) {
            return hai::LogFail(ctx, "[ID:201010-1-565123]", st);
        }
        return domain::Ok();
    }

    Status Delete(const base::Ctx& ctx, const std::string& id) override {
        auto found = r_->GroupRepository->FindById(ctx, id);
        if (!found) {
            return hai::LogFail(ctx, "[ID:201010-1-285123]", found);
        }
        if (found->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        auto opened = r_->DbRepository->Begin(ctx);
        if (!opened) {
            return opened.error();
        }
        repository::TxScope tx(ctx, std::move(*opened));
        std::vector<std::string> ids{found->Id};
        // Only a root has children in this tree, so for a sub-group ids holds just the group
        // itself.
        if (found->IsRoot()) {
            auto subs = r_->GroupRepository->FindByParentId(*tx, found->Id);
            if (!subs) {
                return hai::LogFail(ctx, "[ID:201010-1-405123]", subs);
            }
            for (const auto& s : *subs) {
                ids.push_back(s.Id);
            }
        }
        if (auto st = r_->GroupRepository->DeleteByIds(*tx, ids); !st) {
            return hai::LogFail(ctx, "[ID:201010-1-365123]", st);
        }
        // Uses the same list as the deletion above: for root R with R1 and R2, the memberships of
        // all three go in one call.
        if (auto st = r_->GroupMemberRepository->DeleteByGroupIds(*tx, ids); !st) {
            return hai::LogFail(ctx, "[ID:201010-1-415123]", st);
        }
        return tx.Commit();
    }

private:
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::GroupService> NewGroup(container::Repository* r) {
    return std::make_unique<groupService>(r);
}

}  // namespace service
