// The chain and routing in-process, where a handler can be made to misbehave.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "internal/http/web.hpp"

namespace {

// Builds a request as if it had come off a socket. The target is cut at the first "?", and nothing
// is decoded or normalised, so letter case, percent escapes and a trailing slash are left for the
// app to deal with.
web::Request Req(std::string method, std::string path) {
    web::Request r;
    r.method = std::move(method);
    r.target = path;
    auto q = path.find('?');
    r.path = path.substr(0, q);
    r.raw_query = q == std::string::npos ? "" : path.substr(q + 1);
    r.client_ip = "127.0.0.1";
    return r;
}

// A response carries its bytes either in its own string or in a view. The view is consulted only
// when the string is empty.
std::string Body(const web::Response& res) {
    return res.body.empty() ? std::string(res.body_view) : res.body;
}

// The parameter route is registered before the fixed one, so order alone would send "excel" to it.
// Between two equal patterns the first registration answers.
TEST(AppRouting, FixedSegmentsWinAndParamsDecode) {
    web::App app(web::Options{});
    app.Add("GET", "/api/v1/hasil-ujians/:id", {},
            [](web::Request& q, web::Response& s) { s.Text(200, "id=" + q.Param("id")); });
    app.Add("GET", "/api/v1/hasil-ujians/excel", {},
            [](web::Request&, web::Response& s) { s.Text(200, "excel"); });
    app.Add("GET", "/api/v1/hasil-ujians/:id", {},
            [](web::Request&, web::Response& s) { s.Text(200, "second registration"); });
    struct Case {
        std::string method, path;
        int status;
        std::string body;
    };
    // Fixed segments match in any letter case and with a trailing slash, while a parameter keeps
    // its case: "Ab%20C" gives "Ab C". HEAD runs the GET handler. A known path with the wrong
    // method is 405, an unknown path 404. The query is checked even though the excel handler never
    // looks at it. The last row holds U+10FFFF and U+FFFF, which are valid and must pass.
    std::vector<Case> cases = {
        {"GET", "/api/v1/hasil-ujians/excel", 200, "excel"},
        {"GET", "/API/V1/Hasil-Ujians/EXCEL/", 200, "excel"},
        {"GET", "/api/v1/hasil-ujians/Ab%20C", 200, "id=Ab C"},
        {"HEAD", "/api/v1/hasil-ujians/x", 200, "id=x"},
        {"POST", "/api/v1/hasil-ujians/x", 405, "Method Not Allowed"},
        {"GET", "/api/v1/hasil-ujians", 404, "Cannot GET /api/v1/hasil-ujians"},
        {"GET", "/api/v1/hasil-ujians/a%00b", 400, "Bad Request"},
        {"GET", "/api/v1/hasil-ujians/excel?pc=A%00B", 400, "Bad Request"},
        // Text that is not UTF-8 never reaches a parameter either.
        {"GET", "/api/v1/hasil-ujians/%ff%fe", 400, "Bad Request"},
        {"GET", "/api/v1/hasil-ujians/excel?pc=%ff", 400, "Bad Request"},
        {"GET", "/api/v1/hasil-ujians/excel?p%ffc=1", 400, "Bad Request"},
        {"GET", "/api/v1/hasil-ujians/\xc3", 400, "Bad Request"},          // cut short
        {"GET", "/api/v1/hasil-ujians/%C0%AF", 400, "Bad Request"},        // overlong "/"
        {"GET", "/api/v1/hasil-ujians/%ED%A0%80", 400, "Bad Request"},     // a surrogate
        {"GET", "/api/v1/hasil-ujians/%F4%90%80%80", 400, "Bad Request"},  // past U+10FFFF
        {"GET", "/api/v1/hasil-ujians/%C3%A9%E2%82%AC%F0%9F%98%80", 200,
         "id=\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"GET", "/api/v1/hasil-ujians/excel?pc=%F4%8F%BF%BF+%EF%BF%BF", 200, "excel"},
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

// A guard that returns false ends the request with whatever reply it wrote itself, so the 401 must
// survive and the handler must not run.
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

// A route's limit counts from the request's arrival; the cap that tests set
// shortens a longer one and leaves a shorter one as it is.
TEST(AppLimit, TheCapShortensOnlyLongerLimits) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // A cap of zero means none. With a cap of 2000 ms a 15 s route gets 2 s, and a 1 s route keeps
    // its 1 s.
    struct Case {
        const char* name;
        milliseconds cap;
        seconds route;
        milliseconds want;
    };
    const Case cases[] = {
        {"no cap", milliseconds(0), seconds(15), seconds(15)},
        {"longer route", milliseconds(2000), seconds(15), seconds(2)},
        {"shorter route", milliseconds(2000), seconds(1), seconds(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web::Options opt;
        opt.route_limit_cap = c.cap;
        web::App app(opt);
        // Starts at zero, which no case wants, so a handler that never ran cannot pass.
        base::Ctx::Clock::duration got{};
        app.Add("GET", "/x", {}, [&](web::Request& req, web::Response& res) {
            // The comparison is exact, so the deadline has to be worked out from the arrival time.
            // One taken from the clock at the moment of this call would be off by the time spent
            // on the way here.
            got = req.Limit(c.route).deadline - req.arrived;
            res.Status(200);
        });
        auto req = Req("GET", "/x");
        web::Response res;
        app.Handle(req, res);
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(got, c.want);
    }
}

// A throwing handler must cost only its own request: the client gets the exception's text, a log
// envelope goes to stderr, and the same app then answers the next request.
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
    // In a raw string \n is a backslash and an n, the JSON escape inside the message. The check on
    // the last character below is about a real line break.
    EXPECT_NE(err.find(R"("message":"panic: runtime error: index out of range\n)"),
              std::string::npos);
    EXPECT_NE(err.back(), '\n') << "the envelope is written without a line break";

    auto next = Req("GET", "/fine");
    web::Response ok;
    app.Handle(next, ok);
    EXPECT_EQ(ok.status, 200);
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same forms parsed from memory and from a streamed body file, where the
// reading window (256 KiB) ends inside a delimiter.
TEST(AppMultipart, StreamedPartsAndTheirErrors) {
    // 262141 bytes: a window that starts with the file's data ends after the first three bytes of
    // the delimiter "\r\n--XyZ".
    const std::string big(256 * 1024 - 3, 'z');
    struct Case {
        const char* name;
        std::string body;
        std::string error;  // "" when the form parses
    };
    // Starts with a bare delimiter, so any text put before it must end in a line break. That break
    // belongs to the delimiter, which is why the title reads "Soal 1" without it.
    const std::string file_part =
        "--XyZ\r\nContent-Disposition: form-data; name=\"master\"; filename=\"users.xlsx\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n";
    // The small form has text before the first delimiter, which is skipped, and data holding
    // "\r\n--XyQ", which matches the delimiter up to its last letter and must stay in the file.
    // The oversized value is one byte over the limit, 1048577 bytes.
    std::vector<Case> cases = {
        {"small",
         "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nSoal 1\r\n" +
             file_part + "PK\x03\x04\r\n--XyQbinary\r\n--XyZ--\r\n",
         ""},
        {"delimiter across the window",
         "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nSoal 1\r\n" + file_part +
             big + "\r\n--XyZ--\r\n",
         ""},
        {"no closing delimiter", file_part + "abc", "multipart: NextPart: EOF"},
        {"value over 1 MiB",
         "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n" +
             std::string(1024 * 1024 + 1, 'v') + "\r\n--XyZ--\r\n",
         "multipart: value of title is over 1 MiB"},
        {"no delimiter at all", "just text", "multipart: NextPart: EOF"},
        {"bad delimiter end", "--XyZ!!", "multipart: malformed delimiter"},
    };
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/orvandel-apptest-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    // Part files are expected under TMPDIR. A folder used for nothing else lets the test see any
    // that are left behind.
    setenv("TMPDIR", dir.c_str(), 1);
    for (bool from_file : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (from_file ? " (file)" : " (memory)"));
            // Declared outside the block below so that the path can still be checked once the form
            // and the request are destroyed.
            std::string part_path;
            {
                auto req = Req("POST", "/u");
                req.headers = {{"Content-Type", "multipart/form-data; boundary=XyZ"}};
                if (from_file) {
                    req.body_file = dir + "/body";
                    // The temporary stream is closed at the end of this statement, so the whole
                    // body is on disk before it is parsed.
                    std::ofstream(req.body_file, std::ios::binary) << c.body;
                } else {
                    req.body = c.body;
                }
                auto form = req.Multipart();
                // A failed form has no parts to look at. The continue also leaves the block, which
                // destroys the request, and goes straight to the next case.
                if (!c.error.empty()) {
                    ASSERT_FALSE(form.has_value());
                    EXPECT_EQ(form.error().message, c.error);
                    EXPECT_TRUE(form.error().Is(base::Error::Kind::kBadRequest));
                    continue;
                }
                ASSERT_TRUE(form.has_value()) << form.error().message;
                EXPECT_EQ(form->Value("title"), "Soal 1");
                const auto* f = form->File("master");
                ASSERT_NE(f, nullptr);
                EXPECT_EQ(f->filename, "users.xlsx");
                EXPECT_EQ(f->content_type, "application/octet-stream");
                // The name is a char pointer, so it is wrapped in a string to compare the text and
                // not the address.
                std::string want =
                    std::string(c.name) == "small" ? std::string("PK\x03\x04\r\n--XyQbinary") : big;
                EXPECT_EQ(Slurp(f->path), want);
                EXPECT_EQ(f->size, want.size());
                struct stat st {};
                ASSERT_EQ(stat(f->path.c_str(), &st), 0);
                // Only the owner may read or write an uploaded part.
                EXPECT_EQ(st.st_mode & 0777, 0600u);
                // A field the form does not have gives null instead of an error, so callers must
                // test the pointer.
                EXPECT_EQ(form->File("none"), nullptr);
                part_path = f->path;
            }
            EXPECT_FALSE(std::filesystem::exists(part_path)) << "the part goes with the request";
            // The body file is the test's own and has to go before the folder is checked for
            // leftovers. For a body in memory there is no such file, and remove simply returns
            // false.
            std::filesystem::remove(dir + "/body");
            EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no part file left on any way out";
        }
    }
    std::filesystem::remove_all(dir);

    // A request of another content type gets an error from Multipart, not an empty form.
    auto plain = Req("POST", "/u");
    plain.headers = {{"Content-Type", "application/json"}};
    EXPECT_FALSE(plain.Multipart().has_value());
}

}  // namespace
