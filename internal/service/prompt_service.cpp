#include "internal/service/prompt_service.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

#include "domain/ai.hpp"
#include "domain/banksoal.hpp"
#include "domain/db.hpp"
#include "domain/prompt.hpp"
#include "domain/role.hpp"
#include "domain/soal.hpp"
#include "domain/tool.hpp"
#include "dto/auth.hpp"
#include "internal/component/ai_client.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/service/ai_text.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/random.hpp"
#include "internal/util/record.hpp"

namespace service {

namespace {
using domain::Prompt;
using domain::Result;
using domain::Status;

constexpr const char* kStart = "event: START\ndata: start sending the message\n\n";
constexpr const char* kEnd = "event: END\ndata: \n\n";

constexpr const char* kSystemPrompt =
    "Kamu adalah asisten yang sangat membantu di aplikasi bernama Orvandel CBT. Jawablah dengan "
    "sopan dan santai, seperti rekan kerja sendiri. Jangan menjawab apa pun di luar konteks "
    "Orvandel CBT. Jika kamu tidak tahu jawabannya, minta pengguna bertanya ke alamat email "
    "dukungan operator atau grup Telegram Orvandel CBT agar mendapat respons yang lebih cepat.";

constexpr const char* kGeneratorSystem =
    "Anda adalah mesin generator soal yang berkomunikasi pakai json";
constexpr const char* kGeneratorExample =
    R"({"question":"Contoh soal","answers":[{"text":"soal opsi A","is_true":false},)"
    R"({"text":"soal opsi B","is_true":true},{"text":"soal opsi C","is_true":false},)"
    R"({"text":"soal opsi D","is_true":false}]})";
constexpr const char* kQuestionSchema =
    R"({"type":"ARRAY","items":{"type":"OBJECT","properties":{"question":{"type":"STRING"},)"
    R"("answers":{"type":"ARRAY","items":{"type":"OBJECT","properties":{"text":{"type":"STRING"},)"
    R"("is_true":{"type":"BOOLEAN"}},"propertyOrdering":["text","is_true"]}}},)"
    R"("propertyOrdering":["question","answers"]}})";

constexpr auto kTicketLife = std::chrono::seconds(60);
constexpr std::size_t kTicketLength = 32;
constexpr std::size_t kMaxAnswers = 26;

// Ids that sort in the order they were made, also within one millisecond:
// the history of a chat is read back by id.
class UlidClock {
public:
    std::string Next() {
        std::array<unsigned char, 10> fresh{};
        if (!util::RandomBytes(fresh.data(), fresh.size())) {
            throw std::runtime_error("no random bytes for an id");
        }
        auto ms =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
        std::lock_guard<std::mutex> lock(mu_);
        if (ms > last_ms_) {
            last_ms_ = ms;
            entropy_ = fresh;
        } else {
            for (auto i = entropy_.size(); i-- > 0;) {
                if (++entropy_[i] != 0) {
                    break;
                }
            }
        }
        return util::EncodeULID(last_ms_, entropy_);
    }

private:
    std::mutex mu_;
    std::uint64_t last_ms_ = 0;
    std::array<unsigned char, 10> entropy_{};
};

std::string PieceEvent(std::string_view piece) {
    return "event: MSG\ndata: " + Base64Url(piece) + "\n\n";
}

Prompt ReplyRow(std::string id, const std::string& session_id, std::string content) {
    Prompt p;
    p.Id = std::move(id);
    p.SessionId = session_id;
    p.Side = "assistance";
    p.Content = std::move(content);
    p.CreatedAt = std::chrono::system_clock::now();
    return p;
}

class promptService final : public domain::PromptService {
public:
    promptService(container::Repository* r, const config::Config* cfg)
        : r_(r), cfg_(cfg), client_ai_(component::NewAiChatClient(AiSettingsOf(*cfg))) {}

    Result<dto::PromptResponse> Send(const base::Ctx& ctx, const dto::PromptRequest& req) override {
        if (!cfg_->OpenAI.Active) {
            return domain::ErrAiNotActive();
        }
        const std::string user_id = ctx.UserId();
        std::vector<Prompt> rows;
        std::string session_id = req.session_id;
        auto now = std::chrono::system_clock::now();
        if (session_id.empty()) {
            auto tool = r_->ToolRepository->FindByName(ctx, "knowledge_base");
            std::string system =
                tool && !tool->Id.empty() ? std::move(tool->Parameters) : kSystemPrompt;
            session_id = ids_.Next();
            Prompt sys;
            sys.Id = ids_.Next();
            sys.LocationId = req.location_id;
            sys.SessionId = session_id;
            sys.UserId = user_id;
            sys.Side = "system";
            sys.Content = std::move(system);
            sys.Hide = true;
            sys.CreatedAt = now;
            rows.push_back(std::move(sys));
        } else {
            // A conversation is its author's alone.
            auto history = r_->PromptRepository->FindBySessionId(ctx, session_id);
            if (!history) {
                return hai::LogFail(ctx, "[ID:L8608YRHA2]", history);
            }
            for (const auto& p : *history) {
                if (!p.UserId.empty() && p.UserId != user_id) {
                    return domain::ErrPermission();
                }
            }
        }
        Prompt user;
        user.Id = ids_.Next();
        user.SecondaryId = req.location_id2;
        user.SessionId = session_id;
        user.UserId = user_id;
        user.Side = "user";
        user.Content = req.message;
        user.CreatedAt = now;
        rows.push_back(user);
        if (auto st = r_->PromptRepository->SaveAll(ctx, rows); !st) {
            return hai::LogFail(ctx, "[ID:L8608YRHA2]", st);
        }
        auto ticket = util::GenerateRandomString(kTicketLength);
        if (!ticket) {
            return ticket.error();
        }
        IssueTicket(*ticket, session_id);
        return dto::PromptResponse{user.Id, session_id, user.Content, *ticket};
    }

    Status TakeTicket(const base::Ctx&,
                      const std::string& ticket,
                      const std::string& session_id) override {
        std::lock_guard<std::mutex> lock(tickets_mu_);
        auto it = tickets_.find(ticket);
        if (ticket.empty() || it == tickets_.end()) {
            return domain::ErrPermission();
        }
        bool ok = it->second.session_id == session_id &&
                  std::chrono::steady_clock::now() < it->second.expires;
        tickets_.erase(it);
        if (!ok) {
            return domain::ErrPermission();
        }
        return domain::Ok();
    }

    Status SendStream(const base::Ctx& ctx,
                      const EventWriter& write,
                      const std::string& session_id,
                      const std::string&) override {
        write(kStart);
        auto history = r_->PromptRepository->FindBySessionId(ctx, session_id);
        if (!history) {
            return history.error();
        }
        // Only a message still waiting for its reply is answered, and only
        // while AI is on: nothing else reaches the provider.
        if (cfg_->OpenAI.Active && !history->empty() && history->back().Side == "user") {
            if (domain::IsGeminiModel(cfg_->OpenAI.Model)) {
                StreamGemini(ctx, write, session_id, *history);
            } else {
                StreamChat(ctx, write, session_id, *history);
            }
        }
        write(kEnd);
        return domain::Ok();
    }

    Status GenerateQuestion(const base::Ctx& ctx, const dto::GenerateSoalReq& req) override {
        if (!cfg_->OpenAI.Active) {
            return domain::ErrAiNotActive();
        }
        const bool gemini = domain::IsGeminiModel(cfg_->OpenAI.Model);
        auto bank = r_->BanksoalRepository->FindById(ctx, req.banksoal_id);
        if (!bank) {
            return hai::LogFail(ctx, gemini ? "[ID:NCKL23]" : "[ID:V77JP54GU3]", bank);
        }
        if (bank->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        if (!domain::MayChangeBank(ctx, bank->Author)) {
            return domain::ErrPermission();
        }
        const std::string ask = "Buatkan soal dengan topik:" + req.topic +
                                "\n tipe soal: " + req.question_type + " dengan total " +
                                req.total +
                                ", saya hanya menerima response json array object dengan ";
        std::string reply;
        if (gemini) {
            domain::GeminiClient::Options opts;
            opts.response_mime_type = "application/json";
            opts.response_schema = kQuestionSchema;
            auto out =
                component::NewGeminiClient(AiSettingsOf(*cfg_))
                    ->Generate(
                        ctx,
                        {{"user", ask + "Field answers buat empty jika tipe soal adalah Esay"}},
                        &opts);
            if (!out) {
                return hai::LogFail(ctx, "[ID:I22K3NNJ4J2]", out);
            }
            reply = std::move(*out);
        } else {
            const std::string user =
                ask +
                "field question(string), anwers(object dengan field text(string), "
                "is_true(boolean) cukup kirim jsonnya saja tanpa code format contohnya: " +
                kGeneratorExample +
                " pastikan sesuai dengan yang diminta, jangan memberikan jika tidak diminta. "
                "Field answers buat empty jika tipe soal adalah Esay";
            auto out = client_ai_->Chat(ctx, {{"system", kGeneratorSystem}, {"user", user}});
            if (!out) {
                return hai::LogFail(ctx, "[ID:CNK2O23423]", out);
            }
            if (out->choices == 0) {
                return domain::ErrAiServiceError();
            }
            reply = std::move(out->text);
        }
        // A reply that is not the asked list is a failure of the service, not
        // an empty success.
        auto questions =
            util::json::FromJson<std::vector<dto::GenerateAiQuestion>>(UnwrapCodeFence(reply));
        if (!questions) {
            hai::Warn(ctx, "[ID:CNK2O23424] the model's reply is not a list of questions");
            return domain::ErrAiServiceError();
        }
        return SaveQuestions(ctx, req, *questions);
    }

private:
    struct Ticket {
        std::string session_id;
        std::chrono::steady_clock::time_point expires;
    };

    void IssueTicket(const std::string& ticket, const std::string& session_id) {
        auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(tickets_mu_);
        for (auto it = tickets_.begin(); it != tickets_.end();) {
            it = it->second.expires <= now ? tickets_.erase(it) : std::next(it);
        }
        tickets_[ticket] = Ticket{session_id, now + kTicketLife};
    }

    void StreamChat(const base::Ctx& ctx,
                    const EventWriter& write,
                    const std::string& session_id,
                    const std::vector<Prompt>& history) {
        std::vector<domain::AiMessage> messages;
        for (const auto& p : history) {
            if (p.Side == "system" || p.Side == "user") {
                messages.push_back({p.Side, p.Content});
            } else if (p.Side == "assistance") {
                messages.push_back({"assistant", p.Content});
            }
        }
        bool text_seen = false;
        std::string refusal;
        bool in_refusal = false;
        auto whole =
            client_ai_->ChatStream(ctx, messages, [&](const domain::AiChatClient::Delta& d) {
                text_seen = text_seen || d.content.has_value();
                if (in_refusal && !d.refusal) {
                    RefusalFinished(refusal);
                    refusal.clear();
                }
                in_refusal = d.refusal.has_value();
                refusal += d.refusal.value_or("");
                if (d.tool_call) {
                    return true;
                }
                return write(PieceEvent(d.content.value_or("")));
            });
        if (!whole) {
            hai::Error(ctx, "[ID:B42NEAW12D]", whole.error().What());
            return;
        }
        if (in_refusal) {
            RefusalFinished(refusal);
        }
        // A refusal alone is no reply. A failure to store leaves the client
        // with the reply and the history without it.
        if (text_seen) {
            (void)r_->PromptRepository->Save(ctx, ReplyRow(ids_.Next(), session_id, *whole));
        }
    }

    // The operator's record of what the model declined, beside the log.
    static void RefusalFinished(const std::string& text) {
        std::string line = "Refusal stream finished: " + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }

    void StreamGemini(const base::Ctx& ctx,
                      const EventWriter& write,
                      const std::string& session_id,
                      const std::vector<Prompt>& history) {
        domain::GeminiClient::Options opts;
        bool has_system = false;
        std::vector<domain::AiMessage> contents;
        for (const auto& p : history) {
            if (p.Side == "system") {
                opts.system_instruction = p.Content;
                has_system = true;
            } else if (p.Side == "user") {
                contents.push_back({"user", p.Content});
            } else if (p.Side == "assistance") {
                contents.push_back({"model", p.Content});
            }
        }
        auto reply = component::NewGeminiClient(AiSettingsOf(*cfg_))
                         ->Generate(ctx, contents, has_system ? &opts : nullptr);
        if (!reply) {
            hai::Error(ctx, "[ID:NCK3L4]", reply.error().What());
            return;
        }
        write(PieceEvent(*reply));
        (void)r_->PromptRepository->Save(ctx, ReplyRow(ids_.Next(), session_id, *reply));
    }

    Status SaveQuestions(const base::Ctx& ctx,
                         const dto::GenerateSoalReq& req,
                         const std::vector<dto::GenerateAiQuestion>& questions) {
        auto now = std::chrono::system_clock::now();
        std::vector<domain::Soal> soals;
        std::vector<domain::JawabanSoal> options;
        for (const auto& q : questions) {
            const auto& answers = q.answers.empty() ? q.anwers : q.answers;
            // Options are labelled "A" to "Z": a question with more cannot be
            // stored as asked, and none of the reply is.
            if (answers.size() > kMaxAnswers) {
                return domain::ErrAiServiceError();
            }
            domain::Soal s;
            s.Id = util::NewUUID();
            s.BanksoalId = req.banksoal_id;
            s.TipeSoal = req.question_type == "Esay" ? 2 : 1;
            s.Pertanyaan = q.question;
            s.CreatedAt = now;
            for (std::size_t i = 0; i < answers.size(); ++i) {
                domain::JawabanSoal o;
                o.Id = util::NewUUID();
                o.SoalId = s.Id;
                o.TextJawaban = answers[i].text;
                o.Correct = answers[i].is_true;
                o.LabelMark = std::string(1, static_cast<char>('A' + i));
                o.CreatedAt = now;
                options.push_back(std::move(o));
            }
            soals.push_back(std::move(s));
        }
        if (soals.empty()) {
            return domain::Ok();
        }
        auto begun = r_->DbRepository->Begin(ctx);
        if (!begun) {
            hai::Error(ctx, "[ID:JSSFQGXTLM]", begun.error().What());
            return domain::ErrAiServiceError();
        }
        repository::TxScope tx(ctx, std::move(*begun));
        if (auto st = r_->SoalRepository->SaveAll(*tx, soals); !st) {
            hai::Error(ctx, "[ID:OQM9AJPC5E]", st.error().What());
            return domain::ErrAiServiceError();
        }
        if (!options.empty()) {
            if (auto st = r_->JawabanSoalRepository->SaveAll(*tx, options); !st) {
                hai::Error(ctx, "[ID:P7JXPW5897]", st.error().What());
                return domain::ErrAiServiceError();
            }
        }
        if (auto st = tx.Commit(); !st) {
            hai::Error(ctx, "[ID:HLYKYW45UD]", st.error().What());
            return domain::ErrAiServiceError();
        }
        return domain::Ok();
    }

    container::Repository* r_;
    const config::Config* cfg_;
    std::unique_ptr<domain::AiChatClient> client_ai_;
    UlidClock ids_;
    std::mutex tickets_mu_;
    std::map<std::string, Ticket> tickets_;
};

}  // namespace

std::unique_ptr<domain::PromptService> NewPrompt(container::Repository* r,
                                                 const config::Config* cfg) {
    return std::make_unique<promptService>(r, cfg);
}

}  // namespace service
