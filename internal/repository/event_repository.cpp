/*
 * Reads and writes events through the inherited row helpers, and reads the schedules that belong
 * to them from a second table. The schedules are read-only here: saving, updating or deleting an
 * event runs a statement on the events table alone. Callers fetch events first and then pass their
 * ids to FindJadwals to get the schedules of all of them in one query.
 */
#include "internal/repository/event_repository.hpp"

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Event;
using domain::EventJadwal;
using domain::Exec;
using domain::Result;
using domain::Status;

const component::Table<Event> kEvents("events");
const component::Table<EventJadwal> kEventJadwals("jadwals");

class eventUjianRepository final : public domain::EventRepository, SimpleRows<Event> {
public:
    explicit eventUjianRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kEvents) {}

    Result<std::vector<Event>> Find(Exec db) override {
        // PostgreSQL puts nulls first in a descending sort, hence NULLS LAST. The id settles ties,
        // so the order stays the same from call to call.
        static const std::string sql = kEvents.Select("ORDER BY created_at DESC NULLS LAST, id");
        return All(db, sql);
    }

    Result<Event> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kEvents.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, {id});
    }

    Result<std::vector<Event>> FindByIds(Exec db, const std::vector<std::string>& ids) override {
        static const std::string sql = kEvents.Select("WHERE id = ANY($1::text[])");
        return ListBy(db, sql, ids);
    }

    Status Save(Exec db, const std::vector<Event>& list) override { return SaveRows(db, list); }

    Status Update(Exec db, const Event& e) override { return UpdateRow(db, e); }

    Status DeleteById(Exec db, const std::string& id) override {
        return Exec1(db, "DELETE FROM events WHERE id = $1", {id});
    }

    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM events", {}); }

    Result<std::vector<EventJadwal>> FindJadwals(
        Exec db, const std::vector<std::string>& event_ids) override {
        // Without ids there is nothing to match, so the database is not asked.
        if (event_ids.empty()) {
            return std::vector<EventJadwal>{};
        }
        static const std::string sql =
            kEventJadwals.Select("WHERE event_id = ANY($1::text[]) ORDER BY tanggal ASC");
        // The inherited helpers map rows to Event, so this query runs directly and kEventJadwals
        // maps its rows.
        return Run(db, [&](component::Db& w) -> Result<std::vector<EventJadwal>> {
            return kEventJadwals.All(component::Query(w, sql, {component::TextArray(event_ids)}));
        });
    }
};

}  // namespace

std::unique_ptr<domain::EventRepository> NewEvent(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<eventUjianRepository>(std::move(pool));
}

}  // namespace repository
