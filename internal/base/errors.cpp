/*
 * Builds base::Error values for the lower layers by pairing a kind with a message put together
 * from fixed text and the arguments. The functions keep no state, and the message owns a copy of
 * its parts, so a view passed in need only live through the call. Internal supplies the usual
 * kind, Bad marks unreadable request bodies, and a few functions name another kind themselves.
 * Callers branch on the kind through Error::Is, while operator== compares the message too, so
 * editing a text also changes which errors count as equal.
 */
#include "internal/base/errors.hpp"

#include <fmt/format.h>

#include <string>

namespace base {

namespace {

using K = Error::Kind;

// Makes an owned string, because before C++26 the standard library has no operator+ for a string
// and a string_view.
std::string S(std::string_view v) { return std::string(v); }

// Puts the shared prefix on the workbook reader's errors, so they pass only the rest: "too many
// rows" becomes "xlsx: too many rows". The writer's errors further down spell the prefix out
// themselves, and passing one of those texts through here would double it.
Error Xlsx(std::string_view message) { return Internal("xlsx: " + S(message)); }

// Everything built here carries kBadRequest, so the choice between this and Internal decides
// whether a failure counts as the client's bad body or as a fault on this side.
Error Bad(std::string message) { return {K::kBadRequest, std::move(message)}; }

}  // namespace

Error ErrRandomSource(std::string_view reason) {
    return Internal("random source failed: " + S(reason));
}
Error ErrRandomBelowZero() { return Internal("random draw below 0"); }
// Prints k before n: k = 5 and n = 3 give "invalid combination: 5 out of 3".
Error ErrCombination(int k, int n) {
    return Internal(fmt::format("invalid combination: {} out of {}", k, n));
}

// The limit of 72 is bcrypt's own input size and is part of the fixed text; the rejected length is
// not reported.
Error ErrBcryptTooLong() { return Internal("bcrypt: password length exceeds 72 bytes"); }
Error ErrBcryptNul() { return Internal("bcrypt: password contains a NUL byte"); }
Error ErrBcryptCost() { return Internal("bcrypt: cost out of range"); }
Error ErrBcryptRandom() { return Internal("bcrypt: random source failed"); }
Error ErrBcryptSalt(std::string_view why) {
    return Internal("bcrypt: cannot make salt: " + S(why));
}
Error ErrBcryptHash() { return Internal("bcrypt: hashing failed"); }

Error ErrRfc3339(std::string_view text) {
    return Internal("parsing time \"" + S(text) + "\": bad RFC 3339");
}
// The quoted date and time after "as" is a fixed sample of the expected layout, not a value from
// the call. Only text varies, and braces inside it come out unchanged, since fmt reads
// placeholders from the format string alone.
Error ErrLocalDateTime(std::string_view text) {
    return Internal(
        fmt::format("parsing time \"{}\" as \"2006-01-02 15:04:05\": cannot parse", text));
}

Error ErrListen(std::string_view host, std::string_view port, std::string_view why) {
    return Internal("listen tcp " + S(host) + ":" + S(port) + ": " + S(why));
}

// Shares kSystem with ErrCommitUnknown, so Is cannot tell a transaction known to be undone from
// one whose commit may have taken effect. Only the message separates them.
Error ErrRolledBack() { return {Error::Kind::kSystem, "transaction rolled back"}; }
Error ErrCommitUnknown(std::string_view why) {
    return {Error::Kind::kSystem, "commit outcome unknown: " + S(why)};
}

// Operation, path and reason are joined in that order: "open", "a.txt" and "denied" give "open
// a.txt: denied".
Error ErrFile(std::string_view op, std::string_view path, std::string_view why) {
    return Internal(S(op) + " " + S(path) + ": " + S(why));
}
Error ErrFileClosed(std::string_view path) { return ErrFile("write", path, "file is closed"); }

Error ErrCipherSetup() { return Internal("could not create new cipher: cipher setup failed"); }
Error ErrCipherFailed() { return Internal("cipher failed"); }
// Reports the size it was handed and names no accepted one, unlike the two key size errors below,
// whose texts state the length they require.
Error ErrCipherKeySize(std::size_t size) {
    return Internal(fmt::format("could not create new cipher: invalid key size {}", size));
}
Error ErrCipherEncrypt() { return Internal("could not encrypt"); }
Error ErrCipherEncryptRandom(std::string_view why) {
    return Internal("could not encrypt: " + S(why));
}
Error ErrCipherBase64(std::string_view why) {
    return Internal("could not base64 decode: " + S(why));
}
Error ErrCipherBlockSize() { return Internal("invalid ciphertext block size"); }
Error ErrCipherTooShort() { return Internal("ciphertext too short"); }
Error ErrCipherAuth() { return Internal("message authentication failed"); }
// The offset is printed as given, so whether it counts from 0 or 1 is settled by the caller.
Error ErrBase64At(std::size_t offset) {
    return Internal(fmt::format("illegal base64 data at input byte {}", offset));
}
Error ErrBackupKeyMissing() {
    return Internal("SECURITY_BACKUP_KEY is not set: backup and restore need a key of 16 bytes");
}
// The required 16 is written into the text here and in ErrBackupKeyMissing, so a change of key
// length must reach both. Only the length of the key is reported, which keeps its bytes out of the
// message.
Error ErrBackupKeySize(std::size_t size) {
    return Internal(
        fmt::format("SECURITY_BACKUP_KEY must be 16 bytes long, it has {} bytes", size));
}
Error ErrColumnKeyMissing() {
    return Internal("DB_SECURE_KEY is not set: the column cipher needs a key of 32 bytes");
}
// As with the backup key, the 32 stands in this text and in ErrColumnKeyMissing, and the two must
// agree.
Error ErrColumnKeySize(std::size_t size) {
    return Internal(fmt::format("DB_SECURE_KEY must be 32 bytes long, it has {} bytes", size));
}

// Path "a.b", want "string" and got "number" give "a.b: expected string, got number".
Error ErrJsonType(std::string_view path, std::string_view want, std::string_view got) {
    return Bad(fmt::format("{}: expected {}, got {}", path, want, got));
}
Error ErrJsonNul(std::string_view path) { return Bad(S(path) + ": text holds U+0000"); }

// A kValidation error, with its text in Indonesian like the domain's. This one asks for 1 correct
// option, the complex variant below for 1 or more.
Error ErrSoalNoCorrect() {
    return {K::kValidation, "soal pilihan ganda wajib memiliki 1 opsi yang benar"};
}
Error ErrSoalComplexNoCorrect() {
    return {K::kValidation,
            "soal pilihan ganda kompleks wajib memiliki 1 atau lebih opsi yang benar"};
}

// The step names what was being done when the library failed, and why carries the reason, as in
// "xlsx: save: disk full".
Error ErrXlsxLib(std::string_view step, std::string_view why) {
    return Internal("xlsx: " + S(step) + ": " + S(why));
}
Error ErrXlsxSheetNotAdded(std::string_view name) {
    return Internal("xlsx: sheet \"" + S(name) + "\" could not be added");
}
Error ErrXlsxWriterClosed() { return Internal("xlsx: workbook already closed"); }
Error ErrXlsxNoSheet(int sheet) { return Internal("xlsx: no sheet " + std::to_string(sheet)); }
Error ErrXlsxNotCreated() { return Internal("xlsx: workbook could not be created"); }

// The exception among the workbook errors: kind kInvalidTemplate and no "xlsx: " prefix, so a
// caller that tests for a wrong template also catches an oversized file.
Error ErrXlsxTooLarge() { return {K::kInvalidTemplate, "invalid format template"}; }
// Reported as malformed XML, so it reads "xlsx: <part>: malformed XML: document type declaration
// not allowed" and has the same kind as a parse failure.
Error ErrXlsxDoctype(std::string_view part) {
    return ErrXlsxMalformed(part, "document type declaration not allowed");
}
Error ErrXlsxMalformed(std::string_view part, std::string_view why) {
    return Xlsx(S(part) + ": malformed XML: " + S(why));
}
Error ErrXlsxMissingPart(std::string_view part) { return Xlsx("missing part " + S(part)); }
Error ErrXlsxUnreadablePart(std::string_view part, std::string_view why) {
    return Xlsx("cannot read part " + S(part) + ": " + S(why));
}
Error ErrXlsxNoParser(std::string_view part) {
    return Xlsx(S(part) + ": cannot start the XML parser");
}
// The quotes keep an empty or blank reference visible in the message.
Error ErrXlsxRowRef(std::string_view ref) { return Xlsx("bad row reference \"" + S(ref) + "\""); }
Error ErrXlsxTooManyRows() { return Xlsx("too many rows"); }
Error ErrXlsxCellRef(std::string_view ref) { return Xlsx("bad cell reference \"" + S(ref) + "\""); }
Error ErrXlsxTooManyCells(std::size_t row) {
    return Xlsx("too many cells in row " + std::to_string(row));
}
// The index comes as text rather than a number, so one that is not numeric can be shown as it
// stands.
Error ErrXlsxSharedString(std::string_view index) {
    return Xlsx("shared string index \"" + S(index) + "\" out of range");
}
Error ErrXlsxNotWorkbook(std::string_view part) { return Xlsx("not a workbook: no " + S(part)); }
Error ErrXlsxNoWorksheetPart(std::string_view sheet) {
    return Xlsx("sheet \"" + S(sheet) + "\" has no worksheet part");
}
Error ErrXlsxOpen(std::string_view why) { return Xlsx("cannot open workbook: " + S(why)); }
Error ErrXlsxReaderClosed() { return Xlsx("workbook is closed"); }
Error ErrXlsxNoSheets() { return Xlsx("workbook has no sheet"); }
Error ErrXlsxSheetMissing(std::string_view name) {
    return Xlsx("sheet \"" + S(name) + "\" does not exist");
}
Error ErrXlsxClose(std::string_view why) { return Xlsx("cannot close workbook: " + S(why)); }

Error ErrBodyGone() { return Internal("request body is no longer readable"); }
// A body that could not be read is kInternal, while one that was read but is badly formed gets
// kBadRequest from the functions below.
Error ErrMultipartRead(std::string_view why) { return Internal("multipart: read body: " + S(why)); }
Error ErrMultipartFile(std::string_view op, std::string_view path, std::string_view why) {
    return Internal("multipart: " + S(op) + " " + S(path) + ": " + S(why));
}
Error ErrMultipartEof() { return Bad("multipart: NextPart: EOF"); }
Error ErrMultipartDelimiter() { return Bad("multipart: malformed delimiter"); }
Error ErrMultipartHeader() { return Bad("multipart: malformed part header"); }
// The 1 MiB is fixed text, not an argument, so it must be kept in step with the limit the caller
// applies.
Error ErrMultipartValueSize(std::string_view field) {
    return Bad("multipart: value of " + S(field) + " is over 1 MiB");
}
Error ErrNotMultipart() { return Bad("request Content-Type isn't multipart/form-data"); }
Error ErrNoBoundary() { return Bad("multipart boundary is missing"); }

// The one place that sets kAiServiceError. The other provider errors go through it, so they share
// that kind and start with the family, and only the message tells a missing key from a cut stream.
Error ErrAiCall(std::string_view family, std::string_view text) {
    return {K::kAiServiceError, S(family) + ": " + S(text)};
}
Error ErrAiListenerGone(std::string_view family) {
    return ErrAiCall(family, "the listener has gone");
}
Error ErrAiUnreadable(std::string_view family, std::string_view why) {
    return ErrAiCall(family, "unreadable reply: " + S(why));
}
Error ErrAiStreamCut(std::string_view family) {
    return ErrAiCall(family, "the stream ended before [DONE]");
}
Error ErrAiNoKey(std::string_view family) { return ErrAiCall(family, "no API key is configured"); }
Error ErrAiSchema(std::string_view family) {
    return ErrAiCall(family, "unreadable response schema");
}

// Names the cap that was exceeded, not the size of the reply.
Error ErrReplyTooLarge(std::size_t cap) {
    return Internal("the reply is larger than " + std::to_string(cap) + " bytes");
}
Error ErrExchangeCut() { return Internal("the exchange was cut off"); }
// Status 403 with the reason "denied" gives "status 403: denied". The code is only text here, so a
// caller that must act on it has to keep the number itself.
Error ErrRefused(long status, std::string_view why) {
    return Internal("status " + std::to_string(status) + ": " + S(why));
}
Error ErrNotAddress(std::string_view url) { return Internal("not an address: " + S(url)); }
Error ErrPictureNotHttps() { return Internal("picture address refused: only https is fetched"); }
Error ErrTokenExchange(std::string_view why) { return Internal("token exchange: " + S(why)); }
Error ErrTokenUnreadable() { return Internal("token exchange: unreadable reply"); }
Error ErrTokenNoAccess() { return Internal("token exchange: the reply holds no access_token"); }
Error ErrSigningStart() { return Internal("token exchange: signing could not start"); }
Error ErrAssertionSign() { return Internal("token exchange: the assertion could not be signed"); }
// This and the key errors below take no arguments, so nothing read from the key file can end up in
// a message.
Error ErrKeyNotJson() { return Internal("google credential: the key file is not JSON"); }
Error ErrKeyNoEmail() { return Internal("google credential: the key file has no client_email"); }
Error ErrKeyUnreadable() {
    return Internal("google credential: the private key could not be read");
}
Error ErrKeyNotRsa() {
    return Internal("google credential: private_key is no RSA private key in PEM form");
}

}  // namespace base
