#include "internal/api/api_guide.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "internal/util/json.hpp"

namespace {

namespace bj = boost::json;

bj::value Doc(const std::vector<web::RouteInfo>& routes, std::vector<std::string>& problems) {
    auto v = util::json::Parse(api::OpenApiDocument(routes, {}, problems));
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

std::string SourceFile(const std::string& path) {
    std::ifstream in(std::string(SOURCE_DIR) + "/" + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The committed guide (the drift test keeps it the generator's).
const bj::value& Committed() {
    static const bj::value doc = [] {
        auto v = util::json::Parse(SourceFile("docs/openapi.json"));
        return v ? *v : bj::value();
    }();
    return doc;
}

bool Constrains(const bj::object& s) {
    for (const char* k : {"type", "$ref", "const", "enum", "oneOf", "anyOf", "allOf", "not"}) {
        if (s.contains(k)) {
            return true;
        }
    }
    return false;
}

// The schemas under at that take any value. A branch of allOf beside a
// record refines that record and is not a schema of its own.
void Untyped(const bj::value& v, const std::string& at, std::vector<std::string>& out) {
    if (!v.is_object()) {
        return;
    }
    const auto& s = v.as_object();
    if (!Constrains(s)) {
        out.push_back(at);
    }
    auto each = [&](const char* key, auto&& f) {
        if (auto* x = s.if_contains(key)) {
            f(*x);
        }
    };
    each("properties", [&](const bj::value& props) {
        for (const auto& p : props.as_object()) {
            Untyped(p.value(), at + "/properties/" + std::string(p.key()), out);
        }
    });
    for (const char* key : {"items", "additionalProperties", "contentSchema"}) {
        each(key, [&](const bj::value& x) { Untyped(x, at + "/" + key, out); });
    }
    // Under not, the empty schema takes nothing at all.
    each("not", [&](const bj::value& x) {
        if (!(x.is_object() && x.as_object().empty())) {
            Untyped(x, at + "/not", out);
        }
    });
    for (const char* key : {"oneOf", "anyOf"}) {
        each(key, [&](const bj::value& list) {
            for (std::size_t i = 0; i < list.as_array().size(); ++i) {
                Untyped(list.at(i), at + "/" + key + "/" + std::to_string(i), out);
            }
        });
    }
    each("allOf", [&](const bj::value& list) {
        bool refined = false;
        for (const auto& b : list.as_array()) {
            refined |= b.is_object() && b.as_object().contains("$ref");
        }
        for (std::size_t i = 0; i < list.as_array().size(); ++i) {
            const auto& b = list.at(i);
            if (!refined || (b.is_object() && Constrains(b.as_object()))) {
                Untyped(b, at + "/allOf/" + std::to_string(i), out);
            }
        }
    });
}

// Every schema of the guide where a value of a request or reply stands, in
// components and in the operations.
std::vector<std::string> UntypedSchemas(const bj::value& doc) {
    std::vector<std::string> out;
    for (const auto& c : doc.at("components").at("schemas").as_object()) {
        Untyped(c.value(), "#/components/schemas/" + std::string(c.key()), out);
    }
    for (const auto& item : doc.at("paths").as_object()) {
        for (const auto& op : item.value().as_object()) {
            if (!op.value().is_object()) {
                continue;
            }
            const std::string at = std::string(item.key()) + " " + std::string(op.key());
            auto media = [&](const bj::value& content, const std::string& where) {
                for (const auto& m : content.as_object()) {
                    if (auto* schema = m.value().as_object().if_contains("schema")) {
                        Untyped(*schema, where + " " + std::string(m.key()), out);
                    }
                }
            };
            const auto& o = op.value().as_object();
            if (auto* body = o.if_contains("requestBody")) {
                media(body->at("content"), at + " body");
            }
            for (const auto& r : o.at("responses").as_object()) {
                if (auto* content = r.value().as_object().if_contains("content")) {
                    media(*content, at + " " + std::string(r.key()));
                }
            }
            if (auto* params = o.if_contains("parameters")) {
                for (const auto& p : params->as_array()) {
                    Untyped(p.at("schema"), at + " " + std::string(p.at("name").as_string()), out);
                }
            }
        }
    }
    return out;
}

// No value a front end sends or reads is left untyped, but the few named
// here with why.
TEST(ApiGuide, OnlyTheNamedSchemasAreUntyped) {
    const std::map<std::string, std::string> allowed = {
        {"#/components/schemas/Success/properties/data",
         "the envelope's data: every operation gives it its own schema beside the envelope"},
    };
    std::vector<std::string> got = UntypedSchemas(Committed());
    std::vector<std::string> want;
    for (const auto& [at, why] : allowed) {
        want.push_back(at);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);

    // The check itself finds an empty schema and an untyped member.
    auto probe =
        util::json::Parse(R"({"components":{"schemas":{"A":{"type":"object","properties":{"x":{},)"
                          R"("y":{"description":"any"},"z":{"type":"string"}}}}},"paths":{}})");
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(UntypedSchemas(*probe),
              (std::vector<std::string>{"#/components/schemas/A/properties/x",
                                        "#/components/schemas/A/properties/y"}));
}

// Every member of every record says what it holds: the generator fails on
// a member without words, so the committed guide has none.
TEST(ApiGuide, EveryMemberIsDescribed) {
    std::vector<std::string> bare;
    for (const auto& c : Committed().at("components").at("schemas").as_object()) {
        const auto* props = c.value().as_object().if_contains("properties");
        if (props == nullptr) {
            continue;
        }
        for (const auto& p : props->as_object()) {
            const auto& m = p.value().as_object();
            if (!m.contains("description") && !m.contains("const")) {
                bare.push_back(std::string(c.key()) + "." + std::string(p.key()));
            }
        }
    }
    EXPECT_EQ(bare, std::vector<std::string>{});
}

// The functions the error registries declare.
std::set<std::string> RegistryNames() {
    std::set<std::string> out;
    const std::regex decl(R"(^Error (Err\w+)\()");
    for (const char* header : {"domain/error.hpp", "internal/base/errors.hpp"}) {
        std::istringstream in(SourceFile(header));
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (std::regex_search(line, m, decl)) {
                out.insert(m[1]);
            }
        }
    }
    return out;
}

// The failure texts of the guide are the registries' and the registries'
// are all in the guide: one schema per registry function, whose text the
// function writes, and no message in any reply that is not one of them.
TEST(ApiGuide, FailureTextsAreTheRegistriesBothWays) {
    const auto& doc = Committed();
    const auto& schemas = doc.at("components").at("schemas").as_object();
    std::set<std::string> named;
    std::set<std::string> texts;  // const texts and patterns
    for (const auto& c : schemas) {
        const std::string name(c.key());
        if (name.rfind("Err", 0) != 0) {
            continue;
        }
        named.insert(name);
        const auto& message = c.value().at("properties").at("message").as_object();
        texts.insert(message.contains("const") ? std::string(message.at("const").as_string())
                                               : std::string(message.at("pattern").as_string()));
    }
    const auto declared = RegistryNames();
    ASSERT_GT(declared.size(), 150u);
    EXPECT_EQ(named, declared);

    // The texts are the functions' own: a document made from no route at all
    // writes every registry function as it is, with the same texts.
    std::vector<std::string> problems;
    auto fresh = Doc({}, problems);
    for (const auto& name : declared) {
        SCOPED_TRACE(name);
        const auto* mine = fresh.at("components").at("schemas").as_object().if_contains(name);
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(mine->at("properties"), schemas.at(name).at("properties"));
    }

    // Every message a failure may carry is one of those texts.
    std::vector<std::string> strays;
    std::function<void(const bj::value&, const std::string&)> walk = [&](const bj::value& v,
                                                                         const std::string& at) {
        if (v.is_object()) {
            for (const auto& kv : v.as_object()) {
                const std::string key(kv.key());
                if (key == "message" && at.find("/Err") == std::string::npos &&
                    at != "#/components/schemas/Success/properties" && kv.value().is_object()) {
                    const auto& m = kv.value().as_object();
                    for (const char* k : {"const", "pattern"}) {
                        if (m.contains(k) && !texts.contains(std::string(m.at(k).as_string()))) {
                            strays.push_back(at + "/message");
                        }
                    }
                }
                walk(kv.value(), at + "/" + key);
            }
        } else if (v.is_array()) {
            for (const auto& x : v.as_array()) {
                walk(x, at);
            }
        }
    };
    walk(doc, "#");
    EXPECT_EQ(strays, std::vector<std::string>{});
}

}  // namespace
