/*
 * Keeps each user's shortcuts in the shortcuts table: lists them, adds one, deletes one. The list
 * and the insert take their SQL from kShortcuts, the delete is written by hand, and all run inside
 * the inherited Run. Listing and deleting are both bound to a user id.
 */
#include "internal/repository/shortcut_repository.hpp"

#include "internal/component/rows.hpp"

namespace repository {

namespace {

using component::Db;
using domain::Exec;
using domain::Shortcut;

const component::Table<Shortcut> kShortcuts("shortcuts");

class shortcutRepository final : public domain::ShortcutRepository, component::PgRepository {
public:
    using PgRepository::PgRepository;

    domain::Result<std::vector<Shortcut>> FindByUserId(Exec db,
                                                       const std::string& user_id) override {
        // ULID ids sort by creation time: the list reads oldest first.
        static const std::string sql = kShortcuts.Select("WHERE user_id = $1 ORDER BY id");
        return Run(db, [&](Db& w) -> domain::Result<std::vector<Shortcut>> {
            return kShortcuts.All(w.ExecParams(sql, user_id));
        });
    }

    domain::Status Save(Exec db, const Shortcut& s) override {
        // Text for one row; the values come from kShortcuts.Of, so the same description provides
        // the columns and what is bound to them.
        static const std::string sql = kShortcuts.Insert(1);
        return Run(db, [&](Db& w) -> domain::Status {
            component::Query(w, sql, kShortcuts.Of(s));
            return domain::Ok();
        });
    }

    domain::Status DeleteByIdAndUserId(Exec db,
                                       const std::string& id,
                                       const std::string& user_id) override {
        return Run(db, [&](Db& w) -> domain::Status {
            // Both must match: the id of another user's shortcut deletes nothing, and the answer
            // is Ok all the same.
            w.ExecParams("DELETE FROM shortcuts WHERE id = $1 AND user_id = $2", id, user_id);
            return domain::Ok();
        });
    }
};

}  // namespace

std::unique_ptr<domain::ShortcutRepository> NewShortcut(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<shortcutRepository>(std::move(pool));
}

}  // namespace repository
