// Start-up: configuration, database, the three records, the HTTP application
// with its chain and mounts, the routes in their fixed order, the banner, the
// storage check and the caches' first contents; then serve.

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "container/complete.hpp"
#include "internal/api/api_guide.hpp"
#include "internal/api/auth_api.hpp"
#include "internal/api/auth_peserta_api.hpp"
#include "internal/api/backup_api.hpp"
#include "internal/api/banksoal_api.hpp"
#include "internal/api/banksoal_import_api.hpp"
#include "internal/api/banksoal_summary_api.hpp"
#include "internal/api/competence_api.hpp"
#include "internal/api/connection_api.hpp"
#include "internal/api/device_api.hpp"
#include "internal/api/evaluation_api.hpp"
#include "internal/api/event_api.hpp"
#include "internal/api/group_api.hpp"
#include "internal/api/group_member_api.hpp"
#include "internal/api/hasil_ujian_api.hpp"
#include "internal/api/info_feature_api.hpp"
#include "internal/api/jadwal_api.hpp"
#include "internal/api/jawaban_peserta_api.hpp"
#include "internal/api/jurusan_api.hpp"
#include "internal/api/ledger_peserta_api.hpp"
#include "internal/api/matpel_api.hpp"
#include "internal/api/matrix_api.hpp"
#include "internal/api/media_api.hpp"
#include "internal/api/menu_api.hpp"
#include "internal/api/peserta_api.hpp"
#include "internal/api/prompt_api.hpp"
#include "internal/api/role_menu_api.hpp"
#include "internal/api/room_api.hpp"
#include "internal/api/sesi_schedule_api.hpp"
#include "internal/api/setting_api.hpp"
#include "internal/api/shortcut_api.hpp"
#include "internal/api/siswa_ujian_api.hpp"
#include "internal/api/soal_api.hpp"
#include "internal/api/token_api.hpp"
#include "internal/api/ujian_api.hpp"
#include "internal/api/user_api.hpp"
#include "internal/component/database.hpp"
#include "internal/config/config.hpp"
#include "internal/config/test_settings.hpp"
#include "internal/helper/evaluate.hpp"
#include "internal/helper/godoc_processing.hpp"
#include "internal/helper/html_processing.hpp"
#include "internal/helper/setting_singleton_helper.hpp"
#include "internal/helper/storage_helper.hpp"
#include "internal/helper/token_helper.hpp"
#include "internal/helper/word_processing.hpp"
#include "internal/helper/zip_processing.hpp"
#include "internal/http/web.hpp"
#include "internal/middleware/auth_middleware.hpp"
#include "internal/repository/access_token_repository.hpp"
#include "internal/repository/agama_repository.hpp"
#include "internal/repository/ai_check_repository.hpp"
#include "internal/repository/backup_repository.hpp"
#include "internal/repository/banksoal_chain_repository.hpp"
#include "internal/repository/banksoal_repository.hpp"
#include "internal/repository/banksoal_summary_repository.hpp"
#include "internal/repository/cache_repository.hpp"
#include "internal/repository/competence_repository.hpp"
#include "internal/repository/device_repository.hpp"
#include "internal/repository/event_repository.hpp"
#include "internal/repository/exam_bank_repository.hpp"
#include "internal/repository/group_member_repository.hpp"
#include "internal/repository/group_repository.hpp"
#include "internal/repository/hasil_ujian_repository.hpp"
#include "internal/repository/info_feature_repository.hpp"
#include "internal/repository/jadwal_repository.hpp"
#include "internal/repository/jawaban_peserta_repository.hpp"
#include "internal/repository/jawaban_soal_repository.hpp"
#include "internal/repository/jurusan_repository.hpp"
#include "internal/repository/matpel_repository.hpp"
#include "internal/repository/media_repository.hpp"
#include "internal/repository/menu_repository.hpp"
#include "internal/repository/peserta_repository.hpp"
#include "internal/repository/prompt_repository.hpp"
#include "internal/repository/role_menu_repository.hpp"
#include "internal/repository/room_member_repository.hpp"
#include "internal/repository/room_repository.hpp"
#include "internal/repository/sesi_schedule_repository.hpp"
#include "internal/repository/setting_repository.hpp"
#include "internal/repository/shortcut_repository.hpp"
#include "internal/repository/siswa_ujian_repository.hpp"
#include "internal/repository/soal_repository.hpp"
#include "internal/repository/soal_summary_repository.hpp"
#include "internal/repository/token_repository.hpp"
#include "internal/repository/tool_repository.hpp"
#include "internal/repository/trash_repository.hpp"
#include "internal/repository/user_repository.hpp"
#include "internal/service/agama_service.hpp"
#include "internal/service/auth_peserta_service.hpp"
#include "internal/service/auth_service.hpp"
#include "internal/service/backup_service.hpp"
#include "internal/service/banksoal_import_service.hpp"
#include "internal/service/banksoal_service.hpp"
#include "internal/service/banksoal_summary_service.hpp"
#include "internal/service/competence_service.hpp"
#include "internal/service/device_service.hpp"
#include "internal/service/evaluation_service.hpp"
#include "internal/service/event_service.hpp"
#include "internal/service/group_member_service.hpp"
#include "internal/service/group_service.hpp"
#include "internal/service/hasil_ujian_service.hpp"
#include "internal/service/info_feature_service.hpp"
#include "internal/service/jadwal_service.hpp"
#include "internal/service/jawaban_peserta_service.hpp"
#include "internal/service/jurusan_service.hpp"
#include "internal/service/ledger_peserta_service.hpp"
#include "internal/service/matpel_service.hpp"
#include "internal/service/matrix_service.hpp"
#include "internal/service/media_service.hpp"
#include "internal/service/menu_service.hpp"
#include "internal/service/peserta_service.hpp"
#include "internal/service/prompt_service.hpp"
#include "internal/service/role_menu_service.hpp"
#include "internal/service/room_service.hpp"
#include "internal/service/sesi_schedule_service.hpp"
#include "internal/service/setting_service.hpp"
#include "internal/service/shortcut_service.hpp"
#include "internal/service/siswa_ujian_service.hpp"
#include "internal/service/soal_service.hpp"
#include "internal/service/soal_summary_service.hpp"
#include "internal/service/token_service.hpp"
#include "internal/service/ujian_peserta_service.hpp"
#include "internal/service/user_service.hpp"
#include "internal/util/cipher.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/random.hpp"

// Read by jemalloc at start. Pages freed after a burst (a thousand uploads at
// once, the end of an exam) go back to the system within a second or two,
// by jemalloc's own thread, also while the server is idle afterwards: left
// to its defaults it keeps them until later allocations happen to purge them.
extern "C" {
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000";
}

namespace {

// Every caller prints its reason first, because this shows nothing itself. std::exit runs exit
// handlers and flushes stdio but does not unwind main, so main's locals (pool, services, app) are
// not destroyed on this path. Being noreturn is what lets main read *pool or *godoc right after a
// failed check without an else branch.
[[noreturn]] void Die(int status) {
    std::this_thread::sleep_for(config::ExitWait());
    std::exit(status);
}

void PrintBanner() {
    // A blank line, six lines of art, a blank line, then credit, version, motto.
    std::fputs(R"(
  ___                            _      _    ____ ____ _____
 / _ \ _ ____   ____ _ _ __   __| | ___| |  / ___| __ )_   _|
| | | | '__\ \ / / _` | '_ \ / _` |/ _ \ | | |   |  _ \ | |
| |_| | |   \ V / (_| | | | | (_| |  __/ | | |___| |_) || |
 \___/|_|    \_/ \__,_|_| |_|\__,_|\___|_|  \____|____/ |_|
             ~ computer based test ~

Dibangun oleh tim pengembang Orvandel CBT
Version:  4.6.3-KORVELA-RELEASE
Ujian yang jujur dimulai dari sistem yang dapat dipercaya
)",
               stdout);
    // Standard output to a pipe or a file is fully buffered, and main later sits in sigwait.
    // Without the flush the banner could stay in the buffer for as long as the server runs.
    std::fflush(stdout);
}

// Where to point a browser: the operator sees the address the socket is bound
// to, not only the configuration that asked for it.
void PrintListening(const std::string& host, int port) {
    // An empty host has no single address to print, so only the port is named and no link is made
    // up.
    if (host.empty()) {
        std::printf("Listening on every interface, port %d\n", port);
    } else if (host.find(':') != std::string::npos) {
        std::printf("Listening on http://[%s]:%d\n", host.c_str(), port);
    } else {
        std::printf("Listening on http://%s:%d\n", host.c_str(), port);
    }
    std::fflush(stdout);
}

// Every connection is a descriptor: allow as many as the hard limit does.
void RaiseOpenFileLimit() {
    rlimit lim{};
    // A process may lift its soft limit up to the hard one without privileges. With soft 1024 and
    // hard 4096 the process ends up with 4096; when both are equal already, or the limits cannot
    // be read, nothing is changed.
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        // Best effort: the result is not looked at, so a refusal leaves the old soft limit and
        // start-up goes on.
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// Routes, in their fixed order: staff login first, shortcuts last.
void RegisterRoutes(web::App& app,
                    container::Repository& repo,
                    container::Helper& helper,
                    container::Service& svc,
                    config::Config& cfg,
                    const middleware::Guards& guards) {
    // The registrations are handed addresses of the caller's containers, not copies. Whoever calls
    // this must keep repo, helper, svc and cfg alive, and at the same address, for as long as app
    // can run a handler; both callers do so by declaring them before app.
    api::NewAuth(app, &svc, guards);
    api::NewSoal(app, &svc, guards);
    api::NewBanksoal(app, &svc, guards);
    api::NewBanksoalImport(app, &svc, guards);
    api::NewJadwal(app, &svc, guards);
    api::NewJadwalPeserta(app, &svc, guards);
    api::NewEventUjian(app, &svc, guards);
    api::NewGroup(app, &svc, guards);
    api::NewAuthPeserta(app, &svc, guards);
    api::NewUjian(app, &svc, guards);
    api::NewJawabanPeserta(app, &svc, guards);
    api::NewMatpel(app, &svc, guards);
    api::NewCompetence(app, &svc, guards);
    api::NewCompetenceItem(app, &svc, guards);
    api::NewPeserta(app, &svc, guards);
    api::NewJurusan(app, &svc, guards);
    api::NewAgama(app, &svc, guards);
    api::NewUser(app, &svc, guards);
    api::NewMedia(app, &svc, guards);
    api::NewEvaluation(app, &svc, guards);
    // One of two registrations that also get the configuration, and by a pointer to non-const;
    // that is why cfg comes into this function as a mutable reference.
    api::NewSetting(app, &svc, &cfg, guards);
    api::NewBanksoalSummary(app, &svc, guards);
    api::NewSoalSummary(app, &svc, guards);
    api::NewLedgerPeserta(app, &svc, guards);
    api::NewToken(app, &svc, guards);
    api::NewSiswaUjian(app, &svc, guards);
    api::NewMenu(app, &svc, guards);
    api::NewRoleMenu(app, &svc, guards);
    api::NewDevice(app, &svc, guards);
    // The only registration that reaches past the services to the repositories and helpers, and
    // the reason this function takes those two containers at all.
    api::NewConnection(app, &repo, &helper, &svc, &cfg, guards);
    api::NewMatrix(app, &svc, guards);
    api::NewGroupMember(app, &svc, guards);
    api::NewSesiSchedule(app, &svc, guards);
    api::NewRoom(app, &svc, guards);
    api::NewRoomMember(app, &svc, guards);
    api::NewBackup(app, &svc, guards);
    api::NewInfoFeature(app, &svc, guards);
    api::NewShortcut(app, &svc, guards);
    api::NewPrompt(app, &svc, guards);
    api::NewHasilUjian(app, &svc, guards);
    api::NewHasilUjianPeserta(app, &svc, guards);
}

// The front ends and the storage folder.
void MountStatic(web::App& app, const config::Config& cfg) {
    // Both callers mount the static parts before they register routes, so the application the
    // guide describes is put together in the same order as the one that serves.
    app.MountEmbedded("/", "stu");
    app.MountEmbedded("/adm", "adm");
    // The trash folder's lines hold answer keys: it is never published.
    app.MountFolder("/wormhole", cfg.Storage.Path.empty() ? "." : cfg.Storage.Path, {"violation"});
}

// -openapi FILE writes the API guide of the routes registered above ("-":
// standard output); -routes lists them. Neither needs a database: the
// routes are registered on empty containers and never served. The
// supervision websocket is on, so the guide covers it.
int WriteGuide(bool routes_only, const char* file) {
    container::Repository repo;
    container::Helper helper;
    container::Service svc;
    config::Config cfg;
    cfg.Server.WebSocketActive = true;
    auto guards = middleware::NewGuards(&svc, &helper);
    // Default options will do: the limits, queue and callbacks that main sets matter only to an
    // application that is started, and this one never is.
    web::App app(web::Options{});
    MountStatic(app, cfg);
    RegisterRoutes(app, repo, helper, svc, cfg, guards);
    // Listing comes before the document is built, so -routes still works while the guide has
    // problems. The file argument plays no part here; the list goes to standard output as lines of
    // method, space, path.
    if (routes_only) {
        for (const auto& r : app.Routes()) {
            std::printf("%s %s\n", r.method.c_str(), r.path.c_str());
        }
        return 0;
    }
    std::vector<std::string> problems;
    // OpenApiDocument reports through the last argument: it appends to problems, and the text it
    // returns is used only if that list stays empty.
    std::string doc = api::OpenApiDocument(app.Routes(), app.Folders(), problems);
    for (const auto& p : problems) {
        std::fprintf(stderr, "%s\n", p.c_str());
    }
    // All problems are printed before giving up, so one run shows the whole list. Returning here,
    // before fopen, also leaves an existing guide file untouched, as opening it with "w" would
    // empty it.
    if (!problems.empty()) {
        return 1;
    }
    std::FILE* out = std::string_view(file) == "-" ? stdout : std::fopen(file, "w");
    // The order of the tests matters: fwrite is reached only with an open stream. Fewer bytes
    // written than the document holds counts as a failure just like a file that cannot be opened,
    // and perror puts the file argument before the system's reason.
    if (out == nullptr || std::fwrite(doc.data(), 1, doc.size(), out) != doc.size()) {
        std::perror(file);
        return 1;
    }
    // Bytes may still sit in the stdio buffer after fwrite, so a full disk can show up only now;
    // the flush or close therefore decides the exit status. Standard output is flushed rather than
    // closed, since it was not opened here.
    return (out == stdout ? std::fflush(out) : std::fclose(out)) == 0 ? 0 : 1;
}

}  // namespace

// Each layer is built from the ones before it and keeps to them by address: configuration, pool,
// repositories, helpers, services, guards, application. Locals are destroyed in reverse, so on a
// normal return the application goes first and the pool and configuration last. Moving one of
// these declarations changes the order of destruction as well as that of construction.
int main(int argc, char** argv) {
    // Looked at before anything else, so these two modes touch neither the configuration nor the
    // signal mask. Only the first argument is compared; the same words further along the command
    // line do not count.
    if (argc >= 2 &&
        (std::string_view(argv[1]) == "-openapi" || std::string_view(argv[1]) == "-routes")) {
        // With no third argument the file is "-", so a bare -openapi prints to standard output.
        return WriteGuide(std::string_view(argv[1]) == "-routes", argc >= 3 ? argv[2] : "-");
    }
    // Done ahead of the database connections and the listening socket, which already count against
    // the limit.
    RaiseOpenFileLimit();
    // Blocked before any thread starts, so every thread inherits the mask and
    // the signals wait for sigwait at the end of main.
    sigset_t stop_signals;
    // A sigset_t has no defined content until it is emptied; adding signals to it before this call
    // would be undefined.
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Under their default action either signal would end the process at once, with no Shutdown.
    // Blocked, a signal that comes during start-up stays pending, and sigwait picks it up once the
    // server is running: a stop asked for early is carried out late, not lost.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Configuration.
    config::Config cfg = config::GetConfig(argc, argv);
    // Without TZ the C library stats /etc/localtime again on every local-time
    // conversion, several times per exam poll; naming that same file once
    // keeps the zone and drops the calls.
    setenv("TZ", ":/etc/localtime", 0);
    // Placed before this process has an application of its own, so no request of this run can have
    // temporary files yet.
    web::RemoveLeftoverTemp();
    // Encrypting question texts under a missing or short key would fail every
    // write later; refuse to start instead.
    if (cfg.Database.Encrypt) {
        // Asked only while encryption is on; with it off, a missing key does not hold up the
        // start.
        if (auto st = util::CheckColumnKey(cfg.Database.SecureKey); !st) {
            hai::Print("error load configuration file:  " + st.error().message);
            Die(1);
        }
    }

    // Database.
    auto pool = component::GetDatabaseConnection(cfg.Database);
    // Has to come before the first *pool, which is valid only on success. The message goes out
    // before Die, as its wait comes before the exit.
    if (!pool) {
        hai::Print("failed open connection to db:  " + pool.error().message);
        Die(1);
    }

    // Repositories: the exam cache first, then the general cache.
    const auto& db = *pool;
    // The container starts empty and is filled by the assignments below. From here on others hold
    // its address, so it must be neither moved nor replaced. db above is a reference into pool,
    // not a second pool.
    container::Repository repo;
    repo.CacheExamRepository = repository::NewBigCache(std::chrono::seconds(15));
    // 24 * 360 hours is 8640 hours, or 360 days, against 15 seconds for the exam cache. The role
    // menus and settings loaded at the end of start-up go into this one, so a short time here
    // would not suit data that is put in once at start.
    repo.CacheGeneralRepository = repository::NewBigCache(std::chrono::hours(24 * 360));
    repo.AccessTokenRepository = repository::NewAccessToken(db);
    repo.AgamaRepository = repository::NewAgama(db);
    repo.BanksoalRepository = repository::NewBanksoal(db);
    repo.BanksoalChainRepository = repository::NewBanksoalChain(db);
    repo.CompetenceRepository = repository::NewCompetence(db);
    repo.DbRepository = component::NewDbRepository(db);
    repo.EventRepository = repository::NewEvent(db);
    repo.GroupMemberRepository = repository::NewGroupMember(db);
    repo.GroupRepository = repository::NewGroup(db);
    repo.JurusanRepository = repository::NewJurusan(db);
    repo.InfoFeatureRepository = repository::NewInfoFeature(db);
    repo.JawabanPesertaRepository = repository::NewJawabanPeserta(db);
    // Takes the database section of the configuration besides the pool, as SoalRepository does
    // further down: the section that carries the encryption switch and its key.
    repo.JawabanSoalRepository = repository::NewJawabanSoal(db, cfg.Database);
    repo.MatpelRepository = repository::NewMatpel(db);
    repo.MediaRepository = repository::NewMedia(db);
    repo.MenuRepository = repository::NewMenu(db);
    repo.PesertaRepository = repository::NewPeserta(db);
    repo.RoleMenuRepository = repository::NewRoleMenu(db);
    repo.RoomMemberRepository = repository::NewRoomMember(db);
    repo.RoomRepository = repository::NewRoom(db);
    repo.SettingRepository = repository::NewSetting(db);
    // The one repository made without the pool: it works from the configuration, by address, so
    // cfg has to outlive it.
    repo.TrashRepository = repository::NewTrash(&cfg);
    repo.UserRepository = repository::NewUser(db);
    repo.ShortcutRepository = repository::NewShortcut(db);
    repo.BackupRepository = repository::NewBackup(db);
    repo.SoalRepository = repository::NewSoal(db, cfg.Database);
    repo.HasilUjianRepository = repository::NewHasilUjian(db);
    repo.CheckAnswerRepository = repository::NewCheckAnswer(db);
    repo.DeviceRepository = repository::NewDevice(db);
    repo.JadwalRepository = repository::NewJadwal(db);
    repo.JadwalPesertaRepository = repository::NewJadwalPeserta(db);
    repo.SiswaUjianRepository = repository::NewSiswaUjian(db);
    repo.SesiScheduleRepository = repository::NewSesiSchedule(db);
    repo.TokenRepository = repository::NewToken(db);
    repo.PromptRepository = repository::NewPrompt(db);
    // Given the same SecureKey as was checked at the top, though that check is made only when
    // Encrypt is on.
    repo.ToolRepository = repository::NewTool(db, cfg.Database.SecureKey);
    repo.AiCheckRepository = repository::NewAiCheck(db);
    repo.BanksoalSummaryRepository = repository::NewBanksoalSummary(db);
    repo.SoalSummaryRepository = repository::NewSoalSummary(db);
    // Must come after the four repositories it reads from: get() on one not yet assigned would
    // hand over a null pointer. The pointers do not own anything, so repo keeps the four alive,
    // and giving any of them a new object later would leave this one pointing at the old. Its 15
    // seconds are the same figure as the exam cache's.
    repo.ExamBankRepository = repository::NewExamBank(
        repository::ExamBankFrom(repo.BanksoalRepository.get(), repo.CompetenceRepository.get(),
                                 repo.SoalRepository.get(), repo.JawabanSoalRepository.get()),
        std::chrono::seconds(15));

    // Helpers.
    container::Helper helper;
    // Helpers get the address of the whole container and not of single repositories, so repo is
    // filled completely before the first of them is made.
    helper.SettingSingletonHelper = helper::NewSettingSingleton(&repo);
    helper.StorageHelper = helper::NewStorage(cfg);
    helper.WordProcessingHelper = helper::NewWordProcessing();
    helper.HtmlProcessingHelper = helper::NewHtmlProcessing();
    helper.ZipProcessingHelper = helper::NewZipProcessing();
    helper.TokenHelper = helper::NewToken(&repo);
    // Needs the pool itself as well as the repositories, and is told whether reads during an exam
    // may use the cache; this is the switch the HTTP tests run in both positions.
    helper.EvaluationHelper = helper::NewEvaluate(&repo, db, cfg.Server.ServerCacheInExam);
    // A Google part that is on but cannot sign in would fail every import.
    auto godoc = helper::NewGodocProcessing(cfg);
    // The result is tested before it is opened: the move below is valid only on success.
    if (!godoc) {
        hai::Print(godoc.error().message);
        Die(1);
    }
    // Moves the helper out of the result, so godoc must not be read after this line.
    helper.GodocProcessingHelper = std::move(*godoc);

    // Services.
    container::Service svc;
    // The services are given repo, helper and cfg by address, and none is given svc. They do not
    // depend on one another through this list, so its order is free, but helper has to be complete
    // before it.
    svc.AgamaService = service::NewAgama(&repo);
    svc.AuthService = service::NewAuth(&repo);
    svc.AuthPesertaService = service::NewAuthPeserta(&repo, &helper);
    svc.BanksoalService = service::NewBanksoal(&repo, &helper, &cfg);
    svc.CompetenceItemService = service::NewCompetenceItem(&repo);
    svc.CompetenceService = service::NewCompetence(&repo);
    svc.EcosystemService = service::NewEcosystem(&repo, &cfg);
    svc.GroupMemberService = service::NewGroupMember(&repo);
    svc.GroupService = service::NewGroup(&repo);
    svc.InfoFeatureService = service::NewInfoFeature(&repo, &helper);
    svc.JurusanService = service::NewJurusan(&repo);
    svc.MatpelService = service::NewMatpel(&repo);
    svc.MatrixService = service::NewMatrix(&repo);
    svc.MediaService = service::NewMedia(&repo, &helper, &cfg);
    svc.MenuService = service::NewMenu(&repo);
    svc.PesertaService = service::NewPeserta(&repo, &helper, &cfg);
    svc.RoleMenuService = service::NewRoleMenu(&repo);
    svc.RoomService = service::NewRoom(&repo);
    svc.SettingService = service::NewSetting(&repo, &helper, &cfg);
    svc.UserService = service::NewUser(&repo);
    svc.ShortcutService = service::NewShortcut(&repo, &helper, &cfg);
    svc.BanksoalImportService = service::NewBanksoalImport(&repo, &helper, &cfg);
    svc.DeviceService = service::NewDevice(&repo);
    svc.SoalService = service::NewSoal(&repo, &helper, &cfg);
    svc.JadwalService = service::NewJadwal(&repo);
    svc.JadwalPesertaMasterService = service::NewJadwalPesertaMaster(&repo);
    svc.EventService = service::NewEventUjian(&repo, &helper);
    svc.SesiScheduleService = service::NewSesiSchedule(&repo);
    svc.TokenService = service::NewToken(&repo, &helper);
    svc.PromptService = service::NewPrompt(&repo, &cfg);
    svc.HasilUjianService = service::NewHasilUjian(&repo, &helper, &cfg);
    svc.HasilUjianPesertaService = service::NewHasilUjianPeserta(&repo);
    // Not the twin of JadwalPesertaMasterService above: the two members come from different
    // factories, and only this one gets the configuration.
    svc.JadwalPesertaService = service::NewJadwalPesertaToday(&repo, &cfg);
    svc.SiswaUjianPesertaService = service::NewSiswaUjianPeserta(&repo, &helper);
    svc.BackupService = service::NewBackup(&repo, &helper, &cfg);
    svc.EvaluationService = service::NewEvaluation(&repo, &helper, &cfg);
    svc.SiswaUjianService = service::NewSiswaUjian(&repo, &helper);
    svc.JawabanPesertaService = service::NewJawabanPeserta(&repo, &helper, &cfg);
    svc.LedgerPesertaService = service::NewLedgerPeserta(&repo, &helper, &cfg);
    svc.BanksoalSummaryService = service::NewBanksoalSummary(&repo, &helper, &cfg);
    svc.SoalSummaryService = service::NewSoalSummary(&repo);
    // Made once both containers are filled, and passed to every route registration. WriteGuide
    // makes its guards from empty containers, which is fine there because no request ever comes.
    auto guards = middleware::NewGuards(&svc, &helper);

    // The application and its chain; then the structured log.
    web::Options opt;
    opt.write_buffer_size = cfg.Server.WriteBufferSize;
    opt.max_connections = cfg.Server.MaxConnections;
    opt.behind_proxy = cfg.Server.BehindProxy;
    opt.proxy_ip_header = cfg.Server.ProxyIpHeader;
    opt.asset_max_age = cfg.Server.ServerAssetCache;
    opt.rate_limit = cfg.Security.RateLimitActive;
    opt.rate_limit_max = cfg.Security.RateLimitMax;
    opt.rate_limit_exp = cfg.Security.RateLimitExp;
    opt.request_log = cfg.Server.LogReqActive;
    // This value, the ping period and the queue limits come from functions of config and not from
    // the cfg object, so a change to cfg has no effect on them.
    opt.route_limit_cap = config::RouteLimitCap();
    opt.ws_ping_period = config::WsPingPeriod();
    // The thread count follows the pool's limit on open connections. A limit of 20 gives 20
    // workers and, further down, db_requests of 160; a limit of zero or less gives no figure to
    // follow, so 64 workers and 512 requests are used. The local name open hides the system call
    // of that name for the rest of main.
    int open = (*pool)->MaxOpen();
    opt.worker_threads = open > 0 ? open : 64;
    // Eight requests a connection in their handlers: those of participants
    // at once share statements, and a request's time in its handler is partly the
    // server's own work, which on a small server leaves the connections idle
    // at fewer (at four, one server core stayed a third idle while requests
    // were turned away).
    opt.db_requests = 8 * opt.worker_threads;
    opt.queue = config::QueueLimits();
    // n counts the requests refused since the last report, not since the start. The waiting count
    // goes out twice, once in the sentence for a reader and once as an attribute for whatever
    // filters the log. The callback captures nothing, so it does not depend on how long any local
    // lives.
    opt.on_shed = [](std::size_t n, std::size_t waiting) {
        hai::PlainAttr("WARN",
                       "server busy: " + std::to_string(n) +
                           " requests turned away since the last report, " +
                           std::to_string(waiting) + " waiting for the database",
                       "waiting", std::to_string(waiting));
    };
    opt.on_held = [](const std::string& route) {
        hai::PlainAttr("WARN", "network thread held over 100 ms", "route", route);
    };
    // Tests only: each stretch past the CPU limit is a line in the report,
    // which fails the run.
    if (std::string report = config::HeldReportFile(); !report.empty()) {
        // The limit and its callback are set as a pair, and only when a report file is named;
        // otherwise both keep their defaults.
        opt.step_cpu_limit = config::HeldCpuLimit();
        // The path is captured by value because report ends with this if statement, long before
        // the first step is measured.
        opt.on_step = [report](const std::string& route, std::chrono::microseconds cpu) {
            std::string line = "network thread held by " + route + " for " +
                               std::to_string(cpu.count()) + " us of CPU\n";
            // The leading :: is needed, since the local variable open hides the function here. The
            // file is opened anew for each line: O_APPEND puts each write at the current end, so
            // lines from different threads do not overwrite each other, O_CREAT lets the first
            // line make the file, 0600 keeps it to its owner, and O_CLOEXEC closes the descriptor
            // in programs the process may start.
            int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0) {
                // The whole line goes out in one call, not in pieces that another thread's line
                // could come between. The result is stored and then cast to void only to satisfy
                // compilers that warn when it is dropped.
                ssize_t wrote = write(fd, line.data(), line.size());
                (void)wrote;
                close(fd);
            }
        };
    }
    // Every option has to be set above this line. As the last of the large objects to be declared,
    // app is also the first to be destroyed, while the services its handlers point to are still
    // there.
    web::App app(opt);
    // Failures before this point are reported with hai::Print, those after it with the plain log
    // calls.
    hai::Install();

    MountStatic(app, cfg);

    // The same function that WriteGuide calls, so a route added there is both served and described
    // in the guide.
    RegisterRoutes(app, repo, helper, svc, cfg, guards);

    // Banner.
    PrintBanner();

    // Done while no client can connect yet, so the time it takes is not added to a request.
    util::WarmCrypto();

    // Storage folder.
    svc.EcosystemService->CheckLocalSetup();

    // Role menus into the general cache.
    if (!svc.RoleMenuService->Init(base::Ctx::Background())) {
        // Authorization is decided from these menus. The start is given up here, before the port
        // is opened, so no request meets a server without them.
        hai::PlainInfo("error initialize authorization checking");
        Die(1);
    }

    // Settings into the general cache.
    if (!helper.SettingSingletonHelper->Load(base::Ctx::Background())) {
        hai::PlainInfo("error loading settings into singleton");
        Die(1);
    }

    // Serve until SIGTERM or SIGINT; requests in flight get 10 s to
    // finish, then the pools close on the way out of main.
    auto st = app.Start(cfg.Server.Host, cfg.Server.Port);
    // Start does not block: it gives back an error, or the bound port once the server is
    // listening, and main goes on to wait.
    if (!st) {
        hai::PlainInfo("error when run server:  " + st.error().message);
        Die(1);
    }
    // Prints the port that Start returned and not the configured one, so the line is still right
    // if the two differ.
    PrintListening(cfg.Server.Host, *st);
    int sig = 0;
    // Works only because both signals were blocked at the top of main; it sleeps until one is
    // pending and takes it off the queue. Which of the two came makes no difference to what
    // follows.
    sigwait(&stop_signals, &sig);
    // Called while repositories, services and pool all still exist, so a handler that is finishing
    // can use them. Only the return after it starts to take them down.
    app.Shutdown(std::chrono::seconds(10));
    return 0;
}
