#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"

namespace domain {

// A row of banksoal_chains: the banks whose questions (and so whose media
// addresses) bank BanksoalId holds, their ids joined by ",". Chains is that
// list split, filled on read; it is no column.
struct BanksoalChain {
    std::string Id, BanksoalId;
    std::optional<std::string> Chain;
    std::vector<std::string> Chains;
};
BOOST_DESCRIBE_STRUCT(BanksoalChain, (), (Id, BanksoalId, Chain))

class BanksoalChainRepository {
public:
    virtual ~BanksoalChainRepository() = default;
    // The empty record (Id "") when the bank has no row.
    virtual Result<BanksoalChain> FindByBanksoalId(Exec db, const std::string& banksoal_id) = 0;
    virtual Status Save(Exec db, const BanksoalChain& row) = 0;
    // Only the chain column of the row with row.Id.
    virtual Status Update(Exec db, const BanksoalChain& row) = 0;
};

}  // namespace domain
