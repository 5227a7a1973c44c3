#pragma once

// The fixed domain errors with their Indonesian texts, and the error and
// result types under the names the services and repositories use.

#include "internal/base/error.hpp"
#include "internal/base/result.hpp"

namespace domain {

using base::Error;
using base::Fail;
using base::Internal;
using base::Ok;
using base::Result;
using base::Status;
using base::Unexpected;

Error ErrDataNotFound();
Error ErrValidation();
Error ErrInvalidTemplate();
Error ErrPermission();
Error ErrBanksoalNotFound();
Error ErrSoalNotFound();
Error ErrUjianNotFound();
Error ErrUjianInvalid();
Error ErrTokenInvalid();
Error ErrSesiInvalid();
Error ErrAnswerInvalid();
Error ErrRaceConditionError();
Error ErrPesertaAuthPFailed();
Error ErrDeviceNotRegistered();
Error ErrDeviceNotVerified();
Error ErrLoginNotAllowAgent();
Error ErrLogoutCodeInvalid();
Error ErrUserNotFound();
Error ErrAnswerAlreadyCorrect();
Error ErrBanksoalLocked();
Error ErrAiNotActive();
Error ErrAiServiceError();
Error ErrInvalidTemplateDocx();
Error ErrEntryNotFound();
Error ErrDeadline();

}  // namespace domain
