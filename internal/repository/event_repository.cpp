#include "internal/repository/event_repository.hpp"

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

const component::Table<domain::Event> kEvents("events");

class eventUjianRepository final : public domain::EventRepository, SimpleRows<domain::Event> {
public:
    explicit eventUjianRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kEvents) {}

    domain::Result<domain::Event> FindById(domain::Exec db, const std::string& id) override {
        static const std::string sql = kEvents.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, {id});
    }

    domain::Result<std::vector<domain::Event>> FindByIds(
        domain::Exec db, const std::vector<std::string>& ids) override {
        static const std::string sql = kEvents.Select("WHERE id = ANY($1::text[])");
        return ListBy(db, sql, ids);
    }
};

}  // namespace

std::unique_ptr<domain::EventRepository> NewEvent(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<eventUjianRepository>(std::move(pool));
}

}  // namespace repository
