#pragma once

#include <boost/describe/class.hpp>
#include <string>

namespace dto {

// Body of the image upload. The file route fills media with the path of the
// uploaded part and file_name with the client's name of it.
struct CreateMediaReq {
    std::string parent_id;  // the bank's id
    std::string media;      // a PNG or JPEG data URI
    bool is_binnary = false;
    std::string file_name;  // the file route only; never from a body
};
BOOST_DESCRIBE_STRUCT(CreateMediaReq, (), (parent_id, media, is_binnary))

}  // namespace dto
