#pragma once

#include <string>
#include <vector>

#include "dto/pagination.hpp"

namespace dto {

// The operator's attempt list of one schedule. GroupId already holds the
// sub-groups the caller added; Status below 0 is every state.
struct QuerySiswaUjian {
    PaginationReq page;
    std::string JadwalId;
    std::vector<std::string> GroupId;
    std::string Peserta;  // part of an exam number
    int Status = -1;
};

}  // namespace dto
