/*
 * Groups the program's repositories, helpers and services into three structs that own them through
 * unique_ptr. The structs hold no logic: a field is null until the code that wires the program
 * assigns it, and nothing here checks that it was. Because the pointed-to classes are incomplete
 * here, constructors and destructors are only declared, and container/container.cpp defines them
 * with the full types in view. The structs cannot be copied, and the declared destructors also
 * rule out implicit moves, so they are handed on by reference or pointer.
 */
#pragma once

// The three records of interfaces, built once at start and never changed.
// Each field is named after its interface. The interfaces are only declared
// here: a source includes the domain headers of the ones it calls, so a
// change to one entity rebuilds only what uses it.

#include <memory>

namespace domain {
// A declaration is enough to name a unique_ptr to the class, but not to call it or delete it. A
// new interface needs a line here, a field in one of the structs below and its header in
// container/complete.hpp. A misspelt name here would quietly declare another class, and the
// mistake would show only where the full type is needed.
class AccessTokenRepository;
class AgamaRepository;
class AgamaService;
class AuthPesertaService;
class AuthService;
class BanksoalRepository;
class BanksoalService;
class CacheRepository;
class CompetenceItemService;
class CompetenceRepository;
class CompetenceService;
class DbRepository;
class DeviceRepository;
class DeviceService;
class EcosystemService;
class EventRepository;
class ExamBankRepository;
class GroupMemberRepository;
class GroupMemberService;
class GroupRepository;
class GroupService;
class InfoFeatureRepository;
class InfoFeatureService;
class JawabanPesertaRepository;
class JawabanSoalRepository;
class JurusanRepository;
class JurusanService;
class MatpelRepository;
class MatpelService;
class MediaRepository;
class MediaService;
class MatrixService;
class MenuRepository;
class MenuService;
class PesertaRepository;
class PesertaService;
class RoleMenuRepository;
class RoleMenuService;
class RoomMemberRepository;
class RoomRepository;
class RoomService;
class SettingRepository;
class SettingService;
class SettingSingletonHelper;
class ShortcutRepository;
class ShortcutService;
class SoalRepository;
class SoalService;
class StorageHelper;
class TrashRepository;
class UserRepository;
class UserService;
class BanksoalImportService;
class WordProcessingHelper;
class HTMLProcessingHelper;
class ZIPProcessingHelper;
class GodocProcessingHelper;
class HasilUjianRepository;
class CheckAnswerRepository;
class JadwalPesertaMasterService;
class JadwalPesertaRepository;
class JadwalRepository;
class JadwalService;
class SiswaUjianRepository;
class BanksoalChainRepository;
class EventService;
class SesiScheduleRepository;
class SesiScheduleService;
class TokenHelper;
class TokenRepository;
class TokenService;
class PromptRepository;
class PromptService;
class ToolRepository;
class HasilUjianService;
class HasilUjianPesertaService;
class JadwalPesertaService;
class SiswaUjianPesertaService;
class BackupRepository;
class AiCheckRepository;
class BackupService;
class EvaluationService;
class SiswaUjianService;
class EvaluateHelper;
class JawabanPesertaService;
class LedgerPesertaService;
class BanksoalSummaryRepository;
class BanksoalSummaryService;
class SoalSummaryRepository;
class SoalSummaryService;
}  // namespace domain

namespace container {

// Owns the repositories. Members are destroyed in reverse order of declaration, so
// SoalSummaryRepository goes first and AccessTokenRepository last; moving a field changes that
// order, which matters if one repository's destructor uses another.
struct Repository {
    // Declared although it does nothing special: a constructor must be able to destroy the members
    // already built, so generating it in each including source would call for the full types
    // there.
    Repository();
    // Must stay out of line. A destructor generated in the header would delete incomplete types,
    // which unique_ptr refuses to compile.
    ~Repository();
    // The field has the same name as its class, which works because the type is written with
    // domain:: in front. Inside the struct the bare name means the field, so keep the qualifier on
    // new fields.
    std::unique_ptr<domain::AccessTokenRepository> AccessTokenRepository;
    std::unique_ptr<domain::AgamaRepository> AgamaRepository;
    std::unique_ptr<domain::BanksoalRepository> BanksoalRepository;
    // The general and exam caches share one interface, so the compiler cannot catch one being
    // passed for the other; only the field name tells them apart.
    std::unique_ptr<domain::CacheRepository> CacheGeneralRepository;
    std::unique_ptr<domain::CacheRepository> CacheExamRepository;
    // Bank snapshots under the exam cache's window; used only while it is on.
    std::unique_ptr<domain::ExamBankRepository> ExamBankRepository;
    std::unique_ptr<domain::CompetenceRepository> CompetenceRepository;
    std::unique_ptr<domain::DbRepository> DbRepository;
    std::unique_ptr<domain::EventRepository> EventRepository;
    std::unique_ptr<domain::GroupMemberRepository> GroupMemberRepository;
    std::unique_ptr<domain::GroupRepository> GroupRepository;
    std::unique_ptr<domain::InfoFeatureRepository> InfoFeatureRepository;
    std::unique_ptr<domain::JawabanPesertaRepository> JawabanPesertaRepository;
    std::unique_ptr<domain::JawabanSoalRepository> JawabanSoalRepository;
    std::unique_ptr<domain::JurusanRepository> JurusanRepository;
    std::unique_ptr<domain::MatpelRepository> MatpelRepository;
    std::unique_ptr<domain::MediaRepository> MediaRepository;
    std::unique_ptr<domain::MenuRepository> MenuRepository;
    std::unique_ptr<domain::PesertaRepository> PesertaRepository;
    std::unique_ptr<domain::RoleMenuRepository> RoleMenuRepository;
    std::unique_ptr<domain::RoomMemberRepository> RoomMemberRepository;
    std::unique_ptr<domain::RoomRepository> RoomRepository;
    std::unique_ptr<domain::SettingRepository> SettingRepository;
    std::unique_ptr<domain::ShortcutRepository> ShortcutRepository;
    std::unique_ptr<domain::SoalRepository> SoalRepository;
    std::unique_ptr<domain::TrashRepository> TrashRepository;
    std::unique_ptr<domain::UserRepository> UserRepository;
    std::unique_ptr<domain::HasilUjianRepository> HasilUjianRepository;
    std::unique_ptr<domain::CheckAnswerRepository> CheckAnswerRepository;
    std::unique_ptr<domain::DeviceRepository> DeviceRepository;
    std::unique_ptr<domain::JadwalRepository> JadwalRepository;
    std::unique_ptr<domain::JadwalPesertaRepository> JadwalPesertaRepository;
    std::unique_ptr<domain::SiswaUjianRepository> SiswaUjianRepository;
    std::unique_ptr<domain::BanksoalChainRepository> BanksoalChainRepository;
    std::unique_ptr<domain::SesiScheduleRepository> SesiScheduleRepository;
    std::unique_ptr<domain::TokenRepository> TokenRepository;
    std::unique_ptr<domain::PromptRepository> PromptRepository;
    std::unique_ptr<domain::ToolRepository> ToolRepository;
    std::unique_ptr<domain::BackupRepository> BackupRepository;
    std::unique_ptr<domain::AiCheckRepository> AiCheckRepository;
    std::unique_ptr<domain::BanksoalSummaryRepository> BanksoalSummaryRepository;
    std::unique_ptr<domain::SoalSummaryRepository> SoalSummaryRepository;
};

// Owns the helpers under the same rules as Repository: fields start null, go in reverse order and
// need the full types only in container/container.cpp.
struct Helper {
    Helper();
    ~Helper();
    std::unique_ptr<domain::SettingSingletonHelper> SettingSingletonHelper;
    std::unique_ptr<domain::StorageHelper> StorageHelper;
    std::unique_ptr<domain::WordProcessingHelper> WordProcessingHelper;
    // The field writes Html where the class writes HTML, and the next field does the same with Zip
    // and ZIP, so a search for one spelling misses the other.
    std::unique_ptr<domain::HTMLProcessingHelper> HtmlProcessingHelper;
    std::unique_ptr<domain::ZIPProcessingHelper> ZipProcessingHelper;
    std::unique_ptr<domain::GodocProcessingHelper> GodocProcessingHelper;
    std::unique_ptr<domain::TokenHelper> TokenHelper;
    // The field says Evaluation but the class is EvaluateHelper; EvaluationService in the next
    // struct is a different interface.
    std::unique_ptr<domain::EvaluateHelper> EvaluationHelper;
};

// Owns the services. Nothing here ties it to Repository or Helper, so the code that creates the
// three decides their lifetimes. Where a service keeps a reference to a repository or helper, that
// container has to outlive this one, for example by being declared before it.
struct Service {
    Service();
    ~Service();
    std::unique_ptr<domain::AgamaService> AgamaService;
    // Staff code and Peserta code get separate interfaces here, AuthService and
    // AuthPesertaService, so unlike the two caches a mix-up between them does not compile unless
    // the classes are related.
    std::unique_ptr<domain::AuthService> AuthService;
    std::unique_ptr<domain::AuthPesertaService> AuthPesertaService;
    std::unique_ptr<domain::BanksoalService> BanksoalService;
    std::unique_ptr<domain::CompetenceItemService> CompetenceItemService;
    std::unique_ptr<domain::CompetenceService> CompetenceService;
    std::unique_ptr<domain::EcosystemService> EcosystemService;
    std::unique_ptr<domain::GroupMemberService> GroupMemberService;
    std::unique_ptr<domain::GroupService> GroupService;
    std::unique_ptr<domain::InfoFeatureService> InfoFeatureService;
    std::unique_ptr<domain::JurusanService> JurusanService;
    std::unique_ptr<domain::MatpelService> MatpelService;
    std::unique_ptr<domain::MatrixService> MatrixService;
    std::unique_ptr<domain::MediaService> MediaService;
    std::unique_ptr<domain::MenuService> MenuService;
    std::unique_ptr<domain::PesertaService> PesertaService;
    std::unique_ptr<domain::RoleMenuService> RoleMenuService;
    std::unique_ptr<domain::RoomService> RoomService;
    std::unique_ptr<domain::SettingService> SettingService;
    std::unique_ptr<domain::ShortcutService> ShortcutService;
    std::unique_ptr<domain::UserService> UserService;
    std::unique_ptr<domain::BanksoalImportService> BanksoalImportService;
    std::unique_ptr<domain::DeviceService> DeviceService;
    std::unique_ptr<domain::SoalService> SoalService;
    std::unique_ptr<domain::JadwalService> JadwalService;
    std::unique_ptr<domain::JadwalPesertaMasterService> JadwalPesertaMasterService;
    std::unique_ptr<domain::EventService> EventService;
    std::unique_ptr<domain::SesiScheduleService> SesiScheduleService;
    std::unique_ptr<domain::TokenService> TokenService;
    std::unique_ptr<domain::PromptService> PromptService;
    std::unique_ptr<domain::HasilUjianService> HasilUjianService;
    std::unique_ptr<domain::HasilUjianPesertaService> HasilUjianPesertaService;
    std::unique_ptr<domain::JadwalPesertaService> JadwalPesertaService;
    std::unique_ptr<domain::SiswaUjianPesertaService> SiswaUjianPesertaService;
    std::unique_ptr<domain::BackupService> BackupService;
    std::unique_ptr<domain::EvaluationService> EvaluationService;
    std::unique_ptr<domain::SiswaUjianService> SiswaUjianService;
    std::unique_ptr<domain::JawabanPesertaService> JawabanPesertaService;
    std::unique_ptr<domain::LedgerPesertaService> LedgerPesertaService;
    std::unique_ptr<domain::BanksoalSummaryService> BanksoalSummaryService;
    // Declared last and so destroyed first; a service added below it would be destroyed before it.
    std::unique_ptr<domain::SoalSummaryService> SoalSummaryService;
};

}  // namespace container
