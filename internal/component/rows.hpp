#pragma once

// Rows of described records (repository sources only: brings in libpq).
// A table's columns are its record's members in declared order, each named
// ToSnakeCase of the member ("CreatedAt" is created_at), so the statements,
// the bound values and the row reader all come from the one description.

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/base/fiber.hpp"
#include "internal/component/db_session.hpp"
#include "internal/util/record.hpp"
#include "internal/util/strings.hpp"

namespace component {

// Bound values of one statement.
using Params = std::vector<std::optional<std::string>>;

namespace rows {

template <typename M>
inline constexpr bool kIsTime = std::is_same_v<M, util::NullTime>;

inline void Bind(Params& p, const std::string& v) { p.emplace_back(v); }
inline void Bind(Params& p, const std::optional<std::string>& v) { p.push_back(v); }
inline void Bind(Params& p, int v) { p.emplace_back(std::to_string(v)); }
inline void Bind(Params& p, std::int64_t v) { p.emplace_back(std::to_string(v)); }
inline void Bind(Params& p, bool v) { p.emplace_back(v ? "true" : "false"); }
inline void Bind(Params& p, double v) {
    std::string s;
    util::json::WriteDouble(s, v);
    p.emplace_back(std::move(s));
}
inline void Bind(Params& p, const util::NullTime& t) {
    if (t) {
        p.emplace_back(util::FormatRFC3339UTC(*t));
    } else {
        p.emplace_back(std::nullopt);
    }
}
inline void Bind(Params& p, const util::json::Raw& v) {
    if (v.text.empty()) {
        p.emplace_back(std::nullopt);
    } else {
        p.emplace_back(v.text);
    }
}

inline void Get(const Field& f, std::string& out) {
    out = f.IsNull() ? std::string() : std::string(f.CStr(), f.Size());
}
inline void Get(const Field& f, std::optional<std::string>& out) {
    out = f.IsNull() ? std::nullopt : std::optional<std::string>(std::string(f.CStr(), f.Size()));
}
template <typename N>
requires std::is_arithmetic_v<N>
void Get(const Field& f, N& out) {
    out = N{};
    if (!f.IsNull()) {
        f.To(out);
    }
}
template <typename N>
requires std::is_arithmetic_v<N>
void Get(const Field& f, std::optional<N>& out) {
    out.reset();
    if (!f.IsNull()) {
        N v{};
        f.To(v);
        out = v;
    }
}
// Times are read as microseconds since the epoch of the stored UTC clock
// time, so no session time zone can shift them.
inline void Get(const Field& f, util::NullTime& out) {
    out.reset();
    if (!f.IsNull()) {
        long long us = 0;
        f.To(us);
        out = util::SystemTime(std::chrono::microseconds(us));
    }
}
inline void Get(const Field& f, util::json::Raw& out) {
    out.text = f.IsNull() ? std::string() : std::string(f.CStr(), f.Size());
}

// The SQL type of a bound member, for the arrays a batch unnests.
template <typename M>
constexpr std::string_view SqlType() {
    if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::optional<std::string>>) {
        return "text";
    } else if constexpr (std::is_same_v<M, bool>) {
        return "bool";
    } else if constexpr (std::is_same_v<M, std::int64_t>) {
        return "bigint";
    } else if constexpr (std::is_same_v<M, int>) {
        return "integer";
    } else if constexpr (std::is_same_v<M, double>) {
        return "float8";
    } else {
        static_assert(kIsTime<M>, "no SQL type for this member");
        return "timestamp";
    }
}

// A column a record reads past (a sort key the statement needs, say).
struct Skip {};
inline void Get(const Field&, Skip&) {}

// The columns a record takes read flat: a member that is a described record
// itself takes as many as it has members, every other member one.
template <typename T>
std::size_t FlatWidth() {
    if constexpr (util::json::kDescribed<T>) {
        std::size_t n = 0;
        util::json::ForEachMember<T>([&](auto d) {
            n += FlatWidth<std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>>();
        });
        return n;
    } else {
        return 1;
    }
}

// Reads a record flat from column at on, leaving at past its last column.
template <typename T>
void ReadFlat(const Row& r, int& at, T& out) {
    if constexpr (util::json::kDescribed<T>) {
        util::json::ForEachMember<T>([&](auto d) { ReadFlat(r, at, out.*d.pointer); });
    } else {
        Get(r[at++], out);
    }
}

// Every row of a result read flat from its first column.
template <typename T>
std::vector<T> AllFlat(const Result& res) {
    std::vector<T> out(static_cast<std::size_t>(res.size()));
    for (int i = 0; i < res.size(); ++i) {
        int at = 0;
        ReadFlat(res[i], at, out[static_cast<std::size_t>(i)]);
    }
    return out;
}

}  // namespace rows

template <typename T>
requires util::json::kDescribed<T>
class Table {
public:
    explicit Table(std::string name) : name_(std::move(name)) {
        util::json::ForEachMember<T>([&](auto d) {
            using M = std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>;
            std::string col = util::ToSnakeCase(d.name);
            if (!select_.empty()) {
                select_ += ", ";
                insert_cols_ += ", ";
            }
            if constexpr (rows::kIsTime<M>) {
                select_ += "(extract(epoch from " + col + ") * 1000000)::bigint AS " + col;
            } else {
                select_ += col;
            }
            times_.push_back(rows::kIsTime<M>);
            insert_cols_ += col;
            cols_.push_back(std::move(col));
        });
    }

    const std::string& Name() const { return name_; }
    const std::string& Columns() const { return select_; }
    // The same columns named through alias ("p.id, p.sesi, ..."), for
    // statements that join tables sharing column names.
    std::string Columns(std::string_view alias) const {
        std::string s;
        const std::string a(alias);
        for (std::size_t c = 0; c < cols_.size(); ++c) {
            s += c == 0 ? "" : ", ";
            if (times_[c]) {
                s += "(extract(epoch from " + a + "." + cols_[c] + ") * 1000000)::bigint AS " +
                     cols_[c];
            } else {
                s += a + "." + cols_[c];
            }
        }
        return s;
    }
    // The column names through alias, as they are ("a.id, a.created_at, ..."):
    // for reading again columns a subquery already selected with Columns().
    std::string Names(std::string_view alias) const {
        std::string s;
        for (std::size_t c = 0; c < cols_.size(); ++c) {
            s += (c == 0 ? "" : ", ") + std::string(alias) + "." + cols_[c];
        }
        return s;
    }
    std::size_t Width() const { return cols_.size(); }

    // "SELECT <columns> FROM <table> <rest>".
    std::string Select(std::string_view rest) const {
        std::string s = "SELECT " + select_ + " FROM " + name_;
        if (!rest.empty()) {
            s += " ";
            s.append(rest);
        }
        return s;
    }

    // An INSERT of n rows; bind with Params of each row in turn.
    std::string Insert(std::size_t n) const {
        std::string s = "INSERT INTO " + name_ + " (" + insert_cols_ + ") VALUES ";
        std::size_t k = 0;
        for (std::size_t r = 0; r < n; ++r) {
            s += r == 0 ? "(" : ",(";
            for (std::size_t c = 0; c < cols_.size(); ++c) {
                s += (c == 0 ? "$" : ",$") + std::to_string(++k);
            }
            s += ")";
        }
        return s;
    }

    // An UPDATE of every column from the row's values, "$1" the first member;
    // where names the rows ("WHERE id = $1").
    std::string Update(std::string_view where) const {
        std::string s = "UPDATE " + name_ + " SET ";
        for (std::size_t c = 0; c < cols_.size(); ++c) {
            s += (c == 0 ? "" : ", ") + cols_[c] + " = $" + std::to_string(c + 1);
        }
        s += " ";
        s.append(where);
        return s;
    }

    static void Append(Params& p, const T& row) {
        util::json::ForEachMember<T>([&](auto d) { rows::Bind(p, row.*d.pointer); });
    }
    static Params Of(const T& row) {
        Params p;
        Append(p, row);
        return p;
    }

    // The columns of a row selected with Columns(), in member order, from
    // column first on (a statement that reads two records side by side).
    static T From(const Row& r, int first = 0) {
        T out{};
        int i = first;
        util::json::ForEachMember<T>([&](auto d) { rows::Get(r[i++], out.*d.pointer); });
        return out;
    }
    static std::vector<T> All(const Result& res) {
        std::vector<T> out;
        out.reserve(res.size());
        for (const auto& row : res) {
            out.push_back(From(row));
        }
        return out;
    }
    // The first row, or the empty record when there is none.
    static T First(const Result& res) { return res.empty() ? T{} : From(res[0]); }

private:
    std::string name_;
    std::string select_;
    std::string insert_cols_;
    std::vector<std::string> cols_;
    std::vector<bool> times_;
};

// Runs a statement with its bound values.
inline Result Query(Db& w, const std::string& sql, const Params& p) { return w.ExecValues(sql, p); }

// The most values one statement can bind.
inline constexpr std::size_t kMaxParams = 65535;
// The parameters of one insert from which it is laid out off the network thread.
inline constexpr std::size_t kLayOutApart = 4096;

// What every repository holds: the pool, and Run on it or on the caller's
// transaction.
class PgRepository {
public:
    explicit PgRepository(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

protected:
    template <typename F>
    auto Run(domain::Exec db, F&& f) {
        return component::Run(*pool_, db, std::forward<F>(f));
    }

    // The rows in as many INSERTs as the bound-value limit needs, all or none.
    template <typename T>
    domain::Status InsertAll(domain::Exec db, const Table<T>& t, const std::vector<T>& rows) {
        if (rows.empty()) {
            return domain::Ok();
        }
        const std::size_t per = kMaxParams / t.Width();
        auto insert = [&](Db& w) -> domain::Status {
            Params p;
            std::string sql;
            for (std::size_t at = 0; at < rows.size(); at += per) {
                const std::size_t n = std::min(per, rows.size() - at);
                auto lay_out = [&] {
                    p.clear();
                    p.reserve(n * t.Width());
                    for (std::size_t k = 0; k < n; ++k) {
                        t.Append(p, rows[at + k]);
                    }
                    sql = t.Insert(n);
                };
                // Thousands of rows take milliseconds to lay out: from a fiber
                // that is done on the worker pool.
                if (n * t.Width() >= kLayOutApart) {
                    base::Blocking(lay_out);
                } else {
                    lay_out();
                }
                Query(w, sql, p);
            }
            return domain::Ok();
        };
        return rows.size() <= per ? Run(db, insert) : component::RunAll(*pool_, db, insert);
    }

    std::shared_ptr<Pool> pool_;
};

}  // namespace component
