// The AI chat, its reply stream and question generation through their routes,
// and the AI check of answers, in process, against a real PostgreSQL and fake providers on
// loopback.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "container/complete.hpp"
#include "domain/ai_check.hpp"
#include "internal/api/prompt_api.hpp"
#include "internal/component/database.hpp"
#include "internal/repository/ai_check_repository.hpp"
#include "internal/repository/banksoal_repository.hpp"
#include "internal/repository/jawaban_soal_repository.hpp"
#include "internal/repository/prompt_repository.hpp"
#include "internal/repository/soal_repository.hpp"
#include "internal/repository/tool_repository.hpp"
#include "internal/service/ai_check_service.hpp"
#include "internal/service/ai_text.hpp"
#include "internal/service/prompt_service.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/json.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/pg.hpp"

namespace {

namespace bj = boost::json;

// 32 characters. The same key goes into the configuration, the tool repository and the text a test
// seals itself; with a different one in any of them the sealed tool text would not read back.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
// Both frames end in a blank line, which is what closes a server-sent event. Tests compare whole
// stream bodies, so these bytes must match the service's exactly.
constexpr const char* kStart = "event: START\ndata: start sending the message\n\n";
constexpr const char* kEnd = "event: END\ndata: \n\n";

// A fake provider: records every body it was sent and answers what a test
// sets.
class FakeProvider {
public:
    // Registers the routes, then starts to listen, then derives base_ from the port. The handlers
    // capture this, so the object has to stay where it was built.
    FakeProvider() : app_(Opts()) {
        // Handlers run on the app's threads while the test reads the records from its own, hence
        // the lock here and in the getters.
        auto record = [this](web::Request& req) {
            std::lock_guard<std::mutex> lock(mu_);
            bodies_.push_back(req.body);
            auth_ = req.Header("Authorization");
        };
        // The settings are tried in a fixed order: hang_ first, then stream_ if it has chunks,
        // else reply_ as one JSON answer.
        app_.Add("POST", "/v1/chat/completions", {},
                 [this, record](web::Request& req, web::Response& res) {
                     // Recorded before any waiting, so Calls() also counts a request that is still
                     // held at the gate.
                     record(req);
                     if (hang_) {
                         // Silent until Open() or the fake goes, well past
                         // the call's limit.
                         std::unique_lock<std::mutex> lock(mu_);
                         // No time limit here: open_ alone ends the wait, and the destructor sets
                         // it if the test did not.
                         gate_.wait(lock, [this] { return open_; });
                     }
                     if (!stream_.empty()) {
                         res.Set("Content-Type", "text/event-stream");
                         // The stream callback runs after this handler has returned, so its
                         // position lives on the heap, and copies of the callback share it.
                         auto at = std::make_shared<std::size_t>(0);
                         res.stream = [this, at](std::string& chunk) {
                             // With gate_at_ = 1, chunk 0 goes out at once and chunk 1 waits for
                             // Open().
                             if (*at == gate_at_) {
                                 std::unique_lock<std::mutex> lock(mu_);
                                 // The result of the wait is ignored: after ten seconds the chunk
                                 // is sent anyway, so a failing test ends instead of blocking.
                                 gate_.wait_for(lock, std::chrono::seconds(10),
                                                [this] { return open_; });
                             }
                             // The return value says whether more follows. With three chunks the
                             // calls give true, true, false, and the last chunk travels together
                             // with the false.
                             chunk = stream_[(*at)++];
                             return *at < stream_.size();
                         };
                         return;
                     }
                     // The text goes out unchecked, which lets a test answer with something that
                     // is not JSON.
                     res.Json(200, reply_);
                 });
        // The model name is part of the path, so the Gemini tests have to use exactly this model
        // to reach the fake.
        app_.Add("POST", "/v1beta/models/gemini-2.5-flash:generateContent", {},
                 [this, record](web::Request& req, web::Response& res) {
                     record(req);
                     res.Json(200, reply_);
                 });
        // Port 0 lets the system pick a free port, so several fakes can run side by side.
        auto port = app_.Start("127.0.0.1", "0");
        EXPECT_TRUE(port.has_value());
        base_ = "http://127.0.0.1:" + std::to_string(port ? *port : 0);
    }
    // The gate opens before the stop, because a handler held by hang_ would otherwise wait on
    // without end.
    ~FakeProvider() {
        Open();
        app_.Stop();
    }

    const std::string& Base() const { return base_; }
    std::size_t Calls() {
        std::lock_guard<std::mutex> lock(mu_);
        return bodies_.size();
    }
    // The latest request body, parsed; a null value if nothing has arrived. A body that is not
    // JSON makes the parse throw.
    bj::value Last() {
        std::lock_guard<std::mutex> lock(mu_);
        return bodies_.empty() ? bj::value() : bj::parse(bodies_.back());
    }
    std::string Auth() {
        std::lock_guard<std::mutex> lock(mu_);
        return auth_;
    }

    // The chunk at gate_at_ waits until Open() (ten seconds at most).
    void Open() {
        std::lock_guard<std::mutex> lock(mu_);
        // Nothing sets this back to false: once opened, the gate stays open for the life of the
        // fake.
        open_ = true;
        gate_.notify_all();
    }

    // The handlers read these four settings without the lock, so a test sets them before it makes
    // the request that uses them.
    std::string reply_;
    std::vector<std::string> stream_;
    // The largest size_t, which no chunk index reaches: by default no chunk waits.
    std::size_t gate_at_ = ~std::size_t{0};
    bool hang_ = false;

private:
    // Static, since it is called while app_ is being constructed and must not touch other members.
    static web::Options Opts() {
        web::Options o;
        o.network_threads = 1;
        o.worker_threads = 2;
        return o;
    }
    std::mutex mu_;
    std::condition_variable gate_;
    bool open_ = false;
    std::vector<std::string> bodies_;
    std::string auth_;
    // Declared after the mutex, the gate and the records, so it is destroyed before them and its
    // handlers do not outlive what they use.
    web::App app_;
    std::string base_;
};

// An OpenAI-compatible reply whose first choice says text.
std::string ChatReply(const std::string& text) {
    // The text is a JSON string inside the reply. When it is itself JSON, as in the generation
    // tests, it gets escaped here and the service has to parse a second time.
    bj::object msg{{"role", "assistant"}, {"content", text}};
    return bj::serialize(bj::object{{"choices", bj::array{bj::object{{"message", msg}}}}});
}

// The Gemini counterpart of ChatReply: the text sits at candidates[0].content.parts[0].text.
std::string GeminiReply(const std::string& text) {
    bj::object content{{"parts", bj::array{bj::object{{"text", text}}}}, {"role", "model"}};
    return bj::serialize(bj::object{{"candidates", bj::array{bj::object{{"content", content}}}}});
}

// Every test gets its own scratch database, fake provider and app. Requests enter the app in
// process through CallApp; the service then calls the fake over loopback, so what it sends and
// what it stores can both be inspected.
class PromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        cfg_.Database = db_.Part();
        cfg_.Database.SecureKey = kKey;
        cfg_.OpenAI.Active = true;
        cfg_.OpenAI.Model = model_;
        cfg_.OpenAI.AccessKey = "sk-test";
        // One base ends in a slash and the other does not; the service's requests have to land on
        // the two paths the fake serves.
        cfg_.OpenAI.BaseURL = fake_.Base() + "/v1/";
        cfg_.OpenAI.GeminiBaseURL = fake_.Base() + "/v1beta";
        auto pool = component::GetDatabaseConnection(cfg_.Database);
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        repo_.PromptRepository = repository::NewPrompt(*pool);
        // The tool repository takes the key because it opens sealed parameters when it reads them.
        repo_.ToolRepository = repository::NewTool(*pool, kKey);
        repo_.BanksoalRepository = repository::NewBanksoal(*pool);
        repo_.SoalRepository = repository::NewSoal(*pool, cfg_.Database);
        repo_.JawabanSoalRepository = repository::NewJawabanSoal(*pool, cfg_.Database);
        repo_.DbRepository = component::NewDbRepository(*pool);
        // Last, since the service is built from the repositories and the configuration filled in
        // above.
        Rewire();
    }

    // The service again, after a test changed the configuration.
    void Rewire() {
        // The service gets pointers to repo_ and cfg_, so both must outlive it. The routes are
        // registered on a fresh app, which replaces the one before.
        svc_.PromptService = service::NewPrompt(&repo_, &cfg_);
        app_ = std::make_unique<web::App>(web::Options{});
        // Stands in for the login. It copies me_ at request time, so a test switches the user by
        // changing me_, without Rewire().
        guards_.AuthenticateUser = [this](web::Request& req, web::Response&) {
            req.ctx.user = std::make_shared<dto::UserData>(me_);
            return true;
        };
        // Every permission is granted, so a refusal seen in these tests comes from the route or
        // the service and not from the guard.
        guards_.AuthorizationCheck = [](const std::string&) {
            return [](web::Request&, web::Response&) { return true; };
        };
        api::NewPrompt(*app_, &svc_, guards_);
    }

    web::Response Post(const std::string& path, const bj::value& body) {
        return testsupport::CallApp(*app_, "POST", path, "", bj::serialize(body),
                                    {{"Content-Type", "application/json"}});
    }

    // An empty session starts a new one. The returned data carries the session_id and the ticket
    // that Receive() needs, besides the id of the stored row.
    bj::value Send(const std::string& session, const std::string& message) {
        auto r = Post("/api/v1/prompt", bj::object{{"location_id", "0001"},
                                                   {"location_id2", "L2"},
                                                   {"session_id", session},
                                                   {"message", message}});
        EXPECT_EQ(r.status, 200) << r.body;
        return testsupport::JsonOf(r.body).at("data");
    }

    // The whole event stream of a GET, chunk by chunk.
    struct Stream {
        int status = 0;
        std::string body;
        // Stays empty when the request was refused, as the answer is then an ordinary body without
        // a stream.
        std::vector<std::string> chunks;
    };
    // Plays the part of the server loop: it pulls chunks from the response's callback until that
    // returns false, and joins them into body.
    Stream Receive(const std::string& query) {
        auto res = testsupport::CallApp(*app_, "GET", "/api/v1/prompt-receive", query);
        Stream s{res.status, res.body, {}};
        if (res.stream) {
            EXPECT_EQ(res.Get("Content-Type"), "text/event-stream");
            for (bool more = true; more;) {
                std::string chunk;
                // A false return still comes with a chunk, so the chunk is kept before the loop
                // ends.
                more = res.stream(chunk);
                s.chunks.push_back(chunk);
                s.body += chunk;
            }
        }
        return s;
    }
    // Builds the stream's query from what Send() returned, so session and ticket belong together.
    static std::string Q(const bj::value& data) {
        return "sessionId=" + std::string(data.at("session_id").as_string()) +
               "&locationId=0001&ticket=" + std::string(data.at("ticket").as_string());
    }

    // The author matters: questions may be generated into a bank of the current user, u1 by
    // default, and not into another's.
    void InsertBank(const std::string& id, const std::string& author) {
        Insert(db_, testsupport::BanksoalRow{.id = id, .author = author, .created_at = "now"});
    }

    // Returns the answer's envelope with the HTTP status added as a member, so a test can check
    // both on one value.
    bj::value Generate(const std::string& type, const std::string& bank = "b1") {
        auto r = Post("/api/v1/prompt/generate-question", bj::object{{"question_type", type},
                                                                     {"topic", "Fotosintesis"},
                                                                     {"level", "mudah"},
                                                                     {"total", "3"},
                                                                     {"banksoal_id", bank}});
        auto v = testsupport::JsonOf(r.body);
        v.as_object()["status"] = r.status;
        return v;
    }

    std::string model_ = "gpt-4o-mini";
    // Members are destroyed in reverse order: the app goes before the service, the repositories
    // and the fake, and the database they all use goes last.
    testsupport::ScratchDb db_;
    FakeProvider fake_;
    config::Config cfg_;
    container::Repository repo_;
    container::Service svc_;
    middleware::Guards guards_;
    std::unique_ptr<web::App> app_;
    dto::UserData me_{"u1", "Guru", "guru@sch.id", "TEACH", {}, "", nullptr};
};

TEST_F(PromptTest, FirstMessageStoresSystemAndUserRowsInOrder) {
    REQUIRE_PG(db_);
    auto data = Send("", "Halo <b>AI</b>");
    std::string session(data.at("session_id").as_string());
    EXPECT_EQ(data.at("message"), "Halo <b>AI</b>");
    // Ids have 26 characters; a later test relies on this length to write an id that sorts last.
    EXPECT_EQ(session.size(), 26u);
    EXPECT_FALSE(data.at("ticket").as_string().empty());
    // Ordering by id must give the system row first, so ids have to grow in the order rows are
    // stored. concat_ws leaves out NULLs, which is why secondary_id is coalesced, and why the gap
    // in "user||L2" proves an empty location_id and not a NULL one. The system row is hidden and
    // carries location_id; the user's row carries location_id2 as its secondary_id.
    EXPECT_EQ(db_.Exec("SELECT string_agg(concat_ws('|', side, location_id, "
                       "coalesce(secondary_id, 'NULL'), user_id, hide), ',' ORDER BY id) "
                       "FROM prompts WHERE session_id = '" +
                       session + "'"),
              "system|0001|NULL|u1|t,user||L2|u1|f");
    EXPECT_EQ(db_.Exec("SELECT id FROM prompts WHERE side = 'user'"), data.at("id").as_string());
    // The tools table is empty here, so the session starts with the default system text.
    EXPECT_NE(db_.Exec("SELECT content FROM prompts WHERE side = 'system'").find("Orvandel CBT"),
              std::string::npos);

    // A later message adds only its own row; another user may not write into
    // the session.
    Send(session, "");
    // Two rows from the first message plus one: an empty message is stored as well, and no second
    // system row appears.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM prompts"), "3");
    // Takes effect on the next request, because the guard reads me_ each time.
    me_.id = "u2";
    auto r = Post("/api/v1/prompt", bj::object{{"session_id", session}, {"message", "x"}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM prompts"), "3");

    // With AI off nothing is stored.
    cfg_.OpenAI.Active = false;
    Rewire();
    // No session is given, so the refusal cannot come from the change of user above.
    r = Post("/api/v1/prompt", bj::object{{"message", "x"}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(testsupport::JsonOf(r.body).at("message"), "oops, ai tidak aktif");
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM prompts"), "3");

    // An unreadable body answers 400 with the envelope.
    r = testsupport::CallApp(*app_, "POST", "/api/v1/prompt", "", "{");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(testsupport::JsonOf(r.body).at("code"), "01");
}

TEST_F(PromptTest, KnowledgeBaseToolIsTheSystemPrompt) {
    REQUIRE_PG(db_);
    // Sealed with the key the tool repository was given, as a stored text would be.
    auto sealed = util::EncryptDB("Kamu asisten sekolah.", kKey);
    ASSERT_TRUE(sealed.has_value());
    // The first by id wins; a text written by hand in clear reads as stored.
    db_.Exec(
        "INSERT INTO tools (id, location, type, name, parameters, script) VALUES "
        "('t2', '0001', 'function', 'knowledge_base', 'tulisan tangan', NULL), "
        "('t1', '0001', 'function', 'knowledge_base', '" +
        *sealed + "', 'select 1')");
    // t2 was inserted first, so getting the text of t1 shows that the choice goes by id and not by
    // order of insertion.
    auto data = Send("", "Halo");
    EXPECT_EQ(db_.Exec("SELECT content FROM prompts WHERE side = 'system'"),
              "Kamu asisten sekolah.");
    auto list = repo_.ToolRepository->FindByLocation(base::Ctx::Background(), "0001");
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].Parameters, "Kamu asisten sekolah.");
    // The parameters of t1 were sealed but its script was stored in clear, and it too reads as it
    // stands.
    EXPECT_EQ((*list)[0].Script, "select 1");
    EXPECT_EQ((*list)[1].Parameters, "tulisan tangan");
    // A NULL script stays distinct from an empty one: the optional holds no value.
    EXPECT_FALSE((*list)[1].Script.has_value());
}

TEST_F(PromptTest, StreamRelaysPiecesAndStoresTheReply) {
    REQUIRE_PG(db_);
    // Two pieces of text, then a closing chunk with an empty delta that shares its network chunk
    // with the [DONE] mark.
    fake_.stream_ = {
        "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"Ha\"}}]}\n\n",
        "data: {\"choices\":[{\"delta\":{\"content\":\"lo?>\"}}]}\n\n",
        "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n",
    };
    auto data = Send("", "Apa kabar?");
    std::string session(data.at("session_id").as_string());
    auto s = Receive(Q(data));
    ASSERT_EQ(s.status, 200);
    // Three chunks with a choice give three MSG events; the closing one has empty data, and [DONE]
    // gives none. Base64 keeps a piece on a single data line even if the text contains line
    // breaks.
    EXPECT_EQ(s.body, std::string(kStart) + "event: MSG\ndata: " + service::Base64Url("Ha") +
                          "\n\n" + "event: MSG\ndata: " + service::Base64Url("lo?>") + "\n\n" +
                          "event: MSG\ndata: \n\n" + kEnd);
    // The ordinary alphabet would give bG8/Pg==; the slash turns into an underscore.
    EXPECT_EQ(service::Base64Url("lo?>"), "bG8_Pg==");  // URL-safe alphabet, padded
    EXPECT_GE(s.chunks.size(), 2u);  // the start goes out before the provider answers
    EXPECT_EQ(s.chunks.front().rfind(kStart, 0), 0u);

    auto sent = fake_.Last();
    EXPECT_EQ(sent.at("model"), "gpt-4o-mini");
    EXPECT_EQ(sent.at("seed"), 0);
    EXPECT_EQ(sent.at("stream"), true);
    EXPECT_EQ(fake_.Auth(), "Bearer sk-test");
    auto msgs = sent.at("messages").as_array();
    // The system row and the user's message, in that order. The message is sent as a list of text
    // parts, not as a bare string.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].at("role"), "system");
    EXPECT_EQ(msgs[1].at("content"),
              (bj::array{bj::object{{"type", "text"}, {"text", "Apa kabar?"}}}));
    // The stored reply is the pieces joined, "Ha" + "lo?>". The three bars in a row stand for
    // location_id and user_id as empty strings; NULLs would have vanished from the list.
    EXPECT_EQ(db_.Exec("SELECT concat_ws('|', side, content, location_id, user_id, "
                       "coalesce(secondary_id, 'NULL'), hide) FROM prompts WHERE session_id = '" +
                       session + "' ORDER BY id DESC LIMIT 1"),
              "assistance|Halo?>|||NULL|f");

    // The ticket opens one stream only; none, or one of another session, opens
    // none; nothing reaches the provider.
    auto calls = fake_.Calls();
    auto other = Send("", "lain");
    // A ticket already used, no ticket, and a ticket that is still unused but was issued for
    // another session.
    for (const auto& q :
         {Q(data), std::string("sessionId=" + session),
          "sessionId=" + session + "&ticket=" + std::string(other.at("ticket").as_string())}) {
        SCOPED_TRACE(q);
        auto refused = Receive(q);
        EXPECT_EQ(refused.status, 401);
        EXPECT_EQ(testsupport::JsonOf(refused.body).at("code"), "01");
        // The refusal comes before the stream starts, so the status can still be 401.
        EXPECT_TRUE(refused.chunks.empty());
    }
    EXPECT_EQ(fake_.Calls(), calls);

    // A session whose last message has its reply gets no second one.
    auto again = Send(session, "lagi");
    // An id of 26 Z sorts after the generated ones, which makes this reply the session's last row.
    // The values go in by position, so they follow the column order of prompts.
    db_.Exec("INSERT INTO prompts VALUES ('ZZZZZZZZZZZZZZZZZZZZZZZZZZ', '', NULL, '" + session +
             "', '', 'assistance', 'sudah', false, now())");
    // The ticket is valid, so the stream opens, but it closes again without a piece.
    EXPECT_EQ(Receive(Q(again)).body, std::string(kStart) + kEnd);
    EXPECT_EQ(fake_.Calls(), calls);
}

// Every chunk whose first choice calls no tool is one piece event, an empty
// one too; a refusal is no text of the reply: not sent, not stored, only
// reported on the error stream once complete.
TEST_F(PromptTest, StreamSendsOnePieceEventPerChunkAndKeepsRefusalsOut) {
    REQUIRE_PG(db_);
    // Wraps a delta as the first choice of one provider event.
    auto chunk = [](const std::string& delta) {
        return "data: {\"choices\":[{\"delta\":" + delta + "}]}\n\n";
    };
    // Its delta is empty but it has a choice, so it adds an empty piece at the end of every case.
    const std::string closing =
        "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n";
    // The list of choices is empty, so this chunk adds no piece event.
    const std::string usage = "data: {\"choices\":[],\"usage\":{\"total_tokens\":9}}\n\n";
    const std::string tool =
        chunk(R"({"tool_calls":[{"index":0,"id":"c1","function":{"name":"f","arguments":""}}]})");
    struct Case {
        const char* name;
        std::vector<std::string> stream;
        std::vector<std::string> pieces;  // of the MSG events, in order
        std::string stored;               // the reply row, "NONE" for none
        std::string refusal;              // the error stream's line, "" for none
    };
    // In the first case five chunks give four pieces: "Hal", "", "o" and the closing "", while the
    // usage chunk gives none. In the second, both refusal chunks appear as empty pieces and their
    // text goes to the error stream. In the last, the tool call is dropped and "Ok" and the
    // closing "" remain.
    const std::vector<Case> cases = {
        {"empty pieces",
         {chunk(R"({"role":"assistant","content":"Hal"})"), chunk(R"({"content":""})"),
          chunk(R"({"content":"o"})"), closing, usage},
         {"Hal", "", "o", ""},
         "Halo",
         ""},
        {"text, then a refusal",
         {chunk(R"({"role":"assistant","content":"Ha"})"),
          chunk(R"({"content":null,"refusal":"Tidak bisa"})"), chunk(R"({"refusal":" membantu"})"),
          closing},
         {"Ha", "", "", ""},
         "Ha",
         "Refusal stream finished: Tidak bisa membantu\n"},
        {"a refusal alone",
         {chunk(R"({"role":"assistant","refusal":""})"), chunk(R"({"refusal":"Maaf"})"), closing},
         {"", "", ""},
         "NONE",
         "Refusal stream finished: Maaf\n"},
        {"a tool call writes nothing",
         {tool, chunk(R"({"content":"Ok"})"), closing},
         {"Ok", ""},
         "Ok",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.stream_ = c.stream;
        // The end mark rides on the last chunk, so it does not count as a chunk of its own.
        fake_.stream_.back() += "data: [DONE]\n\n";
        // A new session for each case, so the query for the reply below cannot find the row of an
        // earlier one.
        auto data = Send("", "Apa kabar?");
        std::string session(data.at("session_id").as_string());
        ::testing::internal::CaptureStderr();
        auto s = Receive(Q(data));
        // Captured around Receive() alone, so a refusal logged by another case is not mistaken for
        // this one.
        std::string err = ::testing::internal::GetCapturedStderr();
        std::string want = kStart;
        for (const auto& p : c.pieces) {
            want += "event: MSG\ndata: " + service::Base64Url(p) + "\n\n";
        }
        EXPECT_EQ(s.body, want + kEnd);
        // max() over no rows is NULL, so the query returns one row in any case and a missing reply
        // reads as NONE.
        EXPECT_EQ(db_.Exec("SELECT coalesce(max(content), 'NONE') FROM prompts WHERE side = "
                           "'assistance' AND session_id = '" +
                           session + "'"),
                  c.stored);
        if (c.refusal.empty()) {
            EXPECT_EQ(err.find("Refusal stream finished"), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
        }
    }
}

// Reads from a loopback connection until want appears or ten seconds pass.
bool ReadUntil(int fd, std::string& got, const std::string& want) {
    // One deadline for the whole call: data that trickles in does not extend it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Looks before it reads: got is kept between calls, and the text may have arrived along with
    // an earlier event.
    while (got.find(want) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        pollfd p{fd, POLLIN, 0};
        // The time left is tested first, because poll() takes a negative timeout as no limit. Zero
        // from poll() means the time ran out, below zero an error.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        char buf[4096];
        auto n = ::read(fd, buf, sizeof buf);
        // Zero means the other side closed the connection, so want can no longer arrive.
        if (n <= 0) {
            return false;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// Goes through a real socket, since CallApp hands back the callback and Receive() pulls the chunks
// itself, which says nothing about when bytes leave the server.
TEST_F(PromptTest, EachPieceReachesTheClientWhileTheProviderStillAnswers) {
    REQUIRE_PG(db_);
    fake_.stream_ = {
        "data: {\"choices\":[{\"delta\":{\"content\":\"satu\"}}]}\n\n",
        "data: {\"choices\":[{\"delta\":{\"content\":\"dua\"}}]}\n\ndata: [DONE]\n\n",
    };
    fake_.gate_at_ = 1;  // the second piece waits until the client has the first
    auto data = Send("", "Halo");
    auto port = app_->Start("127.0.0.1", "0");
    ASSERT_TRUE(port.has_value());
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(*port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string head = "GET /api/v1/prompt-receive?" + Q(data) +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    std::string got;
    // The provider is held at its second chunk here, so the first piece can arrive only if it is
    // passed on at once and not collected until the reply is complete.
    EXPECT_TRUE(ReadUntil(fd, got, "data: " + service::Base64Url("satu") + "\n\n")) << got;
    EXPECT_EQ(got.find("END"), std::string::npos);
    // Releases the second chunk after the client has proved it holds the first; opening earlier
    // would make the test pass without showing anything.
    fake_.Open();
    EXPECT_TRUE(ReadUntil(fd, got, kEnd)) << got;
    EXPECT_NE(got.find("data: " + service::Base64Url("dua")), std::string::npos);
    ::close(fd);
    app_->Stop();
}

TEST_F(PromptTest, GeminiStreamSendsOnePieceWithTheLaterSystemRow) {
    REQUIRE_PG(db_);
    cfg_.OpenAI.Model = "gemini-2.5-flash";
    // Needed after the change of model, so that service and routes are built anew on it.
    Rewire();
    fake_.reply_ = GeminiReply("Jawaban utuh");
    auto data = Send("", "Halo");
    std::string session(data.at("session_id").as_string());
    // A second system row between the first and the message.
    db_.Exec(
        "INSERT INTO prompts SELECT id || 'x', '0001', NULL, session_id, 'u1', 'system', "
        "'Sistem kedua', true, now() FROM prompts WHERE side = 'system'");
    auto s = Receive(Q(data));
    // The Gemini reply comes whole, so there is one MSG event and no empty closing piece as in the
    // chat stream.
    EXPECT_EQ(s.body, std::string(kStart) + "event: MSG\ndata: " +
                          service::Base64Url("Jawaban utuh") + "\n\n" + kEnd);
    auto sent = fake_.Last();
    // The inserted row's id is the first one's with an x added, so it sorts just behind it. The
    // later system row wins; the two are not joined.
    EXPECT_EQ(sent.at("systemInstruction").at("parts").at(0).at("text"), "Sistem kedua");
    // The system rows travel as the instruction alone and are kept out of the contents.
    EXPECT_EQ(sent.at("contents"),
              (bj::array{bj::object{{"role", "user"},
                                    {"parts", bj::array{bj::object{{"text", "Halo"}}}}}}));
    EXPECT_EQ(db_.Exec("SELECT content FROM prompts WHERE side = 'assistance'"), "Jawaban utuh");
}

TEST_F(PromptTest, GenerationStoresTheRepliedQuestions) {
    REQUIRE_PG(db_);
    // b1 belongs to the current user and b2 to someone else, which separates a missing bank from a
    // foreign one in the cases.
    InsertBank("b1", "u1");
    InsertBank("b2", "u-other");
    // Three questions with options A to D, B being right: 3 rows in soals and 3 x 4 = 12 in
    // jawaban_soals.
    bj::array three;
    for (int i = 1; i <= 3; ++i) {
        bj::array answers;
        for (char c : std::string("ABCD")) {
            answers.push_back(
                bj::object{{"text", std::string("opsi ") + c}, {"is_true", c == 'B'}});
        }
        three.push_back(
            bj::object{{"question", "Soal " + std::to_string(i)}, {"answers", answers}});
    }
    struct Case {
        const char* name;
        std::string type, reply, bank;
        int status;
        std::string soals, options;  // rows added
    };
    const std::string essay = R"([{"question":"Jelaskan fotosintesis","answers":[]}])";
    // A reply that is an object and not a list fails and stores nothing. The fenced case shows two
    // allowances: the code fence is taken off, and answers under the key "anwers" are read as
    // well.
    const std::vector<Case> cases = {
        {"three of four options", "Pilihan ganda", bj::serialize(three), "b1", 200, "3", "12"},
        {"essay without answers", "Esay", essay, "b1", 200, "1", "0"},
        {"object instead of list", "Pilihan ganda", R"({"question":"x","answers":[]})", "b1", 500,
         "0", "0"},
        {"code fence, old key", "esay",
         "```json\n[{\"question\":\"Q\",\"anwers\":[{\"text\":\"a\",\"is_true\":true}]}]\n```",
         "b1", 200, "1", "1"},
        {"no such bank", "Esay", essay, "nope", 500, "0", "0"},
        {"another author's bank", "Esay", essay, "b2", 500, "0", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows of earlier cases stay in the tables, so the counts are compared as differences.
        auto before_soal = std::stoi(db_.Exec("SELECT count(*) FROM soals"));
        auto before_opt = std::stoi(db_.Exec("SELECT count(*) FROM jawaban_soals"));
        auto calls = fake_.Calls();
        fake_.reply_ = ChatReply(c.reply);
        auto v = Generate(c.type, c.bank);
        EXPECT_EQ(v.at("status"), c.status) << bj::serialize(v);
        EXPECT_EQ(std::stoi(db_.Exec("SELECT count(*) FROM soals")) - before_soal,
                  std::stoi(c.soals));
        EXPECT_EQ(std::stoi(db_.Exec("SELECT count(*) FROM jawaban_soals")) - before_opt,
                  std::stoi(c.options));
        if (c.bank != "b1") {
            EXPECT_EQ(fake_.Calls(), calls);  // the bank is checked before any call
        }
    }
    EXPECT_EQ(Generate("Esay", "nope").at("message"), "Data yang diminta tidak ditemukan");
    fake_.reply_ = ChatReply("{}");
    // An object without any fields is refused like the one in the cases: the reply has to be a
    // list.
    EXPECT_EQ(Generate("Esay").at("message"), "oops terjadi kesalahan [AI:]");
    // DISTINCT folds the three questions into one value, so a single "1" shows that they share the
    // type.
    EXPECT_EQ(db_.Exec("SELECT string_agg(DISTINCT tipe_soal::text, ',') FROM soals "
                       "WHERE pertanyaan LIKE 'Soal %'"),
              "1");
    EXPECT_EQ(db_.Exec("SELECT tipe_soal FROM soals WHERE pertanyaan = 'Jelaskan fotosintesis'"),
              "2");
    // Q was requested as "esay" in lower case and is stored as type 1, while "Esay" above gave 2:
    // the spelling has to match exactly.
    EXPECT_EQ(db_.Exec("SELECT tipe_soal FROM soals WHERE pertanyaan = 'Q'"), "1");
    // Labels follow the position in the reply, so the second option becomes B. A boolean joined
    // with || reads true or false, whereas concat_ws in the other queries gives t or f.
    EXPECT_EQ(db_.Exec("SELECT string_agg(j.label_mark || ':' || j.correct || ':' || "
                       "j.text_jawaban, ',' ORDER BY j.label_mark) FROM jawaban_soals j "
                       "JOIN soals s ON s.id = j.soal_id WHERE s.pertanyaan = 'Soal 2'"),
              "A:false:opsi A,B:true:opsi B,C:false:opsi C,D:false:opsi D");

    // The prompt as the model is asked.
    fake_.reply_ = ChatReply(essay);
    // The reply is an essay although multiple choice is asked for; what counts here is the request
    // that was sent.
    Generate("Pilihan ganda");
    auto sent = fake_.Last();
    EXPECT_EQ(sent.at("messages").at(0).at("content").at(0).at("text"),
              "Anda adalah mesin generator soal yang berkomunikasi pakai json");
    std::string user(sent.at("messages").at(1).at("content").at(0).at("text").as_string());
    // rfind with position 0 tests for a prefix. The prompt names the field "anwers" while its
    // example below uses "answers", and the reply decoder accepts both keys.
    EXPECT_EQ(user.rfind("Buatkan soal dengan topik:Fotosintesis\n tipe soal: Pilihan ganda "
                         "dengan total 3, saya hanya menerima response json array object dengan "
                         "field question(string), anwers(",
                         0),
              0u);
    EXPECT_NE(user.find(R"(contohnya: {"question":"Contoh soal","answers":[{"text":"soal opsi A",)"
                        R"("is_true":false},{"text":"soal opsi B","is_true":true},)"),
              std::string::npos);

    // A missing field is refused before anything else.
    auto r = Post("/api/v1/prompt/generate-question",
                  bj::object{{"question_type", "Esay"}, {"topic", "x"}, {"banksoal_id", "b1"}});
    EXPECT_EQ(r.status, 412);
    EXPECT_EQ(testsupport::JsonOf(r.body).at("code"), "12");
}

TEST_F(PromptTest, GeminiGenerationAsksForTheSchema) {
    REQUIRE_PG(db_);
    cfg_.OpenAI.Model = "gemini-2.5-flash";
    Rewire();
    InsertBank("b1", "u1");
    fake_.reply_ = GeminiReply(R"([{"question":"G","answers":[{"text":"a","is_true":true}]}])");
    EXPECT_EQ(Generate("Pilihan ganda").at("status"), 200);
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM jawaban_soals"), "1");
    auto sent = fake_.Last();
    // The chat request opens with a system message; here the whole request sits in the user's
    // text.
    EXPECT_FALSE(sent.as_object().contains("systemInstruction"));
    // Neither the list of fields nor the example appears in this prompt; the shape of the reply is
    // given by the schema checked below.
    EXPECT_EQ(sent.at("contents").at(0).at("parts").at(0).at("text"),
              "Buatkan soal dengan topik:Fotosintesis\n tipe soal: Pilihan ganda dengan total 3, "
              "saya hanya menerima response json array object dengan Field answers buat empty "
              "jika tipe soal adalah Esay");
    // A reference into sent, which therefore has to stay alive until the last check.
    const auto& gc = sent.at("generationConfig");
    EXPECT_EQ(gc.at("responseMimeType"), "application/json");
    // Boost.JSON compares objects without regard to key order but arrays with it, so the two
    // propertyOrdering lists are checked in sequence.
    EXPECT_EQ(gc.at("responseSchema"), bj::parse(R"({"type":"ARRAY","items":{"type":"OBJECT",
        "properties":{"question":{"type":"STRING"},"answers":{"type":"ARRAY","items":{
        "type":"OBJECT","properties":{"text":{"type":"STRING"},"is_true":{"type":"BOOLEAN"}},
        "propertyOrdering":["text","is_true"]}}},"propertyOrdering":["question","answers"]}})"));
}

TEST_F(PromptTest, ASilentProviderEndsAtTheCallsLimit) {
    REQUIRE_PG(db_);
    InsertBank("b1", "u1");
    fake_.hang_ = true;
    // The reply would be stored if it were delivered, so the time limit is what makes the call
    // fail.
    fake_.reply_ = ChatReply(R"([{"question":"late","answers":[]}])");
    // The service is called directly, because the limit is set on the context. The user has to be
    // put there by hand, as no guard runs, and must own the bank.
    base::Ctx ctx;
    ctx.user = std::make_shared<dto::UserData>(me_);
    dto::GenerateSoalReq req{"Esay", "x", "y", "1", "b1"};
    auto st =
        svc_.PromptService->GenerateQuestion(ctx.WithTimeout(std::chrono::milliseconds(200)), req);
    EXPECT_FALSE(st.has_value());
    // The handler is still waiting at this point; the fake's destructor lets it go.
    EXPECT_EQ(db_.Exec("SELECT count(*) FROM soals"), "0");
}

// The AI check on one answer of a participant.
class AiCheckTest : public PromptTest {
protected:
    void SetUp() override {
        // Comes first: the database settings and the tables used below are prepared there.
        PromptTest::SetUp();
        auto pool = component::GetDatabaseConnection(cfg_.Database);
        ASSERT_TRUE(pool.has_value());
        answers_ = repository::NewAiCheck(*pool);
        Insert(db_, testsupport::SoalRow{.id = "s1",
                                         .banksoal_id = "b1",
                                         .tipe_soal = 2,
                                         .pertanyaan = "<p>Apa itu fotosintesis?</p>",
                                         .layout = 0,
                                         .created_at = "now"});
        // An answer row of one participant; the cases differ in the question, the text and the
        // state of correction.
        auto slot = [](const std::string& id, const std::string& soal,
                       const testsupport::Text& jawab) {
            return testsupport::JawabanPesertaRow{.id = id,
                                                  .banksoal_id = "b1",
                                                  .soal_id = soal,
                                                  .peserta_id = "p1",
                                                  .jadwal_id = "j1",
                                                  .jawab = jawab,
                                                  .answered = true};
        };
        auto opinion = slot("a1", "s1", R"({"text":"Proses tumbuhan","images":[]})");
        opinion.ai_opinion = "lama";
        auto checked = slot("a3", "s1", "x");
        checked.checked = true;
        checked.point = 2;
        // a1 carries an older opinion, a2 has a NULL answer, a3 is already corrected with 2
        // points, and a4 refers to a question that does not exist.
        Insert(db_, {opinion, slot("a2", "s1", std::nullopt), checked, slot("a4", "nope", "x")});
    }
    struct Checked {
        bool ok = false;
        dto::EvaluationAiRes res;
        std::string error;
    };
    // Builds the service anew on each call, so a change to cfg_ takes effect without Rewire(). A
    // failure comes back as its message, with an empty result.
    Checked Check(const std::string& id) {
        auto svc = service::NewAiCheck(answers_.get(), &repo_, &cfg_);
        auto r = svc->AiCheck(base::Ctx::Background(), id);
        if (!r) {
            return {false, {}, r.error().message};
        }
        return {true, *r, ""};
    }
    std::string Row(const std::string& id) {
        // The opinion is coalesced because concat_ws would drop a NULL and shift the fields.
        return db_.Exec(
            "SELECT concat_ws('|', coalesce(ai_opinion, 'NULL'), point, checked) "
            "FROM jawaban_pesertas WHERE id = '" +
            id + "'");
    }
    std::unique_ptr<domain::AiCheckRepository> answers_;
};

TEST_F(AiCheckTest, StoresTheOpinionAndReturnsTheMark) {
    REQUIRE_PG(db_);
    fake_.reply_ = ChatReply(R"({"penjelasan":"Cukup tepat","nilai_akhir":0.75})");
    auto r = Check("a1");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.res.id, "a1");
    EXPECT_EQ(r.res.ai_opinion, "Cukup tepat");
    EXPECT_DOUBLE_EQ(r.res.point, 0.75);
    // The mark of 0.75 is returned but not saved: point stays 0 and the answer stays uncorrected.
    // The opinion is the one thing stored.
    EXPECT_EQ(Row("a1"), "Cukup tepat|0|f");
    auto msgs = fake_.Last().at("messages").as_array();
    // The prefix has 36 characters, its closing blank included.
    EXPECT_EQ(std::string(msgs[0].at("content").at(0).at("text").as_string()).substr(0, 36),
              "anda adalah pengoreksi jawaban yang ");
    // Question and answer go in as stored, with the markup of the one and the JSON of the other.
    EXPECT_EQ(msgs[1].at("content").at(0).at("text"),
              "Soal: <p>Apa itu fotosintesis?</p> \n Jawaban siswa: "
              "{\"text\":\"Proses tumbuhan\",\"images\":[]}");

    // A fenced reply decodes to nothing and keeps the opinion stored before;
    // a NULL answer is graded as empty text.
    fake_.reply_ = ChatReply("```json\n{\"penjelasan\":\"x\",\"nilai_akhir\":1}\n```");
    // Unlike question generation, this path does not take the fence off. The call still succeeds,
    // with an empty opinion.
    r = Check("a1");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.res.ai_opinion, "");
    EXPECT_EQ(Row("a1"), "Cukup tepat|0|f");
    Check("a2");
    EXPECT_EQ(fake_.Last().at("messages").at(1).at("content").at(0).at("text"),
              "Soal: <p>Apa itu fotosintesis?</p> \n Jawaban siswa: ");
}

TEST_F(AiCheckTest, RefusalsAndFailures) {
    REQUIRE_PG(db_);
    // If one of these cases did reach the provider, this reply could not be read as a grade.
    fake_.reply_ = "not json at all";
    struct Case {
        const char* name;
        std::string id, error;
    };
    const std::vector<Case> cases = {
        {"no such answer", "zz", "Data yang diminta tidak ditemukan"},
        {"already corrected", "a3", "jawaban peserta telah dicheck"},
        {"no such question", "a4", "Data yang diminta tidak ditemukan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Check(c.id);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
    // The answer, its state and its question are checked before the provider is asked.
    EXPECT_EQ(fake_.Calls(), 0u);

    // A provider that fails, on either path, answers as missing data and
    // keeps the opinion stored before.
    cfg_.OpenAI.BaseURL = "http://127.0.0.1:1/v1/";
    cfg_.OpenAI.GeminiBaseURL = "http://127.0.0.1:1/v1beta";
    // The model name decides which of the two addresses is used, so both paths are tried.
    for (const char* model : {"gpt-4o", "gemini-2.5-flash"}) {
        SCOPED_TRACE(model);
        cfg_.OpenAI.Model = model;
        auto r = Check("a1");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "Data yang diminta tidak ditemukan");
        EXPECT_EQ(Row("a1"), "lama|0|f");
    }

    // With AI off: the empty result, no call.
    cfg_.OpenAI.Active = false;
    auto r = Check("a1");
    // Switched off is not an error: the call succeeds, and the empty id is how a caller can tell.
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.res.id, "");
    EXPECT_EQ(r.res.point, 0);
}

TEST_F(AiCheckTest, GeminiAsksForTheGradeSchema) {
    REQUIRE_PG(db_);
    cfg_.OpenAI.Model = "gemini-2.5-flash";
    fake_.reply_ = GeminiReply(R"({"penjelasan":"Baik","nilai_akhir":1})");
    ::testing::internal::CaptureStdout();
    // Nothing but the check runs while the output is captured, as the whole of it is compared.
    auto r = Check("a2");
    // The model's reply is echoed whole on standard output, one line.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "{\"penjelasan\":\"Baik\",\"nilai_akhir\":1}\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_DOUBLE_EQ(r.res.point, 1);
    // The answer had no opinion before; again the mark of 1 does not reach the row.
    EXPECT_EQ(Row("a2"), "Baik|0|f");
    auto sent = fake_.Last();
    // The grading instruction is part of the user's text here, and the NULL answer leaves nothing
    // after the last colon.
    EXPECT_EQ(sent.at("contents").at(0).at("parts").at(0).at("text"),
              "Beri penilaian dalam skala 0 sampai 1 boleh nilai fraksional beserta penjelasan "
              "pada jawaban peserta berikut ini\nSoal: <p>Apa itu fotosintesis?</p> \n Jawaban "
              "siswa: ");
    EXPECT_EQ(sent.at("generationConfig").at("responseSchema"),
              bj::parse(R"({"type":"OBJECT","properties":{"penjelasan":{"type":"STRING"},
                  "nilai_akhir":{"type":"NUMBER"}},"propertyOrdering":["penjelasan","nilai_akhir"]})"));
}

TEST(AiText, CodeFenceIsUnwrapped) {
    // The word after the opening fence goes away with it. Blanks around the fence are accepted
    // too, while backticks inside a JSON string stay, since the text does not begin with a fence.
    EXPECT_EQ(service::UnwrapCodeFence("```json\n[1]\n```"), "[1]");
    EXPECT_EQ(service::UnwrapCodeFence("  ```\n{}\n```\n"), "{}");
    EXPECT_EQ(service::UnwrapCodeFence("[\"```\"]"), "[\"```\"]");
}

}  // namespace
