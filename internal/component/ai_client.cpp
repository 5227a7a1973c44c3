/*
 * Sends prompts to the OpenAI chat and Gemini HTTP APIs and turns their JSON replies into text.
 * The clients build a body and hand it to Post with a sink for the reply's bytes. The two plain
 * calls collect the whole reply and parse it after the status is known; the streaming call parses
 * lines inside the sink as they arrive and passes each delta on at once. The state of a call lives
 * on its stack, and the clients themselves keep just their settings.
 */
#include "internal/component/ai_client.hpp"

#include <string_view>

#include "internal/base/errors.hpp"
#include "internal/component/http_client.hpp"
#include "internal/util/json.hpp"

namespace component {

namespace {

namespace bj = boost::json;

using base::ErrAiCall;

// One POST of a JSON body. sink gets the reply's bytes as they come and may
// refuse more (false), which ends the call.
struct AiExchange {
    // Borrowed from the caller and used in Post without a null test, so it must be set before the
    // exchange starts.
    const base::Ctx* ctx = nullptr;
    std::function<bool(std::string_view)> sink;
};

// The status of the exchange, or the transport's failure.
domain::Result<long> Post(std::string_view family,
                          const std::string& url,
                          const std::vector<std::string>& headers,
                          const std::string& body,
                          std::chrono::milliseconds connect_limit,
                          std::chrono::milliseconds limit,
                          AiExchange& ex) {
    HttpCall call;
    call.method = "POST";
    call.url = url;
    call.headers = headers;
    call.body = body;
    call.connect_limit = connect_limit;
    call.limit = limit;
    call.cancelled = [&ex] { return ex.ctx->Expired(); };  // a call ends with its request
    HttpOutcome out = HttpFetch(call, ex.sink);
    switch (out.end) {
        case HttpOutcome::End::kRefused:
            // A sink that answered false ends up here, whether the listener stopped or the reply
            // grew past its cap.
            return base::ErrAiListenerGone(family);
        case HttpOutcome::End::kCancelled:
            return domain::ErrDeadline();
        case HttpOutcome::End::kFailed:
            return ErrAiCall(family, out.error);
        case HttpOutcome::End::kDone:
            // Done means the exchange completed, nothing more: a 401 or 500 also comes back as a
            // status, and the clients test it.
            break;
    }
    return out.status;
}

// The provider's own words of a refused call, else the start of its reply.
std::string RefusalText(long status, const std::string& reply) {
    // Stands when the reply is no JSON or has no error.message string, such as an HTML page. With
    // {"error":{"message":"bad key"}} and status 401 the result is "status 401: bad key".
    std::string why = reply.substr(0, 300);
    if (auto v = util::json::Parse(reply); v && v->is_object()) {
        const auto* err = v->as_object().if_contains("error");
        if (err != nullptr && err->is_object()) {
            if (const auto* m = err->as_object().if_contains("message"); m && m->is_string()) {
                why = std::string(m->as_string());
            }
        }
    }
    return "status " + std::to_string(status) + ": " + why;
}

std::string ChatBody(const std::string& model,
                     const std::vector<domain::AiMessage>& messages,
                     bool stream) {
    bj::object o;
    o["model"] = model;
    bj::array list;
    for (const auto& m : messages) {
        bj::object part{{"type", "text"}, {"text", m.text}};
        list.push_back(bj::object{{"role", m.role}, {"content", bj::array{part}}});
    }
    o["messages"] = std::move(list);
    // A fixed seed asks the service to repeat its answer for the same prompt as far as it can.
    o["seed"] = 0;
    if (stream) {
        o["stream"] = true;
    }
    return util::json::Write(o);
}

// The text of a message or delta: a string, or a list of text parts.
std::string ContentText(const bj::value* content) {
    if (content == nullptr) {
        return "";
    }
    if (content->is_string()) {
        return std::string(content->as_string());
    }
    // Parts without a string text are passed over, and the rest join without a separator: "a" and
    // "b" give "ab". Content of another kind, null included, gives an empty text.
    std::string out;
    if (content->is_array()) {
        for (const auto& part : content->as_array()) {
            if (part.is_object()) {
                if (const auto* t = part.as_object().if_contains("text"); t && t->is_string()) {
                    out += t->as_string();
                }
            }
        }
    }
    return out;
}

// A delta's text field: absent for a missing or null field.
std::optional<std::string> OptionalText(const bj::value* v) {
    // An empty string still counts as present, so a listener can tell a delta with empty text from
    // one without the field.
    if (v == nullptr || v->is_null()) {
        return std::nullopt;
    }
    return ContentText(v);
}

// Follows the keys through nested objects and answers null once a level is no object or lacks its
// key, so callers test one pointer instead of each level. In {"delta":{"content":"a"}} the keys
// delta and content lead to "a". The pointer leads into v and is valid only as long as v is.
const bj::value* Path(const bj::value& v, std::initializer_list<std::string_view> keys) {
    const bj::value* at = &v;
    for (auto k : keys) {
        if (!at->is_object()) {
            return nullptr;
        }
        at = at->as_object().if_contains(k);
        if (at == nullptr) {
            return nullptr;
        }
    }
    return at;
}

class aiChatClient final : public domain::AiChatClient {
public:
    explicit aiChatClient(AiSettings s) : s_(std::move(s)) {}

    domain::Result<Completion> Chat(const base::Ctx& ctx,
                                    const std::vector<domain::AiMessage>& messages) override {
        std::string reply;
        AiExchange ex;
        ex.ctx = &ctx;
        ex.sink = [&](std::string_view data) {
            reply.append(data);
            return reply.size() <= kMaxReply;
        };
        auto status = Post("openai", Url(), Headers(), ChatBody(s_.model, messages, false),
                           s_.connect_limit, s_.call_limit, ex);
        if (!status) {
            return status.error();
        }
        // Tested before parsing, so that a refusal gives the provider's message and not a
        // completion with no text.
        if (*status < 200 || *status >= 300) {
            return ErrAiCall("openai", RefusalText(*status, reply));
        }
        auto v = util::json::Parse(reply);
        if (!v) {
            return base::ErrAiUnreadable("openai", v.error().message);
        }
        Completion out;
        const bj::value* choices = Path(*v, {"choices"});
        if (choices != nullptr && choices->is_array()) {
            out.choices = static_cast<int>(choices->as_array().size());
            if (!choices->as_array().empty()) {
                out.text = ContentText(Path(choices->as_array()[0], {"message", "content"}));
            }
        }
        return out;
    }

    // Reads "data:" event lines up to the closing [DONE] and answers the joined text. on_delta
    // runs inside the transfer, and its false ends the call. Deltas already passed on are not
    // taken back when the call later fails, so a listener must expect an error after partial text.
    domain::Result<std::string> ChatStream(const base::Ctx& ctx,
                                           const std::vector<domain::AiMessage>& messages,
                                           const OnDelta& on_delta) override {
        std::string whole;
        std::string pending;     // bytes of an event line not yet complete
        std::string error_body;  // a refused call answers plain JSON
        bool done = false;
        AiExchange ex;
        ex.ctx = &ctx;
        ex.sink = [&](std::string_view data) {
            // A chunk can end anywhere, even inside a character, so bytes wait here for their
            // newline. 'data: {"a' followed by '":1}' and a newline becomes one line on the second
            // call.
            pending.append(data);
            std::size_t start = 0;
            for (auto nl = pending.find('\n', start); nl != std::string::npos;
                 nl = pending.find('\n', start)) {
                // Looks into pending, which therefore must not change until the loop is over.
                std::string_view line(pending.data() + start, nl - start);
                start = nl + 1;
                // Lines may end in CR LF; a leftover CR would keep [DONE] from matching.
                if (!line.empty() && line.back() == '\r') {
                    line.remove_suffix(1);
                }
                if (line.rfind("data:", 0) != 0) {
                    // Blank separator lines land here too, harmlessly for a good reply. For a
                    // refused one these lines make up the JSON body; the dropped newlines do not
                    // matter between JSON tokens.
                    error_body.append(line);
                    continue;
                }
                std::string_view payload = line.substr(5);
                while (!payload.empty() && payload.front() == ' ') {
                    payload.remove_prefix(1);
                }
                if (payload == "[DONE]") {
                    // Sets a flag and reads on, because returning false would end a complete
                    // stream as a refused one.
                    done = true;
                    continue;
                }
                auto v = util::json::Parse(payload);
                if (!v) {
                    continue;
                }
                const bj::value* choices = Path(*v, {"choices"});
                if (choices == nullptr || !choices->is_array() || choices->as_array().empty()) {
                    continue;
                }
                const bj::value& first = choices->as_array()[0];
                Delta delta;
                delta.content = OptionalText(Path(first, {"delta", "content"}));
                delta.refusal = OptionalText(Path(first, {"delta", "refusal"}));
                const bj::value* calls = Path(first, {"delta", "tool_calls"});
                delta.tool_call =
                    calls != nullptr && calls->is_array() && !calls->as_array().empty();
                whole += delta.content.value_or("");
                if (!on_delta(delta)) {
                    return false;
                }
            }
            // Drops the finished lines in one go and keeps the tail. With the last newline at
            // index 9, start is 10 and the bytes from there wait for the next chunk; without a
            // newline nothing is removed.
            pending.erase(0, start);
            return whole.size() <= kMaxReply && error_body.size() <= kMaxReply;
        };
        auto status = Post("openai", Url(), Headers(), ChatBody(s_.model, messages, true),
                           s_.connect_limit, s_.stream_limit, ex);
        if (!status) {
            return status.error();
        }
        if (*status < 200 || *status >= 300) {
            // An error body often has no final newline, so its last part is still in pending.
            return ErrAiCall("openai", RefusalText(*status, error_body + pending));
        }
        // A transfer can end normally with the text cut short; without the closing marker the
        // partial text is not returned as an answer.
        if (!done) {
            return base::ErrAiStreamCut("openai");
        }
        return whole;
    }

private:
    // 16 times 1,048,576 bytes, or 16 MiB. The sinks test it after appending, so a reply can pass
    // it by one chunk before the call ends.
    static constexpr std::size_t kMaxReply = 16u << 20;

    std::string Url() const {
        std::string base = s_.openai_base_url;
        // Bases ending in "v1" and "v1/" both give "v1/chat/completions".
        if (!base.empty() && base.back() != '/') {
            base.push_back('/');
        }
        return base + "chat/completions";
    }
    std::vector<std::string> Headers() const {
        return {"Content-Type: application/json", "Authorization: Bearer " + s_.access_key};
    }

    AiSettings s_;
};

// Differs from the chat client in its wire format: the model name goes into the URL instead of the
// body, and the key has its own header.
class geminiClient final : public domain::GeminiClient {
public:
    explicit geminiClient(AiSettings s) : s_(std::move(s)) {}

    domain::Result<std::string> Generate(const base::Ctx& ctx,
                                         const std::vector<domain::AiMessage>& contents,
                                         const Options* options) override {
        // Comes first, so a missing key costs no network call.
        if (s_.access_key.empty()) {
            return base::ErrAiNoKey("gemini");
        }
        bj::object o;
        bj::array list;
        for (const auto& c : contents) {
            list.push_back(
                bj::object{{"role", c.role}, {"parts", bj::array{bj::object{{"text", c.text}}}}});
        }
        o["contents"] = std::move(list);
        if (options != nullptr) {
            if (!options->system_instruction.empty()) {
                o["systemInstruction"] = bj::object{
                    {"parts", bj::array{bj::object{{"text", options->system_instruction}}}}};
            }
            bj::object config;
            if (!options->response_mime_type.empty()) {
                config["responseMimeType"] = options->response_mime_type;
            }
            if (!options->response_schema.empty()) {
                // The schema arrives as JSON text and is parsed so that it nests as an object;
                // written as it is, it would go out as a quoted string. Unreadable text fails
                // here, before anything is sent.
                auto schema = util::json::Parse(options->response_schema);
                if (!schema) {
                    return base::ErrAiSchema("gemini");
                }
                config["responseSchema"] = std::move(*schema);
            }
            if (!config.empty()) {
                o["generationConfig"] = std::move(config);
            }
        }
        std::string base = s_.gemini_base_url;
        if (!base.empty() && base.back() != '/') {
            base.push_back('/');
        }
        std::string url = base + "models/" + s_.model + ":generateContent";
        std::string reply;
        AiExchange ex;
        ex.ctx = &ctx;
        ex.sink = [&](std::string_view data) {
            reply.append(data);
            return reply.size() <= (16u << 20);
        };
        auto status = Post("gemini", url,
                           {"Content-Type: application/json", "x-goog-api-key: " + s_.access_key},
                           util::json::Write(o), s_.connect_limit, s_.call_limit, ex);
        if (!status) {
            return status.error();
        }
        if (*status < 200 || *status >= 300) {
            return ErrAiCall("gemini", RefusalText(*status, reply));
        }
        auto v = util::json::Parse(reply);
        if (!v) {
            return base::ErrAiUnreadable("gemini", v.error().message);
        }
        std::string out;
        // Reads the first candidate and joins its parts in order: "Hel" and "lo" give "Hello". A
        // readable reply without candidates gives an empty text, not an error.
        const bj::value* candidates = Path(*v, {"candidates"});
        if (candidates != nullptr && candidates->is_array() && !candidates->as_array().empty()) {
            const bj::value* parts = Path(candidates->as_array()[0], {"content", "parts"});
            if (parts != nullptr && parts->is_array()) {
                for (const auto& p : parts->as_array()) {
                    out += ContentText(Path(p, {"text"}));
                }
            }
        }
        return out;
    }

private:
    AiSettings s_;
};

}  // namespace

std::unique_ptr<domain::AiChatClient> NewAiChatClient(AiSettings settings) {
    return std::make_unique<aiChatClient>(std::move(settings));
}

std::unique_ptr<domain::GeminiClient> NewGeminiClient(AiSettings settings) {
    return std::make_unique<geminiClient>(std::move(settings));
}

}  // namespace component
