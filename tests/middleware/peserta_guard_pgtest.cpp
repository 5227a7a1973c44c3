// The participant guard: token extraction, the identity cache and the row.

#include <gtest/gtest.h>

#include "container/complete.hpp"
#include "internal/component/database.hpp"
#include "internal/helper/storage_helper.hpp"
#include "internal/middleware/auth_middleware.hpp"
#include "internal/repository/access_token_repository.hpp"
#include "internal/repository/cache_repository.hpp"
#include "internal/repository/menu_repository.hpp"
#include "internal/repository/peserta_repository.hpp"
#include "internal/repository/role_menu_repository.hpp"
#include "internal/service/auth_peserta_service.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/json.hpp"
#include "tests/support/builders.hpp"
#include "tests/support/pg.hpp"

namespace {

// Each refusal in the table below must carry this same message, whether its status is 401 or 400.
constexpr const char* kExpired = "[CD:41] Waktu login telah berakhir, silakan login kembali";

TEST(PesertaGuard, TokenCacheAndRow) {
    testsupport::ScratchDb db;
    REQUIRE_PG(db);
    // Shaped as a sign-in makes it: its ULID tail tells when it was issued.
    std::string token = "p-1|" + util::NewUUID() + std::string(36, 'x') + util::NewULID();
    // The row holds the hash, not the token, so the guard finds the participant only by hashing
    // what the header carries.
    Insert(db, testsupport::PesertaRow{.id = "p-1",
                                       .no_ujian = "U-001",
                                       .nama = "Ani",
                                       .api_token = util::GetHash(token),
                                       .ava = "zux-photo-student/ani.png"});

    auto pool = component::GetDatabaseConnection(db.Part());
    ASSERT_TRUE(pool.has_value());
    config::Config cfg;
    cfg.Server.ServerAssetURL = "http://cbt.test";
    container::Repository repo;
    // An hour outlasts the test, so the entry does not expire between the first validation and the
    // explicit Delete.
    repo.CacheGeneralRepository = repository::NewBigCache(std::chrono::hours(1));
    repo.PesertaRepository = repository::NewPeserta(*pool);
    // The service and the guards are given addresses of these locals, so repo, helper and svc must
    // stay alive as long as guards is used.
    container::Helper helper;
    helper.StorageHelper = helper::NewStorage(cfg);
    container::Service svc;
    svc.AuthPesertaService = service::NewAuthPeserta(&repo, &helper);
    auto guards = middleware::NewGuards(&svc, &helper);

    // Sends one request through the guard and returns its verdict with the participant it left in
    // the request context. An empty auth leaves the header out altogether, which is not the same
    // as a header with an empty token.
    auto run = [&](const std::string& auth, web::Response& res) {
        web::Request req;
        if (!auth.empty()) {
            req.headers = {{"Authorization", auth}};
        }
        bool passed = guards.AuthenticatePeserta(req, res);
        return std::make_pair(passed, req.ctx.peserta);
    };

    struct Case {
        const char* name;
        std::string auth;
        bool passes;
        int status;
    };
    // 401 goes with a header from which no token can be split, 400 with a token that was split but
    // belongs to nobody. "Bearer " falls in the second group, because splitting it succeeds with
    // an empty token.
    std::vector<Case> cases = {
        {"no header", "", false, 401},
        {"no blank", "Bearer", false, 401},
        {"unknown token", "Bearer other", false, 400},
        {"empty token", "Bearer ", false, 400},
        {"own token", "Bearer " + token, true, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web::Response res;
        auto [passed, who] = run(c.auth, res);
        EXPECT_EQ(passed, c.passes);
        if (!c.passes) {
            EXPECT_EQ(res.status, c.status);
            auto v = util::json::Parse(res.body);
            ASSERT_TRUE(v.has_value());
            EXPECT_EQ(v->at("message").as_string(), kExpired);
            continue;
        }
        ASSERT_TRUE(who);
        EXPECT_EQ(who->id, "p-1");
        EXPECT_EQ(who->name, "Ani");
        EXPECT_EQ(who->no_ujian, "U-001");
        // Built from the configured asset URL, the wormhole segment and the path stored in the
        // row.
        EXPECT_EQ(who->ava, "http://cbt.test/wormhole/zux-photo-student/ani.png");
        EXPECT_EQ(who->status, 0);
    }

    // The first validation cached the row: it keeps answering from the cache,
    // and once sign-out drops the entry and the row's token the guard refuses.
    auto cached = repo.CacheGeneralRepository->Get("x-peserta:" + util::GetHash(token));
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(util::json::Parse(*cached)->at("NoUjian"), "U-001");
    db.Exec("UPDATE pesertas SET api_token = NULL");
    web::Response still;
    // The row no longer holds the token, so a database lookup would find nobody; passing here
    // shows that the cache answered.
    EXPECT_TRUE(run("Bearer " + token, still).first);
    (void)repo.CacheGeneralRepository->Delete("x-peserta:" + util::GetHash(token));
    web::Response revoked;
    EXPECT_FALSE(run("Bearer " + token, revoked).first);
    // With cache entry and row token both gone, the token counts as unknown, hence 400 and not
    // 401.
    EXPECT_EQ(revoked.status, 400);
}

}  // namespace
