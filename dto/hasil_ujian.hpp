#pragma once

#include <string>
#include <vector>

#include "dto/pagination.hpp"

namespace dto {

// The result list filter, from query keys; an empty value does not filter.
struct QueryHasilUjian {
    PaginationReq pagination;
    std::string JadwalId;
    std::vector<std::string> JurusanIds;
    std::vector<std::string> GroupIds;
    std::string ExcelType;  // the workbook layout; lists ignore it
};

}  // namespace dto
