#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "internal/base/error.hpp"

namespace base {

// The older wrapper of a failure, still spelled by the database layer; new
// code returns the Error itself.
struct Unexpected {
    Error error;
};
inline Unexpected Fail(Error e) { return Unexpected{std::move(e)}; }

// Spelled like std::expected (not available in C++20 mode of g++ 12), except
// that a failure is returned as the Error itself: `return domain::ErrX();`,
// `return found.error();`, `return hai::LogFail(...);`. std::expected needs
// std::unexpected because its value and error types may convert into each
// other; an Error is never a value here, so the plain return cannot be
// mistaken for one, and one spelling serves every layer.
template <typename T>
class [[nodiscard]] Result {
    static_assert(!std::is_convertible_v<Error, T>, "an Error would read as the value");

public:
    // Implicit, as with std::expected: a function returns its value or its error as it is.
    // NOLINTBEGIN(google-explicit-constructor)
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Unexpected u) : v_(std::in_place_index<1>, std::move(u.error)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
    // NOLINTEND(google-explicit-constructor)

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Error& error() const { return std::get<1>(v_); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    // NOLINTBEGIN(google-explicit-constructor)
    Result(Unexpected u) : e_(std::move(u.error)) {}
    Result(Error e) : e_(std::move(e)) {}
    // NOLINTEND(google-explicit-constructor)
    bool has_value() const { return !e_.has_value(); }
    explicit operator bool() const { return has_value(); }
    void value() const {}
    const Error& error() const { return *e_; }

private:
    std::optional<Error> e_;
};

using Status = Result<void>;
inline Status Ok() { return {}; }

}  // namespace base
