/*
 * Lists the menus as pairs of code and title, in the order the repository returns them. A failed
 * query is passed on as its error.
 */
#include "internal/service/menu_service.hpp"

#include "container/container.hpp"

namespace service {

namespace {

class menuService final : public domain::MenuService {
public:
    explicit menuService(container::Repository* r) : r_(r) {}

    domain::Result<std::vector<dto::MenuData>> Index(const base::Ctx& ctx) override {
        auto rows = r_->MenuRepository->Find(ctx);
        if (!rows) {
            return rows.error();
        }
        std::vector<dto::MenuData> out;
        out.reserve(rows->size());
        // The rows belong to this call, so their strings are moved out instead of copied.
        for (auto& m : *rows) {
            out.push_back({std::move(m.Code), std::move(m.Title)});
        }
        return out;
    }

private:
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::MenuService> NewMenu(container::Repository* r) {
    return std::make_unique<menuService>(r);
}

}  // namespace service
