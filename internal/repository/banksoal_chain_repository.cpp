/*
 * Reads, inserts and updates banksoal_chains rows, where a chain is kept as one comma-separated
 * text. A read also splits that text into the Chains list. The update writes the Chain text alone,
 * so a change made just to Chains is not stored by it.
 */
#include "internal/repository/banksoal_chain_repository.hpp"

#include "internal/repository/simple_rows.hpp"

namespace repository {

namespace {

using domain::BanksoalChain;
using domain::Exec;
using domain::Result;
using domain::Status;

const component::Table<BanksoalChain> kChains("banksoal_chains");

// Cuts at every comma and keeps empty pieces: "a,,b" gives a, an empty string and b, and an empty
// text gives one empty string, not an empty list.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) {
            return out;
        }
        start = comma + 1;
    }
}

class banksoalChainRepository final : public domain::BanksoalChainRepository,
                                      SimpleRows<BanksoalChain> {
public:
    explicit banksoalChainRepository(std::shared_ptr<component::Pool> pool)
        : SimpleRows(std::move(pool), kChains) {}

    Result<BanksoalChain> FindByBanksoalId(Exec db, const std::string& banksoal_id) override {
        static const std::string sql = kChains.Select("WHERE banksoal_id = $1 LIMIT 1");
        auto row = One(db, sql, {banksoal_id});
        // Chains is left as it came when the lookup failed or the Chain column held no value.
        if (row && row->Chain) {
            row->Chains = Split(*row->Chain);
        }
        return row;
    }

    Status Save(Exec db, const BanksoalChain& row) override { return SaveRows(db, {row}); }

    Status Update(Exec db, const BanksoalChain& row) override {
        component::Params p;
        // Bind order sets the numbers: Chain becomes $1 and Id becomes $2.
        component::rows::Bind(p, row.Chain);
        component::rows::Bind(p, row.Id);
        return Exec1(db, "UPDATE banksoal_chains SET chain = $1 WHERE id = $2", p);
    }
};

}  // namespace

std::unique_ptr<domain::BanksoalChainRepository> NewBanksoalChain(
    std::shared_ptr<component::Pool> pool) {
    return std::make_unique<banksoalChainRepository>(std::move(pool));
}

}  // namespace repository
