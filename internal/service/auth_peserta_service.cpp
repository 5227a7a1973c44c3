#include "internal/service/auth_peserta_service.hpp"

#include <chrono>

#include "container/container.hpp"
#include "domain/cache.hpp"
#include "domain/peserta.hpp"
#include "domain/storage.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/record.hpp"

namespace service {

namespace {

class authPesertaService final : public domain::AuthPesertaService {
public:
    authPesertaService(container::Repository* r, container::Helper* h) : r_(r), h_(h) {}

    dto::PesertaData ValidateToken(const base::Ctx& ctx, const std::string& token) override {
        if (token.empty()) {
            return {};
        }
        std::string digest = util::GetHash(token);
        std::string key = "x-peserta:" + digest;
        // The cached value is the participant's row as JSON (field names as keys).
        if (auto hit = domain::GetAs<domain::PesertaIdentity,
                                     util::json::FromJson<domain::PesertaIdentity>>(
                *r_->CacheGeneralRepository, key)) {
            return Answer(**hit);
        }
        auto row = r_->PesertaRepository->FindByApiToken(ctx, digest);
        if (!row) {
            hai::Error(ctx, "[ID:201221-2-517023]", row.error().message);
            return {};
        }
        if (row->Id.empty()) {
            return {};
        }
        domain::PesertaIdentity who{row->Id, row->NoUjian, row->Nama, row->Ava.value_or("")};
        if (auto st = r_->CacheGeneralRepository->Set(key, util::json::ToJson(who),
                                                      std::chrono::seconds(900));
            !st) {
            hai::Error(ctx, "[ID:201221-3-517023]", st.error().message);
            return {};
        }
        return Answer(who);
    }

private:
    dto::PesertaData Answer(const domain::PesertaIdentity& p) const {
        dto::PesertaData d;
        d.id = p.Id;
        d.name = p.Nama;
        d.no_ujian = p.NoUjian;
        if (!p.Ava.empty() && h_ != nullptr && h_->StorageHelper) {
            d.ava = h_->StorageHelper->GetAssetURL(p.Ava);
        }
        return d;
    }

    container::Repository* r_;
    container::Helper* h_;
};

}  // namespace

std::unique_ptr<domain::AuthPesertaService> NewAuthPeserta(container::Repository* r,
                                                           container::Helper* h) {
    return std::make_unique<authPesertaService>(r, h);
}

}  // namespace service
