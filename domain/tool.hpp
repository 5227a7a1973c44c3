#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"

namespace domain {

// A row of tools: an AI tool definition provisioned outside the program. The
// four long texts are stored under the column cipher and read deciphered; a
// text that does not decipher is read as stored.
struct Tool {
    std::string Id, Location, Type, Name;
    std::optional<std::string> Description;
    std::string Parameters;
    std::optional<std::string> Required, Script;
};
BOOST_DESCRIBE_STRUCT(Tool,
                      (),
                      (Id, Location, Type, Name, Description, Parameters, Required, Script))

class ToolRepository {
public:
    virtual ~ToolRepository() = default;
    // The first by id; the empty record (Id "") when none is named so.
    virtual Result<Tool> FindByName(Exec db, const std::string& name) = 0;
    // Ascending id.
    virtual Result<std::vector<Tool>> FindByLocation(Exec db, const std::string& location) = 0;
};

}  // namespace domain
