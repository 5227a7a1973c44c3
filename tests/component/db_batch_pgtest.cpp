// Statements of concurrent calls sent as one, against the real database.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <boost/describe/class.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/component/db_batch.hpp"
#include "internal/component/db_session.hpp"
#include "internal/http/web.hpp"
#include "tests/support/manual_clock.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/raw_http.hpp"

namespace {

using testsupport::ScratchDb;
using namespace std::chrono_literals;

// Stores each member's value in its row (its arrays behind sub-selects, as
// a batch's are); "boom" fails the whole statement.
// Each member gets back its row's value.
std::string StoreFrom(const std::string& members) {
    return "WITH m AS (SELECT * FROM " + members +
           "),"
           " u AS (UPDATE batch_t SET v = m.v FROM m WHERE batch_t.id = m.id"
           " RETURNING m.ord, batch_t.v)"
           " SELECT ord, v, 1 / (CASE WHEN v = 'boom' THEN 0 ELSE 1 END) FROM u ORDER BY ord";
}
const std::string kStore =
    StoreFrom("unnest((SELECT $1::text[]), (SELECT $2::text[])) WITH ORDINALITY AS m(id, v, ord)");
// A member alone goes as one row of plain values.
const std::string kStoreOne = StoreFrom("(SELECT $1::text, $2::text, 1::bigint) AS m(id, v, ord)");

// A transaction of another session holding a row locked, so that the batch
// that writes it waits until the test lets it go.
class RowLock {
public:
    RowLock(const ScratchDb& db, const std::string& id)
        : c_(PQconnectdb(component::ConnectionInfo(db.Part()).c_str())) {
        Run("BEGIN");
        Run("SELECT 1 FROM batch_t WHERE id = '" + id + "' FOR UPDATE");
    }
    ~RowLock() {
        Release();
        PQfinish(c_);
    }
    void Release() {
        if (!released_) {
            released_ = true;
            Run("COMMIT");
        }
    }

private:
    void Run(const std::string& sql) { PQclear(PQexec(c_, sql.c_str())); }
    PGconn* c_;
    bool released_ = false;
};

class BatchTest : public ::testing::Test {
protected:
    // Fails, never skips, without a database.
    void SetUp() override { ASSERT_TRUE(Open()) << db.Error(); }

    // What the pool, and so the batch, goes by: the machine's clock, or one
    // a test moves (MovedClock), which then moves it past every wait.
    std::shared_ptr<testsupport::ManualClock> clock;
    ScratchDb db;
    std::shared_ptr<component::Pool> pool;
    std::unique_ptr<component::Batch> batch;

    bool Open() {
        if (!db.Ok()) {
            return false;
        }
        db.Exec("CREATE TABLE batch_t (id text PRIMARY KEY, v text)");
        db.Exec(
            "INSERT INTO batch_t SELECT 'r' || g, '' FROM generate_series(0, 9) g"
            " UNION ALL VALUES ('gate', ''), ('gate2', '')");
        return Lanes(1);
    }
    // A pool advised for the given database cores: one lane a core.
    bool Lanes(int n, std::size_t max_members = 64) {
        auto p = component::GetDatabaseConnection(db.Part(2 * n + 1), clock);
        if (!p) {
            return false;
        }
        pool = *p;
        batch = std::make_unique<component::Batch>(pool, kStore, 2, max_members, kStoreOne);
        return true;
    }

    // The pool and its batch made again on a clock the test moves.
    bool MovedClock() {
        clock = std::make_shared<testsupport::ManualClock>();
        return Lanes(1);
    }
    // A time limit d from now by the batch's clock.
    base::Ctx Within(std::chrono::milliseconds d) const {
        base::Ctx ctx = base::Ctx::Background();
        ctx.deadline = clock->Now() + d;
        return ctx;
    }

    // One member on a thread of its own (as requests of other threads), once
    // those before it are waiting, so that the order of arrival is known.
    std::future<domain::Result<component::BatchRows>> Start(std::string id,
                                                            std::string v,
                                                            base::Ctx ctx = {}) {
        const std::size_t before = batch->Waiting();
        auto f = std::async(std::launch::async, [this, id, v, ctx] {
            return batch->Run(ctx, {id, v}, id);
        });
        WaitFor([&] { return batch->Waiting() > before; });
        return f;
    }

    // The leader, alone: its statement waits on the row lock.
    std::future<domain::Result<component::BatchRows>> StartLeader(const std::string& id) {
        const auto sent = batch->Statements();
        auto f = std::async(std::launch::async, [this, id] {
            return batch->Run(base::Ctx::Background(), {id, "lead"}, id);
        });
        WaitFor([&] { return batch->Statements() > sent; });
        return f;
    }

    template <typename F>
    static void WaitFor(F done) {
        for (int i = 0; i < 5000 && !done(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(done());
    }

    std::string Value(const std::string& id) {
        return db.Exec("SELECT v FROM batch_t WHERE id = '" + id + "'");
    }
};

std::string Reply(domain::Result<component::BatchRows> r) {
    if (!r) {
        return "error: " + r.error().message;
    }
    std::string out;
    for (int i = 0; i < r->size(); ++i) {
        out += (i == 0 ? "" : ",") + (*r)[i][1].As<std::string>();
    }
    return out;
}

// Members arriving while a batch is under way go together in the next; each
// gets its own row, and a failure of a statement fails its members only.
// Two members for one row never share a statement: the later follows, so
// the row keeps the value given last.
TEST_F(BatchTest, GathersWhileOneIsUnderWay) {
    RowLock gate(db, "gate");
    auto leader = StartLeader("gate");
    std::vector<std::future<domain::Result<component::BatchRows>>> first;
    for (int i = 0; i < 5; ++i) {
        // A value ends at a NUL as a bound text does, and leaves the other
        // members' values whole.
        std::string v = "v" + std::to_string(i) + (i == 4 ? std::string("\0cut", 4) : "");
        first.push_back(Start("r" + std::to_string(i), v));
    }
    auto again = Start("r0", "later");  // the same row: the batch after
    auto missing = Start("nobody", "x");
    gate.Release();

    EXPECT_EQ(Reply(leader.get()), "lead");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Reply(first[i].get()), "v" + std::to_string(i));
    }
    EXPECT_EQ(Reply(missing.get()), "");  // nothing of its own: no rows
    EXPECT_EQ(Reply(again.get()), "later");
    EXPECT_EQ(Value("r0"), "later");
    EXPECT_EQ(batch->Statements(), 3u);  // the leader, the gathering, the later one
    EXPECT_EQ(batch->Members(), 8u);

    // A failing member fails the statement it went in, and nothing of that
    // statement stays; the next batch is not touched by it.
    RowLock gate2(db, "gate2");
    auto blocked = StartLeader("gate2");
    auto beside = Start("r7", "kept?");
    auto boom = Start("r8", "boom");
    auto after = Start("r8", "fine");  // the same row: the batch after
    gate2.Release();
    EXPECT_EQ(Reply(blocked.get()), "lead");
    EXPECT_NE(Reply(beside.get()).find("division by zero"), std::string::npos);
    EXPECT_NE(Reply(boom.get()).find("division by zero"), std::string::npos);
    EXPECT_EQ(Reply(after.get()), "fine");
    EXPECT_EQ(Value("r7"), "");
    EXPECT_EQ(Value("r8"), "fine");
}

// A second lane opens only for a batch that has gathered an eighth of the
// most members (here two): one alone waits for the batch under way. Two
// batches are then under way at once, and a member whose key is under way
// waits for a later batch whatever lane is free.
TEST_F(BatchTest, ALaneOpensForAGatheredBatchAndAKeyKeepsItsOrder) {
    ASSERT_TRUE(Lanes(2, 16));
    RowLock gate(db, "gate");
    RowLock gate2(db, "gate2");
    auto one = StartLeader("gate");
    auto two = Start("gate2", "lead");  // alone: waits, though a lane is free
    EXPECT_EQ(batch->Statements(), 1u);
    const auto sent = batch->Statements();
    auto r1 = std::async(std::launch::async, [this] {
        return batch->Run(base::Ctx::Background(), {"r1", "a"}, "r1");
    });
    WaitFor([&] { return batch->Statements() > sent; });  // two gathered: the second lane
    EXPECT_EQ(batch->Waiting(), 0u);
    auto r2 = Start("r2", "b");
    auto same = Start("gate", "again");  // its key is under way
    gate2.Release();
    EXPECT_EQ(Reply(two.get()), "lead");
    EXPECT_EQ(Reply(r1.get()), "a");
    EXPECT_EQ(Reply(r2.get()), "b");
    // The first lane is still held: the same key has not gone yet.
    EXPECT_EQ(same.wait_for(100ms), std::future_status::timeout);
    gate.Release();
    EXPECT_EQ(Reply(one.get()), "lead");
    EXPECT_EQ(Reply(same.get()), "again");
    EXPECT_EQ(Value("gate"), "again");
    EXPECT_EQ(batch->Statements(), 4u);
}

// Calls coming a millisecond apart, none of them finding another under way
// (a statement here takes less), still share statements: a call that comes
// soon after another waits a few milliseconds for others to go with it.
TEST_F(BatchTest, CallsComingCloseTogetherShareStatementsThoughNoneIsUnderWay) {
    ASSERT_TRUE(MovedClock());
    constexpr int kN = 20;
    std::vector<std::future<domain::Result<component::BatchRows>>> calls;
    // A millisecond apart by the batch's clock, each once the one before
    // it has come, however slowly the machine runs the threads. Two calls
    // of one row never share a statement (their key), so each reads back
    // the value it wrote.
    for (int i = 0; i < kN; ++i) {
        const std::string id = "r" + std::to_string(i % 10);
        const std::string v = "v" + std::to_string(i);
        calls.push_back(std::async(std::launch::async, [this, id, v] {
            return batch->Run(base::Ctx::Background(), {id, v}, id);
        }));
        WaitFor([&] { return batch->Arrived() == static_cast<std::uint64_t>(i + 1); });
        clock->Advance(1ms);
    }
    // The last to gather goes once its wait for company (10 ms) is over.
    clock->Advance(10ms);
    for (int i = 0; i < kN; ++i) {
        EXPECT_EQ(Reply(calls[i].get()), "v" + std::to_string(i));
    }
    EXPECT_EQ(batch->Members(), static_cast<std::uint64_t>(kN));
    EXPECT_LE(batch->Statements(), static_cast<std::uint64_t>(kN / 2));
}

// A member still waiting for its batch gives up at its deadline and is left
// out of it; a member whose batch is sent is carried to its end.
TEST_F(BatchTest, DeadlinesWhileWaitingAndOnceSent) {
    ASSERT_TRUE(MovedClock());
    RowLock gate(db, "gate");
    auto leader = StartLeader("gate");
    auto gives_up = Start("r1", "too late", Within(50ms));
    clock->Advance(50ms);
    EXPECT_EQ(Reply(gives_up.get()), "error: context deadline exceeded");
    EXPECT_EQ(batch->Waiting(), 0u);

    // Sent with a member of a longer limit, waiting on a lock past its own.
    RowLock gate2(db, "gate2");
    auto carrier = Start("gate2", "long");
    auto carried = Start("r2", "carried", Within(1500ms));
    gate.Release();
    EXPECT_EQ(Reply(leader.get()), "lead");
    WaitFor([&] { return batch->Statements() == 2; });
    clock->Advance(1600ms);
    gate2.Release();
    EXPECT_EQ(Reply(carrier.get()), "long");
    EXPECT_EQ(Reply(carried.get()), "carried");
    EXPECT_EQ(Value("r1"), "");
    EXPECT_EQ(Value("r2"), "carried");
}

// Inside a transaction a member runs there, alone, and goes with it.
TEST_F(BatchTest, InsideATransactionRunsThere) {
    auto repo = component::NewDbRepository(pool);
    {
        auto tx = repo->Begin(base::Ctx::Background());
        ASSERT_TRUE(tx.has_value());
        EXPECT_EQ(Reply(batch->Run(**tx, {"r3", "in tx"}, "r3")), "in tx");
    }  // rolled back
    EXPECT_EQ(Value("r3"), "");
}

// Requests in fibers of several network threads wait for their batch without
// holding their thread, and are woken from whichever thread ends the batch
// before theirs.
TEST_F(BatchTest, GathersRequestsOfSeveralNetworkThreads) {
    web::Options opt;
    opt.network_threads = 2;
    opt.worker_threads = 2;
    opt.db_requests = 16;  // more requests in their handlers than connections
    web::App app(opt);
    component::Batch* b = batch.get();
    app.Add("GET", "/store", {}, [b](web::Request& req, web::Response& res) {
        res.Text(200, Reply(b->Run(base::Ctx::Background(), {req.Query("id"), req.Query("v")},
                                   req.Query("id"))));
    });
    auto port = app.Start("127.0.0.1", "0");
    ASSERT_TRUE(port.has_value()) << port.error().message;
    auto get = [&](const std::string& id, const std::string& v) {
        testsupport::RawConn c(*port, 30);
        if (!c.Send(testsupport::RequestHead("GET", "/store?id=" + id + "&v=" + v, ""))) {
            return std::string("not sent");
        }
        auto r = c.Read();
        return std::to_string(r.status) + " " + r.body;
    };

    RowLock gate(db, "gate");
    auto leader = std::async(std::launch::async, [&] { return get("gate", "lead"); });
    WaitFor([&] { return batch->Statements() == 1; });
    constexpr int kN = 8;
    std::vector<std::future<std::string>> rest;
    for (int i = 0; i < kN; ++i) {
        rest.push_back(std::async(std::launch::async, [&, i] {
            return get("r" + std::to_string(i), "v" + std::to_string(i));
        }));
    }
    WaitFor([&] { return batch->Waiting() == kN; });
    gate.Release();
    EXPECT_EQ(leader.get(), "200 lead");
    for (int i = 0; i < kN; ++i) {
        EXPECT_EQ(rest[i].get(), "200 v" + std::to_string(i));
    }
    EXPECT_EQ(batch->Statements(), 2u);
}

// Gathered batches run on the plan their session made once, not on one
// planned anew for each batch's arrays, which costs the database more than
// running it; and the session keeps its own plan setting for what comes next.
TEST_F(BatchTest, GatheredBatchesRunOnThePlanMadeOnce) {
    ASSERT_TRUE(Lanes(0));  // one connection: every statement on one session
    // A table as large as a school's: a plan for two members then looks
    // cheaper than the plan for any number, by more than planning costs.
    db.Exec("INSERT INTO batch_t SELECT 'x' || g, '' FROM generate_series(1, 10000) g");
    db.Exec("ANALYZE batch_t");
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const std::string n = std::to_string(round);
        RowLock gate(db, "gate");
        auto leader = StartLeader("gate");
        auto first = Start("r1", "a" + n);
        auto second = Start("r2", "b" + n);
        gate.Release();
        EXPECT_EQ(Reply(leader.get()), "lead");
        EXPECT_EQ(Reply(first.get()), "a" + n);
        EXPECT_EQ(Reply(second.get()), "b" + n);
    }
    EXPECT_EQ(batch->Members(), 3u * kRounds);
    EXPECT_EQ(batch->Statements(), 2u * kRounds);
    auto seen = component::Run(
        *pool, base::Ctx::Background(), [](component::Db& w) -> domain::Result<std::string> {
            auto plans = w.Exec(
                "SELECT custom_plans || ' custom, ' || generic_plans || ' generic' FROM "
                "pg_prepared_statements WHERE statement LIKE '%WITH ORDINALITY%'");
            return (plans.size() == 1 ? plans[0][0].As<std::string>() : "no one statement") + "; " +
                   w.Exec("SHOW plan_cache_mode")[0][0].As<std::string>();
        });
    ASSERT_TRUE(seen.has_value()) << seen.error().message;
    // The planner tries the first five calls' own plans before it keeps the
    // one for any arrays.
    EXPECT_EQ(*seen, "5 custom, 3 generic; auto");
}

// A typed batch: its members' values bound from a record and each member's
// rows read into another (the repositories' tests show them together); rows
// of another shape than the record are refused, not read askew.
struct PairIn {
    std::string Id;
    std::int64_t N = 0;
};
BOOST_DESCRIBE_STRUCT(PairIn, (), (Id, N))
struct PairOut {
    std::string Id;
    std::int64_t Twice = 0;
};
BOOST_DESCRIBE_STRUCT(PairOut, (), (Id, Twice))

std::string Doubled(const component::batched::Members<PairIn>& m) {
    return "SELECT m.ord, " + m[&PairIn::Id] + ", " + m[&PairIn::N] + " * 2 FROM " + m.From();
}

TEST_F(BatchTest, TypedMembersAreBoundAndReadByTheirRecords) {
    using component::batched::Form;
    using component::batched::Members;
    EXPECT_EQ(Doubled(Members<PairIn>(Form::kSeveral)),
              "SELECT m.ord, m.id, m.n * 2 FROM unnest((SELECT $1::text[]), (SELECT $2::bigint[]))"
              " WITH ORDINALITY AS m(id, n, ord)");
    EXPECT_EQ(
        Doubled(Members<PairIn>(Form::kOne)),
        "SELECT m.ord, m.id, m.n * 2 FROM (SELECT $1::text, $2::bigint, 1::bigint) AS m(id, n, "
        "ord)");
    EXPECT_EQ(Members<PairIn>(Form::kParams)[&PairIn::N], "$2");
    component::Batched<PairIn, PairOut> typed(pool, Doubled);
    auto one = typed.Run(base::Ctx::Background(), {"r1", 21}, "r1");
    ASSERT_TRUE(one.has_value()) << one.error().message;
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().Id, "r1");
    EXPECT_EQ(one->front().Twice, 42);

    component::Batched<PairIn, PairOut> askew(
        pool, [](const component::batched::Members<PairIn>& m) {
            return "SELECT m.ord, " + m[&PairIn::Id] + " FROM " + m.From();
        });
    auto refused = askew.Run(base::Ctx::Background(), {"r1", 1}, "r1");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "a batched statement's rows do not fit its record");
}

}  // namespace
