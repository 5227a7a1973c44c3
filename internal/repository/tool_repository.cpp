/*
 * Looks up rows of the tools table by name or location and deciphers their text columns before
 * they reach the caller. Both finders run their query through Run on the caller's executor, hand a
 * failure back as it came, and pass what they read through Open, which uses the key kept since
 * construction.
 */
#include "internal/repository/tool_repository.hpp"

#include "internal/component/rows.hpp"
#include "internal/util/cipher.hpp"

namespace repository {

namespace {

using component::Db;
using domain::Exec;
using domain::Result;
using domain::Tool;

const component::Table<Tool> kTools("tools");

class toolRepo final : public domain::ToolRepository, component::PgRepository {
public:
    toolRepo(std::shared_ptr<component::Pool> pool, std::string key)
        : PgRepository(std::move(pool)), key_(std::move(key)) {}

    Result<Tool> FindByName(Exec db, const std::string& name) override {
        // Several tools may share a name; ordering by id before LIMIT 1 makes the lowest id win
        // each time.
        static const std::string sql = kTools.Select("WHERE name = $1 ORDER BY id ASC LIMIT 1");
        auto found =
            Run(db, [&](Db& w) -> Result<Tool> { return kTools.First(w.ExecParams(sql, name)); });
        if (!found) {
            return found;
        }
        Open(*found);
        return found;
    }

    Result<std::vector<Tool>> FindByLocation(Exec db, const std::string& location) override {
        static const std::string sql = kTools.Select("WHERE location = $1 ORDER BY id ASC");
        auto list = Run(db, [&](Db& w) -> Result<std::vector<Tool>> {
            return kTools.All(w.ExecParams(sql, location));
        });
        if (!list) {
            return list;
        }
        for (auto& t : *list) {
            Open(t);
        }
        return list;
    }

private:
    // Rows written by hand in clear text still read: a text that does not
    // decipher stays as stored.
    void Open(Tool& t) const {
        // FindByName passes its result on without looking for an empty Id, so that case ends here
        // with the fields left alone.
        if (t.Id.empty()) {
            return;
        }
        t.Parameters = util::DecryptDB(t.Parameters, key_).text;
        // These columns are optional: an absent value stays absent instead of turning into an
        // empty text.
        for (auto* v : {&t.Description, &t.Required, &t.Script}) {
            if (v->has_value()) {
                **v = util::DecryptDB(**v, key_).text;
            }
        }
    }

    std::string key_;
};

}  // namespace

std::unique_ptr<domain::ToolRepository> NewTool(std::shared_ptr<component::Pool> pool,
                                                std::string key) {
    return std::make_unique<toolRepo>(std::move(pool), std::move(key));
}

}  // namespace repository
