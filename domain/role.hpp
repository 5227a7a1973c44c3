#pragma once

// The staff roles, and who of them may change what another user wrote.

#include <optional>
#include <string>
#include <string_view>

#include "dto/auth.hpp"
#include "internal/base/ctx.hpp"

namespace domain {

inline constexpr std::string_view kRoleEvil = "EVIL";  // the head: sees everything
inline constexpr std::string_view kRoleOpra = "OPRA";  // the operator
inline constexpr std::string_view kRoleEval = "EVAL";  // the teacher: sees their own

// Head and operator manage what anyone wrote.
inline bool ManagesAll(std::string_view role) { return role == kRoleEvil || role == kRoleOpra; }

// Whether the acting user wrote it. What has no author is no one's: a caller
// without id must not match it.
inline bool IsAuthor(const base::Ctx& ctx, const std::optional<std::string>& author) {
    const std::string me = ctx.UserId();
    return !me.empty() && author.value_or("") == me;
}

// Head and operator change any bank; everyone else only the banks they wrote.
inline bool MayChangeBank(const base::Ctx& ctx, const std::optional<std::string>& author) {
    return ManagesAll(ctx.Role()) || IsAuthor(ctx, author);
}

}  // namespace domain
