#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/base/error.hpp"
#include "internal/base/result.hpp"

namespace util {

inline constexpr std::size_t kBackupKeySize = 16;  // SECURITY_BACKUP_KEY, AES-128
inline constexpr std::size_t kColumnKeySize = 32;  // DB_SECURE_KEY, AES-256

// Backup and restore refuse to run under a missing or malformed key: an archive
// made under a bad key could never be restored.
base::Status CheckBackupKey(std::string_view key);
// The same for the column cipher's key.
base::Status CheckColumnKey(std::string_view key);

// Backup cipher: base64(IV || AES-CFB128(plaintext)) with a fresh 16-byte IV.
// The key must be 16, 24 or 32 bytes.
base::Result<std::string> EncryptAES(std::string_view plaintext, std::string_view key);
// Note the order: key first. CFB has no integrity check: a wrong key gives
// meaningless bytes, not an error.
base::Result<std::string> DecryptAES(std::string_view key, std::string_view text);

// Column cipher: base64(nonce(12) || ciphertext || tag(16)), AES-256-GCM.
base::Result<std::string> EncryptDB(std::string_view plaintext, std::string_view key);

// What DecryptDB gives back: on any failure the input itself, with the error,
// so that a text stored before encryption was switched on still reads.
struct DbText {
    std::string text;
    base::Status status;
};
DbText DecryptDB(std::string_view text, std::string_view key);

// Hex SHA-256, 64 lower-case characters.
std::string GetHash(std::string_view text);

// Standard base64 (RFC 4648, "+/", padded).
std::string Base64Encode(std::string_view bytes);
// Padding is required; line breaks are skipped. The error names the offset of
// the first byte that does not fit: "illegal base64 data at input byte 7".
base::Result<std::string> Base64Decode(std::string_view text);

}  // namespace util
