#include "internal/repository/peserta_repository.hpp"

#include <cmath>

#include "internal/component/rows.hpp"

namespace repository {

namespace {

using component::Db;
using component::Params;
using component::Query;
using domain::Exec;
using domain::Peserta;
using domain::Result;
using domain::Status;

const component::Table<Peserta> kPesertas("pesertas");

// The conditions of one filtered statement on pesertas and their bound
// values. Group and room filters are EXISTS tests rather than joins, so a
// participant reached through two memberships is one row, on the page and in
// the count alike.
struct Filter {
    std::string where;
    Params params;

    std::string Next(const std::string& value) {
        params.emplace_back(value);
        return "$" + std::to_string(params.size());
    }
    void And(const std::string& cond) {
        where += where.empty() ? " WHERE " : " AND ";
        where += cond;
    }
    std::string Array(const std::vector<std::string>& values) {
        return Next(component::TextArray(values)) + "::text[]";
    }
    // The exam-number part matches anywhere; % and _ in it act as wildcards.
    void NoUjianLike(const std::string& part) {
        And("pesertas.no_ujian LIKE " + Next("%" + part + "%"));
    }
    void InGroups(const std::vector<std::string>& groups) {
        And("EXISTS (SELECT 1 FROM group_members gm WHERE gm.student_id = pesertas.id AND "
            "gm.group_id = ANY(" +
            Array(groups) + "))");
    }
};

std::string SelectFrom(const Filter& f) {
    return "SELECT " + kPesertas.Columns("pesertas") + " FROM pesertas" + f.where;
}

class pesertaRepository final : public domain::PesertaRepository, component::PgRepository {
public:
    using PgRepository::PgRepository;

    Result<Peserta> FindById(Exec db, const std::string& id) override {
        static const std::string sql = kPesertas.Select("WHERE id = $1 LIMIT 1");
        return One(db, sql, id);
    }

    Result<std::vector<Peserta>> FindByIds(Exec db, const std::vector<std::string>& ids) override {
        static const std::string sql = kPesertas.Select("WHERE id = ANY($1::text[])");
        return ListBy(db, sql, ids);
    }

    Result<Peserta> FindByNoUjian(Exec db, const std::string& no_ujian) override {
        static const std::string sql = kPesertas.Select("WHERE no_ujian = $1 LIMIT 1");
        return One(db, sql, no_ujian);
    }

    Result<std::vector<Peserta>> FindByNoUjians(Exec db,
                                                const std::vector<std::string>& nos) override {
        static const std::string sql = kPesertas.Select("WHERE no_ujian = ANY($1::text[])");
        return ListBy(db, sql, nos);
    }

    Result<Peserta> FindByApiToken(Exec db, const std::string& digest) override {
        static const std::string sql = kPesertas.Select("WHERE api_token = $1 LIMIT 1");
        return One(db, sql, digest);
    }

    Result<std::vector<Peserta>> Find(Exec db, const dto::QueryPeserta& q) override {
        Filter f;
        if (!q.Id.empty()) {
            f.And("pesertas.id = ANY(" + f.Array(q.Id) + ")");
        }
        if (!q.GroupId.empty()) {
            f.InGroups(q.GroupId);
        }
        if (!q.JurusanId.empty()) {
            f.And("pesertas.jurusan_id = ANY(" + f.Array(q.JurusanId) + ")");
        }
        if (!q.AgamaId.empty()) {
            f.And("pesertas.agama_id = ANY(" + f.Array(q.AgamaId) + ")");
        }
        if (!q.NoUjian.empty()) {
            f.NoUjianLike(q.NoUjian);
        }
        if (!q.RoomId.empty() && !q.EventId.empty()) {
            f.And(
                "EXISTS (SELECT 1 FROM room_members rm WHERE rm.student_id = pesertas.id AND "
                "rm.room_id = " +
                f.Next(q.RoomId) + " AND rm.event_id = " + f.Next(q.EventId) + ")");
        }
        if (q.Sesi > 0 && !q.EventId.empty()) {
            f.And(
                "EXISTS (SELECT 1 FROM sesi_schedules ss WHERE ss.student_id = pesertas.id AND "
                "ss.sesi = " +
                f.Next(std::to_string(q.Sesi)) +
                "::integer AND ss.jadwal_id IN (SELECT id FROM jadwals WHERE event_id = " +
                f.Next(q.EventId) + "))");
        }
        std::string sql = SelectFrom(f) + " ORDER BY pesertas.no_ujian ASC";
        return Run(db, [&](Db& w) -> Result<std::vector<Peserta>> {
            return kPesertas.All(Query(w, sql, f.params));
        });
    }

    Result<dto::Pagination<Peserta>> Paginate(Exec db, const dto::QueryPeserta& q) override {
        // Numbers below 1 would give a negative offset or divide by zero:
        // they read as the first page and the default size.
        const std::int64_t page = q.page.page < 1 ? 1 : q.page.page;
        const std::int64_t per_page = q.page.perPage < 1 ? 35 : q.page.perPage;
        const std::int64_t offset = (page - 1) * per_page;
        Filter f;
        if (!q.NoUjian.empty()) {
            f.NoUjianLike(q.NoUjian);
        }
        if (q.FilterLogin) {
            f.And("pesertas.api_token IS NOT NULL");
        }
        if (!q.JurusanId.empty()) {
            f.And("pesertas.jurusan_id = ANY(" + f.Array(q.JurusanId) + ")");
        }
        if (!q.GroupId.empty()) {
            f.InGroups(q.GroupId);
        }
        if (q.Status >= 0) {
            f.And("pesertas.status = " + f.Next(std::to_string(q.Status)) + "::bigint");
        }
        // The room in any event.
        if (!q.RoomId.empty()) {
            f.And(
                "EXISTS (SELECT 1 FROM room_members rm WHERE rm.student_id = pesertas.id AND "
                "rm.room_id = " +
                f.Next(q.RoomId) + ")");
        }
        const std::string count_sql = "SELECT count(*) FROM pesertas" + f.where;
        const Params count_params = f.params;
        const std::string rows_sql = SelectFrom(f) + " ORDER BY pesertas.no_ujian ASC LIMIT " +
                                     f.Next(std::to_string(per_page)) + "::bigint OFFSET " +
                                     f.Next(std::to_string(offset)) + "::bigint";
        // Rows and count are two statements read one after the other (no
        // snapshot binds them), on one connection to spare a second lease.
        return Run(db, [&](Db& w) -> Result<dto::Pagination<Peserta>> {
            dto::Pagination<Peserta> out;
            out.data = kPesertas.All(Query(w, rows_sql, f.params));
            out.total = Query(w, count_sql, count_params)[0][0].as<std::int64_t>();
            out.per_page = static_cast<int>(per_page);
            out.current_page = static_cast<int>(page);
            out.last_page = static_cast<int>(
                std::ceil(static_cast<double>(out.total) / static_cast<double>(per_page)));
            out.from = offset + 1;
            out.to = offset + static_cast<std::int64_t>(out.data.size()) + 1;
            return out;
        });
    }

    Status Save(Exec db, const std::vector<Peserta>& list) override {
        return InsertAll(db, kPesertas, list);
    }

    Status UpdateDetail(Exec db, const Peserta& x) override {
        static const std::string sql =
            "UPDATE pesertas SET sesi = $2, no_ujian = $3, agama_id = $4, jurusan_id = $5, "
            "nama = $6, password = $7, status = $8, block_reason = $9, blocked_at = $10, "
            "ava = $11 WHERE id = $1";
        Params p;
        component::rows::Bind(p, x.Id);
        component::rows::Bind(p, x.Sesi);
        component::rows::Bind(p, x.NoUjian);
        component::rows::Bind(p, x.AgamaId);
        component::rows::Bind(p, x.JurusanId);
        component::rows::Bind(p, x.Nama);
        component::rows::Bind(p, x.Password);
        component::rows::Bind(p, x.Status);
        component::rows::Bind(p, x.BlockReason);
        component::rows::Bind(p, x.BlockedAt);
        component::rows::Bind(p, x.Ava);
        return Exec1(db, sql, p);
    }

    Status Activate(Exec db, const std::vector<std::string>& ids) override {
        if (ids.empty()) {
            return domain::Ok();
        }
        static const std::string sql =
            "UPDATE pesertas SET status = 1, block_reason = NULL, blocked_at = NULL "
            "WHERE id = ANY($1::text[]) AND status <> 1";
        return Exec1(db, sql, {component::TextArray(ids)});
    }

    Status Block(Exec db,
                 const std::vector<std::string>& ids,
                 const std::string& reason,
                 base::SystemTime at) override {
        if (ids.empty()) {
            return domain::Ok();
        }
        static const std::string sql =
            "UPDATE pesertas SET status = 0, block_reason = $2, blocked_at = $3 "
            "WHERE id = ANY($1::text[]) AND status <> 0";
        Params p{component::TextArray(ids), reason};
        component::rows::Bind(p, base::NullTime(at));
        return Exec1(db, sql, p);
    }

    Status SetPassword(Exec db,
                       const std::string& id,
                       const std::string& password,
                       base::SystemTime at) override {
        static const std::string sql =
            "UPDATE pesertas SET password = $2, updated_at = $3 WHERE id = $1";
        Params p{id, password};
        component::rows::Bind(p, base::NullTime(at));
        return Exec1(db, sql, p);
    }

    Status SetAvaByNoUjians(Exec db,
                            const std::vector<std::string>& nos,
                            const std::vector<std::string>& avas) override {
        if (nos.empty()) {
            return domain::Ok();
        }
        static const std::string sql =
            "UPDATE pesertas SET ava = v.ava FROM unnest($1::text[], $2::text[]) AS v(no, ava) "
            "WHERE pesertas.no_ujian = v.no";
        return Exec1(db, sql, {component::TextArray(nos), component::TextArray(avas)});
    }

    Status SetNullApiToken(Exec db, const std::string& digest) override {
        static const std::string sql = "UPDATE pesertas SET api_token = NULL WHERE api_token = $1";
        return Exec1(db, sql, {digest});
    }

    Result<std::vector<std::string>> SetNullApiTokenByIds(
        Exec db, const std::vector<std::string>& ids) override {
        if (ids.empty()) {
            return std::vector<std::string>{};
        }
        // The old value comes from the row as locked by this statement, so a
        // token written by a sign-in just before is the one reported.
        static const std::string sql =
            "UPDATE pesertas p SET api_token = NULL FROM (SELECT id, api_token FROM pesertas "
            "WHERE id = ANY($1::text[]) AND api_token IS NOT NULL FOR UPDATE) old "
            "WHERE p.id = old.id RETURNING old.api_token";
        return Run(db, [&](Db& w) -> Result<std::vector<std::string>> {
            std::vector<std::string> out;
            for (const auto& row : w.exec_params(sql, component::TextArray(ids))) {
                out.emplace_back(row[0].c_str());
            }
            return out;
        });
    }

    Result<std::vector<std::string>> DeleteByIds(Exec db,
                                                 const std::vector<std::string>& ids) override {
        if (ids.empty()) {
            return std::vector<std::string>{};
        }
        static const std::string sql =
            "DELETE FROM pesertas WHERE id = ANY($1::text[]) RETURNING api_token";
        return Run(db, [&](Db& w) -> Result<std::vector<std::string>> {
            std::vector<std::string> out;
            for (const auto& row : w.exec_params(sql, component::TextArray(ids))) {
                if (!row[0].is_null()) {
                    out.emplace_back(row[0].c_str());
                }
            }
            return out;
        });
    }

    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM pesertas", {}); }

    Result<std::optional<std::string>> SignIn(Exec db,
                                              const std::string& id,
                                              const std::string& digest,
                                              base::SystemTime at,
                                              std::int64_t max_failures,
                                              base::SystemTime window_start) override {
        // The lock-out is tested on the row this statement locks, so a
        // failure counted a moment before still refuses; the replaced digest
        // is read from that same row, so the caller drops the identity of the
        // token that was really replaced, also when two sign-ins race.
        static const std::string sql =
            "UPDATE pesertas p SET api_token = $2, login_at = $3, login_failures = 0, "
            "login_failed_at = NULL FROM (SELECT id, api_token FROM pesertas WHERE id = $1 "
            "FOR UPDATE) old WHERE p.id = old.id AND NOT (p.login_failures >= $4::bigint AND "
            "p.login_failed_at > $5) RETURNING old.api_token";
        Params p{id, digest};
        component::rows::Bind(p, base::NullTime(at));
        component::rows::Bind(p, max_failures);
        component::rows::Bind(p, base::NullTime(window_start));
        return Run(db, [&](Db& w) -> Result<std::optional<std::string>> {
            auto res = Query(w, sql, p);
            if (res.empty()) {
                return std::optional<std::string>();
            }
            std::string old;
            component::rows::Get(res[0][0], old);
            return std::optional<std::string>(std::move(old));
        });
    }

    Result<std::int64_t> CountLoginFailure(Exec db,
                                           const std::string& id,
                                           base::SystemTime at,
                                           base::SystemTime window_start) override {
        // One statement, so concurrent wrong passwords each count.
        static const std::string sql =
            "UPDATE pesertas SET "
            "login_failures = CASE WHEN login_failed_at IS NULL OR login_failed_at <= $3 "
            "THEN 1 ELSE login_failures + 1 END, "
            "login_failed_at = CASE WHEN login_failed_at IS NULL OR login_failed_at <= $3 "
            "THEN $2 ELSE login_failed_at END "
            "WHERE id = $1 RETURNING login_failures";
        Params p{id};
        component::rows::Bind(p, base::NullTime(at));
        component::rows::Bind(p, base::NullTime(window_start));
        return Run(db, [&](Db& w) -> Result<std::int64_t> {
            auto res = Query(w, sql, p);
            std::int64_t n = 0;
            if (!res.empty()) {
                component::rows::Get(res[0][0], n);
            }
            return n;
        });
    }

    Result<std::string> BlockSignOut(Exec db,
                                     const std::string& id,
                                     const std::string& reason,
                                     base::SystemTime at) override {
        static const std::string sql =
            "UPDATE pesertas p SET api_token = NULL, status = 0, block_reason = $2, "
            "blocked_at = $3 FROM (SELECT id, api_token FROM pesertas WHERE id = $1 FOR UPDATE) "
            "old WHERE p.id = old.id RETURNING old.api_token";
        Params p{id, reason};
        component::rows::Bind(p, base::NullTime(at));
        return Run(db, [&](Db& w) -> Result<std::string> {
            auto res = Query(w, sql, p);
            std::string old;
            if (!res.empty()) {
                component::rows::Get(res[0][0], old);
            }
            return old;
        });
    }

private:
    Result<Peserta> One(Exec db, const std::string& sql, const std::string& value) {
        return Run(db, [&](Db& w) -> Result<Peserta> {
            return kPesertas.First(w.exec_params(sql, value));
        });
    }

    Result<std::vector<Peserta>> ListBy(Exec db,
                                        const std::string& sql,
                                        const std::vector<std::string>& values) {
        if (values.empty()) {
            return std::vector<Peserta>{};
        }
        return Run(db, [&](Db& w) -> Result<std::vector<Peserta>> {
            return kPesertas.All(w.exec_params(sql, component::TextArray(values)));
        });
    }

    Status Exec1(Exec db, const std::string& sql, const Params& p) {
        return Run(db, [&](Db& w) -> Status {
            Query(w, sql, p);
            return domain::Ok();
        });
    }
};

}  // namespace

std::unique_ptr<domain::PesertaRepository> NewPeserta(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<pesertaRepository>(std::move(pool));
}

}  // namespace repository
