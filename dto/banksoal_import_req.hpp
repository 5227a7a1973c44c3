#pragma once

#include <boost/describe/class.hpp>
#include <string>

namespace dto {

// doc_id is a Google document id or the document's address.
struct GoogleInsertReq {
    std::string banksoal_id, doc_id;
};
BOOST_DESCRIBE_STRUCT(GoogleInsertReq, (), (banksoal_id, doc_id))

}  // namespace dto
