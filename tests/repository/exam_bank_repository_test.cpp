#include "internal/repository/exam_bank_repository.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using repository::BankContentChanged;
using repository::NewExamBank;
using Snapshot = std::shared_ptr<const domain::ExamBank>;

// Counts its loads; each load names the bank and the load's number. With
// `gated`, the first load tells `started` and then waits for `go`, so a test
// places a change inside a load without guessing how long it takes.
struct CountingLoader {
    std::atomic<int> loads{0};
    std::atomic<bool> fail_next{false};
    std::chrono::milliseconds hold{0};
    bool gated = false;
    std::promise<void> started, go;

    repository::ExamBankLoader Fn() {
        return [this](const base::Ctx&, const std::string& id) -> domain::Result<Snapshot> {
            const int n = ++loads;
            if (gated && n == 1) {
                started.set_value();
                go.get_future().wait();
            }
            std::this_thread::sleep_for(hold);
            if (fail_next.exchange(false)) {
                return domain::ErrDeadline();
            }
            auto b = std::make_shared<domain::ExamBank>();
            b->bank.Id = id;
            b->bank.KodeBanksoal = "load-" + std::to_string(n);
            b->Index();
            return Snapshot(std::move(b));
        };
    }
};

// A transaction that only keeps its after-commit hooks.
class HookTx final : public domain::Tx {
public:
    domain::Status Commit() override {
        for (auto& f : hooks_) {
            f();
        }
        hooks_.clear();
        return domain::Ok();
    }
    const base::Ctx& Context() const override { return ctx_; }
    void AfterCommit(std::function<void()> f) override { hooks_.push_back(std::move(f)); }

private:
    base::Ctx ctx_;
    std::vector<std::function<void()>> hooks_;
};

std::string Code(const domain::Result<Snapshot>& s) {
    return s && *s ? (*s)->bank.KodeBanksoal : "error";
}

TEST(ExamBank, ConcurrentFirstReadsLoadTheBankOnce) {
    CountingLoader loader;
    loader.hold = 200ms;
    auto cache = NewExamBank(loader.Fn(), 15s);
    const base::Ctx ctx = base::Ctx::Background().WithTimeout(10s);
    std::vector<std::thread> readers;
    std::vector<std::string> got(16);
    for (std::size_t i = 0; i < got.size(); ++i) {
        readers.emplace_back([&, i] { got[i] = Code(cache->FindById(ctx, "b1")); });
    }
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(loader.loads, 1);
    for (const auto& g : got) {
        EXPECT_EQ(g, "load-1");
    }
    // Another bank is a load of its own.
    EXPECT_EQ(Code(cache->FindById(ctx, "b2")), "load-2");
}

TEST(ExamBank, ChangesAndTheWindowEndASnapshot) {
    const base::Ctx ctx = base::Ctx::Background();
    {
        SCOPED_TRACE("a change made in autocommit");
        CountingLoader loader;
        auto cache = NewExamBank(loader.Fn(), 15s);
        EXPECT_EQ(Code(cache->FindById(ctx, "b1")), "load-1");
        EXPECT_EQ(Code(cache->FindById(ctx, "b1")), "load-1");
        BankContentChanged(ctx);
        EXPECT_EQ(Code(cache->FindById(ctx, "b1")), "load-2");
    }
    {
        SCOPED_TRACE("a change in a transaction counts from its commit");
        CountingLoader loader;
        auto cache = NewExamBank(loader.Fn(), 15s);
        EXPECT_EQ(Code(cache->FindById(ctx, "b1")), "load-1");
        HookTx tx;
        BankContentChanged(tx);
        // A read between the write and the commit may still see the old rows,
        // so whatever it loads must not outlive the commit.
        EXPECT_EQ(Code(cache->FindById(ctx, "b1")), "load-1");
        ASSERT_TRUE(tx.Commit().has_value());
        EXPECT_EQ(Code(cache->FindById(ctx, "b1")), "load-2");
    }
    {
        SCOPED_TRACE("the window");
        CountingLoader loader;
        auto cache = NewExamBank(loader.Fn(), 50ms);
        EXPECT_EQ(Code(cache->FindById(ctx, "b1")), "load-1");
        std::this_thread::sleep_for(80ms);
        EXPECT_EQ(Code(cache->FindById(ctx, "b1")), "load-2");
    }
    {
        SCOPED_TRACE("a failed load keeps nothing");
        CountingLoader loader;
        loader.fail_next = true;
        auto cache = NewExamBank(loader.Fn(), 15s);
        EXPECT_EQ(Code(cache->FindById(ctx, "b1")), "error");
        EXPECT_EQ(Code(cache->FindById(ctx, "b1")), "load-2");
    }
}

// A change while a load runs: the load's result is already stale.
TEST(ExamBank, AChangeDuringALoadIsNotLost) {
    CountingLoader loader;
    loader.gated = true;
    auto cache = NewExamBank(loader.Fn(), 15s);
    const base::Ctx ctx = base::Ctx::Background();
    std::thread reader([&] { EXPECT_EQ(Code(cache->FindById(ctx, "b1")), "load-1"); });
    loader.started.get_future().wait();
    BankContentChanged(ctx);
    loader.go.set_value();
    reader.join();
    EXPECT_EQ(Code(cache->FindById(ctx, "b1")), "load-2");
}

}  // namespace
