/*
 * Maps each question type number, 1 to 16, to three C++ types and three texts at compile time.
 * Code that knows the number as a constant picks PaperType<N> and takes from it the record of the
 * options, the shape of the stored answer and the shape of the submitted one. Several types share
 * the same C++ shapes and differ only in their texts, so a change of shape has to be matched in
 * the text beside it.
 */
#pragma once

// What the paper shows of each question type and what a participant sends
// back for it, said once per type: the record of a slot's options
// (qanswers), the stored answer as the paper shows it (jawab), and the text
// submit takes. The API guide describes the paper and the answers from here.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dto/delta.hpp"

namespace dto {

// The options of a type that has none to show (essay, short answer): [].
struct NoOptions {};
// A submitted text taken as it is, not as JSON.
struct PlainAnswer {};

using AnswerMap = std::map<std::string, std::string>;
using AnswerPair = std::array<std::string, 2>;  // [left id, right id]

// Declared without a body on purpose: using the members of a number that has no specialization,
// such as PaperType<17>, fails to compile instead of falling back to a default.
template <int N>
struct PaperType;

// Options: the record of qanswers. Shown: jawab as the paper shows it (null
// where nothing readable is stored yet). Sent: what the text of submit holds.
// The texts say what the front end shows and sends.
template <>
struct PaperType<1> {
    using Options = std::vector<DeltaQuestionAnswer01>;
    using Shown = std::string;
    using Sent = PlainAnswer;
    // As the order may differ between two reads, an answer names the option's id and never its
    // place in the list.
    static constexpr std::string_view kOptions =
        "the options (id, text); shuffled on each read when the schedule's acak_opsi is on";
    // Shown is a plain string and has no null, so "" stands for no answer here, unlike the
    // optional types below.
    static constexpr std::string_view kShown = "the chosen option's id as sent; \"\" for none";
    static constexpr std::string_view kSent =
        "the chosen option's id (an id of qanswers); \"0\" for no answer";
};
// Shown and Sent are different records here: images go in as the upload route's references and
// come back as public addresses, so a shown essay is not in the form submit takes.
template <>
struct PaperType<2> {
    using Options = NoOptions;
    using Shown = std::optional<DeltaEssay>;
    using Sent = FillEsayStudent;
    static constexpr std::string_view kOptions = "none: an essay has no options";
    static constexpr std::string_view kShown =
        "the essay as sent, its images beside it as public addresses (urls); null for none";
    static constexpr std::string_view kSent =
        "JSON {text, images}: the essay's HTML and the images the upload route gave (image of "
        "its reply); staff correct it";
};
// Has the shapes of type 1, but the options keep their stored order.
template <>
struct PaperType<3> {
    using Options = std::vector<DeltaQuestionAnswer01>;
    using Shown = std::string;
    using Sent = PlainAnswer;
    static constexpr std::string_view kOptions =
        "the options (id, text) in stored order; the audio is under supports";
    static constexpr std::string_view kShown = "the chosen option's id as sent; \"\" for none";
    static constexpr std::string_view kSent = "the chosen option's id (an id of qanswers)";
};
// Several choices need a list, so the text is parsed as JSON: choosing a and c sends ["a","c"].
// The optional keeps null, nothing readable stored, apart from an empty list.
template <>
struct PaperType<4> {
    using Options = std::vector<DeltaQuestionAnswer01>;
    using Shown = std::optional<std::vector<std::string>>;
    using Sent = std::vector<std::string>;
    static constexpr std::string_view kOptions =
        "the options (id, text); shuffled on each read when the schedule's acak_opsi is on";
    static constexpr std::string_view kShown = "the chosen options' ids; null for none";
    static constexpr std::string_view kSent = "a JSON list of the chosen options' ids";
};
// Both sides arrive in one mixed list and only choose tells them apart. Joining left L1 to right
// R2 sends [["L1","R2"]]. AnswerPair fixes each sent pair at two ids, while Shown uses plain
// vectors without that limit.
template <>
struct PaperType<5> {
    using Options = std::vector<DeltaQuestionAnswer10>;
    using Shown = std::optional<std::vector<std::vector<std::string>>>;
    using Sent = std::vector<AnswerPair>;
    static constexpr std::string_view kOptions =
        "the left items (choose false) and right items (choose true) mixed in a fresh order on "
        "each read; key is the item's id";
    static constexpr std::string_view kShown = "the pairs as sent; null for none";
    static constexpr std::string_view kSent =
        "a JSON list of [left key, right key] pairs, the keys of qanswers";
};
// Being a PlainAnswer, typed text that happens to look like JSON, such as [1], is still just text.
template <>
struct PaperType<6> {
    using Options = NoOptions;
    using Shown = std::string;
    using Sent = PlainAnswer;
    static constexpr std::string_view kOptions = "none: the participant types the answer";
    static constexpr std::string_view kShown = "the typed text as sent; \"\" for none";
    static constexpr std::string_view kSent = "the typed text";
};
// Putting c first, then a, then b sends {"0":"c","1":"a","2":"b"}. The map sorts its keys as
// strings, so "10" comes before "2"; code that needs the positions in order must compare them as
// numbers.
template <>
struct PaperType<7> {
    using Options = std::vector<IdTextData>;
    using Shown = std::optional<AnswerMap>;
    using Sent = AnswerMap;
    static constexpr std::string_view kOptions =
        "the items (id, text) in a fresh order on each read";
    static constexpr std::string_view kShown = "position to item id as sent; null for none";
    static constexpr std::string_view kSent =
        "a JSON object from position (\"0\" first) to the id of the item put there";
};
// Keyed by statement id, not by position as in type 7: {"s1":"Y","s2":"N"}.
template <>
struct PaperType<8> {
    using Options = std::vector<IdTextData>;
    using Shown = std::optional<AnswerMap>;
    using Sent = AnswerMap;
    static constexpr std::string_view kOptions = "the statements (id, text) in stored order";
    static constexpr std::string_view kShown = "statement id to \"Y\" or \"N\"; null for none";
    static constexpr std::string_view kSent =
        "a JSON object from statement id to \"Y\" (true) or \"N\" (false)";
};
// Each statement carries a comment beside the verdict, so the values are TextRight records and
// AnswerMap does not fit.
template <>
struct PaperType<9> {
    using Options = std::vector<IdTextData>;
    using Shown = std::optional<std::map<std::string, TextRight>>;
    using Sent = std::map<std::string, TextRight>;
    static constexpr std::string_view kOptions = "the statements (id, text) in stored order";
    static constexpr std::string_view kShown = "statement id to {text, right}; null for none";
    static constexpr std::string_view kSent =
        "a JSON object from statement id to {text: a comment, right: \"Y\" agree or \"N\" "
        "disagree}; staff correct it";
};
// Shares the shapes of type 5, but a left key may repeat: [["L1","R1"],["L1","R3"]] joins L1 to
// two right items, which a map keyed by the left id could not hold. The vector type does not
// express the minimum of one pair.
template <>
struct PaperType<10> {
    using Options = std::vector<DeltaQuestionAnswer10>;
    using Shown = std::optional<std::vector<std::vector<std::string>>>;
    using Sent = std::vector<AnswerPair>;
    static constexpr std::string_view kOptions =
        "as type 5; a left item that may take several right ones has pos true";
    static constexpr std::string_view kShown = "the pairs as sent; null for none";
    static constexpr std::string_view kSent =
        "a JSON list of [left key, right key] pairs, at least one; anything else is refused as "
        "fraud";
};
// Rows and columns count from 1, so text written in row 2, column 3 is sent as {"2_3":"text"}.
template <>
struct PaperType<11> {
    using Options = DeltaMatrix;
    using Shown = std::optional<AnswerMap>;
    using Sent = AnswerMap;
    static constexpr std::string_view kOptions =
        "the table: every cell \"row_column\" with its text, \"\" where the participant writes";
    static constexpr std::string_view kShown = "cell key to text as sent; null for none";
    static constexpr std::string_view kSent =
        "a JSON object from cell key \"row_column\" (from \"1_1\") to the text written there";
};
// Same shapes and cell keys as type 11, but the values are marks: ticking row 1, column 2 sends
// {"1_2":"Y"}.
template <>
struct PaperType<12> {
    using Options = DeltaMatrix;
    using Shown = std::optional<AnswerMap>;
    using Sent = AnswerMap;
    static constexpr std::string_view kOptions =
        "the table: every cell \"row_column\" with its text, \"\" where the participant ticks";
    static constexpr std::string_view kShown = "cell key to \"Y\" or \"N\"; null for none";
    static constexpr std::string_view kSent =
        "a JSON object from cell key \"row_column\" to \"Y\" (ticked) or \"N\"";
};
// Items are named by id because their order changes on each read; groups are named by index. Items
// a and c in the first group and b in the second give {"0":["a","c"],"1":["b"]}.
template <>
struct PaperType<13> {
    using Options = DeltaGrouping;
    using Shown = std::optional<std::map<std::string, std::vector<std::string>>>;
    using Sent = std::map<std::string, std::vector<std::string>>;
    static constexpr std::string_view kOptions =
        "the groups' names by index and every item (id, text) in a fresh order on each read";
    static constexpr std::string_view kShown = "group index to item ids as sent; null for none";
    static constexpr std::string_view kSent =
        "a JSON object from group index (\"0\" first) to the list of item ids put in it";
};
// The sentence tells fixed places from blanks: with {"3":"p1","4":""} only position 4 is open, and
// putting p2 there sends {"4":"p2"}.
template <>
struct PaperType<14> {
    using Options = DeltaBlank;
    using Shown = std::optional<AnswerMap>;
    using Sent = AnswerMap;
    static constexpr std::string_view kOptions =
        "the pieces (places) in a fresh order on each read, and the sentence: position to the "
        "id of the fixed piece, \"\" for a blank";
    static constexpr std::string_view kShown = "blank position to piece id as sent; null for none";
    static constexpr std::string_view kSent =
        "a JSON object from blank position to the id of the piece put there";
};
// Works as type 3 does; the image's HTML travels only in the option's text, and the answer is
// still the bare id.
template <>
struct PaperType<15> {
    using Options = std::vector<DeltaQuestionAnswer01>;
    using Shown = std::string;
    using Sent = PlainAnswer;
    static constexpr std::string_view kOptions =
        "the options (id, text: the image's HTML) in stored order";
    static constexpr std::string_view kShown = "the chosen option's id as sent; \"\" for none";
    static constexpr std::string_view kSent = "the chosen option's id (an id of qanswers)";
};
// Points and labels are shuffled separately, so equal places in the two lists mean nothing. The
// point's id is the key and the label's id the value: {"pt1":"lb2"} puts label lb2 on point pt1.
template <>
struct PaperType<16> {
    using Options = DeltaQuestionAnswer16;
    using Shown = std::optional<AnswerMap>;
    using Sent = AnswerMap;
    static constexpr std::string_view kOptions =
        "the points on the image (pointers: id, x, y) and the labels (options: id, text), each "
        "in a fresh order on each read";
    static constexpr std::string_view kShown = "point id to label id as sent; null for none";
    static constexpr std::string_view kSent =
        "a JSON object from a point's id (pointers) to the id of the label put on it (options)";
};

}  // namespace dto
