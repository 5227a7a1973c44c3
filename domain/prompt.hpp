#pragma once

#include <boost/describe/class.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/db.hpp"
#include "dto/prompt.hpp"
#include "dto/prompt_req.hpp"

namespace domain {

// A row of prompts: one message of a chat. Ids are ULIDs that sort in the
// order the rows were made, so the history is read by id.
struct Prompt {
    std::string Id, LocationId;
    std::optional<std::string> SecondaryId;
    std::string SessionId, UserId;
    std::string Side;  // "system", "user" or "assistance" (a model reply)
    std::string Content;
    bool Hide = false;
    base::NullTime CreatedAt;
};
BOOST_DESCRIBE_STRUCT(
    Prompt, (), (Id, LocationId, SecondaryId, SessionId, UserId, Side, Content, Hide, CreatedAt))

class PromptRepository {
public:
    virtual ~PromptRepository() = default;
    virtual Status Save(Exec db, const Prompt& p) = 0;
    // Every row in one statement; nothing for an empty list.
    virtual Status SaveAll(Exec db, const std::vector<Prompt>& list) = 0;
    // Ascending id.
    virtual Result<std::vector<Prompt>> FindBySessionId(Exec db, const std::string& session_id) = 0;
    // Ascending id.
    virtual Result<std::vector<Prompt>> FindByUserId(Exec db,
                                                     const std::string& user_id,
                                                     const std::string& location_id) = 0;
    virtual Result<std::vector<Prompt>> FindByUserIdAndSessionId(Exec db,
                                                                 const std::string& user_id,
                                                                 const std::string& session_id) = 0;
};

class PromptService {
public:
    // Writes one event and sends it to the client at once; false when the
    // client has gone.
    using EventWriter = std::function<bool(std::string_view event)>;

    virtual ~PromptService() = default;
    virtual Result<dto::PromptResponse> Send(const base::Ctx& ctx,
                                             const dto::PromptRequest& req) = 0;
    // Uses up the ticket; fails unless it was given, less than a minute ago,
    // for this session.
    virtual Status TakeTicket(const base::Ctx& ctx,
                              const std::string& ticket,
                              const std::string& session_id) = 0;
    // Streams the model's reply to the last message of the session and stores
    // it. The session is one whose ticket was taken.
    virtual Status SendStream(const base::Ctx& ctx,
                              const EventWriter& write,
                              const std::string& session_id,
                              const std::string& location_id) = 0;
    virtual Status GenerateQuestion(const base::Ctx& ctx, const dto::GenerateSoalReq& req) = 0;
};

}  // namespace domain
