/*
 * Reads Google documents and pictures over HTTP, signing in with the private key of a JSON key
 * file. NewGoogleDocsClient checks the key and builds the client. For a document, the client signs
 * a short-lived JWT, exchanges it for an access token, caches that token and sends it with the
 * request; a picture is fetched without it. Each exchange goes through Fetch, which limits the
 * reply's size and turns a status outside 2xx into an error value.
 */
#include "internal/component/google_client.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <boost/url/parse.hpp>
#include <mutex>

#include "internal/base/errors.hpp"
#include "internal/component/http_client.hpp"
#include "internal/util/json.hpp"

namespace component {

namespace {

namespace bj = boost::json;
using base::Internal;

// Reply limits in bytes: 64 MiB for a document, 1 MiB for a token reply.
constexpr std::size_t kMaxDocument = 64u << 20;
constexpr std::size_t kMaxTokenReply = 1u << 20;
// A token is renewed this long before Google says it ends, so a read that
// starts with it does not run into its end.
constexpr std::chrono::seconds kTokenMargin{60};
// Google accepts an assertion lifetime of at most one hour.
constexpr std::chrono::seconds kAssertionLife{3600};

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Base64 in the URL alphabet without '=' padding, the form JWT requires. The two bytes of "Hi"
// (0x48 0x69) give the indexes 18, 6 and 36, so "SGk".
std::string Base64Url(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Goes through unsigned char, since a byte above 127 in a signed char would spread its sign
    // bits over the other bytes of v.
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left over gives two characters, two give three; a length divisible by three adds
    // nothing.
    if (i + 1 == bytes.size()) {
        const unsigned v = at(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

// A missing key, a value that is not a string and an empty string all come back empty, so callers
// need only one test.
std::string Text(const bj::object& o, std::string_view key) {
    const bj::value* v = o.if_contains(key);
    return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

// An empty URL stays empty instead of becoming a lone slash.
std::string WithSlash(std::string url) {
    if (!url.empty() && url.back() != '/') {
        url.push_back('/');
    }
    return url;
}

// The reply's own words of a refusal: Google's error message or
// error_description, else the start of the body.
std::string Refusal(const std::string& reply) {
    std::string why = reply.substr(0, 300);
    if (auto v = util::json::Parse(reply); v && v->is_object()) {
        const bj::object& o = v->as_object();
        // An error object with message "Not found" gives "Not found"; the string "invalid_grant"
        // with description "Bad key" gives "invalid_grant: Bad key". Any other shape keeps the
        // first 300 bytes of the body.
        if (const bj::value* e = o.if_contains("error"); e != nullptr) {
            if (e->is_object()) {
                if (std::string m = Text(e->as_object(), "message"); !m.empty()) {
                    why = m;
                }
            } else if (e->is_string()) {
                why = std::string(e->as_string());
                if (std::string d = Text(o, "error_description"); !d.empty()) {
                    why += ": " + d;
                }
            }
        }
    }
    return why;
}

// One exchange whose reply is read whole up to cap bytes.
base::Result<std::string> Fetch(HttpCall call, std::size_t cap) {
    std::string reply;
    // Returning false stops the transfer. The piece is appended before the test, so a reply of
    // exactly cap bytes passes and the buffer can exceed cap by the last piece.
    HttpOutcome out = HttpFetch(call, [&](std::string_view data) {
        reply.append(data);
        return reply.size() <= cap;
    });
    switch (out.end) {
        case HttpOutcome::End::kRefused:
            return base::ErrReplyTooLarge(cap);
        case HttpOutcome::End::kCancelled:
        case HttpOutcome::End::kFailed:
            return out.error.empty() ? base::ErrExchangeCut() : Internal(out.error);
        case HttpOutcome::End::kDone:
            break;
    }
    if (out.status < 200 || out.status >= 300) {
        return base::ErrRefused(out.status, Refusal(reply));
    }
    return reply;
}

// Equality compares plain strings, so it holds for equivalent addresses only after OriginOf has
// normalized them.
struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

base::Result<Origin> OriginOf(std::string_view url) {
    auto u = boost::urls::parse_uri(url);
    if (!u) {
        return base::ErrNotAddress(url.substr(0, 200));
    }
    Origin o{std::string(u->scheme()), std::string(u->encoded_host()), std::string(u->port())};
    // Scheme and host ignore case, and a missing port means the scheme's default. Thus http on
    // host Docs without a port equals http on docs with port 80. Another scheme without a port
    // keeps it empty.
    for (auto& c : o.scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (auto& c : o.host) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (o.port.empty()) {
        o.port = o.scheme == "https" ? "443" : o.scheme == "http" ? "80" : "";
    }
    return o;
}

// After construction only token_ and token_end_ change, both under mu_; the settings and the key
// are just read.
class googleDocsClient final : public GoogleDocsClient {
public:
    googleDocsClient(
        GoogleSettings s, Pkey key, std::string email, std::string key_id, std::string audience)
        : s_(std::move(s)),
          key_(std::move(key)),
          email_(std::move(email)),
          key_id_(std::move(key_id)),
          audience_(std::move(audience)) {
        // A token_url from the settings changes only where the request goes; the assertion's aud
        // claim still carries audience_.
        if (s_.token_url.empty()) {
            s_.token_url = audience_;
        }
        s_.doc_base_url = WithSlash(s_.doc_base_url);
    }

    base::Result<std::string> GetDocument(const std::string& doc_id) override {
        auto token = Token();
        if (!token) {
            return token.error();
        }
        HttpCall call;
        // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb" and cannot select
        // another path.
        call.url = s_.doc_base_url + "v1/documents/" + PercentEncodeSegment(doc_id);
        call.headers = {"Authorization: Bearer " + *token, "Accept: application/json"};
        call.limit = s_.call_limit;
        return Fetch(std::move(call), kMaxDocument);
    }

    base::Result<std::string> GetPicture(const std::string& url) override {
        auto origin = OriginOf(url);
        if (!origin) {
            return origin.error();
        }
        // Plain http is accepted only for the same scheme, host and port as the document server.
        // If the base URL does not parse, own_http is false and only https remains.
        auto base = OriginOf(s_.doc_base_url);
        const bool own_http = base && base->scheme == "http" && *base == *origin;
        if (origin->scheme != "https" && !own_http) {
            return base::ErrPictureNotHttps();
        }
        // No Authorization header is set here, so the access token is not sent to the picture's
        // host.
        HttpCall call;
        call.url = url;
        call.limit = s_.picture_limit;
        call.max_redirects = 5;
        return Fetch(std::move(call), s_.picture_cap);
    }

private:
    // A cached token while it lasts; one exchange at a time renews it.
    base::Result<std::string> Token() {
        // Held during the exchange too: callers arriving meanwhile wait, then find the new token
        // instead of each requesting one.
        std::lock_guard<std::mutex> lock(mu_);
        const auto now = std::chrono::system_clock::now();
        if (!token_.empty() && now < token_end_) {
            return token_;
        }
        auto jwt = Assertion(now);
        if (!jwt) {
            return jwt.error();
        }
        HttpCall call;
        call.method = "POST";
        call.url = s_.token_url;
        call.headers = {"Content-Type: application/x-www-form-urlencoded",
                        "Accept: application/json"};
        // The assertion is base64url and dots only: nothing to encode.
        call.body =
            "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=" + *jwt;
        call.limit = s_.call_limit;
        auto reply = Fetch(std::move(call), kMaxTokenReply);
        if (!reply) {
            return base::ErrTokenExchange(reply.error().message);
        }
        auto v = util::json::Parse(*reply);
        if (!v || !v->is_object()) {
            return base::ErrTokenUnreadable();
        }
        std::string token = Text(v->as_object(), "access_token");
        if (token.empty()) {
            return base::ErrTokenNoAccess();
        }
        // Assumed when the reply gives no numeric expires_in.
        std::int64_t life = 3600;
        if (const bj::value* e = v->as_object().if_contains("expires_in"); e && e->is_number()) {
            life = e->to_number<std::int64_t>();
        }
        // Stored only after a successful exchange, so a failed one is tried again by the next
        // call. A life of 3600 serves for 3540 seconds, counted from before the request; a life of
        // 60 or less makes the next call renew at once.
        token_ = std::move(token);
        token_end_ = now + std::chrono::seconds(life) - kTokenMargin;
        return token_;
    }

    // Builds header.claims.signature, each part base64url. It changes no member, and Token passes
    // its own clock reading so that the claims and the cache share one time.
    base::Result<std::string> Assertion(std::chrono::system_clock::time_point now) const {
        const std::int64_t iat =
            std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        bj::object header{{"alg", "RS256"}, {"typ", "JWT"}};
        if (!key_id_.empty()) {
            header["kid"] = key_id_;
        }
        bj::object claims{{"iss", email_},
                          {"scope", kGoogleDriveReadonlyScope},
                          {"aud", audience_},
                          {"exp", iat + kAssertionLife.count()},
                          {"iat", iat}};
        // The signature covers exactly these bytes, so the same string is sent; writing the JSON
        // again could break the match.
        std::string input =
            Base64Url(util::json::Write(header)) + "." + Base64Url(util::json::Write(claims));
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        if (md == nullptr) {
            return base::ErrSigningStart();
        }
        std::string sig;
        std::size_t len = 0;
        // The call without an output buffer only asks for the largest signature size; the second
        // one signs. A 2048-bit key gives 256 bytes, which become 342 characters.
        bool ok =
            EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key_.get()) == 1 &&
            EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()),
                           input.size()) == 1;
        if (ok) {
            sig.resize(len);
            ok = EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len,
                                reinterpret_cast<const unsigned char*>(input.data()),
                                input.size()) == 1;
            // The second call sets len to the bytes really written, which may be fewer than the
            // size first reported.
            sig.resize(len);
        }
        // Freed before ok is tested, so success and failure both release it.
        EVP_MD_CTX_free(md);
        if (!ok) {
            return base::ErrAssertionSign();
        }
        return input + "." + Base64Url(sig);
    }

    GoogleSettings s_;
    Pkey key_;
    std::string email_, key_id_, audience_;
    std::mutex mu_;
    std::string token_;
    std::chrono::system_clock::time_point token_end_;
};

}  // namespace

// Keeps the unreserved URL characters and writes other bytes as % and two hex digits: '/' is 0x2F,
// so "%2F". A '%' becomes "%25", so text already encoded is encoded twice.
std::string PercentEncodeSegment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because std::isalnum is undefined for negative values and c >> 4 must stay within
    // 0 to 15 as an index.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

base::Result<std::unique_ptr<GoogleDocsClient>> NewGoogleDocsClient(GoogleSettings settings) {
    auto v = util::json::Parse(settings.key_json);
    if (!v || !v->is_object()) {
        return base::ErrKeyNotJson();
    }
    const bj::object& o = v->as_object();
    const std::string email = Text(o, "client_email");
    if (email.empty()) {
        return base::ErrKeyNoEmail();
    }
    // A missing private_key is not caught here: the empty text yields no key and ends in
    // ErrKeyNotRsa below.
    const std::string pem = Text(o, "private_key");
    // The BIO reads pem in place without copying, so pem must outlive it.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) {
        return base::ErrKeyUnreadable();
    }
    // A key behind a pass phrase is refused, never asked for on a terminal.
    auto no_phrase = [](char*, int, int, void*) { return 0; };
    Pkey key(PEM_read_bio_PrivateKey(bio, nullptr, no_phrase, nullptr));
    BIO_free(bio);
    // OpenSSL queues errors per thread; entries left by a failed read could be taken for the
    // failure of a later call.
    ERR_clear_error();
    // The assertion's header promises RS256, which only an RSA key can sign.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        return base::ErrKeyNotRsa();
    }
    std::string audience = Text(o, "token_uri");
    if (audience.empty()) {
        audience = kGoogleTokenURL;
    }
    // Moving settings does not disturb the later Text call, which reads the parsed v and not
    // key_json.
    std::unique_ptr<GoogleDocsClient> c = std::make_unique<googleDocsClient>(
        std::move(settings), std::move(key), email, Text(o, "private_key_id"), audience);
    return c;
}

}  // namespace component
