#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/error.hpp"
#include "internal/util/validator.hpp"

namespace boost::json {
class value;
}

namespace dto {

// The settings of a schedule (stored as JSON in jadwals.setting).
struct JadwalSetting {
    bool acak_opsi = false;
    bool acak_soal = false;
    bool token = false;
    bool allow_void = false;
};

// Body of schedule create and change; id comes from the path on change.
struct CreateJadwalReq {
    std::string id;
    std::string alias;
    std::string participant;  // "CP" or "SP", checked by the service
    std::optional<std::vector<std::string>> banksoal_id;
    std::string event_id;
    std::optional<std::vector<std::string>> group_id;
    int lama = 0;
    int min_test = 0;
    int transition_time = 0;
    JadwalSetting setting;
    std::string tanggal;
    bool view_result = false;
    std::string waktu;
    std::optional<std::vector<std::string>> mulai_sesi;
    std::string inquiry_key;

    static std::span<const util::FieldRule<CreateJadwalReq>> Rules();
};

inline std::span<const util::FieldRule<CreateJadwalReq>> CreateJadwalReq::Rules() {
    using R = CreateJadwalReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member    record field   rules
        {"alias", "Alias", "required", util::Field<&R::alias>},
        {"participant", "Participant", "required", util::Field<&R::participant>},
        {"banksoal_id", "BanksoalId", "required,min=1", util::Field<&R::banksoal_id>},
        {"lama", "Lama", "required", util::Field<&R::lama>},
        {"setting", "Setting", "required", util::Field<&R::setting>},  // never fails
        {"tanggal", "Tanggal", "required", util::Field<&R::tanggal>},
        {"waktu", "Waktu", "required", util::Field<&R::waktu>},
    };
    return kRules;
}

// Body of schedule duplicate.
struct DuplicateJadwalReq {
    std::string id;
    std::string inquiry_key;

    static std::span<const util::FieldRule<DuplicateJadwalReq>> Rules();
};

inline std::span<const util::FieldRule<DuplicateJadwalReq>> DuplicateJadwalReq::Rules() {
    using R = DuplicateJadwalReq;
    static constexpr util::FieldRule<R> kRules[] = {
        // JSON member   record field  rules
        {"id", "Id", "required", util::Field<&R::id>},
        {"inquiry_key", "InquiryKey", "required", util::Field<&R::inquiry_key>},
    };
    return kRules;
}

domain::Status ReadJson(const boost::json::value& v,
                        JadwalSetting& out,
                        const std::string& path = "");
domain::Status ReadJson(const boost::json::value& v, CreateJadwalReq& out);
domain::Status ReadJson(const boost::json::value& v, DuplicateJadwalReq& out);

}  // namespace dto
