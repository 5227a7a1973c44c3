/*
 * Serves the rooms table, looked up by id or by code, singly or in lists. The methods supply the
 * SQL and leave binding, running and mapping to SimpleRows, which works with the kRooms
 * description given to it in the constructor.
 */
#include "internal/repository/room_repository.hpp"

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::Exec;
using domain::Result;
using domain::Room;
using domain::Status;

const component::Table<Room> kRooms("rooms");

class roomRepository final : public domain::RoomRepository, SimpleRows<Room> {
public:
    explicit roomRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kRooms) {}

    Result<std::vector<Room>> Find(Exec db) override {
        static const std::string sql = kRooms.Select("ORDER BY name ASC");
        return All(db, sql);
    }
    Result<Room> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kRooms.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, {id});
    }
    Result<std::vector<Room>> FindByIds(Exec db, const std::vector<std::string>& ids) override {
        // Each table row is tested once against the array: a repeated id gives its room once, an
        // unknown id gives nothing, and the rows do not follow the order of ids. Callers match
        // them up by id. FindByCodes works the same way with codes.
        static const std::string sql = kRooms.Select("WHERE id = ANY($1::text[])");
        return ListBy(db, sql, ids);
    }
    Result<Room> FindByCode(Exec db, const std::string& code) override {
        static const std::string sql = kRooms.Select("WHERE code = $1 LIMIT 1");
        return One(db, sql, {code});
    }
    Result<std::vector<Room>> FindByCodes(Exec db, const std::vector<std::string>& codes) override {
        static const std::string sql = kRooms.Select("WHERE code = ANY($1::text[])");
        return ListBy(db, sql, codes);
    }
    Status Save(Exec db, const std::vector<Room>& list) override { return SaveRows(db, list); }
    // Finds the row by the id inside r; if no row has it, nothing changes and the result is still
    // Ok.
    Status Update(Exec db, const Room& r) override { return UpdateRow(db, r); }
    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM rooms", {}); }
};

}  // namespace

std::unique_ptr<domain::RoomRepository> NewRoom(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<roomRepository>(std::move(pool));
}

}  // namespace repository
