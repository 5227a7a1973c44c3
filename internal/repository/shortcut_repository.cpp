#include "internal/repository/shortcut_repository.hpp"

#include "internal/component/db_session.hpp"

namespace repository {

namespace {

class shortcut final : public domain::ShortcutRepository {
public:
    explicit shortcut(std::shared_ptr<component::Pool> pool) : pool_(std::move(pool)) {}

    domain::Result<std::vector<domain::Shortcut>> FindByUserId(
        const util::Ctx& ctx, const std::string& user_id) override {
        return component::Run(
            *pool_, ctx, [&](component::Db& w) -> domain::Result<std::vector<domain::Shortcut>> {
                // ULID ids sort by creation time: the list reads oldest first.
                auto rows = w.exec_params(
                    "SELECT id, user_id, name, destination, icon FROM shortcuts "
                    "WHERE user_id = $1 ORDER BY id",
                    user_id);
                std::vector<domain::Shortcut> out;
                out.reserve(rows.size());
                for (const auto& row : rows) {
                    domain::Shortcut s;
                    s.id = component::Col<std::string>(row, "id");
                    s.user_id = component::Col<std::string>(row, "user_id");
                    s.name = component::Col<std::string>(row, "name");
                    s.destination = component::Col<std::string>(row, "destination");
                    if (!row["icon"].is_null()) {
                        s.icon = row["icon"].c_str();
                    }
                    out.push_back(std::move(s));
                }
                return out;
            });
    }

    domain::Status Save(const util::Ctx& ctx, const domain::Shortcut& s) override {
        return component::Run(*pool_, ctx, [&](component::Db& w) -> domain::Status {
            const char* icon = s.icon ? s.icon->c_str() : nullptr;
            w.exec_params(
                "INSERT INTO shortcuts (id, user_id, name, destination, icon) "
                "VALUES ($1, $2, $3, $4, $5)",
                s.id, s.user_id, s.name, s.destination, icon);
            return domain::Ok();
        });
    }

    domain::Status DeleteByIdAndUserId(const util::Ctx& ctx,
                                       const std::string& id,
                                       const std::string& user_id) override {
        return component::Run(*pool_, ctx, [&](component::Db& w) -> domain::Status {
            w.exec_params("DELETE FROM shortcuts WHERE id = $1 AND user_id = $2", id, user_id);
            return domain::Ok();
        });
    }

private:
    std::shared_ptr<component::Pool> pool_;
};

}  // namespace

std::unique_ptr<domain::ShortcutRepository> NewShortcut(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<shortcut>(std::move(pool));
}

}  // namespace repository
