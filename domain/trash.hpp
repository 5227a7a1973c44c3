#pragma once

#include <string_view>

#include "domain/db.hpp"

namespace domain {

// Appends the version of a changed record that participants saw to the
// day's trash file under the storage folder. Nothing reads the files back.
class TrashRepository {
public:
    virtual ~TrashRepository() = default;
    // One whole line: the metadata object (time, action word, correlation
    // id), then record_json as given (util::json::FieldJson of the record),
    // then a line feed. Callers run it after their reply and only log a
    // failure.
    virtual Status Store(const base::Ctx& ctx,
                         std::string_view action,
                         std::string_view correlation_id,
                         std::string_view record_json) = 0;
    // Marks the end of one change's trash step, whether it wrote a line or
    // found nothing to keep, so a test can wait for the step rather than for
    // a line that must not come.
    virtual void Settled(std::string_view action) = 0;
};

}  // namespace domain
