/*
 * Builds the domain's errors: a call returns a new Error by value and keeps no state. Some
 * functions pair the text with a Kind, so a caller can branch on the kind instead of comparing
 * wording. The others hand a text alone to the shared Internal helper, so within that group only
 * the wording tells one failure from another. Functions with parameters format them into the
 * message before returning, so viewed strings need to live only for the call.
 */
#include "domain/error.hpp"

#include <fmt/format.h>

#include "domain/role_menu.hpp"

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
// Refuses a token that was entered; ErrNoValidToken covers the case where there is no valid token
// to be found at all.
Error ErrTokenInvalid() { return {K::kTokenInvalid, "token yang dimasukkan tidak valid"}; }
Error ErrSesiInvalid() {
    return {K::kSesiInvalid, "Anda belum diperbolehkan untuk memasuki ujian pada sesi ini"};
}
Error ErrAnswerInvalid() {
    return {K::kAnswerInvalid, "jawaban tidak valid, you're detected as fraud"};
}
// The text says an earlier request is still running and asks for a short wait and a retry, so it
// fits only conflicts that pass by themselves.
Error ErrRaceConditionError() {
    return {
        K::kRaceCondition,
        "Terjadi kondisi race, permintaan Anda sebelumnya belum selesai, harap tunggu sebentar dan "
        "coba lagi"};
}
// The text names the exam number and the password together, so the reply does not reveal which of
// the two was wrong.
Error ErrPesertaAuthPFailed() {
    return {K::kPesertaAuthFailed,
            "Gagal authentikasi, pastikan no-ujian dan password yang dimasukkan sesuai"};
}
Error ErrDeviceNotRegistered() {
    return {K::kDeviceNotRegistered, "Device not registered, call your administrator"};
}
// Separate from ErrDeviceNotRegistered because a device can have a row and still lack
// verification: registering an existing key again withdraws it.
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
// Same wording as ErrInvalidTemplate except for docx in place of excel, but with its own kind, so
// the two formats can be told apart without reading the text.
Error ErrInvalidTemplateDocx() {
    return {
        K::kInvalidTemplateDocx,
        "Format docx tidak sesuai dengan yang diminta, pastikan jumlah kolom sesuai dan memiliki "
        "format yang benar di tiap tiap column"};
}
// The miss of CacheRepository. Its kind differs from kDataNotFound, so an absent cache entry is
// not mistaken for absent data.
Error ErrEntryNotFound() { return {K::kEntryNotFound, "Entry not found"}; }
Error ErrDeadline() { return {K::kDeadline, "context deadline exceeded"}; }

// The limit of 26 is written into the text here and in ErrMaxImageOptions, not passed in, so a
// change to the limit must also be made in both messages.
Error ErrMaxOptions() { return Internal("soal pilihan ganda maksimal memiliki 26 opsi"); }
Error ErrMaxImageOptions() {
    return Internal("soal pilihan ganda citra maksimal memiliki 26 opsi");
}
Error ErrSummaryNoConfig() { return Internal("summary workbook: no configuration"); }
Error ErrNotPng() { return Internal("png: invalid format: not a PNG file"); }
Error ErrNotJpeg() { return Internal("invalid JPEG format: missing SOI marker"); }
Error ErrOutsideStorage() { return Internal("invalid target folder: outside the storage"); }
Error ErrPngEncode() { return Internal("png: encode failed"); }
Error ErrImportTooLarge() { return Internal("arsip terlalu besar untuk diimpor"); }
Error ErrNoHtmlFile() {
    return Internal("file .html atau .htm tidak ditemukan pada file yang diupload");
}
Error ErrCropEncode() { return Internal("jpeg: cannot encode the crop"); }
Error ErrNoValidToken() {
    return Internal("tidak ditemukan token valid, hubungi administrator untuk generate token");
}
Error ErrGoogleInactive() { return Internal("google insert not activated"); }
Error ErrPictureType() { return Internal("picture of an unaccepted type"); }
Error ErrNoWordDocument() {
    return Internal("dokumen word tidak memiliki word/document.xml atau relasinya");
}
Error ErrArchiveTooLarge() { return Internal("arsip terlalu besar untuk diproses"); }
Error ErrNotCropId() { return Internal("not a crop id"); }
Error ErrTemplateRows() { return Internal("Invalid format template"); }
// Reads exactly like ErrFormatTemplate below, which carries kInvalidTemplate; swapping one for the
// other changes the kind, though the text stays the same. ErrTemplateRows differs from it only by
// its capital letter.
Error ErrTemplateCells() { return Internal("invalid format template"); }
// A workbook that does not follow its import's template.
Error ErrFormatTemplate() { return {K::kInvalidTemplate, "invalid format template"}; }
Error ErrPackageSetting() { return Internal("package setting not found"); }
Error ErrSecretCheck() { return Internal("validating secret failed"); }
Error ErrLoggedIn() {
    return Internal("akun sedang login, silakan minta administrator untuk mereset login peserta");
}
Error ErrRoleMenuJson() { return Internal("json: cannot unmarshal into map[string]bool"); }
Error ErrTokenCreate() { return Internal("token tidak dapat dibuat, silakan coba lagi"); }
// The archive's backup.zux was there but held no question bank; ErrBackupNoZux reports that the
// file itself is absent.
Error ErrBackupNoBanksoal() { return Internal("backup.zux tidak memuat banksoal"); }
Error ErrBackupNoZux() { return Internal("arsip cadangan tidak memuat backup.zux"); }
Error ErrPasswordCreate() { return Internal("gagal membuat password baru"); }
// The count here and the size in ErrPhotoSize are fixed text, so they must be kept equal to the
// limits the import applies.
Error ErrPhotoCount() { return Internal("arsip foto melebihi 5000 berkas"); }
Error ErrPhotoSize() { return Internal("arsip foto melebihi 200 MiB"); }
Error ErrPhotoFolder() { return Internal("gagal menyiapkan folder foto"); }
// Shares kValidation with ErrValidation and ErrAnswerImageCount, unlike the photo limits above. A
// caller that looks at the kind sees plain invalid input; only the text says which limit was
// passed.
Error ErrAnswerImageSize() { return {K::kValidation, "gambar terlalu besar, maksimal 5 MB"}; }
Error ErrAnswerImageCount() { return {K::kValidation, "jumlah gambar jawaban maksimal 10"}; }
Error ErrDocumentIdInvalid() { return Internal("document-id invalid, please insert valid one"); }
Error ErrPercent() {
    return Internal("persentase harus 100, mohon untuk memastikan itu. terimakasih");
}
Error ErrNoSoal() {
    return Internal("banksoal tidak memiliki soal, silakan input soal terlebih dahulu");
}
// Reports a failed attempt to open a locked bank with a password, while ErrBanksoalLocked refuses
// to show the questions of a bank that is still locked.
Error ErrWrongSecret() { return Internal("password salah, banksoal gagal dibuka"); }
// Pausing requires an active schedule and resuming, in ErrResumeNotPaused, a paused one, so
// repeating either action on the same schedule calls for a refusal.
Error ErrPauseNotActive() { return Internal("jadwal yang dipause wajib berstatus aktif"); }
Error ErrResumeNotPaused() { return Internal("jadwal yang diresume wajib berstatus paused"); }
Error ErrEmailUsed() { return Internal("email sudah digunakan, silakan pakai email lain"); }
Error ErrNotSupported() { return Internal("file not supported, please refer to zux cbt template"); }
Error ErrImageBase64() { return Internal("invalid image, base64 invalid cannot read the stream"); }
Error ErrImageType() { return Internal("invalid image, extension not support"); }
Error ErrImageTooLarge() { return Internal("ukuran gambar melebihi 16 megapiksel"); }
// Unlike ErrRaceConditionError, sending the same request again does not help: the text asks for a
// new upload of the codes not yet checked.
Error ErrCropExpired() {
    return Internal(
        "batas waktu pengecekan telah berakhir, lakukan upload ulang untuk code yang belum dicek");
}
Error ErrCodeNotFound() {
    return Internal(
        "kode yang anda kirimkan tidak ditemukan, pastikan paper merupakan ujian yang sedang "
        "dikoreksi");
}
// The text is the constant kMenuDenied from domain/role_menu.hpp, so rewording it there changes
// this error too.
Error ErrMenuDenied() { return Internal(kMenuDenied); }
// For a number already taken, whereas ErrNoUjianTwice is for one that appears more than once. An
// empty argument would leave bare brackets: "No ujian [] sudah digunakan".
Error ErrNoUjianUsed(std::string_view no) {
    return Internal(fmt::format("No ujian [{}] sudah digunakan", no));
}
Error ErrAlreadyMember(std::string_view nama) {
    return Internal(fmt::format("Peserta [{}] sudah masuk ke group", nama));
}
Error ErrBanksoalNoCompetence(std::string_view kode) {
    return Internal(
        fmt::format("banksoal [{}] tidak menggunakan kompetensi, tipe report ini hanya untuk "
                    "banksoal yang menggunakan kompetensi",
                    kode));
}
// Width comes first. Both are int, so swapped arguments still compile: (5000, 4000) gives "image
// too large: 5000x4000".
Error ErrImageSize(int w, int h) { return Internal(fmt::format("image too large: {}x{}", w, h)); }
// The reason is appended unchanged, so it must be fit for whoever reads the error.
Error ErrDocumentUnreadable(std::string_view why) {
    return Internal(fmt::format("unable to retrieve data from document, {}", why));
}
// Expects the required minimum, not the time already spent: 30 says that the working time has not
// yet reached 30 minutes.
Error ErrMinTest(int minutes) {
    return Internal(
        fmt::format("ujian tidak bisa diselesaikan, waktu pengerjaan belum {} menit", minutes));
}
Error ErrGroupNotFound(std::string_view name) {
    return Internal(fmt::format("group [{}] tidak ditemukan", name));
}
// The group exists but is of the wrong level; ErrGroupNotFound is for a name that matches nothing.
Error ErrNotSubGroup(std::string_view name) {
    return Internal(
        fmt::format("group [{}] bukan sub-group, field hanya boleh diisi dengan sub-group", name));
}
// The failed count precedes the total, and both are std::size_t, so the compiler cannot catch a
// swap: (3, 40, "timeout") gives "3 dari 40 hasil ujian gagal dibuat ulang: timeout".
Error ErrRegenerateFailed(std::size_t failed, std::size_t total, std::string_view why) {
    return Internal(
        fmt::format("{} dari {} hasil ujian gagal dibuat ulang: {}", failed, total, why));
}
Error ErrAccountInactive(std::string_view reason) {
    return Internal(fmt::format("akun anda tidak aktif [{}]", reason));
}
// The caller joins the addresses beforehand; the list is put between the brackets as it stands,
// with no separator added.
Error ErrEmailsUsed(std::string_view joined) {
    return Internal(fmt::format("email telah digunakan [{}]", joined));
}
Error ErrPesertaInJadwal(std::string_view no) {
    return Internal(fmt::format("peserta [{}] telah ada di jadwal ujian", no));
}
Error ErrNoUjianTwice(std::string_view no) {
    return Internal(fmt::format("no ujian {} muncul lebih dari sekali", no));
}
Error ErrAgamaNotFound(std::string_view kode) {
    return Internal(fmt::format("Agama kode [{}] tidak ditemukan", kode));
}
Error ErrJurusanNotFound(std::string_view kode) {
    return Internal(fmt::format("Jurusan kode [{}] tidak ditemukan", kode));
}
// The entry name is passed as an argument, not as part of the format string, so braces in it are
// printed literally and cannot break the formatting.
Error ErrPhotoName(std::string_view name) {
    return Internal(fmt::format("nama berkas tidak aman di dalam arsip: {}", name));
}
Error ErrPhotoWrite(std::string_view name) {
    return Internal(fmt::format("gagal menulis foto {}", name));
}

Error ErrUnauthenticated() { return Internal("unauthenticated"); }
Error ErrUserCredential() { return Internal("error when solve user credential"); }
Error ErrLoginExpired() {
    return Internal("[CD:41] Waktu login telah berakhir, silakan login kembali");
}
Error ErrBanksoalIdRequired() { return Internal("banksoal_id required"); }
Error ErrSoalIdRequired() { return Internal("soal id required"); }
Error ErrTooManyRequests() { return Internal("terlalu banyak request, request lagi nanti ya"); }
// Takes only the request id and no cause, so a caller has no parameter through which to pass the
// underlying failure; the id is what the user can quote.
Error ErrServerFault(std::string_view request_id) {
    return Internal(fmt::format("terjadi kesalahan pada server, kode permintaan: {}", request_id));
}

}  // namespace domain
