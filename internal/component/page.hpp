#pragma once

// Filtered and paged lists (repository sources only: brings in libpq). A
// filter is one Where; a paged list reads a page of its rows and counts the
// whole filter, and numbers the page the same way on every list.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dto/pagination.hpp"
#include "internal/component/rows.hpp"

namespace component {

// The conditions of a WHERE clause and their bound values. A condition names
// each of its values "$?", in the order given; Where numbers them, so
// conditions can be left out or added in any order and stay bound right.
class Where {
public:
    template <typename... V>
    Where& And(std::string_view cond, const V&... values) {
        text_ += text_.empty() ? " WHERE " : " AND ";
        std::size_t at = 0;
        (Put(cond, at, values), ...);
        if (cond.find("$?", at) != std::string_view::npos) {
            throw std::logic_error("Where: more $? than values in " + std::string(cond));
        }
        text_.append(cond.substr(at));
        return *this;
    }
    // An empty text or list filters nothing.
    template <typename V>
    Where& AndGiven(std::string_view cond, const V& value) {
        return value.empty() ? *this : And(cond, value);
    }

    // " WHERE a AND b", or empty without conditions.
    const std::string& Text() const { return text_; }
    const Params& Values() const { return values_; }

private:
    template <typename V>
    void Put(std::string_view cond, std::size_t& at, const V& value) {
        const std::size_t mark = cond.find("$?", at);
        if (mark == std::string_view::npos) {
            throw std::logic_error("Where: more values than $? in " + std::string(cond));
        }
        Bind(value);
        text_.append(cond.substr(at, mark - at));
        text_ += "$" + std::to_string(values_.size());
        at = mark + 2;
    }
    // No catch-all: a literal must not bind as the bool it converts to.
    void Bind(const std::string& v) { values_.emplace_back(v); }
    void Bind(int v) { rows::Bind(values_, v); }
    void Bind(std::int64_t v) { rows::Bind(values_, v); }
    void Bind(const std::vector<std::string>& v) { values_.emplace_back(TextArray(v)); }

    std::string text_;
    Params values_;
};

// Where a list's "to" points: the number of rows on the page, or one past
// the page's last row; each list keeps the rule its front end reads.
enum class PageTo { kRows, kPastLast };

// A paged list: its rows are "<select><where> <order> LIMIT OFFSET", its
// total "<count><where>".
template <typename T>
struct PagedList {
    std::string select;  // SELECT <columns> FROM <tables>
    std::string count;   // SELECT count(*) FROM <tables>
    std::string order;   // ORDER BY ...
    std::vector<T> (*read)(const component::Result&) = nullptr;
    PageTo to = PageTo::kRows;
    int default_per_page = 35;  // what a size below 1 reads as
};

// The paged list of one table's records.
template <typename T>
PagedList<T> Paged(const Table<T>& t, std::string order, PageTo to = PageTo::kRows) {
    return {t.Select(""), "SELECT count(*) FROM " + t.Name(), std::move(order), &Table<T>::All, to};
}

// The numbers of a page request: a page below 1 reads as the first and a
// size below 1 as the list's default, since either would skip backwards or
// divide by zero.
struct PageAt {
    int page = 1;
    int per_page = 35;
    std::int64_t offset = 0;
};
inline PageAt At(const dto::PaginationReq& req, int default_per_page) {
    PageAt at;
    at.page = req.page < 1 ? 1 : req.page;
    at.per_page = req.perPage < 1 ? default_per_page : req.perPage;
    at.offset = static_cast<std::int64_t>(at.per_page) * (at.page - 1);
    return at;
}

// One page of rows with its numbers.
template <typename T>
dto::Pagination<T> Numbered(std::vector<T> rows, std::int64_t total, PageAt at, PageTo to) {
    dto::Pagination<T> out;
    out.per_page = at.per_page;
    out.current_page = at.page;
    out.last_page = static_cast<int>((total + at.per_page - 1) / at.per_page);
    out.from = at.offset + 1;
    out.to = static_cast<std::int64_t>(rows.size()) + (to == PageTo::kPastLast ? at.offset + 1 : 0);
    out.total = total;
    out.data = std::move(rows);
    return out;
}

// A page of list filtered by where, its total counted over counted. Rows and
// count are two statements read one after the other (no snapshot binds
// them), on one connection to spare a second lease.
template <typename T>
domain::Result<dto::Pagination<T>> ReadPage(Pool& pool,
                                            domain::Exec db,
                                            const PagedList<T>& list,
                                            const Where& where,
                                            const Where& counted,
                                            const dto::PaginationReq& req) {
    const PageAt at = At(req, list.default_per_page);
    Params p = where.Values();
    p.emplace_back(std::to_string(at.per_page));
    p.emplace_back(std::to_string(at.offset));
    const std::string rows_sql = list.select + where.Text() + " " + list.order + " LIMIT $" +
                                 std::to_string(p.size() - 1) + "::bigint OFFSET $" +
                                 std::to_string(p.size()) + "::bigint";
    const std::string count_sql = list.count + counted.Text();
    return Run(pool, db, [&](Db& w) -> domain::Result<dto::Pagination<T>> {
        auto rows = list.read(Query(w, rows_sql, p));
        std::int64_t total = 0;
        Query(w, count_sql, counted.Values())[0][0].To(total);
        return Numbered(std::move(rows), total, at, list.to);
    });
}

// A page of list filtered and counted by where.
template <typename T>
domain::Result<dto::Pagination<T>> ReadPage(Pool& pool,
                                            domain::Exec db,
                                            const PagedList<T>& list,
                                            const Where& where,
                                            const dto::PaginationReq& req) {
    return ReadPage(pool, db, list, where, where, req);
}

}  // namespace component
