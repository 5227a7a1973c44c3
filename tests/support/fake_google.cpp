/*
 * Serves a token endpoint, a document endpoint and a picture endpoint on a loopback port, so that
 * a client can be run against them and its requests inspected afterwards. The constructor makes an
 * RSA key pair, registers the three routes, starts the app and then writes a key file holding the
 * private half; the token route checks assertions with the public half. The token granted there is
 * the one the document route asks for, while pictures need none. Tests fill docs_ and pictures_
 * and read the counters and logs while handlers may be running, so both sides take mu_.
 */
#include "tests/support/fake_google.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "internal/http/web.hpp"
#include "internal/util/json.hpp"

namespace testsupport {

namespace {

namespace bj = boost::json;

// Gathers six bits per character in acc and emits a byte whenever eight are there. For "eyI" the
// values are 30, 50 and 8: after two of them acc is 1970, and 1970 >> 4 gives 123, which is '{';
// the third completes '"' and leaves two bits that are dropped.
std::string Base64UrlDecode(std::string_view s, bool& ok) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') {
            return c - 'A';
        }
        if (c >= 'a' && c <= 'z') {
            return c - 'a' + 26;
        }
        if (c >= '0' && c <= '9') {
            return c - '0' + 52;
        }
        return c == '-' ? 62 : c == '_' ? 63 : -1;
    };
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    // Four characters carry three bytes, so a remainder of one would hold only six bits, too few
    // for a byte; remainders of two and three give one and two bytes.
    ok = s.size() % 4 != 1;
    for (char c : s) {
        int v = val(c);
        // '=' ends up here too: JWT parts are written without padding, so a padded one is refused.
        if (v < 0) {
            ok = false;
            return out;
        }
        // acc is never cleared: old bits shift out at the top of the unsigned value, and the mask
        // below keeps just the newest byte.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// Takes the first field of that name from a form-encoded body; a missing field and an empty one
// both give "". The body is split at '&' before decoding, so an encoded %26 stays part of the
// value.
std::string FormValue(const std::string& body, const std::string& key) {
    std::size_t at = 0;
    while (at <= body.size()) {
        std::size_t amp = body.find('&', at);
        std::string part = body.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        if (part.rfind(key + "=", 0) == 0) {
            std::string raw = part.substr(key.size() + 1), out;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // An escape needs two characters after it: in "%3A" i + 2 is 2, below the size 3,
                // so ':' comes out. A '%' nearer the end is copied unchanged.
                if (raw[i] == '%' && i + 2 < raw.size()) {
                    out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    out += raw[i] == '+' ? ' ' : raw[i];
                }
            }
            return out;
        }
        if (amp == std::string::npos) {
            break;
        }
        at = amp + 1;
    }
    return "";
}

std::string Pem(EVP_PKEY* key, bool with_private) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (with_private) {
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    } else {
        PEM_write_bio_PUBKEY(bio, key);
    }
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own buffer, so the text has to be copied out before BIO_free.
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

bool Verify(const std::string& public_pem, const std::string& input, const std::string& sig) {
    BIO* bio = BIO_new_mem_buf(public_pem.data(), static_cast<int>(public_pem.size()));
    EVP_PKEY* pub = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // EVP_DigestVerify can return a negative error as well as 0 for a mismatch, so only 1 counts
    // as verified. A PEM that did not parse leaves pub null and gives false.
    bool ok =
        pub != nullptr && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, pub) == 1 &&
        EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                         reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(pub);
    return ok;
}

web::Options Opts() {
    web::Options o;
    o.network_threads = 1;
    o.worker_threads = 2;
    return o;
}

}  // namespace

FakeGoogle::FakeGoogle(const std::string& dir)
    : dir_(dir), app_(std::make_unique<web::App>(Opts())) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (key == nullptr) {
        throw std::runtime_error("test key pair could not be made");
    }
    private_pem_ = Pem(key, true);
    public_pem_ = Pem(key, false);
    EVP_PKEY_free(key);

    app_->Add("POST", "/token", {}, [this](web::Request& req, web::Response& res) {
        std::lock_guard<std::mutex> lock(mu_);
        std::string why;
        // Built per request because the port, and with it base_, is known only after Start, which
        // comes after this route is registered.
        const std::string token_uri = base_ + "/token";
        const std::string jwt = FormValue(req.body, "assertion");
        auto p1 = jwt.find('.');
        // For "aa.bb.cc" p1 is 2 and p2 is 5: the parts are "aa", "bb" and "cc", and the signed
        // input is the first five characters, "aa.bb", still encoded.
        auto p2 = p1 == std::string::npos ? p1 : jwt.find('.', p1 + 1);
        if (FormValue(req.body, "grant_type") != "urn:ietf:params:oauth:grant-type:jwt-bearer") {
            why = "grant_type";
        } else if (p2 == std::string::npos) {
            why = "assertion is no JWT";
        } else {
            bool ok1 = false, ok2 = false, ok3 = false;
            auto header = util::json::Parse(Base64UrlDecode(jwt.substr(0, p1), ok1));
            auto claims = util::json::Parse(Base64UrlDecode(jwt.substr(p1 + 1, p2 - p1 - 1), ok2));
            std::string sig = Base64UrlDecode(jwt.substr(p2 + 1), ok3);
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            if (!ok1 || !ok2 || !ok3 || !header || !claims) {
                why = "unreadable JWT";
            } else if (!Verify(public_pem_, jwt.substr(0, p2), sig)) {
                // Object comparison ignores member order but not extra or missing members, so the
                // header must hold exactly these three.
                why = "bad signature";
            } else if (*header != bj::parse(R"({"alg":"RS256","typ":"JWT","kid":")" +
                                            std::string(kKeyId) + "\"}")) {
                why = "header " + util::json::Write(*header);
            } else {
                const auto& c = claims->as_object();
                auto str = [&](const char* k) {
                    auto* v = c.if_contains(k);
                    return v && v->is_string() ? std::string(v->as_string()) : std::string();
                };
                // A missing or non-integer time becomes -1, which cannot pass the check of iat
                // against the present.
                auto num = [&](const char* k) -> std::int64_t {
                    auto* v = c.if_contains(k);
                    return v && v->is_int64() ? v->as_int64() : -1;
                };
                if (str("iss") != kEmail) {
                    why = "iss " + str("iss");
                } else if (str("scope") != "https://www.googleapis.com/auth/drive.readonly") {
                    why = "scope " + str("scope");
                } else if (str("aud") != token_uri) {
                    why = "aud " + str("aud");
                } else if (std::llabs(num("iat") - now) > 60 || num("exp") - num("iat") != 3600) {
                    // The five claims are known to be present by now, since a missing one fails
                    // its own check above; a size other than five therefore means an extra claim.
                    why = "times";
                } else if (c.size() != 5) {
                    why = "claims " + util::json::Write(*claims);
                }
            }
        }
        // why holds the first check that failed. It is kept for AssertionErrors as well as sent,
        // so a test can see the reason even if the client hides it.
        if (!why.empty()) {
            assertion_errors_.push_back(why);
            res.Json(400, R"({"error":"invalid_grant","error_description":")" + why + "\"}");
            return;
        }
        // Counts granted tokens only; refusals show up in AssertionErrors instead.
        ++token_calls_;
        res.Json(200, R"({"access_token":")" + std::string(kToken) +
                          R"(","expires_in":3599,"token_type":"Bearer"})");
    });
    app_->Add("GET", "/v1/documents/:id", {}, [this](web::Request& req, web::Response& res) {
        std::lock_guard<std::mutex> lock(mu_);
        // Logged before the token check, so DocumentPaths also lists requests answered with 401 or
        // 404.
        document_paths_.push_back(req.path);
        // Not "Bearer " + kToken: GCC 12 warns falsely on that concatenation.
        if (req.Header("Authorization") != fmt::format("Bearer {}", kToken)) {
            res.Json(401, R"({"error":{"code":401,"message":"Request had invalid credentials."}})");
            return;
        }
        const std::string segment = req.path.substr(std::string("/v1/documents/").size());
        auto it = docs_.find(segment);
        if (it == docs_.end()) {
            res.Json(404, R"({"error":{"code":404,"message":"Requested entity was not found."}})");
            return;
        }
        res.Json(200, it->second);
    });
    app_->Add("GET", "/img/:name", {}, [this](web::Request& req, web::Response& res) {
        std::lock_guard<std::mutex> lock(mu_);
        const std::string name = req.Param("name");
        // Counted before the lookup, so requests for unknown pictures count too.
        ++picture_gets_[name];
        auto it = pictures_.find(name);
        if (it == pictures_.end()) {
            res.Text(404, "not found");
            return;
        }
        res.Set("Content-Type", "image/png");  // whatever the bytes are
        res.body = it->second;
    });
    // Port 0 lets the system pick a free one, so several fakes can run side by side.
    auto port = app_->Start("127.0.0.1", "0");
    if (!port) {
        throw std::runtime_error("fake Google could not listen");
    }
    base_ = "http://127.0.0.1:" + std::to_string(*port);
    // Must follow the setting of base_, as KeyJson writes the token address into the file.
    key_file_ = WriteKeyFile("service-account.json", KeyJson(kEmail));
}

// The handlers use this object's mutex and maps, so the app is stopped before any member is
// destroyed.
FakeGoogle::~FakeGoogle() { app_->Stop(); }

// An email other than kEmail gives a key that still signs correctly, but an assertion naming that
// email as iss is refused.
std::string FakeGoogle::KeyJson(const std::string& email) const {
    bj::object o{{"type", "service_account"}, {"project_id", "ujian-test"},
                 {"private_key_id", kKeyId},  {"private_key", private_pem_},
                 {"client_email", email},     {"token_uri", base_ + "/token"}};
    return bj::serialize(o);
}

std::string FakeGoogle::WriteKeyFile(const std::string& name, const std::string& json) const {
    const std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is flushed before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << json;
    return path;
}

config::Config::GooglePart FakeGoogle::Part() const {
    config::Config::GooglePart g;
    g.Active = true;
    g.CredentialJson = key_file_;
    g.DocBaseURL = base_ + "/";
    return g;
}

void FakeGoogle::SetDocument(const std::string& segment, const std::string& json) {
    std::lock_guard<std::mutex> lock(mu_);
    docs_[segment] = json;
}

void FakeGoogle::SetPicture(const std::string& name, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    pictures_[name] = bytes;
}

int FakeGoogle::TokenCalls() {
    std::lock_guard<std::mutex> lock(mu_);
    return token_calls_;
}

// A name never asked for gives 0; the lookup inserts that entry, which is why the method is not
// const.
int FakeGoogle::PictureGets(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    return picture_gets_[name];
}

std::vector<std::string> FakeGoogle::AssertionErrors() {
    std::lock_guard<std::mutex> lock(mu_);
    return assertion_errors_;
}

std::vector<std::string> FakeGoogle::DocumentPaths() {
    std::lock_guard<std::mutex> lock(mu_);
    return document_paths_;
}

// The length 4 is needed because the literal contains zero bytes, at which a plain C string would
// end.
std::string GifBytes() { return "GIF89a" + std::string("\x01\x00\x01\x00", 4) + "gif-body"; }
std::string WebpBytes() { return "RIFF" + std::string("\x10\0\0\0", 4) + "WEBPVP8 webp-body"; }

}  // namespace testsupport
