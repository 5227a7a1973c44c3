#pragma once

// The participant's running attempt of today as the statements of the exam
// road find it: the paper reads of the attempts' repository and the answers
// of the answers' repository look it up the same way (repository sources
// only: brings in libpq).

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/jawaban_peserta.hpp"
#include "internal/component/db_batch.hpp"
#include "internal/util/local_day.hpp"

namespace repository {

// The running attempt of an active schedule enrolled during the local day
// (from to to) of participant peserta, the one changed last.
std::string ActiveLatestOf(std::string_view peserta, std::string_view from, std::string_view to);

// The same for the members of a batch, whose In holds the participant and
// the day as Today gives them.
template <typename In>
std::string ActiveLatestOf(const component::batched::Members<In>& m) {
    return ActiveLatestOf(m[&In::PesertaId], m[&In::DayFrom], m[&In::DayTo]);
}

// e.secs: the seconds since attempt a's start at local time now_local; a
// start time not in the form the server writes gives none.
std::string StartSeconds(std::string_view now_local);

// The participant and the whole local day: an attempt enrolled in its last
// minute counts.
template <typename In>
In Today(const std::string& peserta_id) {
    auto [start, end] = util::LocalDayBounds(std::chrono::system_clock::now());
    In in{};
    in.PesertaId = peserta_id;
    in.DayFrom = base::NullTime(start);
    in.DayTo = base::NullTime(end);
    return in;
}

// The attempt and its slots from the rows of one statement: the first row
// holds the attempt (none: no running attempt) and, where the statement
// wrote one, its Clock; every row may hold a Slot, which slot_of makes a
// slot record.
template <typename R, typename SlotOf>
domain::AttemptWithSlots AttemptAndSlots(std::vector<R> rows, SlotOf slot_of) {
    domain::AttemptWithSlots out;
    if (rows.empty()) {
        return out;
    }
    out.attempt = std::move(rows.front().Attempt);
    if constexpr (requires { rows.front().Clock; }) {
        out.clock = rows.front().Clock;
    }
    if (out.attempt.Id.empty()) {
        return out;
    }
    out.slots.reserve(rows.size());
    for (auto& r : rows) {
        if (!r.Slot.Id.empty()) {
            out.slots.push_back(slot_of(std::move(r.Slot)));
        }
    }
    return out;
}

}  // namespace repository
