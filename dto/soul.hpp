#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

namespace dto {

// One imported question as a document reader gives it. Ts is the type code,
// Kd the competence item code, Qs the question HTML (or an image's address),
// Kj the answer key in the grammar of the type, Abs "N" to turn absolute
// evaluation off. Each option is exactly {label, HTML}.
struct Soul {
    std::string ts, kd, qs, kj, abs;
    std::vector<std::vector<std::string>> ops;
};
BOOST_DESCRIBE_STRUCT(Soul, (), (ts, kd, qs, kj, abs, ops))

}  // namespace dto
