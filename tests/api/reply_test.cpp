/*
 * Pins how api::Fail and api::Decode turn an error and a route's Answer into a status and a body.
 * Both tests walk a table, hand a fresh Response to the call and let ExpectReply compare it with a
 * Want, so one checker serves bare replies and JSON envelopes alike. Several rows repeat an error
 * on a second route, to show that one route's special answer does not reach the other.
 */
#include "internal/api/reply.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "internal/util/record.hpp"

namespace {

namespace bj = boost::json;
using api::Answer;
using K = domain::Error::Kind;

struct Want {
    int status;
    std::string json;  // empty: the bare reply of the status
};

// A bare reply must equal the reason phrase of its status, so a 400 reads "Bad Request". An
// envelope is compared as parsed JSON, so the order of its keys does not matter.
void ExpectReply(const web::Response& res, const Want& want) {
    EXPECT_EQ(res.status, want.status);
    if (want.json.empty()) {
        EXPECT_EQ(res.body, web::ReasonPhrase(want.status));
    } else {
        // The envelope's time of reply is the clock's, not the route's.
        bj::value got = bj::parse(res.body);
        // A fatal assertion leaves only this helper, not the calling test, so the table loop still
        // goes on to its next row.
        ASSERT_TRUE(got.is_object()) << res.body;
        got.as_object().erase("timestamp");
        EXPECT_EQ(got, bj::parse(want.json)) << res.body;
    }
}

// A route's own answer holds for its own kind only, and on no other route.
TEST(ReplyFail, AnswersEachRouteItsOwnWay) {
    struct Case {
        const char* name;
        Answer route;
        domain::Error err;
        Want want;
    };
    // Keeps its message as a 500 with code "01" on kUsual and kLogin alike; kBare500 drops the
    // message.
    const domain::Error other{K::kInternal, "x gagal"};
    // Put together at run time from the shared message sources, so rewording them does not break
    // the row. Both texts are pasted in unescaped and must not hold quotes or backslashes.
    const std::string supports = R"({"code":"12","message":")" + domain::ErrValidation().message +
                                 R"(","data":{"supports":[")" +
                                 util::ValidateTranslate("max", "", "Supports") + R"("]}})";
    // The route is part of the key: kUnstorable is a bare 400 under kUsual but a bare 500 under
    // kBare500.
    std::vector<Case> cases = {
        {"usual", Answer::kUsual, other, {500, R"({"code":"01","message":"x gagal","data":""})"}},
        {"unstorable", Answer::kUsual, {K::kUnstorable, "too long"}, {400, ""}},
        {"login unknown user",
         Answer::kLogin,
         domain::ErrUserNotFound(),
         {400, R"({"code":"01","message":"user tidak ditemukan","data":""})"}},
        {"unknown user elsewhere",
         Answer::kUsual,
         domain::ErrUserNotFound(),
         {500, R"({"code":"01","message":"user tidak ditemukan","data":""})"}},
        {"login other",
         Answer::kLogin,
         other,
         {500, R"({"code":"01","message":"x gagal","data":""})"}},
        {"participant login",
         Answer::kPesertaLogin,
         domain::ErrPesertaAuthPFailed(),
         {400,
          R"({"code":"01","message":"Gagal authentikasi, pastikan no-ujian dan password yang dimasukkan sesuai","data":""})"}},
        {"paper without exam",
         Answer::kDelta,
         domain::ErrUjianNotFound(),
         {400,
          R"({"code":"17","message":"ujian tidak ditemukan, silakan kembali ke halaman sebelumnya","data":""})"}},
        {"question of no bank",
         Answer::kSoalCreate,
         domain::ErrBanksoalNotFound(),
         {400, R"({"code":"01","message":"banksoal tidak ditemukan","data":""})"}},
        {"no bank on another editor route",
         Answer::kReaderWords,
         domain::ErrBanksoalNotFound(),
         {500, R"({"code":"01","message":"banksoal tidak ditemukan","data":""})"}},
        {"supports too large", Answer::kSupports, domain::ErrValidation(), {412, supports}},
        {"validation elsewhere",
         Answer::kUsual,
         domain::ErrValidation(),
         {500,
          R"({"code":"01","message":")" + domain::ErrValidation().message + R"(","data":""})"}},
        {"focus counter", Answer::kBare500, other, {500, ""}},
        {"focus counter, database down", Answer::kBare500, {K::kSystem, "db down"}, {500, ""}},
        {"focus counter, unstorable", Answer::kBare500, {K::kUnstorable, "too long"}, {500, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web::Response res;
        api::Fail(res, c.err, c.route);
        ExpectReply(res, c.want);
    }
}

struct Record {
    std::string name;
};
BOOST_DESCRIBE_STRUCT(Record, (), (name))

// An unreadable body: the bare 400, or the route's own answer.
TEST(ReplyDecode, AnswersAnUnreadableBodyByRoute) {
    // Well-formed JSON whose number cannot go into the string field, so the refusal comes from the
    // type and not from the syntax.
    const std::string text = R"({"name": 5})";
    Record probe;
    // Reading the text directly yields the message that the envelope rows below expect from
    // Decode.
    auto read = util::json::Read(text, probe);
    ASSERT_FALSE(read);
    struct Case {
        const char* name;
        Answer route;
        Want want;
    };
    // The reader's message goes through bj::serialize, which adds the quotes and escapes anything
    // in it that would break the expected JSON.
    std::vector<Case> cases = {
        {"usual", Answer::kUsual, {400, ""}},
        {"reader's words",
         Answer::kReaderWords,
         {400, R"({"code":"01","message":)" + bj::serialize(bj::value(read.error().message)) +
                   R"(,"data":""})"}},
        {"question editor",
         Answer::kSoalCreate,
         {400, R"({"code":"01","message":)" + bj::serialize(bj::value(read.error().message)) +
                   R"(,"data":""})"}},
        {"bare 422", Answer::kBare422, {422, ""}},
        {"login keeps the usual", Answer::kLogin, {400, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web::Request req;
        req.body = text;
        web::Response res;
        // Decode has to fill the response itself when it refuses; no call to Fail follows here.
        EXPECT_FALSE(api::Decode<Record>(req, res, {}, c.route));
        ExpectReply(res, c.want);
    }
    // With a readable body the route's Answer plays no part: kBare422 only shapes the refusal.
    web::Request req;
    req.body = R"({"name":"a"})";
    web::Response res;
    auto in = api::Decode<Record>(req, res, {}, Answer::kBare422);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->name, "a");
}

}  // namespace
