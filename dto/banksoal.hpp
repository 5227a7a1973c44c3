#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dto/banksoal_req.hpp"
#include "dto/pagination.hpp"
#include "dto/soal.hpp"
#include "dto/tipe_soal_counter.hpp"

namespace dto {

// A row of the bank pick-list.
struct BanksoalShort {
    std::string id, kode_banksoal, matpel_name;
};
BOOST_DESCRIBE_STRUCT(BanksoalShort, (), (id, kode_banksoal, matpel_name))

// A row of the bank list; texts of NULL columns are empty.
struct BanksoalData {
    std::string id, competence_id, competence_code, competence_name, kode_banksoal;
    TipeSoalCounter jumlah_soal;
    bool is_locked = false;
    std::string lock_by;
    TipeSoalCounter persen;
    TipeSoalCounter inputted;  // questions the bank holds, per type
    std::string matpel_id, matpel_name, author, author_name;
    std::int64_t sequence_type = 0;
    // A list in the bank list (empty when none); null in the preview, which
    // does not fill it.
    std::optional<std::vector<BanksoalSupportData>> supports;
};
BOOST_DESCRIBE_STRUCT(BanksoalData,
                      (),
                      (id,
                       competence_id,
                       competence_code,
                       competence_name,
                       kode_banksoal,
                       jumlah_soal,
                       is_locked,
                       lock_by,
                       persen,
                       inputted,
                       matpel_id,
                       matpel_name,
                       author,
                       author_name,
                       sequence_type,
                       supports))

// The edit view of one bank.
struct BanksoalInquiry {
    std::string id, kode_banksoal, competence_id, competence_code, competence_name, matpel_id,
        matpel_name;
    std::int64_t sequence_type = 0;
    std::vector<BanksoalSupportData> supports;
};
BOOST_DESCRIBE_STRUCT(BanksoalInquiry,
                      (),
                      (id,
                       kode_banksoal,
                       competence_id,
                       competence_code,
                       competence_name,
                       matpel_id,
                       matpel_name,
                       sequence_type,
                       supports))

// A bank with its questions, as the exam would read them.
struct BanksoalPreview {
    BanksoalData banksoal;
    std::vector<SoalData> soal;
};
BOOST_DESCRIBE_STRUCT(BanksoalPreview, (), (banksoal, soal))

// The list filter, from query keys; an empty value does not filter.
struct QueryBanksoal {
    PaginationReq page;
    std::string Code, AuthorID, MatpelID;
};

}  // namespace dto
