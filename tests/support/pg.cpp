#include "tests/support/pg.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <pqxx/pqxx>
#include <random>

#include "internal/component/database.hpp"

namespace testsupport {

namespace {

std::string Env(const char* k) {
    const char* v = std::getenv(k);
    return v == nullptr ? "" : v;
}

std::string AdminInfo(const std::string& db) {
    config::Config::DatabasePart p;
    p.Host = Env("TEST_PG_HOST");
    p.Port = Env("TEST_PG_PORT");
    p.User = Env("TEST_PG_USER");
    p.Name = db;
    // A host that drops packets must fail the test, not hang it.
    return component::ConnectionInfo(p) + " connect_timeout=10";
}

}  // namespace

ScratchDb::ScratchDb() : ScratchDb(true) {}

ScratchDb::ScratchDb(Unmade) : ScratchDb(false) {}

ScratchDb::ScratchDb(bool from_template) {
    if (Env("TEST_PG_HOST").empty()) {
        error_ = "no scratch PostgreSQL: TEST_PG_HOST is not set (scripts/test starts one)";
        return;
    }
    std::string port = Env("TEST_PG_PORT").empty() ? "(default port)" : Env("TEST_PG_PORT");
    std::random_device rd;
    std::string name = "t_" + std::to_string(getpid()) + "_" + std::to_string(rd() % 1000000);
    try {
        pqxx::connection c(AdminInfo("postgres"));
        pqxx::nontransaction w(c);
        if (from_template) {
            w.exec("CREATE DATABASE " + w.quote_name(name) + " TEMPLATE " +
                   w.quote_name(Env("TEST_PG_TEMPLATE")));
        }
    } catch (const std::exception& e) {
        error_ = "scratch PostgreSQL at " + Env("TEST_PG_HOST") + ":" + port +
                 " unusable (template \"" + Env("TEST_PG_TEMPLATE") + "\"): " + e.what();
        return;
    }
    part_.Host = Env("TEST_PG_HOST");
    part_.Port = Env("TEST_PG_PORT");
    part_.User = Env("TEST_PG_USER");
    part_.Name = name;
    part_.Tz = "UTC";
    part_.ConnMaxIdleSize = 4;
    part_.ConnMaxOpenSize = 8;
    ok_ = true;
}

ScratchDb::~ScratchDb() {
    if (!ok_) {
        return;
    }
    try {
        pqxx::connection c(AdminInfo("postgres"));
        pqxx::nontransaction w(c);
        w.exec("DROP DATABASE IF EXISTS " + w.quote_name(part_.Name) + " WITH (FORCE)");
    } catch (const std::exception&) {
    }
}

std::string ScratchDb::Exec(const std::string& sql) const {
    pqxx::connection c(component::ConnectionInfo(part_));
    pqxx::work w(c);
    auto r = w.exec(sql);
    w.commit();
    if (r.empty() || r[0].empty() || r[0][0].is_null()) {
        return "";
    }
    return r[0][0].c_str();
}

}  // namespace testsupport
