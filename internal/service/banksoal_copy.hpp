#pragma once

// Copies, hand-overs, backups and restores of whole banks: the operations of
// the bank service that move a bank's questions, options and media rows.

#include <string>

#include "domain/banksoal.hpp"

namespace config {
struct Config;
}  // namespace config

namespace container {
struct Repository;
struct Helper;
}  // namespace container

namespace service::bank_copy {

struct Deps {
    container::Repository* r;
    container::Helper* h;
    const config::Config* cfg;
};

domain::Status Duplicate(const Deps& d, const base::Ctx& ctx, const std::string& id);
domain::Status Paste(const Deps& d, const base::Ctx& ctx, const dto::BanksoalPasteReq& req);
domain::Status Transfer(const Deps& d, const base::Ctx& ctx, const dto::BanksoalTransfer& req);
domain::Result<std::string> Backup(const Deps& d, const base::Ctx& ctx, const std::string& id);
domain::Status Restore(const Deps& d, const base::Ctx& ctx, const std::string& path);

}  // namespace service::bank_copy
