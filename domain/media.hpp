#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/media.hpp"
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
    // Every row, in no order.
    virtual Result<std::vector<Media>> Find(Exec db) = 0;
    virtual Result<std::vector<Media>> FindByParentIds(Exec db,
                                                       const std::vector<std::string>& ids) = 0;
    virtual Status DeleteAll(Exec db) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status SaveAll(Exec db, const std::vector<Media>& rows) = 0;
};

class MediaService {
public:
    virtual ~MediaService() = default;
    // The asset address of the stored file.
    virtual Result<std::string> Store(const base::Ctx& ctx, const dto::CreateMediaReq& req) = 0;
};

}  // namespace domain
