#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "dto/evaluation.hpp"

namespace dto {

// A chat message posted by a staff member; no field is validated.
struct PromptRequest {
    std::string location_id;   // where the chat is held (the page's record)
    std::string location_id2;  // a second record the message is about
    std::string session_id;    // empty for a new conversation
    std::string message;
};
BOOST_DESCRIBE_STRUCT(PromptRequest, (), (location_id, location_id2, session_id, message))

// The stored message. ticket opens the reply stream of this session once,
// within a minute: an event source sends no headers, so it cannot carry the
// bearer token.
struct PromptResponse {
    std::string id;
    std::string session_id;
    std::string message;
    std::string ticket;  // for GET /api/v1/prompt-receive
};
BOOST_DESCRIBE_STRUCT(PromptResponse, (), (id, session_id, message, ticket))

// One answer of a generated question.
struct GenerateAiAnswerQuestion {
    std::string text;
    bool is_true = false;
};
BOOST_DESCRIBE_STRUCT(GenerateAiAnswerQuestion, (), (text, is_true))

// One generated question. The prompt of the chat path misspells the answers
// key, so models answer with either spelling.
struct GenerateAiQuestion {
    std::string question;
    std::vector<GenerateAiAnswerQuestion> answers;
    std::vector<GenerateAiAnswerQuestion> anwers;
};
BOOST_DESCRIBE_STRUCT(GenerateAiQuestion, (), (question, answers, anwers))

// The JSON object the model is asked to grade with.
struct EvaluationAiPrompt {
    std::string penjelasan;
    double nilai_akhir = 0;
};
BOOST_DESCRIBE_STRUCT(EvaluationAiPrompt, (), (penjelasan, nilai_akhir))

}  // namespace dto
