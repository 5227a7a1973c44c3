/*
 * Has a language model grade one student answer and returns the mark with its explanation. AiCheck
 * loads the answer, then the question it belongs to, and joins both into one task text. The
 * configured model decides whether that text goes to Gemini or to the chat client; either reply is
 * decoded by Lenient. A non-empty explanation is stored with the answer, while the mark goes only
 * to the caller.
 */
#include "internal/service/ai_check_service.hpp"

#include <cstdio>

#include "domain/ai.hpp"
#include "domain/ai_check.hpp"
#include "domain/soal.hpp"
#include "internal/component/ai_client.hpp"
#include "internal/service/ai_text.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/record.hpp"

namespace service {

namespace {
using domain::Result;

// Instructions for the chat path: a mark from 0 to 1, fractions allowed, sent as bare JSON. The
// two field names asked for here must match those that Lenient decodes.
constexpr const char* kGraderSystem =
    "anda adalah pengoreksi jawaban yang handal, yang dapat menentukan nilai dari jawaban siswa "
    "dalam skala 0 sampai 1 boleh nilai fraksional, beri response dengan format json penjelasan, "
    "nilai_akhir. cukup kirim jsonnya saja tanpa code format";
// The Gemini path gets no system prompt; this schema fixes the same two fields instead, with the
// explanation ordered before the mark.
constexpr const char* kGradeSchema =
    R"({"type":"OBJECT","properties":{"penjelasan":{"type":"STRING"},)"
    R"("nilai_akhir":{"type":"NUMBER"}},"propertyOrdering":["penjelasan","nilai_akhir"]})";

// Fields that decode keep their values; a reply that does not decode at all
// gives the empty opinion and the mark 0.
dto::EvaluationAiPrompt Lenient(std::string_view text) {
    dto::EvaluationAiPrompt out;
    (void)util::json::Read(text, out);
    return out;
}

class aiCheckService final : public domain::AiCheckService {
public:
    aiCheckService(domain::AiCheckRepository* answers,
                   container::Repository* r,
                   const config::Config* cfg)
        : answers_(answers),
          r_(r),
          cfg_(cfg),
          client_ai_(component::NewAiChatClient(AiSettingsOf(*cfg))) {}

    Result<dto::EvaluationAiRes> AiCheck(const base::Ctx& ctx, const std::string& id) override {
        // When switched off, the caller gets an empty result and no error, and neither the
        // repositories nor a model are called.
        if (!cfg_->OpenAI.Active) {
            return dto::EvaluationAiRes{};
        }
        auto answer = answers_->FindById(ctx, id);
        if (!answer) {
            return hai::LogFail(ctx, "[ID:1725384373]", answer);
        }
        // A read can succeed and still bring no row; the empty Id tells that apart from a failed
        // read.
        if (answer->Id.empty()) {
            hai::PlainError("[ID:1725384699]");
            return domain::ErrDataNotFound();
        }
        // Tested before the question is read and the model is asked, so a corrected answer costs
        // no request and keeps its stored opinion.
        if (answer->Checked) {
            hai::Error(ctx, "[ID:1725384379]", "");
            return domain::ErrAnswerAlreadyCorrect();
        }
        auto soal = r_->SoalRepository->FindById(ctx, answer->SoalId);
        if (!soal) {
            return hai::LogFail(ctx, "[ID:1725384511]", soal);
        }
        if (soal->Id.empty()) {
            hai::PlainError("[ID:1725384692]");
            return domain::ErrDataNotFound();
        }
        // An answer without a text is still sent for grading, with nothing after the label.
        const std::string task =
            "Soal: " + soal->Pertanyaan + " \n Jawaban siswa: " + answer->Jawab.value_or("");
        dto::EvaluationAiPrompt grade;
        // The Gemini client is made anew for each call, while the chat client is made once in the
        // constructor, whichever model is configured.
        if (domain::IsGeminiModel(cfg_->OpenAI.Model)) {
            domain::GeminiClient::Options opts;
            opts.response_mime_type = "application/json";
            opts.response_schema = kGradeSchema;
            auto reply = component::NewGeminiClient(AiSettingsOf(*cfg_))
                             ->Generate(ctx,
                                        {{"user",
                                          "Beri penilaian dalam skala 0 sampai 1 boleh nilai "
                                          "fraksional beserta penjelasan pada jawaban peserta "
                                          "berikut ini\n" +
                                              task}},
                                        &opts);
            if (!reply) {
                hai::Error(ctx, "[ID:NCKL2342]", reply.error().What());
                hai::Error(ctx, "[ID:NKDL234]", "");
                // The caller sees a failed model call as missing data; the real reason is only in
                // the log.
                return domain::ErrDataNotFound();
            }
            // The operator sees what the model answered, whether it decodes
            // or not.
            std::string line = *reply + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
            grade = Lenient(*reply);
        } else {
            auto reply = client_ai_->Chat(ctx, {{"system", kGraderSystem}, {"user", task}});
            if (!reply) {
                hai::Error(ctx, "[ID:1725384622]", reply.error().What());
                hai::Error(ctx, "[ID:NCKL23K23]", "");
                return domain::ErrDataNotFound();
            }
            // With no choices, grade keeps its initial values, so the explanation is empty and
            // nothing is stored below.
            if (reply->choices > 0) {
                grade = Lenient(reply->text);
            }
        }
        // A failure to store leaves the corrector with the opinion on screen.
        if (!grade.penjelasan.empty()) {
            (void)answers_->UpdateAiOpinion(ctx, answer->Id, grade.penjelasan);
        }
        return dto::EvaluationAiRes{answer->Id, grade.penjelasan, grade.nilai_akhir};
    }

private:
    domain::AiCheckRepository* answers_;
    container::Repository* r_;
    const config::Config* cfg_;
    std::unique_ptr<domain::AiChatClient> client_ai_;
};

}  // namespace

std::unique_ptr<domain::AiCheckService> NewAiCheck(domain::AiCheckRepository* answers,
                                                   container::Repository* r,
                                                   const config::Config* cfg) {
    return std::make_unique<aiCheckService>(answers, r, cfg);
}

}  // namespace service
