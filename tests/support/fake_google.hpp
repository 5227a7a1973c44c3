#pragma once

// A fake Google token endpoint, Docs interface and picture host on loopback,
// with a service-account key pair made for the test. The token endpoint
// checks the signed assertion the way Google does and refuses a bad one.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/config/config.hpp"

namespace web {
class App;
}

namespace testsupport {

class FakeGoogle {
public:
    static constexpr const char* kEmail = "importer@ujian-test.iam.gserviceaccount.com";
    static constexpr const char* kKeyId = "kid-test-1";
    static constexpr const char* kToken = "ya29.test-token";

    // The key file is written into dir.
    explicit FakeGoogle(const std::string& dir);
    ~FakeGoogle();

    // "http://127.0.0.1:PORT", no trailing slash.
    const std::string& Base() const { return base_; }
    const std::string& KeyFile() const { return key_file_; }
    // A key file of the same account with other fields, for refusals.
    std::string WriteKeyFile(const std::string& name, const std::string& json) const;
    std::string KeyJson(const std::string& email) const;
    // The Google part of a configuration that reads through this fake.
    config::Config::GooglePart Part() const;

    // Documents by the path segment they are asked for (as sent, encoded);
    // pictures by the name after "/img/".
    void SetDocument(const std::string& segment, const std::string& json);
    void SetPicture(const std::string& name, const std::string& bytes);

    int TokenCalls();
    int PictureGets(const std::string& name);
    std::vector<std::string> AssertionErrors();
    std::vector<std::string> DocumentPaths();

private:
    std::string dir_, base_, key_file_, private_pem_, public_pem_;
    std::mutex mu_;
    std::map<std::string, std::string> docs_, pictures_;
    std::map<std::string, int> picture_gets_;
    std::vector<std::string> assertion_errors_, document_paths_;
    int token_calls_ = 0;
    std::unique_ptr<web::App> app_;
};

// The leading bytes of two kept picture types (PngBytes of fixtures.hpp
// makes a whole PNG).
std::string GifBytes();
std::string WebpBytes();

}  // namespace testsupport
