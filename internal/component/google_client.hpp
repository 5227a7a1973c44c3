#pragma once

// The Google Docs interface as a service account reads it: a JWT signed with
// the account's key is exchanged for an access token, which authorises
// documents.get. Pictures of a document are plain GETs.

#include <chrono>
#include <memory>
#include <string>

#include "internal/base/result.hpp"

namespace component {

inline constexpr const char* kGoogleTokenURL = "https://oauth2.googleapis.com/token";
inline constexpr const char* kGoogleDriveReadonlyScope =
    "https://www.googleapis.com/auth/drive.readonly";

struct GoogleSettings {
    std::string key_json;      // the content of the service account's key file
    std::string token_url;     // where the JWT is exchanged; empty: the key's token_uri
    std::string doc_base_url;  // ".../" before "v1/documents/"; pictures over http only here
    std::chrono::seconds call_limit{120};
    std::chrono::seconds picture_limit{15};
    std::size_t picture_cap = 20u << 20;
};

class GoogleDocsClient {
public:
    virtual ~GoogleDocsClient() = default;
    // The document's JSON, whole. Safe to call from several threads.
    virtual base::Result<std::string> GetDocument(const std::string& doc_id) = 0;
    // The bytes at a picture address: https only, or http to the documents'
    // own base address; at most the cap, within the picture limit.
    virtual base::Result<std::string> GetPicture(const std::string& url) = 0;
};

// Fails when the key cannot be read: not JSON, no account e-mail, or no RSA
// private key in PEM form. Error texts never hold the key.
base::Result<std::unique_ptr<GoogleDocsClient>> NewGoogleDocsClient(GoogleSettings settings);

// One path segment with everything but the unreserved characters
// percent-encoded.
std::string PercentEncodeSegment(std::string_view text);

}  // namespace component
