#pragma once

// Statements of one kind from concurrent requests sent as one (repository
// sources only: brings in libpq). Each statement and each commit costs the
// database about as much for one row as for dozens, so the answers and paper
// reads of participants in their handlers at once go together: one round
// trip, one plan, one commit.

#include <any>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "domain/db.hpp"
#include "internal/base/clock.hpp"
#include "internal/component/database.hpp"
#include "internal/component/db_result.hpp"
#include "internal/component/rows.hpp"

namespace base {
class Signal;
}

namespace component {

// The rows of one member of a batch, in the statement's order.
class BatchRows {
public:
    BatchRows() = default;
    BatchRows(Result res, std::vector<int> at) : res_(std::move(res)), at_(std::move(at)) {}
    int size() const { return static_cast<int>(at_.size()); }
    bool empty() const { return at_.empty(); }
    Row operator[](int i) const { return res_[at_[static_cast<std::size_t>(i)]]; }

private:
    Result res_;
    std::vector<int> at_;
};

// One kind of statement whose concurrent calls go as one, group-commit
// style: a call that finds none of its kind under way goes at once, alone,
// unless calls are coming less than 10 ms apart, when it waits
// that long for others to go with it; calls that arrive while one is under
// way gather, and go together as soon as it returns (at most max_members of
// them; the rest wait for the next).
// Each statement costs the database about as much for one member as for
// several, so a second lane (a batch beside the one under way) opens only
// for a batch that has gathered an eighth of max_members, or whose first
// member has waited longer than a statement of a calm database takes: at
// the rates of a normal exam the calls share statements, and on a database
// slow to answer as many lanes work at once as it has cores (half the
// pool's connections).
//
// The statement takes one array parameter per column ($1 the first), one
// element per member in order, and unnests them WITH ORDINALITY; the first
// column of each row it gives back is the ordinal (from 1) of the member the
// row belongs to, and each member is given only its own rows. One statement,
// one transaction: a failure of the statement fails each of its members with
// that error; what one member's guard refuses shows only in its own rows.
//
// Members with the same key never share a statement (an UPDATE ... FROM
// with two source rows for one target row applies only one of them): the
// later waits for the next, so the calls of one key land in the order made.
class Batch {
public:
    using Values = std::vector<std::optional<std::string>>;

    // single_sql, where given, is the statement for a member alone, on the
    // same parameters with one value each; else a member alone goes as sql
    // with arrays of one. Repositories declare theirs as a Batched.
    Batch(std::shared_ptr<Pool> pool,
          std::string sql,
          std::size_t columns,
          std::size_t max_members = 64,
          std::string single_sql = "");
    // A batch whose members' work is not one statement: work does it for a
    // group at once (its own transaction, its own statements), given each
    // member's values, and gives back each member's outcome in order; an
    // error of its own fails them all.
    struct Given {
        std::any value;
    };
    using Outcome = domain::Result<Given>;
    using Work = std::function<domain::Result<std::vector<Outcome>>(
        domain::Exec, const std::vector<const Values*>&)>;
    Batch(std::shared_ptr<Pool> pool, Work work, std::size_t columns, std::size_t max_members = 64);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Runs one member's values (one a column). Inside the caller's
    // transaction it runs there, alone. Outside one, a member still waiting
    // for its batch gives up at its deadline; once its batch is sent it is
    // carried to its end.
    domain::Result<BatchRows> Run(domain::Exec db, Values values, std::string key);
    // The same for a batch given its send: the member's outcome.
    Outcome Call(domain::Exec db, Values values, std::string key);

    // Statements sent and members carried by them, for tests and logs.
    std::uint64_t Statements() const { return statements_.load(); }
    std::uint64_t Members() const { return members_.load(); }
    // Members waiting for the next batch, and calls that have come (their
    // arrival counted against the others'), for tests.
    std::size_t Waiting();
    std::uint64_t Arrived() const { return arrived_.load(); }
    const std::string& Sql() const { return sql_; }
    const std::string& SingleSql() const { return single_sql_; }

    // The same summed over every batch of the process, for tests that see
    // only the repositories holding them.
    struct Totals {
        std::uint64_t statements = 0;
        std::uint64_t members = 0;
        std::uint64_t waiting = 0;
    };
    static Totals All();

    // The statements of every Batched made in the process, for many members
    // and for one (each pair once).
    struct Declaration {
        std::string several;
        std::string one;
        bool operator==(const Declaration&) const = default;
    };
    static std::vector<Declaration> Declared();
    static void Declare(Declaration d);

private:
    struct Member;
    using Group = std::vector<std::shared_ptr<Member>>;

    Outcome Join(domain::Exec db, Values values, std::string key);
    domain::Result<Result> Send(domain::Exec db, const Group& group);
    // Each member's outcome: its rows of the statement, or what send gave it.
    std::vector<Outcome> Dispatch(domain::Exec db, const Group& group);
    void Lead(Group group);
    // Gives each member its outcome and passes the turn on to the next batch.
    void Complete(const Group& group, std::vector<Outcome> outs);
    // Called with the lock held; releases it. The next batch from those
    // waiting, led by its first member, or nothing under way.
    void Next(std::unique_lock<std::mutex>& lock);
    // Called with the lock held: whether those waiting open a lane beside
    // the batches under way.
    bool OpenLane(std::chrono::steady_clock::time_point now) const;
    // Called with the lock held.
    bool InFlight(const std::string& key) const;
    bool PoolBusy() const;
    // A lane and the members' keys, or the keys alone.
    void Take(const Group& group);
    void Claim(const Group& group);
    // Moves to group those waiting that may go with it, in arrival order.
    void TakeWaiting(Group& group, std::unordered_set<std::string>& keys);
    // Called with the lock held by me, which has taken a lane; releases it.
    // Waits up to kGather for members to go with it, then leads them.
    void Gather(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Member>& me);

    // The batch goes by its pool's clock, which a test may move.
    const base::Clock& Clock() const;
    std::shared_ptr<Pool> pool_;
    const std::string sql_;
    const std::size_t columns_;
    const std::size_t max_members_;
    std::mutex mu_;
    // Batches under way at once at most: one a core of the database, so the
    // kind that most requests make is not held to one backend.
    const int lanes_;
    const std::size_t open_at_;  // members waiting that open another lane
    int in_flight_ = 0;
    std::unordered_multiset<std::string> keys_;  // of the members under way
    const std::string single_sql_;               // for a member alone
    Work work_;                                  // else the statement
    std::deque<std::shared_ptr<Member>> waiting_;
    // A call that finds nothing of its kind under way goes at once, unless
    // the call before it came less than kGather ago and the pool has most of
    // its connections free: then calls are coming faster than a statement
    // each is worth, and it waits that long for others to go with it (or
    // until it holds open_at_ members).
    static constexpr std::chrono::milliseconds kGather{10};
    std::chrono::steady_clock::time_point last_call_{};
    base::Signal* gathering_ = nullptr;  // the gathering call's, while it waits
    std::atomic<std::uint64_t> statements_{0};
    std::atomic<std::uint64_t> members_{0};
    std::atomic<std::uint64_t> arrived_{0};
};

namespace batched {

// How a statement is given its members.
enum class Form {
    kSeveral,  // the arrays of every member's values, unnested
    kOne,      // one member's values as one row
    kParams,   // one member's values as plain parameters, no row of members
};

// Where a batched statement finds its members: From() is a FROM item of the
// rows m(<columns of In>, ord), one a member (ord from 1), and (&In::X) names
// a member's column, "m.x" (or "$n" for a statement of plain parameters).
// The arrays sit behind sub-selects, which the planner does not look into.
// Seeing them, it would plan the statement anew at every call (a plan for
// two members looks cheaper than the plan for any number), and planning it
// costs the database more than running it. Hidden, a plan for given arrays
// is the plan for any: after its first few calls a session runs the
// statement on the plan it made once.
template <typename In>
requires util::json::kDescribed<In>
class Members {
public:
    explicit Members(Form form) : form_(form) {
        std::string list;
        std::string names;
        std::size_t n = 0;
        util::json::ForEachMember<In>([&](auto d) {
            using M = std::remove_cvref_t<decltype(std::declval<In&>().*d.pointer)>;
            const std::string p =
                "$" + std::to_string(++n) + "::" + std::string(rows::SqlType<M>());
            list += n == 1 ? "" : ", ";
            list += form == Form::kSeveral ? "(SELECT " + p + "[])" : p;
            names += util::ToSnakeCase(d.name) + ", ";
        });
        from_ = form == Form::kSeveral
                    ? "unnest(" + list + ") WITH ORDINALITY AS m(" + names + "ord)"
                    : "(SELECT " + list + ", 1::bigint) AS m(" + names + "ord)";
    }

    const std::string& From() const { return from_; }

    template <typename M>
    std::string operator[](M In::*member) const {
        std::string out;
        std::size_t n = 0;
        util::json::ForEachMember<In>([&](auto d) {
            ++n;
            if constexpr (std::is_same_v<std::remove_cv_t<decltype(d.pointer)>, M In::*>) {
                if (d.pointer == member) {
                    out = form_ == Form::kParams ? "$" + std::to_string(n)
                                                 : "m." + util::ToSnakeCase(d.name);
                }
            }
        });
        return out;
    }

private:
    Form form_;
    std::string from_;
};

// The arrays a statement of Form::kSeveral is bound with: one a column, one
// element a row, in order.
Params Arrays(std::size_t columns, const std::vector<const Params*>& rows);

// The same for rows of In, for a statement over many rows that is not a
// batch of calls (the finishes of a batch, say). It is declared as a batch's
// statement is, so that the recorded statements hold it too.
template <typename In>
requires util::json::kDescribed<In>
class Many {
public:
    using Statement = std::function<std::string(const Members<In>&)>;
    explicit Many(const Statement& sql);
    const std::string& Sql() const { return sql_; }
    Params Bind(const std::vector<In>& rows) const {
        std::vector<Params> values;
        values.reserve(rows.size());
        for (const auto& r : rows) {
            values.push_back(Table<In>::Of(r));
        }
        std::vector<const Params*> at;
        at.reserve(values.size());
        for (const auto& v : values) {
            at.push_back(&v);
        }
        return Arrays(values.empty() ? 0 : values.front().size(), at);
    }

private:
    std::string sql_;
};

}  // namespace batched

template <typename In>
requires util::json::kDescribed<In> batched::Many<In>::Many(const Statement& sql)
    : sql_(sql(Members<In>(Form::kSeveral))) {
    Batch::Declare({sql_, ""});
}

// A batch whose members are records: one member's inputs are an In, and
// each row the statement gives back for it an Out (after the ordinal that
// leads every row), read flat (rows::ReadFlat). The statement is written
// once, as a function of where it finds its members; for a member alone it
// is the same statement on one row of members, or the statement one gives,
// on the member's values as plain parameters.
template <typename In, typename Out>
requires util::json::kDescribed<In> && util::json::kDescribed<Out>
class Batched {
public:
    using Statement = std::function<std::string(const batched::Members<In>&)>;

    Batched(std::shared_ptr<Pool> pool,
            const Statement& several,
            std::size_t max_members = 64,
            const Statement& one = {})
        : batch_(std::move(pool),
                 several(batched::Members<In>(batched::Form::kSeveral)),
                 Width<In>(),
                 max_members,
                 one ? one(batched::Members<In>(batched::Form::kParams))
                     : several(batched::Members<In>(batched::Form::kOne))) {
        Batch::Declare({batch_.Sql(), batch_.SingleSql()});
    }

    // The member's rows, as Batch::Run carries them.
    domain::Result<std::vector<Out>> Run(domain::Exec db, const In& in, std::string key) {
        auto rows = batch_.Run(db, Table<In>::Of(in), std::move(key));
        if (!rows) {
            return rows.error();
        }
        std::vector<Out> out(static_cast<std::size_t>(rows->size()));
        for (int i = 0; i < rows->size(); ++i) {
            const Row r = (*rows)[i];
            if (r.Columns() != static_cast<int>(1 + rows::FlatWidth<Out>())) {
                return domain::Error{domain::Error::Kind::kSystem,
                                     "a batched statement's rows do not fit its record"};
            }
            int at = 1;
            rows::ReadFlat(r, at, out[static_cast<std::size_t>(i)]);
        }
        return out;
    }

private:
    template <typename T>
    static std::size_t Width() {
        std::size_t n = 0;
        util::json::ForEachMember<T>([&](auto) { ++n; });
        return n;
    }

    Batch batch_;
};

}  // namespace component
