#pragma once

#include <span>
#include <string>

#include "domain/error.hpp"
#include "dto/tipe_soal_counter.hpp"
#include "internal/util/validator.hpp"

namespace boost::json {
class value;
}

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

    static std::span<const util::FieldRule<BanksoalCreateReq>> Rules();
};

inline std::span<const util::FieldRule<BanksoalCreateReq>> BanksoalCreateReq::Rules() {
    using R = BanksoalCreateReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member     record field     rules
        {"kode_banksoal", "KodeBanksoal", "required", util::Field<&R::kode_banksoal>},
        {"matpel_id", "MatpelId", "required,uuid", util::Field<&R::matpel_id>},
        {"sequence_type", "SequenceType", "min=0,max=1", util::Field<&R::sequence_type>},
    };
    return kRules;
}

// Body of lock and unlock; id (the bank) comes from the path.
struct BaksoalLockReq {
    std::string id;
    std::string secret;

    static std::span<const util::FieldRule<BaksoalLockReq>> Rules();
};

inline std::span<const util::FieldRule<BaksoalLockReq>> BaksoalLockReq::Rules() {
    using R = BaksoalLockReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member  record field  rules
        {"secret", "Secret", "required", util::Field<&R::secret>},
    };
    return kRules;
}

// One support entry of a bank, and the body of the add route. No field has a
// rule: the check always passes.
struct BanksoalSupportData {
    std::string code;
    std::string type;
    std::string name;
    std::string value;

    static std::span<const util::FieldRule<BanksoalSupportData>> Rules() { return {}; }
};

domain::Status ReadJson(const boost::json::value& v, BanksoalCreateReq& out);
domain::Status ReadJson(const boost::json::value& v, BaksoalLockReq& out);
domain::Status ReadJson(const boost::json::value& v,
                        BanksoalSupportData& out,
                        const std::string& path = "");

}  // namespace dto
