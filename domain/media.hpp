#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

#include "domain/db.hpp"
#include "internal/base/types.hpp"

namespace domain {

// A row of medias: a bank's folder (parent the bank) or a file in it (parent
// the folder row).
struct Media {
    std::string Id, Name;
    bool IsDirectory = false;
    std::optional<std::string> ParentId;
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(Media, (), (Id, Name, IsDirectory, ParentId, CreatedAt, UpdatedAt))

class MediaRepository {
public:
    virtual ~MediaRepository() = default;
    // The empty record (Id "") when no row has that parent.
    virtual Result<Media> FindByParentId(Exec db, const std::string& parent_id) = 0;
    virtual Status Save(Exec db, const Media& row) = 0;
};

}  // namespace domain
