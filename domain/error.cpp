#include "domain/error.hpp"

namespace domain {

using K = Error::Kind;

Error ErrDataNotFound() { return {K::kDataNotFound, "Data yang diminta tidak ditemukan"}; }
Error ErrValidation() {
    return {K::kValidation, "beberapa data yang dikirim tidak valid, pastikan semua field terisi"};
}
Error ErrInvalidTemplate() {
    return {
        K::kInvalidTemplate,
        "Format excel tidak sesuai dengan yang diminta, pastikan jumlah kolom sesuai dan memiliki "
        "format yang benar di tiap tiap column"};
}
Error ErrPermission() {
    return {K::kPermission, "Anda tidak diperbolehkan untuk melakukan aksi ini"};
}
Error ErrBanksoalNotFound() { return {K::kBanksoalNotFound, "banksoal tidak ditemukan"}; }
Error ErrSoalNotFound() {
    return {K::kSoalNotFound,
            "soal tidak ditemukan untuk banksoal yang diminta, silakan hubungi administrator"};
}
Error ErrUjianNotFound() {
    return {K::kUjianNotFound, "ujian tidak ditemukan, silakan kembali ke halaman sebelumnya"};
}
Error ErrUjianInvalid() {
    return {K::kUjianInvalid, "ujian tidak valid, atau ujian telah selesai dilaksanakan"};
}
Error ErrTokenInvalid() { return {K::kTokenInvalid, "token yang dimasukkan tidak valid"}; }
Error ErrSesiInvalid() {
    return {K::kSesiInvalid, "Anda belum diperbolehkan untuk memasuki ujian pada sesi ini"};
}
Error ErrAnswerInvalid() {
    return {K::kAnswerInvalid, "jawaban tidak valid, you're detected as fraud"};
}
Error ErrRaceConditionError() {
    return {
        K::kRaceCondition,
        "Terjadi kondisi race, permintaan Anda sebelumnya belum selesai, harap tunggu sebentar dan "
        "coba lagi"};
}
Error ErrPesertaAuthPFailed() {
    return {K::kPesertaAuthFailed,
            "Gagal authentikasi, pastikan no-ujian dan password yang dimasukkan sesuai"};
}
Error ErrDeviceNotRegistered() {
    return {K::kDeviceNotRegistered, "Device not registered, call your administrator"};
}
Error ErrDeviceNotVerified() {
    return {K::kDeviceNotVerified, "Device not verified, call your administrator to verify"};
}
Error ErrLoginNotAllowAgent() {
    return {K::kLoginNotAllowAgent, "Perangkat tidak diperbolehkan untuk mengakses ujian"};
}
Error ErrLogoutCodeInvalid() {
    return {K::kLogoutCodeInvalid, "kode logout tidak valid, silakan hubungi administrator"};
}
Error ErrUserNotFound() { return {K::kUserNotFound, "user tidak ditemukan"}; }
Error ErrAnswerAlreadyCorrect() {
    return {K::kAnswerAlreadyCorrect, "jawaban peserta telah dicheck"};
}
Error ErrBanksoalLocked() {
    return {K::kBanksoalLocked, "banksoal dalam keadaan terkunci, tidak bisa melihat soal"};
}
Error ErrAiNotActive() { return {K::kAiNotActive, "oops, ai tidak aktif"}; }
Error ErrAiServiceError() { return {K::kAiServiceError, "oops terjadi kesalahan [AI:]"}; }
Error ErrInvalidTemplateDocx() {
    return {
        K::kInvalidTemplateDocx,
        "Format docx tidak sesuai dengan yang diminta, pastikan jumlah kolom sesuai dan memiliki "
        "format yang benar di tiap tiap column"};
}
Error ErrEntryNotFound() { return {K::kEntryNotFound, "Entry not found"}; }
Error ErrDeadline() { return {K::kDeadline, "context deadline exceeded"}; }

}  // namespace domain
