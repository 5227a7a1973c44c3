// The pool, transactions and deadlines against the real database.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "internal/component/db_session.hpp"
#include "internal/util/hai/hai.hpp"
#include "tests/support/manual_clock.hpp"
#include "tests/support/pg.hpp"

namespace {

using testsupport::ScratchDb;

std::map<std::string, std::string> Parse(const std::string& info) {
    std::map<std::string, std::string> out;
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(info.c_str(), &err);
    if (opts == nullptr) {
        PQfreemem(err);
        return out;
    }
    for (auto* o = opts; o->keyword != nullptr; ++o) {
        if (o->val != nullptr) {
            out[o->keyword] = o->val;
        }
    }
    PQconninfoFree(opts);
    return out;
}

TEST(ConnectionInfo, ValuesCannotChangeOtherParameters) {
    config::Config::DatabasePart p;
    p.Host = "127.0.0.1";
    p.Port = "5432";
    p.User = "cbt";
    p.Name = "ujian";
    p.Pass = "a b=c' host=evil \\x";
    p.Tz = "Asia/Jakarta";
    auto got = Parse(component::ConnectionInfo(p));
    EXPECT_EQ(got["password"], "a b=c' host=evil \\x");
    EXPECT_EQ(got["host"], "127.0.0.1");
    EXPECT_EQ(got["dbname"], "ujian");
    EXPECT_EQ(got["sslmode"], "disable");
    EXPECT_EQ(got["options"], "-c TimeZone=Asia/Jakarta");
}

int OpenConnections(const ScratchDb& db) {
    return std::stoi(db.Exec("SELECT count(*) FROM pg_stat_activity WHERE datname = '" +
                             db.Part().Name + "' AND pid <> pg_backend_pid()"));
}

TEST(Pool, IdleLimitDecidesWhatIsKept) {
    ScratchDb db;
    REQUIRE_PG(db);
    struct Case {
        int idle;
        int kept;
    };
    for (auto c : std::vector<Case>{{0, 0}, {2, 1}}) {
        SCOPED_TRACE(c.idle);
        auto part = db.Part();
        part.ConnMaxIdleSize = c.idle;
        auto pool = component::GetDatabaseConnection(part);
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        EXPECT_EQ(OpenConnections(db), c.kept);
    }
}

TEST(Pool, TransactionsRollBackUnlessCommitted) {
    ScratchDb db;
    REQUIRE_PG(db);
    auto pool = component::GetDatabaseConnection(db.Part());
    ASSERT_TRUE(pool.has_value());
    auto repo = component::NewDbRepository(*pool);
    auto insert = [&](const char* code, bool commit) {
        auto tx = repo->Begin(base::Ctx::Background());
        ASSERT_TRUE(tx.has_value());
        auto st = component::Run(**pool, **tx, [&](component::Db& w) -> domain::Status {
            w.ExecParams("INSERT INTO role_menus (role_code, menu_code) VALUES ('T', $1)", code);
            return domain::Ok();
        });
        ASSERT_TRUE(st.has_value());
        if (commit) {
            ASSERT_TRUE((*tx)->Commit().has_value());
        }
    };
    insert("kept", true);
    insert("dropped", false);
    EXPECT_EQ(db.Exec("SELECT string_agg(menu_code, ',') FROM role_menus WHERE role_code = 'T'"),
              "kept");

    // A failing statement is an error value, and the connection stays usable.
    auto bad =
        component::Run(**pool, base::Ctx::Background(), [](component::Db& w) -> domain::Status {
            w.Exec("SELECT * FROM no_such_table");
            return domain::Ok();
        });
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().message.find("no_such_table"), std::string::npos);
}

TEST(Pool, DeadlineCancelsTheStatement) {
    ScratchDb db;
    REQUIRE_PG(db);
    auto pool = component::GetDatabaseConnection(db.Part());
    ASSERT_TRUE(pool.has_value());
    auto ctx = base::Ctx::Background().WithTimeout(std::chrono::milliseconds(200));
    auto r = component::Run(**pool, ctx, [](component::Db& w) -> domain::Status {
        w.Exec("SELECT pg_sleep(5)");
        return domain::Ok();
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "context deadline exceeded");

    // The session keeps no limit of an earlier call, also after a rollback.
    {
        auto short_tx = base::Ctx::Background().WithTimeout(std::chrono::milliseconds(300));
        auto tx = component::NewDbRepository(*pool)->Begin(short_tx);
        ASSERT_TRUE(tx.has_value()) << tx.error().message;
    }
    auto later =
        component::Run(**pool, base::Ctx::Background(), [](component::Db& w) -> domain::Status {
            w.Exec("SELECT pg_sleep(0.6)");
            return domain::Ok();
        });
    EXPECT_TRUE(later.has_value()) << later.error().message;

    auto expired = base::Ctx::Background().WithTimeout(std::chrono::milliseconds(0));
    auto tx = component::NewDbRepository(*pool)->Begin(expired);
    ASSERT_FALSE(tx.has_value());
    EXPECT_EQ(tx.error().message, "context deadline exceeded");
}

TEST(Pool, TerminatedBackendsAreNotHandedOutAgain) {
    ScratchDb db;
    REQUIRE_PG(db);
    auto part = db.Part(4);
    auto pool = component::GetDatabaseConnection(part);
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    auto select = [&] {
        return component::Run(**pool, base::Ctx::Background(),
                              [](component::Db& w) -> domain::Status {
                                  w.Exec("SELECT 1");
                                  return domain::Ok();
                              });
    };
    ASSERT_TRUE(select().has_value());
    db.Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + part.Name +
            "' AND pid <> pg_backend_pid()");
    // The idle session is dead: the first use finds out, as a failure of
    // the system, and every later call gets a fresh session.
    auto first = select();
    if (!first) {
        EXPECT_TRUE(first.error().Is(domain::Error::Kind::kSystem)) << first.error().message;
    }
    for (int i = 0; i < 4; ++i) {
        auto st = select();
        EXPECT_TRUE(st.has_value()) << st.error().message;
    }
}

// A waiter whose time runs out just as a returned connection is handed to it
// passes the wake on: the waiter behind it gets the connection at once
// rather than sleeping while it lies idle. Each round hands the only
// connection back as the waiters in front give up, the moment the race needs.
TEST(Pool, AWaiterThatGivesUpAsItIsWokenPassesTheWakeOn) {
    ScratchDb db;
    REQUIRE_PG(db);
    auto part = db.Part(1);
    auto pool = component::GetDatabaseConnection(part);
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    using Clock = std::chrono::steady_clock;
    constexpr int kRounds = 60;
    constexpr int kGivingUp = 6;
    int slow = 0;
    for (int round = 0; round < kRounds && slow == 0; ++round) {
        auto held = (*pool)->Acquire(base::Ctx::Background());
        ASSERT_TRUE(held.has_value()) << held.error().message;
        const auto give_up = Clock::now() + std::chrono::milliseconds(5);
        std::vector<std::thread> front;
        for (int i = 0; i < kGivingUp; ++i) {
            front.emplace_back([&] {
                base::Ctx ctx = base::Ctx::Background();
                ctx.deadline = give_up;
                auto l = (*pool)->Acquire(ctx);
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the front is in line
        std::atomic<long long> waited_ms{-1};
        std::thread behind([&] {
            auto ctx = base::Ctx::Background().WithTimeout(std::chrono::seconds(2));
            auto start = Clock::now();
            auto l = (*pool)->Acquire(ctx);
            waited_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        });
        std::this_thread::sleep_until(give_up);
        *held = component::Pool::Lease();  // back to the pool as the front gives up
        for (auto& t : front) {
            t.join();
        }
        behind.join();
        if (waited_ms.load() > 1000) {
            ++slow;
        }
    }
    EXPECT_EQ(slow, 0) << "a waiter slept while the connection lay idle";
}

// A hook that fails after a commit is logged; the commit stands and the
// other hooks still run.
TEST(Transactions, AFailingAfterCommitHookIsLoggedAndTheOthersRun) {
    ScratchDb db;
    REQUIRE_PG(db);
    auto pool = component::GetDatabaseConnection(db.Part());
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    static std::mutex mu;
    static std::string logged;
    hai::SetSinkForTest([](std::string_view line) {
        std::lock_guard<std::mutex> lock(mu);
        logged.append(line);
    });
    struct Restore {
        ~Restore() { hai::SetSinkForTest(nullptr); }
    } restore;
    auto tx = component::NewDbRepository(*pool)->Begin(base::Ctx::Background());
    ASSERT_TRUE(tx.has_value()) << tx.error().message;
    auto st = component::Run(**pool, **tx, [](component::Db& w) -> domain::Status {
        w.Exec("INSERT INTO role_menus (role_code, menu_code) VALUES ('T', 'hook')");
        return domain::Ok();
    });
    ASSERT_TRUE(st.has_value()) << st.error().message;
    bool second = false;
    (*tx)->AfterCommit([] { throw std::runtime_error("cache gone"); });
    (*tx)->AfterCommit([&] { second = true; });
    EXPECT_TRUE((*tx)->Commit().has_value());
    EXPECT_TRUE(second);
    EXPECT_EQ(db.Exec("SELECT menu_code FROM role_menus WHERE role_code = 'T'"), "hook");
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_NE(logged.find("cache gone"), std::string::npos) << logged;
}

// A transaction that this database layer did not open is refused as an
// error instead of being taken for one of its own.
TEST(Transactions, ATransactionOfAnotherKindIsRefused) {
    ScratchDb db;
    REQUIRE_PG(db);
    auto pool = component::GetDatabaseConnection(db.Part());
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    struct OtherTx final : domain::Tx {
        domain::Status Commit() override { return domain::Ok(); }
        const base::Ctx& Context() const override { return ctx; }
        void AfterCommit(std::function<void()>) override {}
        base::Ctx ctx;
    } other;
    bool ran = false;
    auto st = component::Run(**pool, other, [&](component::Db&) -> domain::Status {
        ran = true;
        return domain::Ok();
    });
    ASSERT_FALSE(st.has_value());
    EXPECT_FALSE(ran);
    auto all = component::RunAll(**pool, other, [&](component::Db&) -> domain::Status {
        ran = true;
        return domain::Ok();
    });
    EXPECT_FALSE(all.has_value());
    EXPECT_FALSE(ran);
}

// A host name is looked up once, when the pool is made: every connection
// after that goes to the addresses found then, and needs no lookup.
TEST(ConnectionInfo, AHostNameIsResolvedOnceAtStart) {
    config::Config::DatabasePart p;
    p.Host = "localhost";
    p.Port = "5432";
    p.User = "cbt";
    p.Name = "ujian";
    auto got = Parse(component::ResolvedConnectionInfo(p));
    ASSERT_FALSE(got["hostaddr"].empty());
    for (const auto& host : {std::string("127.0.0.1"), std::string("/run/postgresql")}) {
        SCOPED_TRACE(host);
        p.Host = host;  // an address or a socket folder needs no lookup
        EXPECT_EQ(component::ResolvedConnectionInfo(p), component::ConnectionInfo(p));
    }
    // A name that cannot be found is left to libpq, which says so at connect.
    p.Host = "no-such-host.invalid";
    EXPECT_EQ(component::ResolvedConnectionInfo(p), component::ConnectionInfo(p));
}

TEST(Pool, ConnectsThroughAHostName) {
    ScratchDb db;
    REQUIRE_PG(db);
    auto part = db.Part();
    ASSERT_EQ(part.Host, "127.0.0.1") << "the scratch database is expected on loopback";
    part.Host = "localhost";
    auto pool = component::GetDatabaseConnection(part);
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
}

// A pool of one connection, held by the test, with a queue whose
// congestion and shedding times are short, on a clock the test moves.
class PoolQueue : public ::testing::Test {
protected:
    void Open(const char* interval_ms, const char* shed_ms) {
        setenv("TEST_POOL_INTERVAL_MS", interval_ms, 1);
        setenv("TEST_POOL_SHED_MS", shed_ms, 1);
        auto pool = component::GetDatabaseConnection(db_.Part(1), clock_);
        unsetenv("TEST_POOL_INTERVAL_MS");
        unsetenv("TEST_POOL_SHED_MS");
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        pool_ = *pool;
        auto held = pool_->Acquire(base::Ctx::Background());
        ASSERT_TRUE(held.has_value());
        held_ = std::move(*held);
    }
    // A request waiting for the connection: fresh, or one whose statements
    // have begun at the database already. Started once those before it
    // wait, so that the order of arrival is known.
    std::thread Waiter(const std::string& name, bool admitted) {
        base::Ctx ctx;
        ctx.deadline = clock_->Now() + std::chrono::hours(1);
        ctx.turn = std::make_shared<base::DbTurn>();
        ctx.turn->admitted = admitted;
        const std::size_t before = pool_->Waiting();
        std::thread t([this, name, ctx] {
            auto lease = pool_->Acquire(ctx);
            std::lock_guard<std::mutex> lock(mu_);
            if (lease) {
                order_.push_back(name);
            } else {
                refused_.push_back(name + ": " + lease.error().message);
            }
        });
        for (int i = 0; i < 5000 && pool_->Waiting() <= before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GT(pool_->Waiting(), before) << name << " never waited";
        return t;
    }

    std::shared_ptr<testsupport::ManualClock> clock_ = std::make_shared<testsupport::ManualClock>();
    ScratchDb db_;
    std::shared_ptr<component::Pool> pool_;
    component::Pool::Lease held_;
    std::mutex mu_;
    std::vector<std::string> order_, refused_;
};

// A burst shorter than the interval is served first come, first served; a
// queue that stands longer serves what can still be served fast first:
// requests already at the database, then the newest fresh one.
TEST_F(PoolQueue, ServesInTurnUntilTheQueueStandsThenNewestFirst) {
    REQUIRE_PG(db_);
    struct Case {
        const char* name;
        const char* interval_ms;
        std::chrono::milliseconds gap;  // between the first waiter and the others
        std::vector<std::string> want;
    };
    std::vector<Case> cases = {
        {"a burst", "600000", std::chrono::seconds(20), {"a", "b", "c"}},
        {"a standing queue", "10000", std::chrono::seconds(15), {"c", "b", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        order_.clear();
        Open(c.interval_ms, "3600000");
        std::vector<std::thread> ts;
        ts.push_back(Waiter("a", false));
        clock_->Advance(c.gap);
        ts.push_back(Waiter("b", false));
        ts.push_back(Waiter("c", c.want.front() == "c"));
        held_ = component::Pool::Lease();  // each waiter returns it at once
        for (auto& t : ts) {
            t.join();
        }
        EXPECT_EQ(order_, c.want);
        EXPECT_TRUE(refused_.empty());
    }
}

// Past the shedding time a fresh request of a standing queue is refused at
// once with the reply of its time limit, long before that limit; a request
// already at the database keeps its place and is served.
TEST_F(PoolQueue, AStandingQueueTurnsAwayFreshRequestsNotThoseUnderWay) {
    REQUIRE_PG(db_);
    Open("1000", "30000");
    auto fresh = Waiter("fresh", false);
    auto under_way = Waiter("under way", true);
    clock_->Advance(std::chrono::seconds(30) - std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pool_->Waiting(), 2u);
    clock_->Advance(std::chrono::milliseconds(1));
    fresh.join();
    ASSERT_EQ(refused_, (std::vector<std::string>{"fresh: context deadline exceeded"}));
    // Long past the shedding time, though not its own limit, the request
    // under way still waits.
    clock_->Advance(std::chrono::minutes(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pool_->Waiting(), 1u);
    {
        std::lock_guard<std::mutex> lock(mu_);
        EXPECT_TRUE(order_.empty());
        EXPECT_EQ(refused_.size(), 1u);
    }
    held_ = component::Pool::Lease();
    under_way.join();
    EXPECT_EQ(order_, (std::vector<std::string>{"under way"}));
}

}  // namespace
