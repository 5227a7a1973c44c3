/*
 * Finishes exam attempts: closes the attempt's row, scores its answer slots and stores its one
 * result. There are two ways in. FinishExam hands the id to a batch whose callback, FinishAll,
 * settles several attempts in a transaction of its own; FinishExamIn settles one attempt inside
 * the caller's transaction. Both go through the same helpers for the checks, the closing times,
 * the reads and the scoring, but they write in a different order, and only the batch may read from
 * the exam cache. Log lines are collected on the way and written at the end by the request they
 * belong to.
 */
#include "internal/helper/evaluate.hpp"

#include <any>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "container/container.hpp"
#include "domain/banksoal.hpp"
#include "domain/competence.hpp"
#include "domain/error.hpp"
#include "domain/exam_bank.hpp"
#include "domain/hasil_ujian.hpp"
#include "domain/jadwal.hpp"
#include "domain/jawaban_peserta.hpp"
#include "domain/siswa_ujian.hpp"
#include "domain/soal.hpp"
#include "internal/collection/beta.hpp"
#include "internal/component/db_batch.hpp"
#include "internal/repository/exam_bank_repository.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/local_day.hpp"
#include "internal/util/timefmt.hpp"

namespace helper {

namespace {

using domain::Result;
using domain::Status;

// Log lines of one finish, written by the request it belongs to: a batch's
// finishes are done by one of them, but each line carries its own request.
class Lines {
public:
    // Nothing reaches the log before Write, which keeps the order in which the lines were added.
    void Info(std::string msg) { lines_.push_back({Level::kInfo, "", std::move(msg)}); }
    void Warn(std::string msg) { lines_.push_back({Level::kWarn, "", std::move(msg)}); }
    void Error(std::string loc, std::string msg) {
        lines_.push_back({Level::kError, std::move(loc), std::move(msg)});
    }
    // Records the error of a failed call and hands it back, so that a caller can log and return in
    // one statement. Pass only a result that has failed, since its error() is read without a
    // check.
    template <typename R>
    domain::Error Fail(std::string loc, const R& failed) {
        Error(std::move(loc), failed.error().What());
        return failed.error();
    }
    // Copies the lines, so those of one shared read can be added to several finishes.
    void Add(const Lines& other) {
        lines_.insert(lines_.end(), other.lines_.begin(), other.lines_.end());
    }
    // Leaves the lines in place, so a second call would log them again; each finish calls it once.
    void Write(const base::Ctx& ctx) const {
        for (const auto& l : lines_) {
            switch (l.level) {
                case Level::kInfo:
                    hai::Info(ctx, l.msg);
                    break;
                case Level::kWarn:
                    hai::Warn(ctx, l.msg);
                    break;
                case Level::kError:
                    hai::Error(ctx, l.loc, l.msg);
                    break;
            }
        }
    }

private:
    enum class Level { kInfo, kWarn, kError };
    // loc is filled and written for errors only.
    struct Line {
        Level level;
        std::string loc, msg;
    };
    std::vector<Line> lines_;
};

constexpr const char* kRaceLine =
    "[ID:1714641832] hasil ujian already exist, avoid race conidition";

// One finish of a batch: what it gives back to its own request.
struct Finished {
    // Starts as success, so a member settled without a fault, such as one whose result another
    // finish wrote first, needs no status of its own.
    Status status = domain::Ok();
    Lines lines;
};

class evaluateHelper final : public domain::EvaluateHelper {
public:
    // The batch's callback captures this, so the object must stay at one address for its whole
    // life; NewEvaluate creates it in place on the heap.
    evaluateHelper(container::Repository* r, std::shared_ptr<component::Pool> pool, bool exam_cache)
        : r_(r),
          exam_cache_(exam_cache),
          finishes_(
              std::move(pool),
              [this](domain::Exec db, const std::vector<const component::Batch::Values*>& v) {
                  return FinishAll(db.Ctx(), v);
              },
              1) {}

    // Finishes of attempts whose time ran out together go as one: one
    // transaction, a few statements for all of them. Each attempt keeps its
    // own row lock, result and reply, and two finishes of one attempt never
    // share a batch.
    Status FinishExam(const base::Ctx& ctx, const std::string& ujian_id) override {
        // The id in braces is the value that FinishAll reads back as (*v)[0]. An error here comes
        // from the batch call as a whole; the failure of a single finish arrives inside its
        // Finished, as the status.
        auto out = finishes_.Call(ctx, {ujian_id}, ujian_id);
        if (!out) {
            return out.error();
        }
        // The type named here must be the one that answer() in FinishAll puts in, or std::any_cast
        // throws. done refers into out, which lives until the return.
        const auto& done = std::any_cast<const Finished&>(out->value);
        done.lines.Write(ctx);
        return done.status;
    }

    // On an error the caller must roll back, since the attempt's row and its scores may be written
    // by then. An attempt that is finished already gives Ok, with nothing written. The log lines
    // are written whatever the outcome.
    Status FinishExamIn(domain::Tx& tx, const std::string& ujian_id, const Kept& kept) override {
        Lines log;
        auto st = FinishIn(tx, ujian_id, kept, log);
        log.Write(tx.Context());
        return st;
    }

private:
    // Reads go through tx itself and never through the exam cache. The checks that can end the
    // call without work come first, then the attempt's row, its scores and last the result.
    Status FinishIn(domain::Tx& tx, const std::string& ujian_id, const Kept& kept, Lines& log) {
        auto loaded = Load(tx, ujian_id, log);
        if (!loaded) {
            return loaded.error();
        }
        // An empty optional is no error: the attempt was finished earlier, so finishing it again
        // succeeds and changes nothing.
        if (!*loaded) {
            return domain::Ok();
        }
        auto attempt = &(*loaded)->attempt;
        auto jadwal = &(*loaded)->jadwal;
        // Looked for before anything is written: the caller's transaction
        // cannot be rolled back from here.
        auto existing = r_->HasilUjianRepository->FindByUjianId(tx, attempt->Id);
        if (!existing) {
            return log.Fail("[ID:201014-1-004223]", existing);
        }
        if (!existing->Id.empty()) {
            log.Info(kRaceLine);
            return domain::Ok();
        }
        // ClosingOf changes a copy, so attempt->StatusUjian below is still the status that was
        // read. Update gets it beside the new row, and a false answer from it is treated as a lost
        // race.
        const Closing closing = ClosingOf(*attempt, *jadwal, kept);
        auto updated = r_->SiswaUjianRepository->Update(tx, closing.attempt, kClosedCols,
                                                        attempt->StatusUjian);
        if (!updated) {
            return log.Fail("[ID:201222-6-127023]", updated);
        }
        if (!*updated) {
            log.Error("[ID:201222-6-127023]", "");
            return domain::ErrRaceConditionError();
        }
        auto slots = r_->JawabanPesertaRepository->FindByPesertaIdAndJadwalIdAndBanksoalId(
            tx, attempt->PesertaId, attempt->JadwalId, attempt->BanksoalId);
        if (!slots) {
            return log.Fail("[ID:201222-7-127023]", slots);
        }
        auto bank = ReadBank(tx.Context(), tx, attempt->BanksoalId, false);
        if (!bank) {
            return log.Fail("[ID:201222-8-127023]", bank);
        }
        // The single sheet points at slots and bank, and q may point into its own rows, so all
        // three must stay untouched until Compute has returned.
        Questions q;
        if (auto st = ReadQuestions(tx, {{&*slots, &*bank}}, q, log); !st) {
            return st;
        }
        auto scored = Compute(*attempt, closing, *bank, *slots, q);
        // Here the scores go in before the result, the reverse of FinishAll. If the insert below
        // then finds a result, the error it returns tells the caller to drop these scores as well.
        if (auto st = r_->JawabanPesertaRepository->UpdateScores(tx, scored.scores); !st) {
            return log.Fail("[ID:201123-2-307123]", st);
        }
        // The insert itself tells whether another finish wrote the result
        // first: the attempt has one result at most.
        auto saved = r_->HasilUjianRepository->SaveIfAbsent(tx, scored.result);
        if (!saved) {
            return log.Fail("[ID:201222-1-137023]", saved);
        }
        if (!*saved) {
            log.Info(kRaceLine);
            // Another finish wrote a result meanwhile; the attempt row written
            // above is not the caller's to keep.
            return domain::ErrRaceConditionError();
        }
        return domain::Ok();
    }

    struct Loaded {
        domain::SiswaUjian attempt;
        domain::Jadwal jadwal;
    };
    // The attempt and its schedule; none when the attempt is finished already.
    Result<std::optional<Loaded>> Load(domain::Exec db, const std::string& ujian_id, Lines& log) {
        auto attempt = r_->SiswaUjianRepository->FindById(db, ujian_id);
        if (!attempt) {
            return log.Fail("[ID:201222-2-127023]", attempt);
        }
        // Checked before the schedule is read, so an attempt that is gone or finished costs one
        // query only.
        if (auto st = Finishable(*attempt, log); !st) {
            return st.error();
        } else if (!*st) {
            return std::optional<Loaded>();
        }
        auto jadwal = Schedule(db, attempt->JadwalId, false, log);
        if (!jadwal) {
            return jadwal.error();
        }
        // The schedule is copied out of its shared pointer, so Loaded owns both records.
        return std::optional<Loaded>(Loaded{std::move(*attempt), **jadwal});
    }

    // Whether the attempt is still to finish: not found fails, finished
    // already is no failure.
    static Result<bool> Finishable(const domain::SiswaUjian& attempt, Lines& log) {
        // An empty Id stands for "no such attempt", both in a record that FindById gives back and
        // in the untouched entries of FinishAll.
        if (attempt.Id.empty()) {
            log.Error("[ID:201222-3-127023]", "");
            return domain::ErrUjianNotFound();
        }
        if (attempt.StatusUjian == domain::kUjianFinished) {
            log.Warn("[ID:1714641759] finish, but status finished");
            return false;
        }
        return true;
    }

    // The attempt's schedule; with `cached`, from the exam cache.
    Result<std::shared_ptr<const domain::Jadwal>> Schedule(domain::Exec db,
                                                           const std::string& jadwal_id,
                                                           bool cached,
                                                           Lines& log) {
        // A shared pointer serves both sources: an entry of the cache is shared, while a row read
        // from the database is wrapped for this call. It points to const because others may hold
        // the same schedule.
        std::shared_ptr<const domain::Jadwal> jadwal;
        if (cached) {
            bool hit = false;
            auto got = repository::ExamSchedule(*r_->CacheExamRepository, *r_->JadwalRepository,
                                                true, db.Ctx(), jadwal_id, &hit);
            if (!got) {
                log.Error("[ID:201222-4-127023]", "");
                return got.error();
            }
            jadwal = std::move(*got);
        } else {
            auto got = r_->JadwalRepository->FindById(db, jadwal_id);
            if (!got) {
                log.Error("[ID:201222-4-127023]", "");
                return got.error();
            }
            jadwal = std::make_shared<const domain::Jadwal>(std::move(*got));
        }
        // Applies to both sources. A missing schedule is reported with the same error as a missing
        // attempt, and only the log line tells them apart.
        if (jadwal->Id.empty()) {
            log.Error("[ID:201222-5-127023]", "");
            return domain::ErrUjianNotFound();
        }
        return jadwal;
    }

    // The finishes of a batch, in one transaction: the attempts locked in
    // the order of their ids, their slots read at once, each bank and each
    // question read once, the results written first (the insert tells which
    // attempts another finish got to first), then the slots' scores and the
    // attempts' close. A finish that fails for its own attempt (gone, its
    // schedule gone, finished already) leaves the batch without it; a
    // statement that fails fails them all, and nothing is stored.
    Result<std::vector<component::Batch::Outcome>> FinishAll(
        const base::Ctx& ctx, const std::vector<const component::Batch::Values*>& values) {
        // out, open and entered are indexed by the member's position in values, and the outcomes
        // go back in that order. Settling a member means clearing its open flag, after which later
        // failures of the batch no longer touch it.
        const std::size_t n = values.size();
        std::vector<Finished> out(n);
        std::vector<bool> open(n, true);  // still to be finished here
        // In the transaction, as a finish of its own would have been once
        // its attempt and schedule were read: its log shows the release.
        std::vector<bool> entered(n, false);
        // Gives one error to the members still open. Those settled earlier keep their status: an
        // attempt found finished stays Ok even if a later statement fails the rest.
        auto fail_open = [&](const std::string& loc, const domain::Error& e) {
            for (std::size_t i = 0; i < n; ++i) {
                if (open[i]) {
                    out[i].lines.Error(loc, e.What());
                    out[i].status = e;
                    open[i] = false;
                }
            }
        };
        // Moves the entries out of out, so call it once, as the last act on a way out. The release
        // line goes only to members that got past their schedule.
        auto answer = [&]() {
            std::vector<component::Batch::Outcome> outs;
            outs.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                if (entered[i]) {
                    out[i].lines.Info("TRX RELEASED");
                }
                outs.emplace_back(component::Batch::Given{std::move(out[i])});
            }
            return outs;
        };
        std::vector<std::string> ids;
        std::unordered_map<std::string, std::size_t> member_of;
        ids.reserve(n);
        for (const auto* v : values) {
            // Leads from an attempt's id back to its position, which is needed after scoring,
            // where a result carries only UjianId. It relies on the ids of a batch being distinct:
            // emplace keeps the first of two equal ones.
            member_of.emplace((*v)[0].value_or(""), ids.size());
            ids.push_back((*v)[0].value_or(""));
        }

        auto opened = r_->DbRepository->Begin(ctx);
        if (!opened) {
            fail_open("[ID:201123-1-307123]", opened.error());
            return answer();
        }
        // Rolled back on every way out unless committed; each finish logs
        // the release itself.
        std::unique_ptr<domain::Tx> tx = std::move(*opened);
        auto locked = r_->SiswaUjianRepository->LockForFinish(*tx, ids);
        if (!locked) {
            fail_open("[ID:201222-2-127023]", locked.error());
            return answer();
        }
        // The locked rows are matched by id, not by position, so a missing row does not shift the
        // others.
        std::unordered_map<std::string, domain::SiswaUjian> by_id;
        for (auto& a : *locked) {
            by_id.emplace(a.Id, std::move(a));
        }
        // An entry whose row was not among the locked ones stays default, with an empty Id, and
        // Finishable below reports it as not found.
        std::vector<domain::SiswaUjian> attempts(n);
        // Keeps failed reads too: thirty attempts of one schedule cost one read, and if it fails
        // all thirty get its error and its log lines.
        std::unordered_map<std::string,
                           std::pair<Result<std::shared_ptr<const domain::Jadwal>>, Lines>>
            schedules;
        std::vector<Closing> closings(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (auto it = by_id.find(ids[i]); it != by_id.end()) {
                attempts[i] = it->second;
            }
            auto st = Finishable(attempts[i], out[i].lines);
            if (!st || !*st) {
                // Two cases end here: an error becomes the member's status, while an attempt
                // finished already is answered with Ok.
                out[i].status = st ? domain::Ok() : Status(st.error());
                open[i] = false;
                continue;
            }
            auto sit = schedules.find(attempts[i].JadwalId);
            if (sit == schedules.end()) {
                Lines read;
                auto got = Schedule(*tx, attempts[i].JadwalId, exam_cache_, read);
                sit =
                    schedules.emplace(attempts[i].JadwalId, std::pair{std::move(got), read}).first;
            }
            // Each finish of the schedule logs its own lines.
            out[i].lines.Add(sit->second.second);
            if (!sit->second.first) {
                out[i].status = sit->second.first.error();
                open[i] = false;
                continue;
            }
            // With an empty Kept, ClosingOf works out the end, the time left and the duration from
            // the clock and the attempt's start.
            closings[i] = ClosingOf(attempts[i], **sit->second.first, Kept{});
            entered[i] = true;
        }

        // keys and at run in parallel: key k belongs to member at[k]. With four members of which
        // member 1 is settled already, at holds 0, 2, 3.
        std::vector<domain::JawabanPesertaRepository::AttemptKey> keys;
        std::vector<std::size_t> at;  // member of each key
        for (std::size_t i = 0; i < n; ++i) {
            if (open[i]) {
                keys.push_back(
                    {attempts[i].PesertaId, attempts[i].JadwalId, attempts[i].BanksoalId});
                at.push_back(i);
            }
        }
        if (keys.empty()) {
            // Nothing was written: the locks go with the transaction.
            return answer();
        }
        // The answer is used by position: (*slots)[k] is taken as the slots of keys[k].
        auto slots = r_->JawabanPesertaRepository->FindByAttempts(*tx, keys);
        if (!slots) {
            fail_open("[ID:201222-7-127023]", slots.error());
            return answer();
        }
        // One read for each bank, its failure kept as with the schedules. The sheets and q point
        // into these entries, so the map must outlive both; growing an unordered_map does not move
        // its elements.
        std::unordered_map<std::string, Result<BankRows>> banks;
        for (std::size_t k = 0; k < at.size(); ++k) {
            const auto& bank_id = attempts[at[k]].BanksoalId;
            if (!banks.contains(bank_id)) {
                banks.emplace(bank_id, ReadBank(ctx, *tx, bank_id, exam_cache_));
            }
        }
        // Members whose bank could not be read get no sheet, so a sheet's index can differ from k
        // and sheet_of leads back to the member. If at holds 0, 2, 3 and the bank of member 2
        // fails, sheet_of holds 0, 3.
        std::vector<std::pair<const std::vector<domain::JawabanPeserta>*, const BankRows*>> sheets;
        std::vector<std::size_t> sheet_of;
        for (std::size_t k = 0; k < at.size(); ++k) {
            const std::size_t i = at[k];
            const auto& bank = banks.at(attempts[i].BanksoalId);
            if (!bank) {
                out[i].status = out[i].lines.Fail("[ID:201222-8-127023]", bank);
                open[i] = false;
                continue;
            }
            sheets.push_back({&(*slots)[k], &*bank});
            sheet_of.push_back(i);
        }
        Questions q;
        Lines read_log;
        if (auto st = ReadQuestions(*tx, sheets, q, read_log); !st) {
            for (std::size_t i : sheet_of) {
                if (open[i]) {
                    out[i].lines = read_log;
                    out[i].status = st;
                    open[i] = false;
                }
            }
            return answer();
        }
        std::vector<Scored> scored;
        scored.reserve(sheets.size());
        std::vector<domain::HasilUjian> results;
        for (std::size_t s = 0; s < sheets.size(); ++s) {
            const std::size_t i = sheet_of[s];
            if (!open[i]) {
                continue;
            }
            // Scoring works in memory: up to here the transaction has locked and read rows but
            // changed none.
            scored.push_back(
                Compute(attempts[i], closings[i], *sheets[s].second, *sheets[s].first, q));
            results.push_back(scored.back().result);
        }
        auto saved = r_->HasilUjianRepository->SaveAllIfAbsent(*tx, results);
        if (!saved) {
            fail_open("[ID:201222-1-137023]", saved.error());
            return answer();
        }
        // The ids of the attempts whose result was inserted just now; an id that is not among them
        // had a result before.
        const std::unordered_set<std::string> written(saved->begin(), saved->end());
        std::vector<domain::JawabanPesertaRepository::Score> scores;
        std::vector<domain::SiswaUjianRepository::Closed> closed;
        for (const auto& one : scored) {
            const std::size_t i = member_of.at(one.result.UjianId);
            if (!written.contains(one.result.UjianId)) {
                // Another finish wrote its result first: it is left as that
                // finish left it.
                out[i].lines.Info(kRaceLine);
                // The status stays Ok, and neither the scores nor the row of this attempt join the
                // lists below. FinishIn has to report a race at the same point because it has
                // already written the attempt's row.
                open[i] = false;
                continue;
            }
            scores.insert(scores.end(), one.scores.begin(), one.scores.end());
            const auto& c = closings[i].attempt;
            // The status passed is the one read under the lock, not the new one; the end, the time
            // left and the update time are the new values.
            closed.push_back(
                {c.Id, attempts[i].StatusUjian, c.SelesaiUjian, c.SisaWaktu, c.UpdatedAt});
        }
        if (auto st = r_->JawabanPesertaRepository->UpdateScores(*tx, scores); !st) {
            fail_open("[ID:201123-2-307123]", st.error());
            return answer();
        }
        auto shut = r_->SiswaUjianRepository->CloseAll(*tx, closed);
        if (!shut) {
            fail_open("[ID:201222-6-127023]", shut.error());
            return answer();
        }
        if (shut->size() != closed.size()) {
            // Locked, an attempt cannot change meanwhile: this is no race but
            // a fault, and nothing of the batch is kept.
            fail_open("[ID:201222-6-127023]", domain::ErrRaceConditionError());
            return answer();
        }
        // Nothing is stored before this succeeds. A failure replaces the status of the members
        // still open; those settled earlier keep theirs.
        if (auto st = tx->Commit(); !st) {
            for (std::size_t i = 0; i < n; ++i) {
                if (open[i]) {
                    out[i].status = st;
                }
            }
        }
        return answer();
    }

    // Exactly the fields that ClosingOf sets. A further field changed there must be added here for
    // FinishIn, and to the list for CloseAll in FinishAll, or it is not handed on for storing.
    static constexpr domain::SiswaUjianCols kClosedCols =
        domain::su::kStatusUjian | domain::su::kSelesaiUjian | domain::su::kSisaWaktu |
        domain::su::kUpdatedAt;

    // The attempt as finishing leaves it, and the result's times.
    struct Closing {
        domain::SiswaUjian attempt;
        // Taken once, so that the attempt's update time and the result's two timestamps agree.
        base::SystemTime now;
        std::string duration;
    };

    static Closing ClosingOf(const domain::SiswaUjian& attempt,
                             const domain::Jadwal& jadwal,
                             const Kept& kept) {
        Closing c{attempt, std::chrono::system_clock::now(), ""};
        c.attempt.StatusUjian = domain::kUjianFinished;
        c.attempt.UpdatedAt = base::NullTime(c.now);
        // The caller has fixed the end already: its end, time left and duration are taken as
        // given, and the clock supplies only the timestamps.
        if (kept.SelesaiUjian) {
            c.attempt.SelesaiUjian = kept.SelesaiUjian;
            c.attempt.SisaWaktu = kept.SisaWaktu;
            c.duration = kept.Duration;
            return c;
        }
        // An effective start that does not read lies infinitely far back.
        double elapsed = std::numeric_limits<double>::infinity();
        if (attempt.MulaiUjianShadow) {
            if (auto start = util::ParseLocalDateTime(*attempt.MulaiUjianShadow)) {
                elapsed = std::chrono::duration<double>(c.now - *start).count();
            }
        }
        c.attempt.SelesaiUjian = util::FormatDateTime(c.now);
        c.attempt.SisaWaktu = 0;
        // Converting infinity to an integer is undefined, hence the test. With a Lama of 3600 and
        // 3599.8 seconds elapsed the fraction is cut and 1 second is left; with 4000 elapsed, -400
        // becomes 0. Without a readable start the time left stays 0 and the duration is "0s".
        if (std::isfinite(elapsed)) {
            auto left = static_cast<std::int64_t>(jadwal.Lama) -
                        static_cast<std::int64_t>(std::trunc(elapsed));
            c.attempt.SisaWaktu = left > 0 ? left : 0;
        }
        c.duration = std::isfinite(elapsed) ? domain::DurationText(elapsed) : "0s";
        return c;
    }

    // What scoring reads of the bank: a snapshot shared with the paper reads
    // while the exam cache is on, else rows read for this call.
    struct BankRows {
        std::shared_ptr<const domain::ExamBank> snap;
        domain::Banksoal bank;
        std::vector<domain::CompetenceItem> items;
        // Refers into the snapshot or into this object, so the reference is good only while the
        // BankRows lives.
        const domain::Banksoal& Bank() const { return snap ? snap->bank : bank; }
        const std::vector<domain::CompetenceItem>& Items() const {
            return snap ? snap->items : items;
        }
    };

    Result<BankRows> ReadBank(const base::Ctx& ctx,
                              domain::Exec reads,
                              const std::string& bank_id,
                              bool cached) {
        BankRows out;
        // The snapshot is fetched with the context, not through reads, so it is not read in the
        // transaction. It carries the items and the questions as well, which is why nothing else
        // is loaded on this path.
        if (cached) {
            auto snap = r_->ExamBankRepository->FindById(ctx, bank_id);
            if (!snap) {
                return snap.error();
            }
            out.snap = std::move(*snap);
            return out;
        }
        auto bank = r_->BanksoalRepository->FindById(reads, bank_id);
        if (!bank) {
            return bank.error();
        }
        out.bank = std::move(*bank);
        // Items are read only for a bank that names a competence. Compute looks at them under the
        // same condition, so change the two tests together.
        if (out.bank.CompetenceId && !out.bank.CompetenceId->empty()) {
            auto found =
                r_->CompetenceRepository->FindItemByCompetence(reads, {*out.bank.CompetenceId});
            if (!found) {
                return found.error();
            }
            out.items = std::move(*found);
        }
        return out;
    }

    // The slots' questions and option rows: the snapshot's, and from the
    // database any it lacks (all of them without one), read once for every
    // sheet. The scorer's options view these rows: they live as long as it.
    struct Questions {
        // Holds addresses of elements in soals below or of questions in a snapshot. soals must not
        // grow or be refilled once they are taken, and a snapshot must be kept alive by its
        // BankRows for as long as this map is used.
        std::unordered_map<std::string, const domain::Soal*> soal_by_id;
        std::unordered_map<std::string, std::vector<collection::BetaOption>> options_by_soal;
        std::vector<domain::Soal> soals;
        std::vector<domain::JawabanSoal> options;
    };
    using Sheet = std::pair<const std::vector<domain::JawabanPeserta>*, const BankRows*>;

    // Works in two passes: questions found in a snapshot are taken from there and the ids of the
    // others collected, then two queries fetch those questions and their options for all sheets
    // together.
    Status ReadQuestions(domain::Exec reads,
                         const std::vector<Sheet>& sheets,
                         Questions& q,
                         Lines& log) {
        std::vector<std::string> soal_ids;
        std::unordered_set<std::string> wanted;
        for (const auto& [slots, rows] : sheets) {
            for (const auto& s : *slots) {
                const domain::Soal* found = rows->snap ? rows->snap->FindSoal(s.SoalId) : nullptr;
                if (!found) {
                    // The set drops repeats, so a question shared by thirty sheets is asked for
                    // once.
                    if (wanted.insert(s.SoalId).second) {
                        soal_ids.push_back(s.SoalId);
                    }
                    continue;
                }
                // Options are added only when the question is new to the map; otherwise a question
                // on two sheets would hand the scorer each of its options twice.
                if (q.soal_by_id.emplace(found->Id, found).second) {
                    auto& opts = q.options_by_soal[found->Id];
                    for (const auto* o : rows->snap->OptionsOf(found->Id)) {
                        opts.push_back(collection::BetaOptionOf(*o));
                    }
                }
            }
        }
        // When the snapshots cover every slot, the database is not asked at all.
        if (soal_ids.empty()) {
            return domain::Ok();
        }
        auto soals = r_->SoalRepository->FindByIds(reads, soal_ids);
        if (!soals) {
            return log.Fail("[ID:201222-9-127023]", soals);
        }
        q.soals = std::move(*soals);
        auto options = r_->JawabanSoalRepository->FindBySoalIds(reads, soal_ids);
        if (!options) {
            return log.Fail("[ID:201222-10-127023]", options);
        }
        q.options = std::move(*options);
        // Addresses are taken only now that soals has its final size. An id that the query did not
        // return stays out of the map, and Compute passes over its slots.
        for (const auto& s : q.soals) {
            q.soal_by_id.emplace(s.Id, &s);
        }
        for (const auto& row : q.options) {
            q.options_by_soal[row.SoalId].push_back(collection::BetaOptionOf(row));
        }
        return domain::Ok();
    }

    // An attempt's result and its slots' scores. An attempt whose sheet was
    // never built finishes with a zero result.
    struct Scored {
        domain::HasilUjian result;
        std::vector<domain::JawabanPesertaRepository::Score> scores;
    };

    // Touches no database: everything comes from the arguments, apart from the fresh result id.
    // The result's id is spent even if the row is not inserted later.
    static Scored Compute(const domain::SiswaUjian& attempt,
                          const Closing& closing,
                          const BankRows& rows,
                          const std::vector<domain::JawabanPeserta>& slots,
                          const Questions& q) {
        const domain::Banksoal& bank = rows.Bank();
        const auto beta_bank = collection::BetaBankOf(bank);
        double max_point = 0;
        std::unordered_map<std::string, const domain::CompetenceItem*> items;
        // The maximum comes from the bank, not from the slots. With a competence it is points
        // times questions over the items: 2 points for 10 questions and 5 points for 4 give 20 +
        // 20 = 40. Without one it is the sum of the percentages of types 1 to 16; types count from
        // 1, so index 0 is not read.
        if (bank.CompetenceId && !bank.CompetenceId->empty()) {
            for (const auto& it : rows.Items()) {
                max_point += static_cast<double>(it.Point) * it.TotalSoal;
                items.emplace(it.Id, &it);
            }
        } else {
            for (int t = 1; t <= 16; ++t) {
                max_point += beta_bank.percent[t];
            }
        }

        Scored out;
        domain::HasilUjian& result = out.result;
        result.Id = util::NewUUID();
        result.UjianId = attempt.Id;
        result.BanksoalId = attempt.BanksoalId;
        result.PesertaId = attempt.PesertaId;
        result.JadwalId = attempt.JadwalId;
        result.CreatedAt = base::NullTime(closing.now);
        result.UpdatedAt = base::NullTime(closing.now);
        double auto_sum = 0;
        // Stand for "no item" and "no options" below. Being static, they can be pointed at and
        // referred to without a copy for each slot.
        static const domain::CompetenceItem kNoItem{};
        static const std::vector<collection::BetaOption> kNone;
        out.scores.reserve(slots.size());
        for (const auto& slot : slots) {
            auto found = q.soal_by_id.find(slot.SoalId);
            // A slot whose question was not found gets no score row and counts in no total.
            if (found == q.soal_by_id.end()) {
                continue;
            }
            const auto& soal = *found->second;
            // Slots of these two types are passed over: no score row and no count. Without a
            // competence their percentages are still part of max_point, so the automatic points
            // can stay below the maximum even when the rest is right.
            if (soal.TipeSoal == 2 || soal.TipeSoal == 9) {
                continue;
            }
            // A type the scorer does not know scores nothing, and is scored.
            const bool known = soal.TipeSoal >= 1 && soal.TipeSoal <= 16;
            collection::BetaScore score{};
            if (known) {
                const domain::CompetenceItem* item = &kNoItem;
                // A question without an item, or with one that the bank's items do not include, is
                // scored against the empty item.
                if (soal.CompetenceItemId) {
                    if (auto it = items.find(*soal.CompetenceItemId); it != items.end()) {
                        item = it->second;
                    }
                }
                auto oit = q.options_by_soal.find(soal.Id);
                const auto& opts = oit == q.options_by_soal.end() ? kNone : oit->second;
                score = collection::GetCorrectionPoint(
                    collection::BetaQuestionOf(soal), beta_bank, collection::BetaItemOf(*item),
                    opts,
                    {slot.Jawab ? std::string_view(*slot.Jawab) : std::string_view(),
                     slot.Answered});
            }
            out.scores.push_back({slot.Id, score.correct, score.point, true});
            if (!known) {
                continue;
            }
            auto_sum += score.point;
            // Type 1 sits at index 0. An entry holds pointers to the result's members for that
            // type, so one set of statements serves all the columns. The test of known above keeps
            // the index between 0 and 15.
            const auto& code = domain::kHasilUjianCodes[soal.TipeSoal - 1];
            result.*code.point += score.point;
            if (score.correct) {
                result.*code.correct += 1;
            } else {
                result.*code.wrong += 1;
            }
            // Counted on top of right or wrong, not instead of it. With 6 right, 1 wrong and 3
            // unanswered slots that score as wrong, the type gets 6 correct, 4 wrong and 3 void.
            if (!slot.Answered) {
                result.*code.void_ += 1;
            }
        }
        result.CheckPointMax = max_point;
        result.CheckPointAuto = auto_sum;
        result.CheckPoint = domain::CheckPointOf(auto_sum, 0, max_point);
        result.Duration = closing.duration;
        return out;
    }

    // Borrowed, never deleted here: the repositories must outlive this object.
    container::Repository* r_;
    const bool exam_cache_;
    // Declared last because its callback uses the two members above: members are built in the
    // order of declaration and destroyed in reverse, so the batch goes first.
    component::Batch finishes_;
};

}  // namespace

// The helper shares ownership of the pool but keeps only a plain pointer to the repositories,
// which the caller must keep alive. exam_cache affects the batched finishes only; FinishExamIn
// reads without the cache either way.
std::unique_ptr<domain::EvaluateHelper> NewEvaluate(container::Repository* r,
                                                    std::shared_ptr<component::Pool> pool,
                                                    bool exam_cache) {
    return std::make_unique<evaluateHelper>(r, std::move(pool), exam_cache);
}

}  // namespace helper
