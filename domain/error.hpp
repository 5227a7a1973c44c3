#pragma once

// The fixed domain errors with their Indonesian texts, and the error and
// result types under the names the services and repositories use.

#include <cstddef>
#include <string_view>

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

// Failures of a step with a fixed text, answered as failures of the service.
Error ErrMaxOptions();
Error ErrMaxImageOptions();
Error ErrSummaryNoConfig();
Error ErrNotPng();
Error ErrNotJpeg();
Error ErrOutsideStorage();
Error ErrPngEncode();
Error ErrImportTooLarge();
Error ErrNoHtmlFile();
Error ErrCropEncode();
Error ErrNoValidToken();
Error ErrGoogleInactive();
Error ErrPictureType();
Error ErrNoWordDocument();
Error ErrArchiveTooLarge();
Error ErrNotCropId();
Error ErrTemplateRows();
Error ErrTemplateCells();
Error ErrFormatTemplate();
Error ErrPackageSetting();
Error ErrSecretCheck();
Error ErrLoggedIn();
Error ErrRoleMenuJson();
Error ErrTokenCreate();
Error ErrBackupNoBanksoal();
Error ErrBackupNoZux();
Error ErrPasswordCreate();
Error ErrPhotoCount();
Error ErrPhotoSize();
Error ErrPhotoFolder();
Error ErrDocumentIdInvalid();
Error ErrAnswerImageSize();
Error ErrAnswerImageCount();
Error ErrPercent();
Error ErrNoSoal();
Error ErrWrongSecret();
Error ErrPauseNotActive();
Error ErrResumeNotPaused();
Error ErrEmailUsed();
Error ErrNotSupported();
Error ErrImageBase64();
Error ErrImageType();
Error ErrImageTooLarge();
Error ErrCropExpired();
Error ErrCodeNotFound();
Error ErrMenuDenied();
Error ErrNoUjianUsed(std::string_view no);
Error ErrAlreadyMember(std::string_view nama);
Error ErrBanksoalNoCompetence(std::string_view kode);
Error ErrImageSize(int w, int h);
Error ErrDocumentUnreadable(std::string_view why);
Error ErrMinTest(int minutes);
Error ErrGroupNotFound(std::string_view name);
Error ErrNotSubGroup(std::string_view name);
Error ErrRegenerateFailed(std::size_t failed, std::size_t total, std::string_view why);
Error ErrAccountInactive(std::string_view reason);
Error ErrEmailsUsed(std::string_view joined);
Error ErrPesertaInJadwal(std::string_view no);
Error ErrNoUjianTwice(std::string_view no);
Error ErrAgamaNotFound(std::string_view kode);
Error ErrJurusanNotFound(std::string_view kode);
Error ErrPhotoName(std::string_view name);
Error ErrPhotoWrite(std::string_view name);

// The refusals of the guards and of the web layer, and the replies handlers
// write themselves.
Error ErrUnauthenticated();
Error ErrUserCredential();
Error ErrLoginExpired();
Error ErrBanksoalIdRequired();
Error ErrSoalIdRequired();
Error ErrTooManyRequests();
// What a client is shown of a failure of the database or the system, whose
// own words stay in the log.
Error ErrServerFault(std::string_view request_id);

}  // namespace domain
