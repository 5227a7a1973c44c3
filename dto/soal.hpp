#pragma once

// Questions as the editor sends them, the layouts of their stored answer keys
// and participant answers, and the records in which staff see them. JSON keys
// are the member names, in declared order; a list the editor did not send
// stays null (an absent optional), so it is written back as null.

#include <boost/describe/class.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dto/competence_req.hpp"
#include "dto/pagination.hpp"
#include "dto/tipe_soal.hpp"
#include "internal/base/types.hpp"

namespace dto {

template <typename T>
using List = std::optional<std::vector<T>>;

// The items of a list that may be null.
template <typename T>
const std::vector<T>& Items(const List<T>& list) {
    static const std::vector<T> kNone;
    return list ? *list : kNone;
}

// Stored layouts.

struct IdTextData {
    std::string id, text;
};
BOOST_DESCRIBE_STRUCT(IdTextData, (), (id, text))

struct IdTextRightData {
    std::string id, text, right;
};
BOOST_DESCRIBE_STRUCT(IdTextRightData, (), (id, text, right))

struct TextRight {
    std::string text, right;
};
BOOST_DESCRIBE_STRUCT(TextRight, (), (text, right))

struct FillableDstData {
    std::string id, text;
    bool fillable = false;
};
BOOST_DESCRIBE_STRUCT(FillableDstData, (), (id, text, fillable))

// A table; cell keys are "row_column" in decimal, row 0 the header row. A
// cell is fillable when both its indexes are above 0.
struct FillableData {
    int x_size = 0;  // columns
    int y_size = 0;  // rows, the header row included
    std::map<std::string, FillableDstData> data;
};
BOOST_DESCRIBE_STRUCT(FillableData, (), (x_size, y_size, data))

struct FillDestaHeadGroup {
    std::map<std::string, std::string> header;                         // group index to name
    std::map<std::string, std::map<std::string, std::string>> groups;  // index to id to text
};
BOOST_DESCRIBE_STRUCT(FillDestaHeadGroup, (), (header, groups))

struct TipeSoal14Place {
    std::string id, text;
    bool fillable = false;
};
BOOST_DESCRIBE_STRUCT(TipeSoal14Place, (), (id, text, fillable))

// x and y are pixels from the left and top of the image shown 780 wide.
struct TipeSoal16Pointer {
    double x = 0;
    double y = 0;
    std::string pair_id, id;
    std::string content;  // the label
};
BOOST_DESCRIBE_STRUCT(TipeSoal16Pointer, (), (x, y, pair_id, id, content))

struct TipeSoal16Question {
    std::string text;   // the question HTML
    std::string image;  // asset address in placeholder form
};
BOOST_DESCRIBE_STRUCT(TipeSoal16Question, (), (text, image))

struct FillEsayStudent {
    std::string text;
    std::vector<IdTextData> images;  // id: the image's id, text: its storage path
};
BOOST_DESCRIBE_STRUCT(FillEsayStudent, (), (text, images))

// The editor record and its sub-objects.

struct TipeSoal1Option {
    std::string id;  // "" for a new option
    bool is_correct = false;
    std::string literal;
};
BOOST_DESCRIBE_STRUCT(TipeSoal1Option, (), (id, is_correct, literal))

struct TipeSoal1 {
    std::string question;
    List<TipeSoal1Option> options;
};
BOOST_DESCRIBE_STRUCT(TipeSoal1, (), (question, options))
using TipeSoal4 = TipeSoal1;

struct TipeSoal2 {
    std::string question, reference;
    bool paper_answer = false;
};
BOOST_DESCRIBE_STRUCT(TipeSoal2, (), (question, reference, paper_answer))

struct TipeSoal3 {
    std::string question;
    std::string direction;  // the code of one of the bank's support entries
    std::string audio;      // asset URL of the audio file
    List<TipeSoal1Option> options;
};
BOOST_DESCRIBE_STRUCT(TipeSoal3, (), (question, direction, audio, options))

struct TipeSoalPair {
    std::string id;  // the pair row's id
    std::string left_id, left, right_id, right;
};
BOOST_DESCRIBE_STRUCT(TipeSoalPair, (), (id, left_id, left, right_id, right))

struct TipeSoal5 {
    std::string question;
    List<TipeSoalPair> pairs;
};
BOOST_DESCRIBE_STRUCT(TipeSoal5, (), (question, pairs))

struct TipeSoal6 {
    std::string answer_id;  // the key row's id
    std::string question;
    bool case_sensitive = false;
    List<std::string> answers;
};
BOOST_DESCRIBE_STRUCT(TipeSoal6, (), (answer_id, question, case_sensitive, answers))

struct TipeSoal7 {
    std::string answer_id, question;
    List<IdTextData> items;  // in the right order
};
BOOST_DESCRIBE_STRUCT(TipeSoal7, (), (answer_id, question, items))

struct TipeSoal8Option {
    std::string id, right, text;
};
BOOST_DESCRIBE_STRUCT(TipeSoal8Option, (), (id, right, text))

struct TipeSoal8 {
    std::string answer_id, question;
    List<TipeSoal8Option> items;
};
BOOST_DESCRIBE_STRUCT(TipeSoal8, (), (answer_id, question, items))

struct TipeSoal9 {
    std::string answer_id, question;
    List<IdTextData> items;
};
BOOST_DESCRIBE_STRUCT(TipeSoal9, (), (answer_id, question, items))

struct TipeSoal10 {
    std::string question;
    List<std::string> answer_pair_ids;  // ids of the pair rows, by position
    List<std::string> answer_wd_ids;    // ids of the unmatched-item rows, by position
    List<TipeSoalPair> pairs;
    List<IdTextData> codomainsNoDomains;  // right-hand items that match nothing
};
BOOST_DESCRIBE_STRUCT(TipeSoal10,
                      (),
                      (question, answer_pair_ids, answer_wd_ids, pairs, codomainsNoDomains))

// Types 11 and 12: header is the table's first row, each matrix list a further
// row starting with its row header. Type 13: header lists the groups, matrix
// list i the items of group i.
struct TipeSoal11 {
    std::string answer_id, question;
    List<IdTextData> header;
    List<std::vector<IdTextData>> matrix;
};
BOOST_DESCRIBE_STRUCT(TipeSoal11, (), (answer_id, question, header, matrix))

struct TipeSoal14 {
    std::string answer_id, question;
    List<TipeSoal14Place> places;  // in sentence order
};
BOOST_DESCRIBE_STRUCT(TipeSoal14, (), (answer_id, question, places))

struct TipeSoal16 {
    std::string image;  // asset URL
    std::string question;
    List<TipeSoal16Pointer> pointers;
};
BOOST_DESCRIBE_STRUCT(TipeSoal16, (), (image, question, pointers))

// Body of question create and update, reply of the reload. Only the sub-object
// of the record's own type is read; type 15 has none.
struct CreateSoalReq {
    std::string id;           // from the path, never from JSON
    bool used = false;        // replies: participants have answered the question
    std::string banksoal_id;  // from the query or the stored question, never from JSON
    int tipe_soal = 0;
    std::string competence_item_id;  // "" for none
    bool case_sensitive = false;     // returned as stored; the builder never reads it
    bool absolute_eval = false;
    int layout = 0;
    TipeSoal1 tipe_soal_1;
    TipeSoal2 tipe_soal_2;
    TipeSoal3 tipe_soal_3;
    TipeSoal4 tipe_soal_4;
    TipeSoal5 tipe_soal_5;
    TipeSoal6 tipe_soal_6;
    TipeSoal7 tipe_soal_7;
    TipeSoal8 tipe_soal_8;
    TipeSoal9 tipe_soal_9;
    TipeSoal10 tipe_soal_10;
    TipeSoal11 tipe_soal_11;
    TipeSoal11 tipe_soal_12;
    TipeSoal11 tipe_soal_13;
    TipeSoal14 tipe_soal_14;
    TipeSoal16 tipe_soal_16;
};
BOOST_DESCRIBE_STRUCT(CreateSoalReq,
                      (),
                      (used,
                       tipe_soal,
                       competence_item_id,
                       case_sensitive,
                       absolute_eval,
                       layout,
                       tipe_soal_1,
                       tipe_soal_2,
                       tipe_soal_3,
                       tipe_soal_4,
                       tipe_soal_5,
                       tipe_soal_6,
                       tipe_soal_7,
                       tipe_soal_8,
                       tipe_soal_9,
                       tipe_soal_10,
                       tipe_soal_11,
                       tipe_soal_12,
                       tipe_soal_13,
                       tipe_soal_14,
                       tipe_soal_16))

// The staff list's filter, from query keys.
struct QuerySoal {
    PaginationReq page;
    std::string banksoal_id;
    int tipe_soal = 0;  // 0: every type
};

// Body of the re-sequencing of one question.
struct SoalSequenceReq {
    std::string soal_id;
    int sequence = 0;
};
BOOST_DESCRIBE_STRUCT(SoalSequenceReq, (), (soal_id, sequence))

// Replies.

struct JawabanSoalData {
    std::string id, soal_id;
    std::string text_jawaban;  // placeholder filled; "" for NULL
    bool correct = false;
    std::string label_mark;  // "" for NULL
};
BOOST_DESCRIBE_STRUCT(JawabanSoalData, (), (id, soal_id, text_jawaban, correct, label_mark))

struct SoalData {
    std::string id, banksoal_id;
    int tipe_soal = 0;
    bool case_sensitive = false;
    std::string pertanyaan;  // placeholder filled
    int layout = 0;
    bool absolute_eval = false;
    int sequence = 0;
    bool paper_answer = false;
    std::string created_at;  // local time, "05 Mar 24 14:07 +0700"
    std::map<std::string, std::string> supports;
    List<JawabanSoalData> jawabans;  // null for a question without rows
    std::string competence_item_id;
    CompetenceItemData competence_item;
};
BOOST_DESCRIBE_STRUCT(SoalData,
                      (),
                      (id,
                       banksoal_id,
                       tipe_soal,
                       case_sensitive,
                       pertanyaan,
                       layout,
                       absolute_eval,
                       sequence,
                       paper_answer,
                       created_at,
                       supports,
                       jawabans,
                       competence_item_id,
                       competence_item))

}  // namespace dto
