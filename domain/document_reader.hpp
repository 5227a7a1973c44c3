#pragma once

#include <string>
#include <vector>

#include "domain/error.hpp"
#include "dto/soul.hpp"

namespace domain {

// What a document reader gives: the imported questions in creation order and
// the images it stored, each path relative to the storage root and starting
// with the target folder. Every listed path becomes one media row.
struct SoulRead {
    std::vector<dto::Soul> souls;
    std::vector<std::string> stored;
};

// Every reader stores the images it keeps under base_dir/dir_target with
// fresh generated names before it returns; on failure the images already
// stored stay on disk and nothing else is returned. Readers take no request
// context: a long read is not cut off by the route's limit.
class WordProcessingHelper {
public:
    virtual ~WordProcessingHelper() = default;
    virtual Result<SoulRead> GetSoul(const std::string& file_name,
                                     const std::string& base_dir,
                                     const std::string& dir_target) const = 0;
};

class HTMLProcessingHelper {
public:
    virtual ~HTMLProcessingHelper() = default;
    virtual Result<SoulRead> GetSoul(const std::string& file_name,
                                     const std::string& base_dir,
                                     const std::string& dir_target) const = 0;
};

class ZIPProcessingHelper {
public:
    virtual ~ZIPProcessingHelper() = default;
    virtual Result<SoulRead> GetSoul(const std::string& file_name,
                                     const std::string& base_dir,
                                     const std::string& dir_target) const = 0;
};

class GodocProcessingHelper {
public:
    virtual ~GodocProcessingHelper() = default;
    virtual Result<SoulRead> GetSoul(const std::string& doc_id,
                                     const std::string& base_dir,
                                     const std::string& dir_target) const = 0;
};

}  // namespace domain
