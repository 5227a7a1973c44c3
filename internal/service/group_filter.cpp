/*
 * Widens a group filter in place with one lookup on its first id.
 */
#include "internal/service/group_filter.hpp"

#include "domain/group.hpp"
#include "internal/util/hai/hai.hpp"

namespace service {

domain::Status WidenGroups(const base::Ctx& ctx,
                           domain::GroupRepository& groups,
                           std::vector<std::string>& group_ids,
                           std::string_view loc_id) {
    if (group_ids.empty()) {
        return domain::Ok();
    }
    // Later ids stay but are not expanded: {A, B}, where A has A1 and A2, becomes {A, B, A1, A2}.
    auto subs = groups.FindByParentId(ctx, group_ids.front());
    if (!subs) {
        return hai::LogFail(ctx, loc_id, subs);
    }
    for (const auto& g : *subs) {
        group_ids.push_back(g.Id);
    }
    return domain::Ok();
}

}  // namespace service
