/*
 * Three strings about the server, described so generic code can walk them by name.
 */
#pragma once

#include <boost/describe/class.hpp>
#include <string>

namespace dto {

struct MatrixData {
    std::string server_time, server_host, zux_version;
};
BOOST_DESCRIBE_STRUCT(MatrixData, (), (server_time, server_host, zux_version))

}  // namespace dto
