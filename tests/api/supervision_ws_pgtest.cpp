// The supervision websocket and focus reports over real websockets against
// the real binary and database.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <thread>

#include "tests/support/builders.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/http_test.hpp"
#include "tests/support/pg.hpp"
#include "tests/support/server.hpp"
#include "tests/support/ws_client.hpp"

namespace {

using testsupport::Http;
using testsupport::HttpReply;
using testsupport::JsonOf;
using testsupport::PesertaRow;
using testsupport::SettingRow;
using testsupport::WsClient;

// Runs the server binary with one participant and two staff accounts, holds websockets open while
// focus reports go in over HTTP, and checks which frames reach which socket and what the devices
// row holds afterwards. The base fixture seeds the database, starts the server and signs everyone
// in, in that order, so a test body begins with usable tokens. Those tokens serve both as bearer
// headers and inside the socket's query. Derived fixtures set a member in their constructor, which
// SetUp then reads. Frames are read in arrival order, so one left unread would be taken for the
// next expected one.
constexpr const char* kPid = "3f2b8c1e-5d4a-4e9b-8c7d-1a2b3c4d5e6f";
// A participant is shown offline this long after its socket ended.
constexpr int kLeaveMs = 500;

class SupervisionWsTest : public testsupport::HttpTest {
protected:
    // A fatal assertion here makes gtest skip the test body, so tests may use srv_ and the tokens
    // without checking them. The device is registered before the participant signs in, because the
    // sign-in names the same device_id.
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        AddStaff({testsupport::kEvilUser, {"u-opra", "Operator", "opra@sekolah.id", "OPRA"}});
        db_.Exec("INSERT INTO role_menus (role_code, menu_code) SELECT 'EVIL', code FROM menus");
        // One menu short of the other role. That single difference is what gets opra_ a 403 where
        // evil_ is let in to watch.
        db_.Exec(
            "INSERT INTO role_menus (role_code, menu_code) SELECT 'OPRA', code FROM menus "
            "WHERE code <> '0014A'");
        // MAX_COUNTER_OUT comes from the member, so a derived fixture chooses the limit. With the
        // default "3", two losses are only counted and the third one blocks.
        Insert(db_, {SettingRow{.code = "AUTO_BLOCK", .value = "Y"},
                     SettingRow{.code = "MAX_COUNTER_OUT", .value = max_counter_out_},
                     SettingRow{.code = "VERIFIED_DEVICE", .value = "N"},
                     SettingRow{.code = "SECRET_ZUX_BROWSER", .value = "rahasia-77"},
                     SettingRow{.code = "SECRET_ZUX_LOGOUT_ACTIVE", .value = "00"},
                     SettingRow{.code = "SECRET_ZUX_LOGOUT", .value = "KELUAR-01"}});
        Insert(db_,
               PesertaRow{.id = kPid, .no_ujian = "U-001", .nama = "Ani", .password = "pw-U-001"});
        auto env = testsupport::DbEnv(db_.Part());
        env["SERVER_WS_ACTIVE"] = "true";
        env["SERVER_LOG_REQ_ACTIVE"] = "true";
        // Zero leaves the variable unset instead of passing a period of 0 to the server.
        if (ping_ms_ > 0) {
            env["TEST_WS_PING_MS"] = std::to_string(ping_ms_);
        }
        env["TEST_WS_LEAVE_MS"] = std::to_string(kLeaveMs);
        StartServer(env);
        evil_ = Login("evil@sekolah.id");
        opra_ = Login("opra@sekolah.id");
        ASSERT_EQ(Post("/api/v1/zux-browser/devices",
                       R"({"device_id":"web-1","device_os":"Linux","device_name":"Chrome"})")
                      .status,
                  200);
        auto in = Post("/api/v1/token-peserta/generate",
                       R"({"no_ujian":"U-001","password":"pw-U-001","device_id":"web-1"})");
        ASSERT_EQ(in.status, 200) << in.body;
        peserta_ = std::string(JsonOf(in).at("data").at("token").as_string());
    }

    HttpReply Post(const std::string& path,
                   const std::string& body,
                   std::vector<std::string> headers = {}) {
        headers.push_back("Content-Type: application/json");
        return Http("POST", srv_->Url(path), headers, body);
    }
    // The JSON is put together by hand; the parentheses around the conditional are needed because
    // + binds tighter than ?:. Visibility(false) sends {"device_id":"web-1","is_focus":false}.
    HttpReply Visibility(bool focus) {
        return Post(
            "/api/v1/zux-browser/c-visibility",
            std::string(R"({"device_id":"web-1","is_focus":)") + (focus ? "true" : "false") + "}",
            {"Authorization: Bearer " + peserta_});
    }
    // %3B is an encoded semicolon, so the act value decodes to the token, a semicolon and the
    // kind. The tests use "00" for a participant's socket and "01" for a watcher's. A refused
    // handshake still gives a client, so callers check Status().
    std::unique_ptr<WsClient> Connect(const std::string& token, const std::string& kind) {
        return std::make_unique<WsClient>(srv_->Port(), "/ws/message?act=" + token + "%3B" + kind);
    }
    // The next frame, parsed.
    static boost::json::value Next(WsClient& c, int ms = 5000) {
        auto t = c.ReadText(ms);
        if (!t) {
            // Becomes a JSON null, for which is_object() is false. The tests use that both to fail
            // on a missing frame and to end loops that drain a socket.
            return nullptr;
        }
        return boost::json::parse(*t);
    }

    std::string max_counter_out_ = "3";
    int ping_ms_ = 0;  // 0: the product's period
    std::string evil_, opra_, peserta_;
};

TEST_F(SupervisionWsTest, StaffSeeParticipantsArriveLeaveAndGetBlocked) {
    auto early = Connect(peserta_, "00");
    ASSERT_EQ(early->Status(), 101);
    // Registration happens after the upgrade; give it a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A new watcher is given every connected participant.
    auto staff = Connect(evil_, "01");
    ASSERT_EQ(staff->Status(), 101);
    auto snap = Next(*staff);
    ASSERT_TRUE(snap.is_object()) << "no snapshot frame";
    EXPECT_EQ(snap.at("event"), "ch-dt");
    EXPECT_EQ(snap.at("data").at("peserta_id"), kPid);
    EXPECT_EQ(snap.at("data").at("is_active"), true);
    EXPECT_EQ(snap.at("data").at("device_name"), "Chrome");

    // Leaving is shown the leave delay later (the product's is 3 s), not at
    // once.
    auto closed_at = std::chrono::steady_clock::now();
    // The clock was read before closing, so the measured wait covers the whole delay and cannot
    // come out too short because of the close itself.
    early->Close();
    auto off = Next(*staff, 6000);
    auto waited = std::chrono::steady_clock::now() - closed_at;
    ASSERT_TRUE(off.is_object()) << "no offline frame";
    EXPECT_EQ(off.at("event"), "ch-dt");
    EXPECT_EQ(off.at("data").at("is_active"), false);
    EXPECT_EQ(off.at("data").at("is_focus"), false);
    // Leaves 10 ms of slack: with a delay of 500 the frame must take at least 490 ms.
    EXPECT_GE(waited, std::chrono::milliseconds(kLeaveMs - 10));
    EXPECT_NE(srv_->Stderr().find("[ID:201321-1-541023] websocket connection closed"),
              std::string::npos);

    auto ranger = Connect(peserta_, "00");
    ASSERT_EQ(ranger->Status(), 101);
    // Takes the arrival frame off the staff socket, so that the first frame read in the loop below
    // is a focus frame.
    auto on = Next(*staff);
    ASSERT_TRUE(on.is_object());
    EXPECT_EQ(on.at("data").at("is_active"), true);

    // Two losses and a regain are counted, and staff hear of each.
    for (bool focus : {false, true, false}) {
        // The count goes 1, 1, 2 over the three reports, since the regain in the middle adds
        // nothing and does not reset it. Reading a frame after each report ties that frame to its
        // report.
        ASSERT_EQ(Visibility(focus).status, 200);
        auto f = Next(*staff);
        ASSERT_TRUE(f.is_object());
        EXPECT_EQ(f.at("event"), "fc-dt");
        EXPECT_EQ(f.at("data").at("is_focus"), focus);
    }
    EXPECT_EQ(db_.Exec("SELECT out_count FROM devices WHERE device_id = 'web-1'"), "2");

    // The third loss blocks.
    ASSERT_EQ(Visibility(false).status, 200);
    // The participant's "co-bk" carries the reason as a plain string, while the staff frame of the
    // same name carries an object with the participant's id.
    auto told = Next(*ranger);
    ASSERT_TRUE(told.is_object()) << "participant not told";
    EXPECT_EQ(told.at("event"), "co-bk");
    EXPECT_EQ(told.at("data"), "Tidak fokus pada ujian");
    std::vector<std::string> events;
    for (int i = 0; i < 2; ++i) {
        auto f = Next(*staff);
        ASSERT_TRUE(f.is_object());
        events.emplace_back(f.at("event").as_string());
        EXPECT_EQ(f.at("data").at("is_focus"), false);
        EXPECT_EQ(f.at("data").at("peserta_id"), kPid);
    }
    // The test fixes no order between the two staff frames, so the names are sorted before they
    // are compared.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"co-bk", "fc-dt"}));
    // The block detaches the device and clears its count. The coalesce is needed because joining a
    // NULL with || makes the whole SQL result NULL.
    EXPECT_EQ(db_.Exec("SELECT coalesce(peserta_id, '<null>') || ' ' || out_count FROM devices "
                       "WHERE device_id = 'web-1'"),
              "<null> 0");

    auto after = Http("GET", srv_->Url("/api/v1/token-peserta/validate"),
                      {"Authorization: Bearer " + peserta_});
    EXPECT_NE(after.body.find("[CD:41]"), std::string::npos) << after.body;
}

TEST_F(SupervisionWsTest, RefusedAndNonUpgradeRequests) {
    EXPECT_EQ(Http("GET", srv_->Url("/ws/message")).status, 426);
    EXPECT_EQ(Http("GET", srv_->Url("/ws/other")).status, 426);

    // Watching needs the operator view's right.
    auto opra = Connect(opra_, "01");
    // Missing rights are refused at the handshake, unlike the cases below, where the upgrade
    // succeeds with 101 and the server closes the socket afterwards.
    EXPECT_EQ(opra->Status(), 403);

    struct Case {
        const char* name;
        std::string target;
    };
    for (const auto& c : std::vector<Case>{
             {"no kind", "/ws/message?act=" + peserta_},
             {"unknown participant token", "/ws/message?act=nope%3B00"},
             {"unknown staff token", "/ws/message?act=nope%3B01"},
         }) {
        SCOPED_TRACE(c.name);
        WsClient w(srv_->Port(), c.target);
        ASSERT_EQ(w.Status(), 101);
        EXPECT_TRUE(w.WaitClosed(3000));
    }

    // The socket's query carries the token: the request log shows the path only.
    EXPECT_EQ(Http("GET", srv_->Url("/ws/message?act=" + peserta_ + "%3B00")).status, 426);
    auto log = srv_->Stdout();
    EXPECT_NE(log.find("426 - GET /ws/message\n"), std::string::npos) << log;
    // By now the token has been sent in an upgrade request and in a plain GET, so both ways into
    // the log are covered. Looking for "act=" as well would catch a query logged in another
    // encoding.
    EXPECT_EQ(log.find(peserta_), std::string::npos);
    EXPECT_EQ(log.find("act="), std::string::npos);
    EXPECT_EQ(srv_->Stderr().find(peserta_), std::string::npos);
}

TEST_F(SupervisionWsTest, FocusReportsThatCountNothing) {
    // A regained focus never counts; a report for another participant's
    // device is answered and ignored.
    EXPECT_EQ(Visibility(true).status, 200);
    ASSERT_EQ(Post("/api/v1/zux-browser/devices", R"({"device_id":"web-2"})").status, 200);
    // Hands web-2 to another participant directly in the database, so the report below comes with
    // a valid token but names a device that is not the caller's.
    db_.Exec("UPDATE devices SET peserta_id = 'someone-else' WHERE device_id = 'web-2'");
    EXPECT_EQ(Post("/api/v1/zux-browser/c-visibility", R"({"device_id":"web-2","is_focus":false})",
                   {"Authorization: Bearer " + peserta_})
                  .status,
              200);
    // Ordered by device_id, the two zeros stand for web-1 and web-2. A count added to either
    // device would change the string.
    EXPECT_EQ(db_.Exec("SELECT string_agg(out_count::text, ',' ORDER BY device_id) FROM devices"),
              "0,0");
    EXPECT_EQ(db_.Exec("SELECT out_count FROM devices WHERE device_id = 'web-1'"), "0");
    EXPECT_EQ(
        Post("/api/v1/zux-browser/c-visibility", "{oops", {"Authorization: Bearer " + peserta_})
            .status,
        400);
}

// Pings on a short period, so a silent peer's end comes in seconds.
class SupervisionPingTest : public SupervisionWsTest {
protected:
    // The constructor runs before SetUp, which is where the period is turned into the server's
    // environment.
    SupervisionPingTest() { ping_ms_ = 1000; }
};

TEST_F(SupervisionPingTest, SilentPeerIsEnded) {
    auto staff = Connect(evil_, "01");
    ASSERT_EQ(staff->Status(), 101);
    auto live = Connect(peserta_, "00");
    auto silent = Connect(peserta_, "00");
    ASSERT_EQ(live->Status(), 101);
    ASSERT_EQ(silent->Status(), 101);
    silent->SetAnswerPings(false);
    // Takes one arrival frame for each of the two participant sockets, which also shows that both
    // are registered before timing starts.
    for (int i = 0; i < 2; ++i) {
        auto on = Next(*staff);
        ASSERT_TRUE(on.is_object());
        EXPECT_EQ(on.at("data").at("is_active"), true);
    }

    // Pings come every period; a peer that answers none is ended once three
    // periods have passed without a pong, and the one that answers stays.
    const std::chrono::milliseconds period(ping_ms_);
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    // Gives up after five periods, 5 s here, so a server that does not end the silent peer fails
    // the assertion below instead of hanging the test.
    while (!silent->ServerClosed() && elapsed() < 5 * period) {
        (void)live->ReadText(200);
        (void)silent->ReadText(200);
        (void)staff->ReadText(10);
    }
    ASSERT_TRUE(silent->ServerClosed());
    // The bound is two periods and not three because the clock starts after the handshakes and two
    // reads, when part of the first period may already be gone.
    EXPECT_GE(elapsed(), 2 * period);
    EXPECT_NE(srv_->Stderr().find("terminate stale/inactive WebSocket connections"),
              std::string::npos);
    (void)live->ReadText(500);
    // Shows that the server ended one connection and not all of the participant's, since both
    // sockets use the same token.
    EXPECT_FALSE(live->ServerClosed());
}

// A limit no test reaches, so every loss is counted.
class SupervisionCountTest : public SupervisionWsTest {
protected:
    SupervisionCountTest() { max_counter_out_ = "1000"; }
};

TEST_F(SupervisionCountTest, SnapshotBeyondTheQueueAndConcurrentLosses) {
    // More connections than a queue holds frames: a new watcher still gets
    // one "ch-dt" per connection.
    constexpr int kConns = 80;
    std::vector<std::unique_ptr<WsClient>> rangers;
    for (int i = 0; i < kConns; ++i) {
        rangers.push_back(Connect(peserta_, "00"));
        ASSERT_EQ(rangers.back()->Status(), 101);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto staff = Connect(evil_, "01");
    ASSERT_EQ(staff->Status(), 101);
    int devices = 0;
    // Ends at the first 3 s without a frame, so surplus frames would be counted too and fail the
    // comparison. It also leaves the socket drained for the focus frames below.
    for (auto f = Next(*staff, 3000); f.is_object(); f = Next(*staff, 3000)) {
        EXPECT_EQ(f.at("event"), "ch-dt");
        ++devices;
    }
    EXPECT_EQ(devices, kConns);

    // Losses reported at once are all counted.
    constexpr int kReports = 24;
    std::vector<std::thread> senders;
    std::atomic<int> answered{0};
    for (int i = 0; i < kReports; ++i) {
        // The workers just count successes in an atomic, and the assertions wait until the threads
        // are joined. The join also keeps the locals captured by reference alive long enough.
        senders.emplace_back([&] {
            if (Visibility(false).status == 200) {
                answered.fetch_add(1);
            }
        });
    }
    for (auto& t : senders) {
        t.join();
    }
    EXPECT_EQ(answered.load(), kReports);
    // An exact total rules out lost updates: if two reports both read 5 and both wrote 6, the
    // count would end below 24.
    EXPECT_EQ(db_.Exec("SELECT out_count FROM devices WHERE device_id = 'web-1'"),
              std::to_string(kReports));
    int told = 0;
    for (auto f = Next(*staff, 2000); f.is_object(); f = Next(*staff, 2000)) {
        EXPECT_EQ(f.at("event"), "fc-dt");
        ++told;
    }
    // One focus frame per report and no "co-bk" among them, as 24 losses stay well under the limit
    // of 1000.
    EXPECT_EQ(told, kReports);
}

}  // namespace
