// The chain and routing in-process, where a handler can be made to misbehave.

#include <gtest/gtest.h>
#include <stdexcept>

#include "internal/http/web.hpp"

namespace {

web::Request Req(std::string method, std::string path) {
    web::Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.target = r.path;
    r.client_ip = "127.0.0.1";
    return r;
}

std::string Body(const web::Response& res) {
    return res.body.empty() ? std::string(res.body_view) : res.body;
}

TEST(AppRouting, FixedSegmentsWinAndParamsDecode) {
    web::App app(web::Options{});
    app.Add("GET", "/api/v1/hasil-ujians/:id", {}, [](web::Request& q, web::Response& s) {
        s.Text(200, "id=" + q.Param("id"));
    });
    app.Add("GET", "/api/v1/hasil-ujians/excel", {}, [](web::Request&, web::Response& s) {
        s.Text(200, "excel");
    });
    app.Add("GET", "/api/v1/hasil-ujians/:id", {}, [](web::Request&, web::Response& s) {
        s.Text(200, "second registration");
    });
    struct Case {
        std::string method, path;
        int status;
        std::string body;
    };
    std::vector<Case> cases = {
        {"GET", "/api/v1/hasil-ujians/excel", 200, "excel"},
        {"GET", "/API/V1/Hasil-Ujians/EXCEL/", 200, "excel"},
        {"GET", "/api/v1/hasil-ujians/Ab%20C", 200, "id=Ab C"},
        {"HEAD", "/api/v1/hasil-ujians/x", 200, "id=x"},
        {"POST", "/api/v1/hasil-ujians/x", 405, "Method Not Allowed"},
        {"GET", "/api/v1/hasil-ujians", 404, "Cannot GET /api/v1/hasil-ujians"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        auto req = Req(c.method, c.path);
        web::Response res;
        app.Handle(req, res);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(Body(res), c.body);
    }
}

TEST(AppRouting, GuardsStopTheChain) {
    web::App app(web::Options{});
    int reached = 0;
    web::Guard refuse = [](web::Request&, web::Response& s) {
        s.Text(401, "no");
        return false;
    };
    app.Add("GET", "/x", {refuse}, [&](web::Request&, web::Response&) { ++reached; });
    auto req = Req("GET", "/x");
    web::Response res;
    app.Handle(req, res);
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(reached, 0);
}

TEST(AppPanic, HandlerThrowIsPlain500AndServingGoesOn) {
    web::App app(web::Options{});
    app.Add("GET", "/boom", {}, [](web::Request&, web::Response&) {
        throw std::runtime_error("runtime error: index out of range");
    });
    app.Add("GET", "/fine", {}, [](web::Request&, web::Response& s) { s.Text(200, "ok"); });

    ::testing::internal::CaptureStderr();
    auto req = Req("GET", "/boom");
    req.headers = {{"X-Request-ID", "rid-boom"}};
    web::Response res;
    app.Handle(req, res);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, "runtime error: index out of range");
    EXPECT_EQ(res.Get("X-Request-ID"), "rid-boom") << "the chain's headers stay on a panic reply";
    EXPECT_EQ(res.Get("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(err.rfind(R"({"code":"01","timestamp":")", 0), 0u) << err;
    EXPECT_NE(err.find(R"("message":"panic: runtime error: index out of range\n)"), std::string::npos);
    EXPECT_NE(err.back(), '\n') << "the envelope is written without a line break";

    auto next = Req("GET", "/fine");
    web::Response ok;
    app.Handle(next, ok);
    EXPECT_EQ(ok.status, 200);
}

TEST(AppMultipart, FieldsAndFiles) {
    auto req = Req("POST", "/u");
    req.headers = {{"Content-Type", "multipart/form-data; boundary=XyZ"}};
    req.body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nSoal 1\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"master\"; filename=\"users.xlsx\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nPK\x03\x04\r\nbinary\r\n"
        "--XyZ--\r\n";
    auto form = req.Multipart();
    ASSERT_TRUE(form.has_value()) << form.error().message;
    EXPECT_EQ(form->Value("title"), "Soal 1");
    const auto* f = form->File("master");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->filename, "users.xlsx");
    EXPECT_EQ(f->data, "PK\x03\x04\r\nbinary");
    EXPECT_EQ(form->File("none"), nullptr);

    auto plain = Req("POST", "/u");
    plain.headers = {{"Content-Type", "application/json"}};
    EXPECT_FALSE(plain.Multipart().has_value());
}

}  // namespace
