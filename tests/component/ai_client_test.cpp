// The AI provider clients against fake providers on loopback.

#include "internal/component/ai_client.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "internal/http/web.hpp"
#include "internal/util/json.hpp"

namespace {

namespace bj = boost::json;

// A fake provider: records what it was sent and answers what a test sets.
class FakeProvider {
public:
    // The routes are added before the server starts. Port "0" asks the system for a free port, and
    // base_ is built from the one it gave.
    FakeProvider() : app_(Opts()) {
        // Copies the request under mu_, because handlers run on the server's threads while the
        // test's thread reads through Sent().
        auto record = [this](web::Request& req) {
            std::lock_guard<std::mutex> lock(mu_);
            path_ = req.path;
            body_ = req.body;
            auth_ = req.Header("Authorization");
            key_ = req.Header("x-goog-api-key");
        };
        app_.Add("POST", "/v1/chat/completions", {},
                 [this, record](web::Request& req, web::Response& res) {
                     // Recorded first, so a request that is left hanging can still be looked at.
                     // record has let go of mu_ by the time the wait below takes it; std::mutex
                     // cannot be locked twice by one thread.
                     record(req);
                     if (hang_) {
                         // Silent until the fake goes, well past the
                         // client's limit.
                         std::unique_lock<std::mutex> lock(mu_);
                         // The wait gives up mu_ while it sleeps, so Sent() and the destructor can
                         // still lock it. The predicate covers spurious wakes and a release that
                         // came before the wait.
                         released_.wait(lock, [this] { return release_; });
                     }
                     // A stream that is set wins over status_ and reply_. Being non-empty also
                     // makes the first index below valid.
                     if (!stream_.empty()) {
                         res.Set("Content-Type", "text/event-stream");
                         // Each reply streams its own copy: a client that
                         // hangs up leaves the reply running while the test
                         // sets the next one.
                         auto pieces = std::make_shared<std::vector<std::string>>(stream_);
                         auto at = std::make_shared<std::size_t>(0);
                         // Fills one chunk a call and returns whether more follow: with four
                         // pieces, true three times and then false. The shared pointers keep the
                         // pieces and the position alive after the handler has returned.
                         res.stream = [pieces, at](std::string& chunk) {
                             chunk = (*pieces)[(*at)++];
                             return *at < pieces->size();
                         };
                         return;
                     }
                     res.Json(status_, reply_);
                 });
        app_.Add("POST", "/v1beta/models/gemini-2.5-flash:generateContent", {},
                 [this, record](web::Request& req, web::Response& res) {
                     record(req);
                     res.Json(status_, reply_);
                 });
        auto port = app_.Start("127.0.0.1", "0");
        // EXPECT, since ASSERT returns from the function and cannot be used in a constructor.
        // Without a port the address gets port 0, so later calls fail rather than an empty value
        // being read.
        EXPECT_TRUE(port.has_value());
        base_ = "http://127.0.0.1:" + std::to_string(port ? *port : 0);
    }
    // release_ is set under the lock so that a handler about to sleep cannot miss the wake.
    // Hanging handlers are let go before the server is stopped.
    ~FakeProvider() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            release_ = true;
        }
        released_.notify_all();
        app_.Stop();
    }

    // One base address ends in a slash and the other does not; requests built on either must reach
    // the routes added above.
    component::AiSettings Settings(const std::string& model) const {
        component::AiSettings s;
        s.model = model;
        s.access_key = "sk-test";
        s.openai_base_url = base_ + "/v1/";
        s.gemini_base_url = base_ + "/v1beta";
        return s;
    }
    // Parsed, so that comparisons ignore spacing and the order of keys. A body that is not JSON,
    // such as an empty one when nothing was sent, makes parse throw.
    bj::value Sent() {
        std::lock_guard<std::mutex> lock(mu_);
        return bj::parse(body_);
    }

    // Handlers read the settings from here to hang_ without mu_, so change them between calls, not
    // during one.
    int status_ = 200;
    std::string reply_;
    std::vector<std::string> stream_;
    bool hang_ = false;
    // What the latest request carried; each new request overwrites it.
    std::string path_, body_, auth_, key_;

private:
    static web::Options Opts() {
        web::Options o;
        o.network_threads = 1;
        o.worker_threads = 2;
        return o;
    }
    std::mutex mu_;
    std::condition_variable released_;
    bool release_ = false;
    // Declared after the mutex and the condition variable its handlers use, so it is destroyed
    // before them.
    web::App app_;
    std::string base_;
};

const std::vector<domain::AiMessage> kMessages = {{"system", "Kamu guru."},
                                                  {"user", "Buat soal <IPA> & jawab."}};

TEST(AiChatClient, SendsModelTextPartsSeedAndBearer) {
    FakeProvider p;
    // Two choices, the second without content: the text comes from the first, while the count is
    // 2.
    p.reply_ = R"({"choices":[{"message":{"role":"assistant","content":"Halo"}},{"message":{}}]})";
    auto client = component::NewAiChatClient(p.Settings("gpt-4o-mini"));
    auto r = client->Chat(base::Ctx::Background(), kMessages);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->text, "Halo");
    EXPECT_EQ(r->choices, 2);
    EXPECT_EQ(p.auth_, "Bearer sk-test");
    EXPECT_EQ(p.Sent(), bj::parse(R"({"model":"gpt-4o-mini","messages":[
        {"role":"system","content":[{"type":"text","text":"Kamu guru."}]},
        {"role":"user","content":[{"type":"text","text":"Buat soal <IPA> & jawab."}]}],
        "seed":0})"));
}

TEST(AiChatClient, StreamsPiecesUntilDone) {
    FakeProvider p;
    // The second piece ends in the middle of an event, which the third completes with CRLF line
    // ends, so the client has to join pieces and take both kinds of line end.
    p.stream_ = {
        "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n",
        "data: {\"choices\":[{\"delta\":{\"content\":\"Ha\"}}]}\n\ndata: {\"choi",
        "ces\":[{\"delta\":{\"content\":\"lo\"}}]}\r\n\r\n",
        "data: [DONE]\n\n",
    };
    auto client = component::NewAiChatClient(p.Settings("deepseek-chat"));
    std::vector<std::string> pieces;
    auto r = client->ChatStream(base::Ctx::Background(), kMessages,
                                [&](const domain::AiChatClient::Delta& d) {
                                    pieces.push_back(d.content.value_or("<none>"));
                                    return true;
                                });
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, "Halo");
    // The empty content of the first delta is passed on as "", not dropped, and [DONE] brings no
    // delta.
    EXPECT_EQ(pieces, (std::vector<std::string>{"", "Ha", "lo"}));
    EXPECT_EQ(p.Sent().at("stream"), true);

    // A listener that has gone ends the call; so does a stream cut short.
    auto gone = client->ChatStream(base::Ctx::Background(), kMessages,
                                   [](const domain::AiChatClient::Delta&) { return false; });
    EXPECT_FALSE(gone.has_value());
    // The stream ends without [DONE], so the call is an error although a delta was delivered.
    p.stream_ = {"data: {\"choices\":[{\"delta\":{\"content\":\"Ha\"}}]}\n\n"};
    auto cut = client->ChatStream(base::Ctx::Background(), kMessages,
                                  [](const domain::AiChatClient::Delta&) { return true; });
    ASSERT_FALSE(cut.has_value());
    EXPECT_TRUE(cut.error().Is(domain::Error::Kind::kAiServiceError));
}

TEST(AiChatClient, FailuresNameTheProviderNotTheKey) {
    FakeProvider p;
    p.status_ = 401;
    p.reply_ = R"({"error":{"message":"Incorrect API key provided"}})";
    auto client = component::NewAiChatClient(p.Settings("gpt-4o"));
    auto r = client->Chat(base::Ctx::Background(), kMessages);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Is(domain::Error::Kind::kAiServiceError));
    EXPECT_EQ(r.error().message, "openai: status 401: Incorrect API key provided");
    EXPECT_EQ(r.error().message.find("sk-test"), std::string::npos);

    // A provider that does not answer ends the call at its limit.
    p.hang_ = true;
    auto settings = p.Settings("gpt-4o");
    settings.call_limit = std::chrono::milliseconds(200);
    auto slow = component::NewAiChatClient(settings)->Chat(base::Ctx::Background(), kMessages);
    EXPECT_FALSE(slow.has_value());
}

TEST(GeminiClient, SendsContentsInstructionAndSchema) {
    FakeProvider p;
    // The text is split over two parts, neither of them valid JSON alone; joined they give
    // [{"q":1}].
    p.reply_ = R"({"candidates":[{"content":{"parts":[{"text":"[{\"q\":"},{"text":"1}]"}]}}]})";
    auto client = component::NewGeminiClient(p.Settings("gemini-2.5-flash"));
    domain::GeminiClient::Options opt{"Jawab dalam JSON.", "application/json",
                                      R"({"type":"ARRAY","items":{"type":"OBJECT"}})"};
    auto r = client->Generate(base::Ctx::Background(), {{"user", "Buat 1 soal."}}, &opt);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, "[{\"q\":1}]");
    EXPECT_EQ(p.key_, "sk-test");
    EXPECT_TRUE(p.auth_.empty());
    // The schema is given as a string but must arrive as a nested object.
    EXPECT_EQ(p.Sent(),
              bj::parse(R"({"contents":[{"role":"user","parts":[{"text":"Buat 1 soal."}]}],
        "systemInstruction":{"parts":[{"text":"Jawab dalam JSON."}]},
        "generationConfig":{"responseMimeType":"application/json",
                            "responseSchema":{"type":"ARRAY","items":{"type":"OBJECT"}}}})"));

    // No candidates counts as success with an empty text, not as an error.
    p.reply_ = R"({"candidates":[]})";
    auto none = client->Generate(base::Ctx::Background(), {{"user", "x"}}, nullptr);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, "");

    auto settings = p.Settings("gemini-2.5-flash");
    // The fake would still answer 200 with the reply above, so the failure has to come from the
    // client itself.
    settings.access_key.clear();
    EXPECT_FALSE(component::NewGeminiClient(settings)
                     ->Generate(base::Ctx::Background(), {{"user", "x"}}, nullptr)
                     .has_value())
        << "no key, no call";
}

TEST(AiProvider, FamilyByModelName) {
    EXPECT_TRUE(domain::IsGeminiModel("gemini-2.5-pro"));
    // The bare prefix is enough, but it must be whole and in lower case.
    EXPECT_TRUE(domain::IsGeminiModel("gemini"));
    EXPECT_FALSE(domain::IsGeminiModel("Gemini-2.5-pro"));
    EXPECT_FALSE(domain::IsGeminiModel("gemin"));
    EXPECT_FALSE(domain::IsGeminiModel("gpt-4o"));
}

}  // namespace
