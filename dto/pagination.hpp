#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <vector>

namespace dto {

// The page request of the paged lists.
struct PaginationReq {
    int page = 1;
    int perPage = 35;
};

// A page of records. Each list's repository fills from and to by its own
// rule.
template <typename T>
struct Pagination {
    int per_page = 0;
    int current_page = 0;
    int last_page = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t total = 0;
    std::vector<T> data;

    BOOST_DESCRIBE_CLASS(
        Pagination, (), (per_page, current_page, last_page, from, to, total, data), (), ())
};

// A page of other records with the same numbers, its data still empty: a
// service turning stored rows into replies keeps the repository's paging.
template <typename B, typename A>
Pagination<B> SamePage(const Pagination<A>& from) {
    Pagination<B> to;
    to.per_page = from.per_page;
    to.current_page = from.current_page;
    to.last_page = from.last_page;
    to.from = from.from;
    to.to = from.to;
    to.total = from.total;
    to.data.reserve(from.data.size());
    return to;
}

}  // namespace dto
