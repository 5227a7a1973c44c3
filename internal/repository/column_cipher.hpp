#pragma once

#include <string>
#include <utility>

#include "domain/error.hpp"
#include "internal/config/config.hpp"
#include "internal/util/cipher.hpp"

namespace repository {

// The optional cipher of question and option texts (DB_SECURE_ENCRYPT).
class ColumnCipher {
public:
    explicit ColumnCipher(const config::Config::DatabasePart& db)
        : on_(db.Encrypt), key_(db.SecureKey) {}

    // The text as it is to be stored. A failing cipher fails the write: an
    // empty or plain text must never stand where a sealed one belongs.
    domain::Status Seal(std::string& text) const {
        if (!on_) {
            return domain::Ok();
        }
        auto sealed = util::EncryptDB(text, key_);
        if (!sealed) {
            return sealed.error();
        }
        text = std::move(*sealed);
        return domain::Ok();
    }

    // The stored text as read; one that does not decipher (written while the
    // cipher was off) is handed on as stored.
    void Open(std::string& text) const {
        if (on_) {
            text = util::DecryptDB(text, key_).text;
        }
    }

private:
    bool on_;
    std::string key_;
};

}  // namespace repository
