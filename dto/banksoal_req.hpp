#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "dto/tipe_soal_counter.hpp"
#include "internal/base/types.hpp"

namespace dto {

// Body of bank create and update; id comes from the path, never from JSON.
struct BanksoalCreateReq {
    std::string id;
    std::string kode_banksoal;
    std::string matpel_id;
    std::string competence_id;  // empty for none
    int sequence_type = 0;      // 0 or 1; absent means 0
    TipeSoalCounter jumlah;     // per-type maxima
    TipeSoalCounter persen;     // per-type percentages
};
BOOST_DESCRIBE_STRUCT(BanksoalCreateReq,
                      (),
                      (kode_banksoal, matpel_id, competence_id, sequence_type, jumlah, persen))
inline constexpr base::Rule kBanksoalCreateReqRules[] = {
    {"kode_banksoal", "required"},
    {"matpel_id", "required,uuid"},
    {"sequence_type", "min=0,max=1"},
};

// Body of lock and unlock; id (the bank) comes from the path.
struct BaksoalLockReq {
    std::string id;
    std::string secret;
};
BOOST_DESCRIBE_STRUCT(BaksoalLockReq, (), (secret))
inline constexpr base::Rule kBaksoalLockReqRules[] = {{"secret", "required"}};

// One support entry of a bank, and the body of the add route. No field has a
// rule, so it has no table: the check always passes.
struct BanksoalSupportData {
    std::string code;
    std::string type;
    std::string name;
    std::string value;
};
BOOST_DESCRIBE_STRUCT(BanksoalSupportData, (), (code, type, name, value))
// Every paper read carries the bank's supports whole: one entry's value is
// held to kSupportValueMax bytes, and the stored list (its JSON text) to
// kSupportsMax.
inline constexpr std::size_t kSupportValueMax = 1024 * 1024;
inline constexpr std::size_t kSupportsMax = 4 * 1024 * 1024;

// Body of paste: questions soals (by id, from any bank) copied into the
// bank target; id names the bank they are taken from.
struct BanksoalPasteReq {
    std::string id;
    std::string target;
    std::vector<std::string> soals;
};
BOOST_DESCRIBE_STRUCT(BanksoalPasteReq, (), (id, target, soals))

// Body of transfer: bank id gets the staff user target as its author.
struct BanksoalTransfer {
    std::string id;
    std::string target;
};
BOOST_DESCRIBE_STRUCT(BanksoalTransfer, (), (id, target))

}  // namespace dto
