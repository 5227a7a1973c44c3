/*
 * Manages the rows of pesertas: lookups, filtered lists and pages, profile changes, blocking, and
 * the sign-in state held in api_token and the login_* columns. Searches assemble a
 * component::Where from the query object, while the other methods use fixed statements that pass
 * through the private helpers or Run. Methods that replace or remove tokens in bulk or at sign-in
 * return the old digests, so the caller can drop what it holds for them. CountLoginFailure and
 * SignIn share the failure counter and its time stamp, and must keep agreeing on when a window has
 * expired.
 */
#include "internal/repository/peserta_repository.hpp"

#include "internal/component/page.hpp"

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

// Group and room filters are EXISTS tests rather than joins, so a
// participant reached through two memberships is one row, on the page and in
// the count alike.
void InGroups(component::Where& where, const std::vector<std::string>& groups) {
    where.AndGiven(
        "EXISTS (SELECT 1 FROM group_members gm WHERE gm.student_id = pesertas.id AND "
        "gm.group_id = ANY($?::text[]))",
        groups);
}

// The exam-number part matches anywhere; % and _ in it act as wildcards.
void NoUjianLike(component::Where& where, const std::string& part) {
    // An empty part adds no condition at all, so rows with a NULL no_ujian are not filtered out by
    // accident, as LIKE '%%' would do.
    if (!part.empty()) {
        where.And("pesertas.no_ujian LIKE $?", "%" + part + "%");
    }
}

// Columns carry the table name because the filters appended to this text also refer to pesertas by
// name. Find and Paginate share it, so both read the same columns.
const std::string& SelectPesertas() {
    static const std::string sql = "SELECT " + kPesertas.Columns("pesertas") + " FROM pesertas";
    return sql;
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
        // Conditions are joined with AND, so a participant must pass every filter that was added.
        component::Where where;
        where.AndGiven("pesertas.id = ANY($?::text[])", q.Id);
        InGroups(where, q.GroupId);
        where.AndGiven("pesertas.jurusan_id = ANY($?::text[])", q.JurusanId);
        where.AndGiven("pesertas.agama_id = ANY($?::text[])", q.AgamaId);
        NoUjianLike(where, q.NoUjian);
        // The room counts only together with an event here; a RoomId without an EventId is
        // ignored, whereas Paginate accepts a room by itself.
        if (!q.RoomId.empty() && !q.EventId.empty()) {
            where.And(
                "EXISTS (SELECT 1 FROM room_members rm WHERE rm.student_id = pesertas.id AND "
                "rm.room_id = $? AND rm.event_id = $?)",
                q.RoomId, q.EventId);
        }
        // A session is looked up through the schedules of one event, so it needs an EventId too. A
        // Sesi of 0 or less means no session filter.
        if (q.Sesi > 0 && !q.EventId.empty()) {
            where.And(
                "EXISTS (SELECT 1 FROM sesi_schedules ss WHERE ss.student_id = pesertas.id AND "
                "ss.sesi = $?::integer AND ss.jadwal_id IN (SELECT id FROM jadwals WHERE "
                "event_id = $?))",
                q.Sesi, q.EventId);
        }
        // This text depends on which filters were given, so unlike the fixed statements it must
        // not be static.
        const std::string sql = SelectPesertas() + where.Text() + " ORDER BY pesertas.no_ujian ASC";
        return Run(db, [&](Db& w) -> Result<std::vector<Peserta>> {
            return kPesertas.All(Query(w, sql, where.Values()));
        });
    }

    Result<dto::Pagination<Peserta>> Paginate(Exec db, const dto::QueryPeserta& q) override {
        // Only the fixed parts live in the static: the select, the count and the order. The
        // conditions belong to one call and are passed to ReadPage separately.
        static const component::PagedList<Peserta> list{
            SelectPesertas(), "SELECT count(*) FROM pesertas", "ORDER BY pesertas.no_ujian ASC",
            &component::Table<Peserta>::All, component::PageTo::kPastLast};
        component::Where where;
        NoUjianLike(where, q.NoUjian);
        // A stored token is what marks a participant as signed in; SetNullApiToken and
        // BlockSignOut clear it.
        if (q.FilterLogin) {
            where.And("pesertas.api_token IS NOT NULL");
        }
        where.AndGiven("pesertas.jurusan_id = ANY($?::text[])", q.JurusanId);
        InGroups(where, q.GroupId);
        // Zero is a real status, the one Block writes, so the absence of a filter is expressed by
        // a negative number.
        if (q.Status >= 0) {
            where.And("pesertas.status = $?::bigint", q.Status);
        }
        // The room in any event.
        where.AndGiven(
            "EXISTS (SELECT 1 FROM room_members rm WHERE rm.student_id = pesertas.id AND "
            "rm.room_id = $?)",
            q.RoomId);
        return component::ReadPage(*pool_, db, list, where, q.page);
    }

    Status Save(Exec db, const std::vector<Peserta>& list) override {
        return InsertAll(db, kPesertas, list);
    }

    // Rewrites the editable profile columns of one row. The token, login time and failure counter
    // are not in the list, so saving a profile neither signs the participant out nor resets a
    // lock-out.
    Status UpdateDetail(Exec db, const Peserta& x) override {
        static const std::string sql =
            "UPDATE pesertas SET sesi = $2, no_ujian = $3, agama_id = $4, jurusan_id = $5, "
            "nama = $6, password = $7, status = $8, block_reason = $9, blocked_at = $10, "
            "ava = $11 WHERE id = $1";
        // Values are bound by position: the order below must follow $1 to $11 in the statement.
        // Swapping two of the same type would put data in the wrong column without an error.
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
        // Rows already at status 1 are not touched. The failure counter is left as it is, so
        // activating does not lift a sign-in lock-out.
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
        // The status test leaves blocked rows alone, so a second Block keeps the first reason and
        // time. Tokens stay in place here; BlockSignOut is the variant that clears them.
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
        // unnest pairs the two arrays by position: nos {A1, A2} with avas {x, y} gives A1 the
        // value x and A2 the value y. The lists should be equally long, because PostgreSQL pads
        // the shorter one with NULL, so a missing ava would set the column to NULL. Numbers that
        // match no participant are ignored.
        static const std::string sql =
            "UPDATE pesertas SET ava = v.ava FROM unnest($1::text[], $2::text[]) AS v(no, ava) "
            "WHERE pesertas.no_ujian = v.no";
        return Exec1(db, sql, {component::TextArray(nos), component::TextArray(avas)});
    }

    Status SetNullApiToken(Exec db, const std::string& digest) override {
        // Matching on the digest rather than the id means a late sign-out with an old token cannot
        // clear the one a newer sign-in has stored.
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
            // The inner SELECT has already dropped rows without a token, so no NULL check is
            // needed, unlike in DeleteByIds. The result holds one digest per token cleared and can
            // be shorter than ids.
            for (const auto& row : w.ExecParams(sql, component::TextArray(ids))) {
                out.emplace_back(row[0].CStr());
            }
            return out;
        });
    }

    Result<std::vector<std::string>> DeleteByIds(Exec db,
                                                 const std::vector<std::string>& ids) override {
        if (ids.empty()) {
            return std::vector<std::string>{};
        }
        // RETURNING yields the values of the deleted rows, the last chance to learn their tokens.
        static const std::string sql =
            "DELETE FROM pesertas WHERE id = ANY($1::text[]) RETURNING api_token";
        return Run(db, [&](Db& w) -> Result<std::vector<std::string>> {
            std::vector<std::string> out;
            for (const auto& row : w.ExecParams(sql, component::TextArray(ids))) {
                // Participants who were not signed in are deleted too but have no digest to
                // report.
                if (!row[0].IsNull()) {
                    out.emplace_back(row[0].CStr());
                }
            }
            return out;
        });
    }

    Status DeleteAll(Exec db) override { return Exec1(db, "DELETE FROM pesertas", {}); }

    // Stores a new token digest unless the participant is locked out, and resets the failure
    // counter on success. With max_failures 5 and window_start 10:00, a row with 5 failures
    // stamped 10:03 is refused; once window_start reaches 10:03 the stamp is no longer later and
    // the sign-in passes. With fewer than 5 failures the stamp does not matter, even when it is
    // NULL.
    Result<std::optional<std::string>> SignIn(Exec db,
                                              const std::string& id,
                                              const std::string& device_id,
                                              const std::string& digest,
                                              base::SystemTime at,
                                              std::int64_t max_failures,
                                              base::SystemTime window_start) override {
        // The lock-out is tested on the row this statement locks, so a
        // failure counted a moment before still refuses; the replaced digest
        // is read from that same row, so the caller drops the identity of the
        // token that was really replaced, also when two sign-ins race. The
        // device is bound in the same statement, so a sign-in waits for one
        // commit, not two; a data-modifying WITH runs whether or not the
        // token is stored.
        static const std::string sql =
            "WITH bound AS (UPDATE devices SET peserta_id = $1 WHERE id = $6) "
            "UPDATE pesertas p SET api_token = $2, login_at = $3, login_failures = 0, "
            "login_failed_at = NULL FROM (SELECT id, api_token FROM pesertas WHERE id = $1 "
            "FOR UPDATE) old WHERE p.id = old.id AND NOT (p.login_failures >= $4::bigint AND "
            "p.login_failed_at > $5) RETURNING old.api_token";
        Params p{id, digest};
        component::rows::Bind(p, base::NullTime(at));
        component::rows::Bind(p, max_failures);
        component::rows::Bind(p, base::NullTime(window_start));
        // The device is bound last because it is $6, although the statement uses it first.
        component::rows::Bind(p, device_id);
        return Run(db, [&](Db& w) -> Result<std::optional<std::string>> {
            auto res = Query(w, sql, p);
            // No row means that nothing was stored, either because of the lock-out or because the
            // id does not exist; the caller cannot tell the two apart from this result.
            if (res.empty()) {
                return std::optional<std::string>();
            }
            // From here on the sign-in has succeeded, so the optional is filled even when the
            // participant had no earlier token.
            std::string old;
            component::rows::Get(res[0][0], old);
            return std::optional<std::string>(std::move(old));
        });
    }

    // Counts a failure inside a window that opens with its first failure. With a 15-minute window,
    // a failure at 10:00 gives 1 and one at 10:05 gives 2 with the stamp still at 10:00; at 10:16
    // window_start is 10:01, so the count restarts at 1 with stamp 10:16. Both CASE tests read the
    // old row, so they take the same branch. The <= here is the counterpart of the > in SignIn: a
    // stamp equal to window_start is expired in both.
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
            // Stays 0 when no participant has this id; an existing one yields at least 1.
            std::int64_t n = 0;
            if (!res.empty()) {
                component::rows::Get(res[0][0], n);
            }
            return n;
        });
    }

    // Blocks and signs out in one statement, so no moment exists in which the row is blocked but
    // still holds its token. Unlike Block it does not test the status, so a repeated call replaces
    // the reason and time.
    Result<std::string> BlockSignOut(Exec db,
                                     const std::string& id,
                                     const std::string& reason,
                                     base::SystemTime at) override {
        // The old digest has to come from the locked subselect, since RETURNING p.api_token would
        // give the new value, NULL.
        static const std::string sql =
            "UPDATE pesertas p SET api_token = NULL, status = 0, block_reason = $2, "
            "blocked_at = $3 FROM (SELECT id, api_token FROM pesertas WHERE id = $1 FOR UPDATE) "
            "old WHERE p.id = old.id RETURNING old.api_token";
        Params p{id, reason};
        component::rows::Bind(p, base::NullTime(at));
        return Run(db, [&](Db& w) -> Result<std::string> {
            auto res = Query(w, sql, p);
            // An unknown id is not reported as an error; the string is returned empty.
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
            return kPesertas.First(w.ExecParams(sql, value));
        });
    }

    Result<std::vector<Peserta>> ListBy(Exec db,
                                        const std::string& sql,
                                        const std::vector<std::string>& values) {
        // Serves FindByIds and FindByNoUjians. Without values it returns an empty list and runs no
        // query; otherwise the rows come in no set order, each at most once even if a value is
        // repeated.
        if (values.empty()) {
            return std::vector<Peserta>{};
        }
        return Run(db, [&](Db& w) -> Result<std::vector<Peserta>> {
            return kPesertas.All(w.ExecParams(sql, component::TextArray(values)));
        });
    }

    // Runs a statement whose result is not needed. The number of affected rows is not examined, so
    // an update that matches nothing still returns Ok.
    Status Exec1(Exec db, const std::string& sql, const Params& p) {
        return Run(db, [&](Db& w) -> Status {
            Query(w, sql, p);
            return domain::Ok();
        });
    }
};

}  // namespace

// The class sits in an unnamed namespace, so other files can create it only through this function.
std::unique_ptr<domain::PesertaRepository> NewPeserta(std::shared_ptr<component::Pool> pool) {
    return std::make_unique<pesertaRepository>(std::move(pool));
}

}  // namespace repository
