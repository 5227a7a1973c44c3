#pragma once

// The three records of interfaces, built once at start and never changed.
// Each field is named after its interface.

#include <memory>

#include "domain/auth.hpp"
#include "domain/cache.hpp"
#include "domain/db.hpp"
#include "domain/matrix.hpp"
#include "domain/menu.hpp"
#include "domain/setting.hpp"
#include "domain/shortcut.hpp"
#include "domain/storage.hpp"
#include "domain/user.hpp"

namespace container {

struct Repository {
    std::unique_ptr<domain::AccessTokenRepository> AccessTokenRepository;
    std::unique_ptr<domain::CacheRepository> CacheGeneralRepository;
    std::unique_ptr<domain::CacheRepository> CacheExamRepository;
    std::unique_ptr<domain::DbRepository> DbRepository;
    std::unique_ptr<domain::InfoFeatureRepository> InfoFeatureRepository;
    std::unique_ptr<domain::MenuRepository> MenuRepository;
    std::unique_ptr<domain::PesertaRepository> PesertaRepository;
    std::unique_ptr<domain::RoleMenuRepository> RoleMenuRepository;
    std::unique_ptr<domain::SettingRepository> SettingRepository;
    std::unique_ptr<domain::UserRepository> UserRepository;
    std::unique_ptr<domain::ShortcutRepository> ShortcutRepository;
};

struct Helper {
    std::unique_ptr<domain::SettingSingletonHelper> SettingSingletonHelper;
    std::unique_ptr<domain::StorageHelper> StorageHelper;
};

struct Service {
    std::unique_ptr<domain::AuthService> AuthService;
    std::unique_ptr<domain::AuthPesertaService> AuthPesertaService;
    std::unique_ptr<domain::EcosystemService> EcosystemService;
    std::unique_ptr<domain::InfoFeatureService> InfoFeatureService;
    std::unique_ptr<domain::MatrixService> MatrixService;
    std::unique_ptr<domain::MenuService> MenuService;
    std::unique_ptr<domain::RoleMenuService> RoleMenuService;
    std::unique_ptr<domain::SettingService> SettingService;
    std::unique_ptr<domain::UserService> UserService;
    std::unique_ptr<domain::ShortcutService> ShortcutService;
};

}  // namespace container
