#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace base {

// An error is a value: a kind that callers compare against and the text the
// client sees. Domain errors keep their fixed Indonesian texts; infrastructure
// errors (database, file system) carry the underlying text and kind kInternal.
struct Error {
    enum class Kind {
        kInternal,
        kDataNotFound,
        kValidation,
        kInvalidTemplate,
        kPermission,
        kBanksoalNotFound,
        kSoalNotFound,
        kUjianNotFound,
        kUjianInvalid,
        kTokenInvalid,
        kSesiInvalid,
        kAnswerInvalid,
        kRaceCondition,
        kPesertaAuthFailed,
        kDeviceNotRegistered,
        kDeviceNotVerified,
        kLoginNotAllowAgent,
        kLogoutCodeInvalid,
        kUserNotFound,
        kAnswerAlreadyCorrect,
        kBanksoalLocked,
        kAiNotActive,
        kAiServiceError,
        kInvalidTemplateDocx,
        kEntryNotFound,  // cache miss
        kDeadline,       // the call's time limit passed
        kBadRequest,     // unreadable body: the caller answers a bare 400
        kUnstorable,     // a value the database cannot store (not UTF-8, too long for its
                         // index): the caller's fault, answered as a bare 400
        kDuplicate,      // a unique key refused the row
        kSystem,         // the database or the system failed: its text is logged, not shown
    };

    Kind kind = Kind::kInternal;
    std::string message;

    Error() = default;
    Error(Kind k, std::string m) : kind(k), message(std::move(m)) {}

    bool Is(Kind k) const { return kind == k; }
    const std::string& What() const { return message; }
    bool operator==(const Error& o) const { return kind == o.kind && message == o.message; }
};

inline Error Internal(std::string message) { return {Error::Kind::kInternal, std::move(message)}; }

}  // namespace base
