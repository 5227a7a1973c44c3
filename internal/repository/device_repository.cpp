/*
 * Stores devices in one table that is addressed by two keys: the row's id and the unique
 * device_id. Registration, lookup and verification go by device_id, while binding, counting,
 * release and deletion of one device go by id. A row is unbound when its peserta_id is null or
 * empty, and that state decides whether a new registration resets out_count. Each change is a
 * single statement, so concurrent requests do not overwrite each other through a read followed by
 * a write.
 */
#include "internal/repository/device_repository.hpp"

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using component::Db;
using component::Params;
using domain::Device;
using domain::Exec;
using domain::Result;
using domain::Status;

const component::Table<Device> kDevices("devices");

class deviceRepository final : public domain::DeviceRepository, SimpleRows<Device> {
public:
    explicit deviceRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kDevices) {}

    // On a known device_id the row keeps its id and peserta_id, whatever d carries, because the
    // update list leaves both out. A bound row with out_count 2 stays at 2; an unbound one with 2
    // goes back to 0. The last verification is cleared either way.
    Status Register(Exec db, const Device& d) override {
        // One statement on the unique key: two first registrations of a key
        // give one row, and a focus loss counted meanwhile on a bound device
        // is kept, so registering again is no way around the block.
        static const std::string sql =
            kDevices.Insert(1) +
            " ON CONFLICT (device_id) DO UPDATE SET device_os = EXCLUDED.device_os, "
            "device_name = EXCLUDED.device_name, ip_address = EXCLUDED.ip_address, "
            "out_count = CASE WHEN devices.peserta_id IS NULL OR devices.peserta_id = '' "
            "THEN 0 ELSE devices.out_count END, last_verified_at = NULL, "
            "created_at = EXCLUDED.created_at";
        return Exec1(db, sql, kDevices.Of(d));
    }

    Result<Device> FindByDeviceId(Exec db, const std::string& key) override {
        static const std::string sql = kDevices.Select("WHERE device_id = $1 LIMIT 1");
        return One(db, sql, {key});
    }

    // Several rows can carry one peserta_id, since binding does not clear the others. Register
    // renews created_at, so the device registered last wins.
    Result<Device> FindByPesertaId(Exec db, const std::string& peserta_id) override {
        static const std::string sql =
            kDevices.Select("WHERE peserta_id = $1 ORDER BY created_at DESC LIMIT 1");
        return One(db, sql, {peserta_id});
    }

    // Replaces an earlier binding without a check and leaves out_count as it was.
    Status BindPeserta(Exec db, const std::string& id, const std::string& peserta_id) override {
        static const std::string sql = "UPDATE devices SET peserta_id = $2 WHERE id = $1";
        return Exec1(db, sql, {id, peserta_id});
    }

    // The affected row count doubles as the existence test: false means that no device has this
    // key.
    Result<bool> Verify(Exec db, const std::string& key, base::SystemTime at) override {
        static const std::string sql =
            "UPDATE devices SET last_verified_at = $2 WHERE device_id = $1";
        Params p{key};
        component::rows::Bind(p, base::NullTime(at));
        return Run(db, [&](Db& w) -> Result<bool> {
            return component::Query(w, sql, p).AffectedRows() > 0;
        });
    }

    // Unlike ReleaseBlocked this keeps out_count, but the row is now unbound, so the next Register
    // sets it to 0.
    Status VoidByPesertaId(Exec db, const std::string& peserta_id) override {
        static const std::string sql = "UPDATE devices SET peserta_id = NULL WHERE peserta_id = $1";
        return Exec1(db, sql, {peserta_id});
    }

    Status Delete(Exec db, const std::string& id) override {
        static const std::string sql = "DELETE FROM devices WHERE id = $1";
        return Exec1(db, sql, {id});
    }

    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM devices", {}); }

    // The database adds and returns in one step, so two simultaneous calls on a count of 0 get 1
    // and 2, not 1 twice. An unknown id is no error and gives 0.
    Result<std::int64_t> AddOutCount(Exec db, const std::string& id) override {
        static const std::string sql =
            "UPDATE devices SET out_count = out_count + 1 WHERE id = $1 RETURNING out_count";
        Params p{id};
        return Run(db, [&](Db& w) -> Result<std::int64_t> {
            auto rows = component::Query(w, sql, p);
            if (rows.empty()) {
                return std::int64_t{0};
            }
            std::int64_t n = 0;
            rows[0][0].To(n);
            return n;
        });
    }

    // Both columns change together, so no reader sees the device unbound with its old count.
    Status ReleaseBlocked(Exec db, const std::string& id) override {
        static const std::string sql =
            "UPDATE devices SET peserta_id = NULL, out_count = 0 WHERE id = $1";
        return Exec1(db, sql, {id});
    }
};

}  // namespace

std::unique_ptr<domain::DeviceRepository> NewDevice(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<deviceRepository>(std::move(pool));
}

}  // namespace repository
