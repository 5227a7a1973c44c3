#include "internal/component/db_batch.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "internal/base/fiber.hpp"
#include "internal/component/db_array.hpp"
#include "internal/component/rows.hpp"

namespace component {

namespace {

std::atomic<std::uint64_t> all_statements{0};
std::atomic<std::uint64_t> all_members{0};
std::atomic<std::uint64_t> all_waiting{0};

std::mutex declared_mu;
std::vector<Batch::Declaration>& DeclaredList() {
    static std::vector<Batch::Declaration> list;
    return list;
}

}  // namespace

void Batch::Declare(Declaration s) {
    std::lock_guard<std::mutex> lock(declared_mu);
    auto& list = DeclaredList();
    if (std::find(list.begin(), list.end(), s) == list.end()) {
        list.push_back(std::move(s));
    }
}

struct Batch::Member {
    enum class State {
        kWaiting,  // in waiting_
        kTaken,    // in a batch another member leads
        kLead,     // to lead group
        kDone,     // out is set
    };
    Values values;
    std::string key;
    base::Ctx ctx;
    std::chrono::steady_clock::time_point since;  // by the pool's clock
    base::Signal sig;                             // set once: made leader, or done
    State state = State::kWaiting;
    Group group;
    std::optional<Outcome> out;
};

Batch::Batch(std::shared_ptr<Pool> pool,
             std::string sql,
             std::size_t columns,
             std::size_t max_members,
             std::string single_sql)
    : pool_(std::move(pool)),
      sql_(std::move(sql)),
      columns_(columns),
      max_members_(std::max<std::size_t>(max_members, 1)),
      // The pool is advised at twice the database's cores and one.
      lanes_(pool_ && pool_->MaxOpen() > 0 ? std::max(1, (pool_->MaxOpen() - 1) / 2) : 4),
      open_at_(std::max<std::size_t>(max_members_ / 8, 1)),
      single_sql_(std::move(single_sql)) {}

Params batched::Arrays(std::size_t columns, const std::vector<const Params*>& rows) {
    Params params;
    params.reserve(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        std::string a = "{";
        for (const auto* r : rows) {
            AppendArrayElement(a, (*r)[c]);
        }
        a.push_back('}');
        params.emplace_back(std::move(a));
    }
    return params;
}

std::vector<Batch::Declaration> Batch::Declared() {
    std::lock_guard<std::mutex> lock(declared_mu);
    return DeclaredList();
}

Batch::Batch(std::shared_ptr<Pool> pool, Work work, std::size_t columns, std::size_t max_members)
    : Batch(std::move(pool), "", columns, max_members) {
    work_ = std::move(work);
}

Batch::~Batch() = default;

Batch::Totals Batch::All() {
    return {all_statements.load(), all_members.load(), all_waiting.load()};
}

std::size_t Batch::Waiting() {
    std::lock_guard<std::mutex> lock(mu_);
    return waiting_.size();
}

domain::Result<Result> Batch::Send(domain::Exec db, const Group& group) {
    statements_.fetch_add(1);
    members_.fetch_add(group.size());
    all_statements.fetch_add(1);
    all_members.fetch_add(group.size());
    if (group.size() == 1 && !single_sql_.empty()) {
        // Alone, it goes as a plain statement of one row, planned and
        // cached as every other statement is.
        Params one(group.front()->values.begin(), group.front()->values.end());
        return component::Run(*pool_, db, [&](Db& w) -> domain::Result<Result> {
            return Query(w, single_sql_, one);
        });
    }
    std::vector<const Params*> rows;
    rows.reserve(group.size());
    for (const auto& m : group) {
        rows.push_back(&m->values);
    }
    const Params params = batched::Arrays(columns_, rows);
    return component::Run(*pool_, db,
                          [&](Db& w) -> domain::Result<Result> { return Query(w, sql_, params); });
}

namespace {

// Each member's rows by the ordinal in the first column; a row of no member
// is nobody's (it never throws: the members must all be answered).
std::vector<std::vector<int>> RowsByMember(const Result& res, std::size_t members) {
    std::vector<std::vector<int>> at(members);
    for (int i = 0; i < res.size() && res.Columns() > 0; ++i) {
        const Field f = res[i][0];
        const auto text = f.View();
        std::size_t ord = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ord);
        if (!f.IsNull() && ec == std::errc{} && end == text.data() + text.size() && ord >= 1 &&
            ord <= members) {
            at[ord - 1].push_back(i);
        }
    }
    return at;
}

domain::Error Abandoned() {
    return domain::Error{domain::Error::Kind::kSystem, "the batch was abandoned"};
}

std::vector<Batch::Outcome> Failed(std::size_t n, const domain::Error& e) {
    return std::vector<Batch::Outcome>(n, Batch::Outcome(e));
}

}  // namespace

domain::Result<BatchRows> Batch::Run(domain::Exec db, Values values, std::string key) {
    auto out = Join(db, std::move(values), std::move(key));
    if (!out) {
        return out.error();
    }
    return std::any_cast<BatchRows>(std::move(out->value));
}

Batch::Outcome Batch::Call(domain::Exec db, Values values, std::string key) {
    return Join(db, std::move(values), std::move(key));
}

Batch::Outcome Batch::Join(domain::Exec db, Values values, std::string key) {
    if (values.size() != columns_) {
        return domain::Error{domain::Error::Kind::kSystem, "a batch member of the wrong width"};
    }
    auto me = std::make_shared<Member>();
    me->since = Clock().Now();
    me->values = std::move(values);
    if (db.InTx() != nullptr) {
        // Its transaction is its own: nothing of another request joins it.
        return std::move(Dispatch(db, Group{me}).front());
    }
    const base::Ctx& ctx = db.Ctx();
    // Its time limit read on the clock it waits by.
    if (Clock().Now() >= ctx.deadline) {
        return domain::ErrDeadline();
    }
    me->key = std::move(key);
    me->ctx = ctx;
    std::unique_lock<std::mutex> lock(mu_);
    const auto previous = std::exchange(last_call_, me->since);
    arrived_.fetch_add(1);
    if (in_flight_ == 0 && !InFlight(me->key)) {
        Take(Group{me});
        if (me->since - previous >= kGather || PoolBusy()) {
            lock.unlock();
            Lead(Group{me});
            return std::move(*me->out);
        }
        Gather(lock, me);
        return std::move(*me->out);
    }
    waiting_.push_back(me);
    all_waiting.fetch_add(1);
    // A gathering batch goes once it holds as many as would open a lane:
    // calls coming that fast need no longer wait for company.
    if (gathering_ != nullptr && waiting_.size() + 1 >= open_at_) {
        gathering_->Set();
    }
    if (in_flight_ < lanes_ && OpenLane(me->since)) {
        Next(lock);
    } else {
        lock.unlock();
    }
    // A fiber unwound while it waits (its loop shut down) leaves the queue,
    // or hands on the batch it was to lead, failed, so that none is stranded.
    struct Leave {
        Batch& b;
        Member& m;
        int unwinding = std::uncaught_exceptions();
        ~Leave() {
            if (std::uncaught_exceptions() <= unwinding) {
                return;
            }
            std::unique_lock<std::mutex> l(b.mu_);
            if (m.state == Member::State::kWaiting) {
                std::erase_if(b.waiting_, [&](const auto& w) { return w.get() == &m; });
                all_waiting.fetch_sub(1);
            } else if (m.state == Member::State::kLead) {
                Group g = std::move(m.group);
                l.unlock();
                b.Complete(g, Failed(g.size(), Abandoned()));
            }
        }
    } leave{*this, *me};
    me->sig.Wait(ctx.deadline, Clock());
    lock.lock();
    switch (me->state) {
        case Member::State::kWaiting:
            std::erase(waiting_, me);
            all_waiting.fetch_sub(1);
            return domain::ErrDeadline();
        case Member::State::kLead: {
            Group g = std::move(me->group);
            lock.unlock();
            Lead(std::move(g));
            return std::move(*me->out);
        }
        case Member::State::kTaken:
            // Sent with its batch: carried to its end whatever its deadline.
            lock.unlock();
            me->sig.Wait();
            lock.lock();
            break;
        case Member::State::kDone:
            break;
    }
    return std::move(*me->out);
}

void Batch::Gather(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Member>& me) {
    base::Signal full;
    gathering_ = &full;
    lock.unlock();
    // Unwound while it gathers (its loop shut down): the lane it holds goes
    // to those waiting, and nothing was sent.
    struct Unwound {
        Batch& b;
        const std::shared_ptr<Member>& m;
        int unwinding = std::uncaught_exceptions();
        ~Unwound() {
            if (std::uncaught_exceptions() > unwinding) {
                {
                    std::lock_guard<std::mutex> l(b.mu_);
                    b.gathering_ = nullptr;
                }
                b.Complete(Group{m}, Failed(1, Abandoned()));
            }
        }
    } unwound{*this, me};
    full.Wait(me->since + kGather, Clock());
    lock.lock();
    gathering_ = nullptr;
    Group group{me};
    std::unordered_set<std::string> keys;
    TakeWaiting(group, keys);
    Claim(Group(group.begin() + 1, group.end()));
    lock.unlock();
    Lead(std::move(group));
}

void Batch::Lead(Group group) {
    // The statement serves every member: it may take as long as the longest
    // of them may, and waits for a connection as the most advanced of them
    // would. Its log lines carry the leader's request id.
    base::Ctx ctx;
    ctx.request_id = group.front()->ctx.request_id;
    ctx.deadline = group.front()->ctx.deadline;
    ctx.turn = std::make_shared<base::DbTurn>();
    for (const auto& m : group) {
        ctx.deadline = std::max(ctx.deadline, m->ctx.deadline);
        if (m->ctx.turn) {
            ctx.turn->admitted = ctx.turn->admitted || m->ctx.turn->admitted;
            ctx.turn->urgent = ctx.turn->urgent || m->ctx.turn->urgent;
        }
    }
    bool completed = false;
    struct Abandon {
        Batch& b;
        const Group& g;
        const bool& completed;
        ~Abandon() {
            if (!completed) {
                b.Complete(g, Failed(g.size(), Abandoned()));
            }
        }
    } abandon{*this, group, completed};
    auto outs = Dispatch(ctx, group);
    completed = true;
    Complete(group, std::move(outs));
}

std::vector<Batch::Outcome> Batch::Dispatch(domain::Exec db, const Group& group) {
    if (work_) {
        statements_.fetch_add(1);
        members_.fetch_add(group.size());
        all_statements.fetch_add(1);
        all_members.fetch_add(group.size());
        std::vector<const Values*> values;
        values.reserve(group.size());
        for (const auto& m : group) {
            values.push_back(&m->values);
        }
        auto outs = work_(db, values);
        if (!outs) {
            return Failed(group.size(), outs.error());
        }
        if (outs->size() != group.size()) {
            return Failed(group.size(), domain::Error{domain::Error::Kind::kSystem,
                                                      "a batch's work answered another number"});
        }
        return std::move(*outs);
    }
    auto res = Send(db, group);
    if (!res) {
        return Failed(group.size(), res.error());
    }
    auto at = RowsByMember(*res, group.size());
    std::vector<Outcome> outs;
    outs.reserve(group.size());
    for (auto& rows : at) {
        outs.emplace_back(Given{BatchRows(*res, std::move(rows))});
    }
    return outs;
}

void Batch::Complete(const Group& group, std::vector<Outcome> outs) {
    for (std::size_t i = 0; i < group.size(); ++i) {
        Member& m = *group[i];
        const bool ok = outs[i].has_value();
        m.out.emplace(std::move(outs[i]));
        // Its statement reached the database: its next ones go ahead of
        // fresh requests, as after a connection of its own.
        if (ok && m.ctx.turn) {
            m.ctx.turn->admitted = true;
        }
    }
    std::unique_lock<std::mutex> lock(mu_);
    for (const auto& m : group) {
        m->state = Member::State::kDone;
        if (!m->key.empty()) {
            keys_.erase(keys_.find(m->key));
        }
    }
    --in_flight_;
    Next(lock);
    for (const auto& m : group) {
        m->sig.Set();
    }
}

bool Batch::OpenLane(std::chrono::steady_clock::time_point now) const {
    // A lane under way that keeps its followers waiting longer than a
    // statement usually takes means the database is slow to answer, not
    // that it is busy: a lane beside it uses a core it has to spare.
    // One gathering opens none: its members are about to go.
    static constexpr auto kLaneAfter = std::chrono::milliseconds(2);
    return gathering_ == nullptr &&
           (waiting_.size() >= open_at_ ||
            (!waiting_.empty() && now - waiting_.front()->since >= kLaneAfter));
}

void Batch::TakeWaiting(Group& group, std::unordered_set<std::string>& keys) {
    for (auto it = waiting_.begin(); it != waiting_.end() && group.size() < max_members_;) {
        const std::string& key = (*it)->key;
        if (InFlight(key) || (!key.empty() && !keys.insert(key).second)) {
            ++it;
            continue;
        }
        (*it)->state = Member::State::kTaken;
        group.push_back(std::move(*it));
        it = waiting_.erase(it);
        all_waiting.fetch_sub(1);
    }
}

const base::Clock& Batch::Clock() const {
    static const std::shared_ptr<const base::Clock> machine = base::MachineClock();
    return pool_ ? pool_->QueueClock() : *machine;
}

bool Batch::PoolBusy() const {
    // Half the connections lent out: the database has its hands full, and a
    // call that waited would hold its request's place in the server.
    const int max_open = pool_ ? pool_->MaxOpen() : 0;
    return max_open > 0 && 2 * pool_->InUse() >= max_open;
}

bool Batch::InFlight(const std::string& key) const { return !key.empty() && keys_.contains(key); }

void Batch::Take(const Group& group) {
    ++in_flight_;
    Claim(group);
}

void Batch::Claim(const Group& group) {
    for (const auto& m : group) {
        if (!m->key.empty()) {
            keys_.insert(m->key);
        }
    }
}

void Batch::Next(std::unique_lock<std::mutex>& lock) {
    // A free lane takes the next batch from those waiting, led by its first
    // member; a lane beside one under way opens only as OpenLane says. A key
    // under way, or already in the batch, waits for a later one, so the calls
    // of one key land in the order made.
    std::vector<std::shared_ptr<Member>> leads;
    const auto now = Clock().Now();
    while (in_flight_ < lanes_ && !waiting_.empty() && (in_flight_ == 0 || OpenLane(now))) {
        Group next;
        std::unordered_set<std::string> keys;
        TakeWaiting(next, keys);
        if (next.empty()) {
            break;
        }
        Take(next);
        auto lead = next.front();
        lead->state = Member::State::kLead;
        lead->group = std::move(next);
        leads.push_back(std::move(lead));
    }
    lock.unlock();
    for (const auto& lead : leads) {
        lead->sig.Set();
    }
}

}  // namespace component
