#pragma once

// What a statement gives back, read as text (repository sources only: brings
// in libpq).

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace component {

// A statement's failure inside a repository; Run turns it into an error
// value at the boundary.
class PgFailure : public std::runtime_error {
public:
    enum class Kind {
        kSql,            // the server refused the statement
        kBroken,         // the connection is gone
        kCommitUnknown,  // the connection went during COMMIT: it may have landed
        kUsage,          // a value the caller read that is not there
    };
    PgFailure(Kind kind, std::string message, std::string sqlstate = {})
        : std::runtime_error(message), kind_(kind), sqlstate_(std::move(sqlstate)) {}
    Kind Which() const { return kind_; }
    const std::string& SqlState() const { return sqlstate_; }

private:
    Kind kind_;
    std::string sqlstate_;
};

namespace pg {

template <typename T>
void Parse(std::string_view s, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        out.assign(s.data(), s.size());
    } else if constexpr (std::is_same_v<T, bool>) {
        out = !s.empty() && (s[0] == 't' || s[0] == 'T' || s[0] == '1' || s[0] == 'y');
    } else if constexpr (std::is_integral_v<T>) {
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        if (ec != std::errc{} || p != s.data() + s.size()) {
            throw PgFailure(PgFailure::Kind::kUsage,
                            "could not convert '" + std::string(s) + "' to a number");
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        std::string z(s);
        char* end = nullptr;
        out = static_cast<T>(std::strtod(z.c_str(), &end));
        if (end != z.c_str() + z.size()) {
            throw PgFailure(PgFailure::Kind::kUsage, "could not convert '" + z + "' to a number");
        }
    } else {
        static_assert(sizeof(T) == 0, "no conversion from a text column");
    }
}

}  // namespace pg

// One value of a result row, read as text.
class Field {
public:
    Field(const PGresult* r, int row, int col) : r_(r), row_(row), col_(col) {}
    bool IsNull() const { return PQgetisnull(r_, row_, col_) != 0; }
    const char* CStr() const { return PQgetvalue(r_, row_, col_); }
    std::size_t Size() const { return static_cast<std::size_t>(PQgetlength(r_, row_, col_)); }
    std::string_view View() const { return {CStr(), Size()}; }
    // Leaves out alone and says false when the value is NULL.
    template <typename T>
    bool To(T& out) const {
        if (IsNull()) {
            return false;
        }
        pg::Parse(View(), out);
        return true;
    }
    template <typename T>
    T As() const {
        if (IsNull()) {
            throw PgFailure(PgFailure::Kind::kUsage, "a NULL value read as a value");
        }
        T v{};
        pg::Parse(View(), v);
        return v;
    }

private:
    const PGresult* r_;
    int row_;
    int col_;
};

class Row {
public:
    Row(const PGresult* r, int row) : r_(r), row_(row) {}
    Field operator[](int col) const { return Field(r_, row_, col); }
    Field operator[](const char* name) const {
        int col = PQfnumber(r_, name);
        if (col < 0) {
            throw PgFailure(PgFailure::Kind::kUsage, std::string("no column ") + name);
        }
        return Field(r_, row_, col);
    }
    int Columns() const { return PQnfields(r_); }

private:
    const PGresult* r_;
    int row_;
};

// A statement's whole result, shared by the rows read from it. It keeps the
// container names (size, empty, begin, end, front) so that range-for and the
// standard algorithms take it.
class Result {
public:
    Result() = default;
    explicit Result(PGresult* r) : r_(r, &PQclear) {}

    class iterator {
    public:
        iterator(const PGresult* r, int row) : r_(r), row_(row) {}
        Row operator*() const { return Row(r_, row_); }
        iterator& operator++() {
            ++row_;
            return *this;
        }
        bool operator!=(const iterator& o) const { return row_ != o.row_; }
        bool operator==(const iterator& o) const { return row_ == o.row_; }

    private:
        const PGresult* r_;
        int row_;
    };

    int size() const { return r_ ? PQntuples(r_.get()) : 0; }
    bool empty() const { return size() == 0; }
    int Columns() const { return r_ ? PQnfields(r_.get()) : 0; }
    Row operator[](int row) const {
        if (row >= size()) {
            throw PgFailure(PgFailure::Kind::kUsage, "a row past the end of a result");
        }
        return Row(r_.get(), row);
    }
    Row front() const { return (*this)[0]; }
    iterator begin() const { return iterator(r_.get(), 0); }
    iterator end() const { return iterator(r_.get(), size()); }
    long long AffectedRows() const {
        const char* n = r_ ? PQcmdTuples(r_.get()) : "";
        return *n == '\0' ? 0 : std::atoll(n);
    }
    // The command tag ("COMMIT", "ROLLBACK", "UPDATE 3").
    std::string_view CommandTag() const { return r_ ? PQcmdStatus(r_.get()) : ""; }

private:
    std::shared_ptr<PGresult> r_;
};

}  // namespace component
