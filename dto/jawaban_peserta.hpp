#pragma once

#include <boost/describe/class.hpp>
#include <string>

#include "dto/pagination.hpp"

namespace dto {

// One page of the correction queue: the unchecked answers of one bank and
// question type.
struct QueryAnswer {
    PaginationReq page;
    std::string BkId;
    int Qt = 0;
};

// One image of an essay answer as it is appended to the slot's list.
struct AnswerImage {
    std::string id;    // the image's id
    std::string text;  // its path relative to the storage folder
};
BOOST_DESCRIBE_STRUCT(AnswerImage, (), (id, text))

}  // namespace dto
