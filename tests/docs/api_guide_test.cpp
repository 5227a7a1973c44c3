#include "internal/api/api_guide.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/util/json.hpp"

namespace {

namespace bj = boost::json;

bj::value Doc(const std::vector<web::RouteInfo>& routes, std::vector<std::string>& problems) {
    auto v = util::json::Parse(api::OpenApiDocument(routes, problems));
    EXPECT_TRUE(v.has_value());
    return v ? *v : bj::value();
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The guide covers what is registered and says what is missing either way.
TEST(ApiGuide, NamesRoutesMissingOnEitherSide) {
    std::vector<std::string> problems;
    auto doc = Doc({{"POST", "/api/v1/jurusans"},
                    {"PUT", "/api/v1/jurusans/:id"},
                    {"GET", "/api/v1/no-such-thing"}},
                   problems);
    EXPECT_TRUE(Has(problems, "registered but not described: GET /api/v1/no-such-thing"));
    EXPECT_TRUE(Has(problems, "described but not registered: GET /api/v1/soals"));
    EXPECT_FALSE(Has(problems, "described but not registered: POST /api/v1/jurusans"));
    const auto& paths = doc.at("paths").as_object();
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_TRUE(paths.contains("/api/v1/jurusans/{id}"));
    EXPECT_FALSE(paths.contains("/api/v1/no-such-thing"));
}

// Rules of the body, the guard's code, and records field by field in their
// declared order.
TEST(ApiGuide, BodiesRepliesAndGuardsComeFromTheCode) {
    std::vector<std::string> problems;
    auto doc = Doc({{"POST", "/api/v1/jurusans"}, {"GET", "/api/v1/jurusans-select"}}, problems);
    const auto& post = doc.at("paths").at("/api/v1/jurusans").at("post");
    EXPECT_EQ(post.at("x-action-code"), "0006B");
    EXPECT_EQ(post.at("security").at(0).at("staff").at(0), "0006B");
    const auto& rules =
        post.at("requestBody").at("content").at("application/json").at("schema").at("allOf").at(1);
    EXPECT_EQ(rules.at("required"), (bj::array{"kode", "name"}));
    EXPECT_TRUE(post.at("responses").as_object().contains("412"));

    const auto& rec = doc.at("components").at("schemas").at("JurusanData");
    std::vector<std::string> keys;
    for (const auto& kv : rec.at("properties").as_object()) {
        keys.emplace_back(kv.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kode", "nama"}));
    EXPECT_EQ(rec.at("additionalProperties"), false);
    // A body record is read leniently: nothing in it is required by itself.
    EXPECT_FALSE(
        doc.at("components").at("schemas").at("JurusanReqInput").as_object().contains("required"));
}

}  // namespace
