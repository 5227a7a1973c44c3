#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/shortcut.hpp"

namespace domain {

// A row of `shortcuts`.
struct Shortcut {
    std::string id, user_id, name, destination;
    std::optional<std::string> icon;  // relative to the storage root
};
BOOST_DESCRIBE_STRUCT(Shortcut, (), (id, user_id, name, destination, icon))

class ShortcutRepository {
public:
    virtual ~ShortcutRepository() = default;
    // Oldest first.
    virtual Result<std::vector<Shortcut>> FindByUserId(Exec db, const std::string& user_id) = 0;
    virtual Status Save(Exec db, const Shortcut& shortcut) = 0;
    // No such row is no error.
    virtual Status DeleteByIdAndUserId(Exec db,
                                       const std::string& id,
                                       const std::string& user_id) = 0;
};

// Every call works on the shortcuts of the staff user on the ctx.
class ShortcutService {
public:
    virtual ~ShortcutService() = default;
    virtual Result<std::vector<dto::ShortcutData>> Index(const base::Ctx& ctx) = 0;
    virtual Status Create(const base::Ctx& ctx, const dto::ShortcutRequest& req) = 0;
    virtual Status Delete(const base::Ctx& ctx, const std::string& id) = 0;
};

}  // namespace domain
