#pragma once

// The fixed failure texts of the layers under domain (util) and of the web
// layer and outside clients (http, component) that sit beside them: the
// registry next to base::Error, as domain/error.hpp is the registry of the
// domain's texts. Each text is written here once, byte for byte as the
// callers wrote it; the arguments are the parts that vary.

#include <cstddef>
#include <string_view>

#include "internal/base/error.hpp"

namespace base {

// Random numbers (util/random).
Error ErrRandomSource(std::string_view reason);
Error ErrRandomBelowZero();
Error ErrCombination(int k, int n);

// bcrypt (util/bcrypt).
Error ErrBcryptTooLong();
Error ErrBcryptNul();
Error ErrBcryptCost();
Error ErrBcryptRandom();
Error ErrBcryptSalt(std::string_view why);
Error ErrBcryptHash();

// Times (util/timefmt, util/local_day).
Error ErrRfc3339(std::string_view text);
Error ErrLocalDateTime(std::string_view text);

// Listening (http/server): "listen tcp <host>:<port>: <why>".
Error ErrListen(std::string_view host, std::string_view port, std::string_view why);

// Transactions (component/database).
Error ErrRolledBack();
Error ErrCommitUnknown(std::string_view why);

// Files: "<op> <path>: <why>" (util/tempfile, http/request).
Error ErrFile(std::string_view op, std::string_view path, std::string_view why);
Error ErrFileClosed(std::string_view path);

// Ciphers and keys (util/cipher).
Error ErrCipherSetup();
Error ErrCipherFailed();
Error ErrCipherKeySize(std::size_t size);
Error ErrCipherEncrypt();
Error ErrCipherEncryptRandom(std::string_view why);
Error ErrCipherBase64(std::string_view why);
Error ErrCipherBlockSize();
Error ErrCipherTooShort();
Error ErrCipherAuth();
Error ErrBase64At(std::size_t offset);
Error ErrBackupKeyMissing();
Error ErrBackupKeySize(std::size_t size);
Error ErrColumnKeyMissing();
Error ErrColumnKeySize(std::size_t size);

// JSON bodies, answered as unreadable (util/json).
Error ErrJsonType(std::string_view path, std::string_view want, std::string_view got);
Error ErrJsonNul(std::string_view path);

// The store check of a question (util/validator): a choice question needs a
// right option.
Error ErrSoalNoCorrect();
Error ErrSoalComplexNoCorrect();

// Workbooks written (util/xlsx_writer).
Error ErrXlsxLib(std::string_view step, std::string_view why);
Error ErrXlsxSheetNotAdded(std::string_view name);
Error ErrXlsxWriterClosed();
Error ErrXlsxNoSheet(int sheet);
Error ErrXlsxNotCreated();

// Workbooks read (util/xlsx_reader); an oversized one is answered as a
// template that is not what was asked for.
Error ErrXlsxTooLarge();
Error ErrXlsxDoctype(std::string_view part);
Error ErrXlsxMalformed(std::string_view part, std::string_view why);
Error ErrXlsxMissingPart(std::string_view part);
Error ErrXlsxUnreadablePart(std::string_view part, std::string_view why);
Error ErrXlsxNoParser(std::string_view part);
Error ErrXlsxRowRef(std::string_view ref);
Error ErrXlsxTooManyRows();
Error ErrXlsxCellRef(std::string_view ref);
Error ErrXlsxTooManyCells(std::size_t row);
Error ErrXlsxSharedString(std::string_view index);
Error ErrXlsxNotWorkbook(std::string_view part);
Error ErrXlsxNoWorksheetPart(std::string_view sheet);
Error ErrXlsxOpen(std::string_view why);
Error ErrXlsxReaderClosed();
Error ErrXlsxNoSheets();
Error ErrXlsxSheetMissing(std::string_view name);
Error ErrXlsxClose(std::string_view why);

// Request bodies and multipart forms (http/request); the kBadRequest ones are
// answered as a bare 400.
Error ErrBodyGone();
Error ErrMultipartRead(std::string_view why);
Error ErrMultipartFile(std::string_view op, std::string_view path, std::string_view why);
Error ErrMultipartEof();
Error ErrMultipartDelimiter();
Error ErrMultipartHeader();
Error ErrMultipartValueSize(std::string_view field);
Error ErrNotMultipart();
Error ErrNoBoundary();

// The AI providers (component/ai_client): "<family>: <text>".
Error ErrAiCall(std::string_view family, std::string_view text);
Error ErrAiListenerGone(std::string_view family);
Error ErrAiUnreadable(std::string_view family, std::string_view why);
Error ErrAiStreamCut(std::string_view family);
Error ErrAiNoKey(std::string_view family);
Error ErrAiSchema(std::string_view family);

// Google's services (component/google_client).
Error ErrReplyTooLarge(std::size_t cap);
Error ErrExchangeCut();
Error ErrRefused(long status, std::string_view why);
Error ErrNotAddress(std::string_view url);
Error ErrPictureNotHttps();
Error ErrTokenExchange(std::string_view why);
Error ErrTokenUnreadable();
Error ErrTokenNoAccess();
Error ErrSigningStart();
Error ErrAssertionSign();
Error ErrKeyNotJson();
Error ErrKeyNoEmail();
Error ErrKeyUnreadable();
Error ErrKeyNotRsa();

}  // namespace base
