#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/error.hpp"

namespace domain {

// Paths inside the storage folder and their public addresses, stored images
// and backup archives. Every path taken and returned is relative to the
// storage root.
class StorageHelper {
public:
    virtual ~StorageHelper() = default;

    // asset base URL + "/wormhole/" + path, the path as given.
    virtual std::string GetAssetURL(std::string_view path) const = 0;
    // The text with every occurrence of the asset prefix removed.
    virtual std::string ReverseAssetPath(std::string_view text) const = 0;
    // Stores a PNG or JPEG data URI as PNG data under target; returns its path.
    virtual Result<std::string> StoreBase64Image(std::string_view target,
                                                 std::string_view data) const = 0;
    // Writes the data file and the full backup archive under target; returns
    // the archive's path.
    virtual Result<std::string> StoreBackup(std::string_view target,
                                            std::string_view data) const = 0;
    // The same for one bank, with the files of the listed folders only.
    virtual Result<std::string> StoreBanksoalBackup(
        std::string_view target,
        std::string_view code,
        std::string_view data,
        const std::vector<std::string>& folders) const = 0;
};

}  // namespace domain
