/*
 * Lists the agama rows as transfer objects. Select reads them through the repository container,
 * logs and returns a failed read, and otherwise copies three fields of each row, keeping the order
 * in which they came.
 */
#include "internal/service/agama_service.hpp"

#include "container/container.hpp"
#include "domain/agama.hpp"
#include "internal/util/hai/hai.hpp"

namespace service {

namespace {

class agamaService final : public domain::AgamaService {
public:
    explicit agamaService(container::Repository* r) : r_(r) {}

    domain::Result<std::vector<dto::AgamaData>> Select(const base::Ctx& ctx) override {
        auto rows = r_->AgamaRepository->Find(ctx);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201221-1-487023]", rows);
        }
        std::vector<dto::AgamaData> out;
        out.reserve(rows->size());
        for (const auto& a : *rows) {
            out.push_back({a.Id, a.Kode, a.Nama});
        }
        return out;
    }

private:
    // Borrowed, not owned: it has to outlive the service.
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::AgamaService> NewAgama(container::Repository* r) {
    return std::make_unique<agamaService>(r);
}

}  // namespace service
