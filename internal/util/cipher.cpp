/*
 * Encrypts and decrypts text with AES, hashes with SHA-256 and converts to and from Base64. There
 * are two formats, both Base64 over raw bytes: EncryptAES and DecryptAES use CFB with the IV in
 * front, while EncryptDB and DecryptDB use AES-256-GCM with the nonce in front and the tag behind.
 * Each encryption draws fresh random bytes, so equal plaintexts give different results and cannot
 * be compared in encrypted form. The sizes below fix the layout of stored data, so changing one
 * makes earlier texts unreadable.
 */
#include "internal/util/cipher.hpp"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "internal/base/errors.hpp"
#include "internal/util/random.hpp"

namespace util {

namespace {

constexpr std::size_t kIvSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The context is freed on every return path. Allocation may yield null, which callers test before
// use.
CipherCtx NewCtx() { return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// The key length in bytes picks AES-128, AES-192 or AES-256. Null for other lengths lets callers
// refuse the key before OpenSSL reads from it, as OpenSSL takes only a pointer and no length.
const EVP_CIPHER* CfbFor(std::size_t key_size) {
    switch (key_size) {
        case 16:
            return EVP_aes_128_cfb128();
        case 24:
            return EVP_aes_192_cfb128();
        case 32:
            return EVP_aes_256_cfb128();
        default:
            return nullptr;
    }
}

// AES-CFB over in, into a buffer of the same length.
base::Result<std::string> Cfb(bool encrypt,
                              const EVP_CIPHER* cipher,
                              std::string_view key,
                              const unsigned char* iv,
                              std::string_view in) {
    auto ctx = NewCtx();
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), cipher, nullptr, Bytes(key), iv, encrypt ? 1 : 0) != 1) {
        return base::ErrCipherSetup();
    }
    // CFB works as a stream, without padding, so the output is exactly as long as the input.
    std::string out(in.size(), '\0');
    int len = 0;
    if (!in.empty() && EVP_CipherUpdate(ctx.get(), Bytes(out), &len, Bytes(in),
                                        static_cast<int>(in.size())) != 1) {
        return base::ErrCipherFailed();
    }
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), Bytes(out) + len, &tail) != 1) {
        return base::ErrCipherFailed();
    }
    return out;
}

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for characters outside the alphabet, '=' and line breaks included; Base64Decode deals
// with those before asking.
int B64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

base::Error CorruptAt(std::size_t offset) { return base::ErrBase64At(offset); }

}  // namespace

// Tells a missing key from one of the wrong length, so the error can name the actual size. Only
// the length is examined, not the content.
base::Status CheckBackupKey(std::string_view key) {
    if (key.empty()) {
        return base::ErrBackupKeyMissing();
    }
    if (key.size() != kBackupKeySize) {
        return base::ErrBackupKeySize(key.size());
    }
    return base::Ok();
}

base::Status CheckColumnKey(std::string_view key) {
    if (key.empty()) {
        return base::ErrColumnKeyMissing();
    }
    if (key.size() != kColumnKeySize) {
        return base::ErrColumnKeySize(key.size());
    }
    return base::Ok();
}

// The result is Base64 of the 16-byte IV followed by the ciphertext: 5 bytes of text make 21
// bytes, or 28 characters. The key comes second here but first in DecryptAES, and since both
// parameters are string views, the compiler does not notice a swap.
base::Result<std::string> EncryptAES(std::string_view plaintext, std::string_view key) {
    const EVP_CIPHER* cipher = CfbFor(key.size());
    if (cipher == nullptr) {
        return base::ErrCipherKeySize(key.size());
    }
    std::array<unsigned char, kIvSize> iv{};
    auto st = RandomBytes(iv.data(), iv.size());
    if (!st) {
        return base::ErrCipherEncryptRandom(st.error().What());
    }
    auto body = Cfb(true, cipher, key, iv.data(), plaintext);
    if (!body) {
        return body.error();
    }
    std::string buf(reinterpret_cast<const char*>(iv.data()), iv.size());
    buf += *body;
    return Base64Encode(buf);
}

// Reverses EncryptAES. CFB carries no check value, so a wrong key of an accepted length gives
// different bytes rather than an error.
base::Result<std::string> DecryptAES(std::string_view key, std::string_view text) {
    auto raw = Base64Decode(text);
    if (!raw) {
        return base::ErrCipherBase64(raw.error().What());
    }
    const EVP_CIPHER* cipher = CfbFor(key.size());
    if (cipher == nullptr) {
        return base::ErrCipherKeySize(key.size());
    }
    const std::string& bytes = *raw;
    // Shorter input cannot hold the IV. Exactly 16 bytes is valid and decrypts to an empty text.
    if (bytes.size() < kIvSize) {
        return base::ErrCipherBlockSize();
    }
    std::string_view all(bytes);
    return Cfb(false, cipher, key, Bytes(all.substr(0, kIvSize)), all.substr(kIvSize));
}

base::Result<std::string> EncryptDB(std::string_view plaintext, std::string_view key) {
    if (key.size() != kColumnKeySize) {
        return base::ErrCipherKeySize(key.size());
    }
    std::array<unsigned char, kNonceSize> nonce{};
    auto st = RandomBytes(nonce.data(), nonce.size());
    if (!st) {
        return st.error();
    }
    auto ctx = NewCtx();
    // The order matters: the cipher is chosen first, then the nonce length is set, and only then
    // are key and nonce loaded, because the nonce is read at the length in force.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), nonce.data()) != 1) {
        return base::ErrCipherSetup();
    }
    // Nonce, ciphertext and tag share one buffer. For 5 bytes of text that is 12 + 5 + 16 = 33
    // bytes, which Base64 turns into 44 characters.
    std::string out(kNonceSize + plaintext.size() + kTagSize, '\0');
    std::copy(nonce.begin(), nonce.end(), out.begin());
    int len = 0;
    if (!plaintext.empty() &&
        EVP_EncryptUpdate(ctx.get(), Bytes(out) + kNonceSize, &len, Bytes(plaintext),
                          static_cast<int>(plaintext.size())) != 1) {
        return base::ErrCipherEncrypt();
    }
    int tail = 0;
    // The tag exists only once the encryption is finalised, so it is fetched afterwards and
    // written right behind the ciphertext.
    if (EVP_EncryptFinal_ex(ctx.get(), Bytes(out) + kNonceSize + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                            Bytes(out) + kNonceSize + plaintext.size()) != 1) {
        return base::ErrCipherEncrypt();
    }
    return Base64Encode(out);
}

// Hands back both a text and a status. On failure the text is the input unchanged, so a caller has
// to look at the status to know whether it holds plaintext.
DbText DecryptDB(std::string_view text, std::string_view key) {
    auto unchanged = [&](base::Error e) { return DbText{std::string(text), e}; };
    if (key.size() != kColumnKeySize) {
        return unchanged(base::ErrCipherKeySize(key.size()));
    }
    auto raw = Base64Decode(text);
    if (!raw) {
        return unchanged(raw.error());
    }
    std::string_view all(*raw);
    if (all.size() < kNonceSize) {
        return unchanged(base::ErrCipherTooShort());
    }
    // Under 12 bytes is reported as too short, 12 to 27 as failed authentication because no full
    // tag fits. From 28 bytes on the subtraction below cannot wrap, and exactly 28 means an empty
    // body.
    if (all.size() < kNonceSize + kTagSize) {
        return unchanged(base::ErrCipherAuth());
    }
    std::string_view nonce = all.substr(0, kNonceSize);
    std::string_view body = all.substr(kNonceSize, all.size() - kNonceSize - kTagSize);
    // Copied into a string of its own because the OpenSSL control call takes a non-const pointer.
    std::string tag(all.substr(all.size() - kTagSize));
    auto ctx = NewCtx();
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) != 1) {
        return unchanged(base::ErrCipherSetup());
    }
    std::string plain(body.size(), '\0');
    int len = 0;
    if (!body.empty() && EVP_DecryptUpdate(ctx.get(), Bytes(plain), &len, Bytes(body),
                                           static_cast<int>(body.size())) != 1) {
        return unchanged(base::ErrCipherAuth());
    }
    int tail = 0;
    // The tag must be set before finalising, which is the step that compares it. Until that
    // succeeds plain is unverified, so it is returned only after this check.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, Bytes(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), Bytes(plain) + len, &tail) != 1) {
        return unchanged(base::ErrCipherAuth());
    }
    return DbText{std::move(plain), base::Ok()};
}

// Returns the digest as lower-case hex, 64 characters for SHA-256.
std::string GetHash(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int len = 0;
    // Fetched once: the built-in method makes OpenSSL look the algorithm up
    // again, under a lock, on every call, and every guarded request hashes.
    static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    // If the fetch gave nothing, the built-in method is used instead, with the same digest as
    // result.
    EVP_Digest(text.data(), text.size(), md.data(), &len,
               kSha256 != nullptr ? kSha256 : EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(kHex[md[i] >> 4]);
        out.push_back(kHex[md[i] & 0x0F]);
    }
    return out;
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) {
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended and
        // spilling ones into the neighbouring bits.
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out.push_back(kB64[(v >> 18) & 63]);
        out.push_back(kB64[(v >> 12) & 63]);
        out.push_back(kB64[(v >> 6) & 63]);
        out.push_back(kB64[v & 63]);
    }
    std::size_t rest = bytes.size() - i;
    // One byte fills two symbols, the second padded with zero bits: "M" is 0x4D, giving 19 and 16,
    // so "TQ==". Two bytes fill three symbols in the branch below: "Ma" becomes "TWE=".
    if (rest == 1) {
        unsigned v = at(i) << 16;
        out.push_back(kB64[(v >> 18) & 63]);
        out.push_back(kB64[(v >> 12) & 63]);
        out += "==";
    } else if (rest == 2) {
        unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        out.push_back(kB64[(v >> 18) & 63]);
        out.push_back(kB64[(v >> 12) & 63]);
        out.push_back(kB64[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

// Strict decoder that skips CR and LF anywhere but demands full padding and nothing after it.
// Errors carry the offset of the offending character, or the text length when the input ends too
// early.
base::Result<std::string> Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned quad = 0;
    int count = 0;
    std::size_t i = 0;
    auto skip_breaks = [&](std::size_t k) {
        while (k < text.size() && (text[k] == '\r' || text[k] == '\n')) {
            ++k;
        }
        return k;
    };
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (c == '=') {
            // Padding completes a quantum of two or three symbols.
            if (count < 2) {
                return CorruptAt(i);
            }
            std::size_t next = i + 1;
            // After two symbols a second '=' is required, possibly behind a line break; after
            // three, one is enough.
            if (count == 2) {
                next = skip_breaks(next);
                if (next >= text.size() || text[next] != '=') {
                    return CorruptAt(next >= text.size() ? text.size() : next);
                }
                ++next;
            }
            next = skip_breaks(next);
            if (next < text.size()) {
                return CorruptAt(next);
            }
            if (count == 2) {
                // Two symbols hold 12 bits, of which the low 4 are filler: for "TQ==" quad is
                // 1232, and 1232 >> 4 is 77, "M". Three symbols hold 18 bits with 2 of filler,
                // hence the shifts by 10 and 2 below.
                out.push_back(static_cast<char>((quad >> 4) & 0xFF));
            } else {
                out.push_back(static_cast<char>((quad >> 10) & 0xFF));
                out.push_back(static_cast<char>((quad >> 2) & 0xFF));
            }
            return out;
        }
        int v = B64Value(c);
        if (v < 0) {
            return CorruptAt(i);
        }
        quad = (quad << 6) | static_cast<unsigned>(v);
        if (++count == 4) {
            out.push_back(static_cast<char>((quad >> 16) & 0xFF));
            out.push_back(static_cast<char>((quad >> 8) & 0xFF));
            out.push_back(static_cast<char>(quad & 0xFF));
            quad = 0;
            count = 0;
        }
    }
    // The text ended inside a group without padding: "TQ" is refused at offset 2.
    if (count != 0) {
        return CorruptAt(text.size());
    }
    return out;
}

}  // namespace util
