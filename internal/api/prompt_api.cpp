#include "internal/api/prompt_api.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "container/container.hpp"
#include "domain/prompt.hpp"
#include "internal/api/reply.hpp"
#include "internal/api/route.hpp"

namespace api {

namespace {

// What the producer of a stream and the sender of its chunks share.
struct Channel {
    std::mutex mu;
    std::condition_variable ready;
    std::deque<std::string> events;
    bool done = false;  // the producer has written its last event
    bool gone = false;  // the client has gone: the producer stops at its next event

    bool Push(std::string_view event) {
        std::lock_guard<std::mutex> lock(mu);
        if (gone) {
            return false;
        }
        events.emplace_back(event);
        ready.notify_one();
        return true;
    }
    void Finish() {
        std::lock_guard<std::mutex> lock(mu);
        done = true;
        ready.notify_one();
    }
};

// Runs the service's stream on a thread of its own and hands its events to
// the web layer, which sends each chunk as soon as it is returned. The
// service writes events as the provider sends pieces; the web layer asks for
// chunks: the channel joins the two.
class EventPump {
public:
    EventPump(domain::PromptService* svc,
              base::Ctx ctx,
              std::string session_id,
              std::string location_id)
        : ch_(std::make_shared<Channel>()) {
        auto ch = ch_;
        producer_ = std::thread([ch, svc, ctx = std::move(ctx), session_id = std::move(session_id),
                                 location_id = std::move(location_id)] {
            try {
                (void)svc->SendStream(
                    ctx, [&ch](std::string_view e) { return ch->Push(e); }, session_id,
                    location_id);
            } catch (...) {
            }
            ch->Finish();
        });
    }
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    ~EventPump() {
        bool done = false;
        {
            std::lock_guard<std::mutex> lock(ch_->mu);
            ch_->gone = true;
            done = ch_->done;
        }
        // A producer still waiting on a silent provider ends at the stream's
        // time limit; the reply's sender must not wait for it.
        if (done) {
            producer_.join();
        } else {
            producer_.detach();
        }
    }

    // The events written since the last call; false after the last one.
    bool Next(std::string& chunk) {
        std::unique_lock<std::mutex> lock(ch_->mu);
        ch_->ready.wait(lock, [&] { return !ch_->events.empty() || ch_->done; });
        while (!ch_->events.empty()) {
            chunk += ch_->events.front();
            ch_->events.pop_front();
        }
        return !ch_->done;
    }

private:
    std::shared_ptr<Channel> ch_;
    std::thread producer_;
};

}  // namespace

void NewPrompt(web::App& app, container::Service* s, const middleware::Guards& g) {
    using std::chrono::seconds;
    auto& prompts = s->PromptService;

    Route(app, g, "GET", "/api/v1/prompt-receive",
          [&prompts](web::Request& req, web::Response& res) {
              std::string session_id = req.Query("sessionId");
              if (!prompts->TakeTicket(req.ctx, req.Query("ticket"), session_id)) {
                  FailWith(res, 401, domain::ErrUnauthenticated().message);
                  return;
              }
              res.status = 200;
              res.Set("Content-Type", "text/event-stream");
              res.Set("Cache-Control", "no-cache");
              res.no_compress = true;  // a compressor would hold pieces back
              auto pump = std::make_shared<EventPump>(prompts.get(), req.ctx.WithoutDeadline(),
                                                      session_id, req.Query("locationId"));
              res.stream = [pump](std::string& chunk) { return pump->Next(chunk); };
          });

    Route(app, g, "POST", "/api/v1/prompt", [&prompts](web::Request& req, web::Response& res) {
        if (auto in = Decode<dto::PromptRequest>(req, res, {}, Answer::kReaderWords)) {
            Reply(res, prompts->Send(req.ctx, *in));
        }
    });

    // The limit covers the provider's answer as well as the saving after it.
    Route(app, g, "POST", "/api/v1/prompt/generate-question",
          [&prompts](web::Request& req, web::Response& res) {
              if (auto in = Decode<dto::GenerateSoalReq>(req, res, dto::kGenerateSoalReqRules)) {
                  Reply(res, prompts->GenerateQuestion(req.Limit(seconds(120)), *in));
              }
          });
}

}  // namespace api
