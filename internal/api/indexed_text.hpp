#pragma once

// Request texts bound for an indexed column of db/schema.sql. PostgreSQL
// keeps one btree entry within 2,704 bytes (8 KiB pages) and refuses a longer
// key together with its whole write. Where a route validates, such a text is
// refused before the service runs, with a field message; so is the device
// key, which anyone may send without an account. What reaches such a column
// by another road (the body of a route without validation, a workbook cell,
// an archive) is refused by the database itself and answered as a bare 400.

#include <span>

#include "dto/banksoal_req.hpp"
#include "dto/device.hpp"
#include "dto/group_req.hpp"
#include "dto/jadwal_req.hpp"
#include "dto/jurusan_req.hpp"
#include "dto/peserta_req.hpp"
#include "internal/util/validator.hpp"

namespace api {

// 1 KiB a text keeps the widest index (two texts beside a number and a time,
// jawaban_pesertas) within the entry limit; every key the system makes is far
// shorter.
inline constexpr std::size_t kIndexedTextMax = 1024;

// The members of a request record that reach an indexed column. Members
// already held short by their rules (uuid, email) are not listed.
template <typename R>
inline constexpr std::span<const util::SizeRule> kIndexedTexts{};

namespace indexed {
// pesertas.no_ujian, pesertas.jurusan_id
inline constexpr util::SizeRule kPeserta[] = {{"no_ujian", kIndexedTextMax},
                                              {"jurusan_id", kIndexedTextMax}};
// jurusans.kode
inline constexpr util::SizeRule kJurusan[] = {{"kode", kIndexedTextMax}};
// jadwals.event_id, jadwals.tanggal
inline constexpr util::SizeRule kJadwal[] = {{"event_id", kIndexedTextMax},
                                             {"tanggal", kIndexedTextMax}};
// groups.name (the group and the sub-groups of a new root), groups.parent_id
inline constexpr util::SizeRule kGroup[] = {
    {"name", kIndexedTextMax}, {"parent_id", kIndexedTextMax}, {"children", kIndexedTextMax}};
// banksoals.competence_id
inline constexpr util::SizeRule kBanksoal[] = {{"competence_id", kIndexedTextMax}};
// devices.device_id
inline constexpr util::SizeRule kDevice[] = {{"device_id", kIndexedTextMax}};
}  // namespace indexed

template <>
inline constexpr std::span<const util::SizeRule> kIndexedTexts<dto::CreatePesertaReq>{
    indexed::kPeserta};
template <>
inline constexpr std::span<const util::SizeRule> kIndexedTexts<dto::JurusanReq>{indexed::kJurusan};
template <>
inline constexpr std::span<const util::SizeRule> kIndexedTexts<dto::CreateJadwalReq>{
    indexed::kJadwal};
template <>
inline constexpr std::span<const util::SizeRule> kIndexedTexts<dto::GroupReq>{indexed::kGroup};
template <>
inline constexpr std::span<const util::SizeRule> kIndexedTexts<dto::BanksoalCreateReq>{
    indexed::kBanksoal};
template <>
inline constexpr std::span<const util::SizeRule> kIndexedTexts<dto::DeviceReq>{indexed::kDevice};

}  // namespace api
