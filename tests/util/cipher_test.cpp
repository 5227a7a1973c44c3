/*
 * Checks two ciphers that both carry Base64 text, along with the digest, key checks and Base64
 * functions beside them. The backup cipher has no integrity check, so a wrong key yields wrong
 * bytes; the column cipher is authenticated and reports an error together with the text it was
 * given. Round trips show that each pair agrees with itself, and published vectors pin the format,
 * which a round trip alone could not. The argument order differs: DecryptAES takes the key first,
 * the other calls take it last.
 */
#include "internal/util/cipher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/util/random.hpp"

namespace {

const std::string kKey16 = "0123456789abcdef";
const std::string kKey32 = "0123456789abcdefghijklmnopqrstuv";

// Turns pairs of hex digits into bytes; an odd last digit is dropped, and a pair that does not
// start with a hex digit makes stoi throw.
std::string Hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Returning false tells the caller that no random bytes could be had.
bool FailingSource(unsigned char*, std::size_t) { return false; }

// Resets the source in the destructor, so a test that leaves early through an ASSERT does not pass
// the failing source on to later tests.
struct FailingRandom {
    FailingRandom() { util::SetRandomSourceForTest(FailingSource); }
    ~FailingRandom() { util::SetRandomSourceForTest(nullptr); }
};

TEST(BackupCipher, LengthsAndRoundTripUnderEveryKeySize) {
    // Keys of 16, 24 and 32 bytes, the three AES sizes.
    for (std::string key : {kKey16, kKey16 + "01234567", kKey32}) {
        // The lengths lie around the 16-byte block, where padding or a short last segment would
        // show.
        for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 1000u}) {
            SCOPED_TRACE(testing::Message() << "key " << key.size() << " n " << n);
            std::string plain(n, 'x');
            auto enc = util::EncryptAES(plain, key);
            ASSERT_TRUE(enc.has_value()) << enc.error().What();
            // A 16-byte IV and n bytes without padding, then Base64, which makes 4 characters of
            // each 3 bytes begun. For n = 1 that is 17 bytes, (16 + 1 + 2) / 3 = 6 groups and 24
            // characters.
            EXPECT_EQ(enc->size(), 4 * ((16 + n + 2) / 3));
            auto dec = util::DecryptAES(key, *enc);
            ASSERT_TRUE(dec.has_value()) << dec.error().What();
            EXPECT_EQ(*dec, plain);
        }
    }
}

TEST(BackupCipher, IsCfbWith128BitSegmentsAndIvFirst) {
    // NIST SP 800-38A F.3.13, CFB128-AES128, first block.
    std::string key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    std::string iv = Hex("000102030405060708090a0b0c0d0e0f");
    std::string ct = Hex("3b3fd92eb72dad20333449f8e83cfb4a");
    // The IV is put in front of the ciphertext by hand, so the test fails if decryption looks for
    // it elsewhere or uses another segment size.
    auto dec = util::DecryptAES(key, util::Base64Encode(iv + ct));
    ASSERT_TRUE(dec.has_value());
    EXPECT_EQ(*dec, Hex("6bc1bee22e409f96e93d7e117393172a"));
}

TEST(BackupCipher, Failures) {
    struct Case {
        const char* name;
        std::string key;
        std::string text;
        std::string want;
    };
    // 15 bytes are one short of an IV. In "bukan*base64" the star is at offset 5, counted from 0,
    // which is the position the message names.
    std::vector<Case> cases = {
        {"15 bytes", kKey16, util::Base64Encode(std::string(15, 'a')),
         "invalid ciphertext block size"},
        {"not base64", kKey16, "bukan*base64",
         "could not base64 decode: illegal base64 data at input byte 5"},
        {"key of 10 bytes", "0123456789", util::Base64Encode(std::string(32, 'a')),
         "could not create new cipher: invalid key size 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dec = util::DecryptAES(c.key, c.text);
        ASSERT_FALSE(dec.has_value());
        EXPECT_EQ(dec.error().What(), c.want);
    }
    auto enc = util::EncryptAES("data", "0123456789");
    ASSERT_FALSE(enc.has_value());
    EXPECT_EQ(enc.error().What(), "could not create new cipher: invalid key size 10");
}

// CFB keeps the length and cannot notice a wrong key, so a caller must check the content itself.
// The result has the 15 bytes of the original text.
TEST(BackupCipher, WrongKeyGivesOtherBytesWithoutError) {
    auto enc = util::EncryptAES("{\"banksoal\":[]}", kKey16);
    ASSERT_TRUE(enc.has_value());
    auto dec = util::DecryptAES("fedcba9876543210", *enc);
    ASSERT_TRUE(dec.has_value());
    EXPECT_NE(*dec, "{\"banksoal\":[]}");
    EXPECT_EQ(dec->size(), 15u);
}

// Each call draws a new IV or nonce, so equal texts cannot be recognised by their stored form, and
// neither can they be looked up by it.
TEST(Ciphers, SameTextTwiceDiffersAndBothDecipher) {
    auto a1 = util::EncryptAES("sama", kKey16);
    auto a2 = util::EncryptAES("sama", kKey16);
    ASSERT_TRUE(a1.has_value() && a2.has_value());
    EXPECT_NE(*a1, *a2);
    EXPECT_EQ(*util::DecryptAES(kKey16, *a1), "sama");
    EXPECT_EQ(*util::DecryptAES(kKey16, *a2), "sama");

    auto d1 = util::EncryptDB("sama", kKey32);
    auto d2 = util::EncryptDB("sama", kKey32);
    ASSERT_TRUE(d1.has_value() && d2.has_value());
    EXPECT_NE(*d1, *d2);
    EXPECT_EQ(util::DecryptDB(*d1, kKey32).text, "sama");
    EXPECT_EQ(util::DecryptDB(*d2, kKey32).text, "sama");
}

TEST(Ciphers, RandomSourceFailureIsAnError) {
    FailingRandom failing;
    auto a = util::EncryptAES("x", kKey16);
    ASSERT_FALSE(a.has_value());
    // A rfind from position 0 that returns 0 means "starts with"; the rest of the message is left
    // open.
    EXPECT_EQ(a.error().What().rfind("could not encrypt: ", 0), 0u);
    EXPECT_FALSE(util::EncryptDB("x", kKey32).has_value());
}

TEST(ColumnCipher, LengthsAndRoundTrip) {
    for (std::size_t n : {0u, 1u, 5u, 100u}) {
        SCOPED_TRACE(n);
        std::string plain(n, 'q');
        auto enc = util::EncryptDB(plain, kKey32);
        ASSERT_TRUE(enc.has_value());
        // The nonce takes 12 bytes and the tag 16, hence 28. For n = 5 that is 33 bytes, 11 groups
        // and 44 characters.
        EXPECT_EQ(enc->size(), 4 * ((n + 28 + 2) / 3));
        auto dec = util::DecryptDB(*enc, kKey32);
        EXPECT_TRUE(dec.status.has_value());
        EXPECT_EQ(dec.text, plain);
    }
}

TEST(ColumnCipher, IsGcmWithNonceCiphertextTag) {
    // NIST GCM test case 14: AES-256, zero key, zero nonce, one zero block.
    std::string key(32, '\0');
    // Puts the parts together in the stored order: 12 bytes of nonce, 16 of ciphertext, 16 of tag.
    // Any other order would fail the tag check.
    std::string packed = std::string(12, '\0') + Hex("cea7403d4d606b6e074ec5d3baf39d18") +
                         Hex("d0d1c8a799996bf0265b98b5d48ab919");
    auto dec = util::DecryptDB(util::Base64Encode(packed), key);
    EXPECT_TRUE(dec.status.has_value());
    EXPECT_EQ(dec.text, std::string(16, '\0'));
}

// The text comes back as given on each failure, so a column holding plain text can still be read;
// the status tells the two apart.
TEST(ColumnCipher, AnythingElseComesBackUnchangedWithAnError) {
    auto good = util::EncryptDB("Ibu kota Indonesia adalah?", kKey32);
    ASSERT_TRUE(good.has_value());
    std::string tampered = *good;
    // The 26 bytes of text make 54 with nonce and tag, which fills 72 characters without '='. The
    // last character therefore belongs to the tag, and changing it keeps the Base64 valid.
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    std::string flipped = *good;
    // Character 20 starts the sixth group and so byte 15, which is past the 12 bytes of nonce and
    // inside the ciphertext.
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        std::string text;
        std::string key;
    };
    // The two short cases stand on either side of the nonce: 5 bytes do not even fill it, 20 do
    // but leave less than a 16-byte tag.
    std::vector<Case> cases = {
        {"plain question text", "<p>Ibu kota Indonesia adalah?</p>", kKey32},
        {"decodes to fewer than 12 bytes", util::Base64Encode("short"), kKey32},
        {"decodes to fewer than nonce and tag", util::Base64Encode(std::string(20, 'x')), kKey32},
        {"last character changed", tampered, kKey32},
        {"inner character changed", flipped, kKey32},
        {"other key", *good, "vutsrqponmlkjihgfedcba9876543210"},
        {"key of wrong size", *good, kKey16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dec = util::DecryptDB(c.text, c.key);
        EXPECT_FALSE(dec.status.has_value());
        EXPECT_EQ(dec.text, c.text);
    }
}

TEST(Digest, HexSha256) {
    EXPECT_EQ(util::GetHash(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(util::GetHash("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(util::GetHash("token"), util::GetHash("token"));
}

TEST(CipherKeys, BackupAndColumnKeysMustBeSetAndSized) {
    struct Case {
        const char* name;
        // A function pointer lets both key checks share one table. Their messages name the setting
        // and the length, not the key.
        base::Status (*check)(std::string_view);
        std::string key;
        std::string want;  // "" = passes
    };
    // The backup check takes exactly 16 bytes, so 32 is refused there although the cipher itself
    // works with it.
    std::vector<Case> cases = {
        {"backup unset", util::CheckBackupKey, "",
         "SECURITY_BACKUP_KEY is not set: backup and restore need a key of 16 bytes"},
        {"backup 15", util::CheckBackupKey, std::string(15, 'k'),
         "SECURITY_BACKUP_KEY must be 16 bytes long, it has 15 bytes"},
        {"backup 32", util::CheckBackupKey, kKey32,
         "SECURITY_BACKUP_KEY must be 16 bytes long, it has 32 bytes"},
        {"backup 16", util::CheckBackupKey, kKey16, ""},
        {"column unset", util::CheckColumnKey, "",
         "DB_SECURE_KEY is not set: the column cipher needs a key of 32 bytes"},
        {"column 16", util::CheckColumnKey, kKey16,
         "DB_SECURE_KEY must be 32 bytes long, it has 16 bytes"},
        {"column 32", util::CheckColumnKey, kKey32, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto st = c.check(c.key);
        if (c.want.empty()) {
            EXPECT_TRUE(st.has_value());
        } else {
            ASSERT_FALSE(st.has_value());
            EXPECT_EQ(st.error().What(), c.want);
        }
    }
}

TEST(Base64, StandardPaddedDecoding) {
    struct Case {
        std::string in;
        std::string want;  // decoded bytes
        std::string err;   // or the error
    };
    // Offsets count from 0 and name the first bad character, or the end of the input where padding
    // is lacking: "QQ" fails at 2, "QQ=" at 3. Line breaks are skipped, but a blank is refused,
    // and so are the '-' and '_' of the URL alphabet.
    std::vector<Case> cases = {
        {"", "", ""},
        {"QQ==", "A", ""},
        {"QUI=", "AB", ""},
        {"QUJD", "ABC", ""},
        {"QUJD\r\nRA==", "ABCD", ""},
        {"+/+/", "\xfb\xff\xbf", ""},
        {"QQ", "", "illegal base64 data at input byte 2"},
        {"Q===", "", "illegal base64 data at input byte 1"},
        {"QQ=", "", "illegal base64 data at input byte 3"},
        {"QQ==QQ==", "", "illegal base64 data at input byte 4"},
        {"QU JD", "", "illegal base64 data at input byte 2"},
        {"QUJD-_==", "", "illegal base64 data at input byte 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto got = util::Base64Decode(c.in);
        if (c.err.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error().What();
            EXPECT_EQ(*got, c.want);
            // Encoding puts in no line breaks, so "QUJD\r\nRA==" would come back as "QUJDRA==" and
            // cannot be compared.
            if (c.in.find('\n') == std::string::npos) {
                EXPECT_EQ(util::Base64Encode(c.want), c.in);
            }
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().What(), c.err);
        }
    }
}

}  // namespace
