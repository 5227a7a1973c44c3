#pragma once

#include <string>

#include "domain/error.hpp"
#include "dto/ledger_peserta.hpp"
#include "dto/pagination.hpp"
#include "dto/peserta.hpp"
#include "internal/base/ctx.hpp"

namespace domain {

// The grade ledger: participants chosen by group (widened by the first
// group's direct sub-groups) and major, each with their results; an event
// narrows the results, never the participants.
class LedgerPesertaService {
public:
    virtual ~LedgerPesertaService() = default;
    // Reads Page, PerPage, GroupId, JurusanId and EventId of q.
    virtual Result<dto::Pagination<dto::LedgerPesertaData>> Index(const base::Ctx& ctx,
                                                                  const dto::QueryPeserta& q) = 0;
    // The workbook of every matching participant; code "zurozivir" chooses one
    // row per participant, anything else one row per result. Answers its
    // public address.
    virtual Result<std::string> Excel(const base::Ctx& ctx,
                                      const std::string& code,
                                      const dto::QueryPeserta& q) = 0;
};

}  // namespace domain
