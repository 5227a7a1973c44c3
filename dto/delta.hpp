#pragma once

// The paper a participant's front end shows: per answer slot the question,
// its options without anything that tells the key, and the stored answer.

#include <boost/describe/class.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dto/banksoal_req.hpp"
#include "dto/soal.hpp"
#include "internal/util/record.hpp"

namespace dto {

// A JSON value already written (compact, by the JSON writer), passed on as is.
struct JsonText {
    std::string json;
};
inline void WriteValue(std::string& out, const JsonText& v) {
    out += v.json.empty() ? "null" : v.json;
}

// A JSON list written once and shared by many replies; none is "[]".
struct SharedJsonList {
    std::shared_ptr<const std::string> json;
};
inline void WriteValue(std::string& out, const SharedJsonList& v) {
    out += v.json ? *v.json : "[]";
}

// What a slot's question shows whatever the participant.
struct DeltaQuestionFixed {
    std::string question;  // asset addresses filled in
    int tipe_soal = 0;
    int layout = 0;
    bool paper_answer = false;
    std::map<std::string, std::string> supports;
};
BOOST_DESCRIBE_STRUCT(DeltaQuestionFixed, (), (question, tipe_soal, layout, paper_answer, supports))

// A slot's question in the reply: {"id","qanswers", then the fields of
// DeltaQuestionFixed}. The options are drawn anew for each read; the rest is
// written once per question and shared by every read that shows it.
struct DeltaQuestion {
    std::string id;
    JsonText qanswers;
    std::shared_ptr<const std::string> fixed;  // a DeltaQuestionFixed as JSON
};
inline void WriteValue(std::string& out, const DeltaQuestion& q) {
    out += "{\"id\":";
    util::json::WriteString(out, q.id);
    out += ",\"qanswers\":";
    WriteValue(out, q.qanswers);
    if (q.fixed && q.fixed->size() > 2) {
        out += ',';
        out.append(*q.fixed, 1);  // its fields, and the closing brace
    } else {
        out += '}';
    }
}

struct DeltaAnswer {
    std::string id;  // the slot
    JsonText jawab;  // the stored answer, decoded for the question's type
    bool answered = false;
    bool ragu = false;
    std::string paper_code;  // "" for none
    DeltaQuestion question;
};
BOOST_DESCRIBE_STRUCT(DeltaAnswer, (), (id, jawab, answered, ragu, paper_code, question))

struct DeltaQuestionAnswer01 {
    std::string id, text_jawaban;
};
BOOST_DESCRIBE_STRUCT(DeltaQuestionAnswer01, (), (id, text_jawaban))

struct DeltaQuestionAnswer10 {
    std::string key, text;
    bool pos = false;
    bool choose = false;
};
BOOST_DESCRIBE_STRUCT(DeltaQuestionAnswer10, (), (key, text, pos, choose))

struct DeltaAnswer16Pointer {
    std::string id;  // the pointer's pair id
    double x = 0;
    double y = 0;
};
BOOST_DESCRIBE_STRUCT(DeltaAnswer16Pointer, (), (id, x, y))

struct DeltaQuestionAnswer16 {
    std::vector<DeltaAnswer16Pointer> pointers;
    std::vector<IdTextData> options;
};
BOOST_DESCRIBE_STRUCT(DeltaQuestionAnswer16, (), (pointers, options))

// Types 11 and 12: every cell "row_column" with its text, "" where the
// participant fills it in.
struct DeltaMatrix {
    int x_size = 0;
    int y_size = 0;
    std::map<std::string, std::string> data;
};
BOOST_DESCRIBE_STRUCT(DeltaMatrix, (), (x_size, y_size, data))

struct DeltaGrouping {
    std::map<std::string, std::string> header;
    std::vector<IdTextData> groups;  // every item, in an order that tells no group
};
BOOST_DESCRIBE_STRUCT(DeltaGrouping, (), (header, groups))

struct DeltaBlank {
    std::vector<TipeSoal14Place> places;
    std::map<std::string, std::string> sentence;  // position to place id, "" where filled in
};
BOOST_DESCRIBE_STRUCT(DeltaBlank, (), (places, sentence))

// Type 2's decoded answer: the images' public addresses beside the answer.
struct DeltaEssay {
    std::vector<IdTextData> urls;
    FillEsayStudent jawab;
};
BOOST_DESCRIBE_STRUCT(DeltaEssay, (), (urls, jawab))

struct DeltaDetail {
    std::int64_t sisa_waktu = 0;  // seconds left
    bool allow_void = false;
    std::int64_t last_part = 0;
    std::int64_t total_part = 0;
    bool transition = false;
    std::int64_t transition_wait = 0;  // negative once the wait has ended
};
BOOST_DESCRIBE_STRUCT(DeltaDetail,
                      (),
                      (sisa_waktu, allow_void, last_part, total_part, transition, transition_wait))

// The reply of a paper read; finished: the time was over and the attempt has
// just been finished.
struct DeltaRes {
    bool finished = false;
    DeltaDetail detail;
    std::vector<DeltaAnswer> answers;
    SharedJsonList supports;  // the bank's supports, as BanksoalSupportData
};
BOOST_DESCRIBE_STRUCT(DeltaRes, (), (finished, detail, answers, supports))

struct JawabanSubmit {
    std::string id;  // the slot
    std::string jawab;
};
BOOST_DESCRIBE_STRUCT(JawabanSubmit, (), (id, jawab))

struct RaguReq {
    std::string id;
    bool ragu = false;
};
BOOST_DESCRIBE_STRUCT(RaguReq, (), (id, ragu))

struct UploadAnswerReq {
    std::string id;
    std::string base64;  // a data URL
};
BOOST_DESCRIBE_STRUCT(UploadAnswerReq, (), (id, base64))

struct UploadAnswerRes {
    std::string url;
    IdTextData image;
};
BOOST_DESCRIBE_STRUCT(UploadAnswerRes, (), (url, image))

}  // namespace dto
