/*
 * Manages which participants belong to which groups: paging through memberships, adding by exam
 * number, deleting, and importing from a workbook. Both imports collect the distinct exam numbers,
 * look the participants up in one query, and pass the memberships that do not exist yet to a
 * single Save. Store instead checks and writes inside one transaction and refuses an existing
 * membership rather than skipping it. Throughout, a record with an empty Id stands for one that
 * was not found, as distinct from a read that failed.
 */
#include "internal/service/group_member_service.hpp"

#include <chrono>
#include <map>
#include <set>
#include <unordered_map>

#include "container/container.hpp"
#include "domain/group.hpp"
#include "domain/peserta.hpp"
#include "internal/helper/import_templates.hpp"
#include "internal/repository/tx_scope.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/ids.hpp"
#include "internal/util/strings.hpp"
#include "internal/util/xlsx_reader.hpp"

namespace service {

namespace {
using domain::GroupMember;
using domain::Result;
using domain::Status;

// Strips whitespace at both ends and keeps it inside: " X  1 " becomes "X  1". An empty or
// all-blank string gives an empty one.
std::string Trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) {
        return "";
    }
    auto e = s.find_last_not_of(ws);
    // e is the index of the last character kept, hence the + 1: for " ab " b is 1 and e is 2, so
    // two characters are taken.
    return s.substr(b, e - b + 1);
}

// Builds the record in memory with a fresh id and the current time; nothing is stored until the
// caller passes it to Save.
GroupMember NewMember(const std::string& group_id, const std::string& student_id) {
    GroupMember m;
    m.Id = util::NewUUID();
    m.GroupId = group_id;
    m.StudentId = student_id;
    m.CreatedAt = std::chrono::system_clock::now();
    return m;
}

class groupMemberService final : public domain::GroupMemberService {
public:
    explicit groupMemberService(container::Repository* r) : r_(r) {}

    // Joins a page of memberships with its participants in memory, using one query for the page
    // and one for all its participants rather than one per row.
    Result<dto::Pagination<dto::GroupMemberData>> Index(const base::Ctx& ctx,
                                                        const dto::QueryGroupMember& q) override {
        auto page = r_->GroupMemberRepository->Paginate(ctx, q);
        if (!page) {
            return hai::LogFail(ctx, "[ID:201018-1-553123]", page);
        }
        std::vector<std::string> ids;
        for (const auto& m : page->data) {
            ids.push_back(m.StudentId);
        }
        auto pesertas = r_->PesertaRepository->FindByIds(ctx, ids);
        if (!pesertas) {
            return hai::LogFail(ctx, "[ID:201018-1-583123]", pesertas);
        }
        // Holds pointers into *pesertas, which must stay alive and unchanged until the loop below
        // has copied the fields out.
        std::unordered_map<std::string, const domain::Peserta*> by_id;
        for (const auto& p : *pesertas) {
            by_id[p.Id] = &p;
        }
        auto out = dto::SamePage<dto::GroupMemberData>(*page);
        for (const auto& m : page->data) {
            // A membership whose participant was not found is still listed, with an empty peserta,
            // so the output has as many rows as the page.
            dto::GroupMemberData d{m.Id, m.GroupId, {}};
            if (auto it = by_id.find(m.StudentId); it != by_id.end()) {
                d.peserta = {it->second->Id, it->second->Nama, it->second->NoUjian, "", 0};
            }
            out.data.push_back(std::move(d));
        }
        return out;
    }

    // Adds all or nothing: the first participant who is already a member ends the call with an
    // error naming them, and because Save comes after the loop none of the others is stored.
    Status Store(const base::Ctx& ctx, const dto::CreateGroupMemberReq& req) override {
        auto group = r_->GroupRepository->FindById(ctx, req.group_id);
        if (!group) {
            return hai::LogFail(ctx, "[ID:201012-1-065123]", group);
        }
        if (group->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        // An absent list counts as an empty one. Only participants the lookup returns are walked
        // below, so a number it leaves out adds nothing and raises no error.
        auto pesertas = r_->PesertaRepository->FindByNoUjians(
            ctx, req.no_ujian.value_or(std::vector<std::string>{}));
        if (!pesertas) {
            return hai::LogFail(ctx, "[ID:201012-1-085123]", pesertas);
        }
        auto opened = r_->DbRepository->Begin(ctx);
        if (!opened) {
            return hai::LogFail(ctx, "[ID:201012-1-155123]", opened);
        }
        // The scope takes over the opened transaction. Calls that must belong to it are given *tx
        // in place of ctx.
        repository::TxScope tx(ctx, std::move(*opened));
        std::vector<GroupMember> add;
        for (const auto& p : *pesertas) {
            auto existing =
                r_->GroupMemberRepository->FindByStudentIdAndGroupId(*tx, p.Id, group->Id);
            if (!existing) {
                return hai::LogFail(ctx, "[ID:201012-1-115123]", existing);
            }
            if (!existing->Id.empty()) {
                return domain::ErrAlreadyMember(p.Nama);
            }
            add.push_back(NewMember(group->Id, p.Id));
        }
        // The check in the loop does not rule out a duplicate here, since another request can
        // insert between check and save. Both cases give the caller the same kind of error.
        if (auto st = r_->GroupMemberRepository->Save(*tx, add); !st) {
            // A concurrent add of the same participant won.
            if (st.error().Is(domain::Error::Kind::kDuplicate)) {
                return domain::ErrAlreadyMember(NameOfRaced(ctx, *pesertas, group->Id));
            }
            return hai::LogFail(ctx, "[ID:201012-1-165123]", st);
        }
        return tx.Commit();
    }

    // Passes the ids on without looking them up first, so this method does not tell apart ids that
    // match nothing.
    Status Delete(const base::Ctx& ctx, const std::vector<std::string>& ids) override {
        if (auto st = r_->GroupMemberRepository->DeleteByIds(ctx, ids); !st) {
            return hai::LogFail(ctx, "[ID:201012-1-335123]", st);
        }
        return domain::Ok();
    }

    // Checks the group before opening the file, so an unknown group is reported whatever state the
    // workbook is in.
    Status StoreFromExcel(const base::Ctx& ctx,
                          const std::string& group_id,
                          const std::string& path) override {
        auto group = r_->GroupRepository->FindById(ctx, group_id);
        if (!group) {
            return hai::LogFail(ctx, "[ID:201014-1-075123]", group);
        }
        if (group->Id.empty()) {
            return domain::ErrDataNotFound();
        }
        auto wb = util::xlsx::Workbook::Open(path);
        if (!wb) {
            return hai::LogFail(ctx, "[ID:201017-1-484123]", wb);
        }
        // The read-only archive is released with wb on every way out.
        return ImportOne(ctx, *wb, group->Id);
    }

    // Takes no group id, because the third column of each row names the sub-group to join.
    Status StoreFromPrnExcel(const base::Ctx& ctx, const std::string& path) override {
        auto wb = util::xlsx::Workbook::Open(path);
        if (!wb) {
            return hai::LogFail(ctx, "[ID:1712558163]", wb);
        }
        // The read-only archive is released with wb on every way out.
        return ImportBySubGroup(ctx, *wb);
    }

private:
    // Finds whom another request added first, to name them in the error. It reads with the plain
    // ctx, outside the transaction whose Save has just failed.
    std::string NameOfRaced(const base::Ctx& ctx,
                            const std::vector<domain::Peserta>& pesertas,
                            const std::string& group_id) {
        for (const auto& p : pesertas) {
            auto m = r_->GroupMemberRepository->FindByStudentIdAndGroupId(ctx, p.Id, group_id);
            // A failed read is passed over like a non-member: the caller gets an error either way,
            // and only the name in it is at stake. If nobody matches, the name is empty.
            if (m && !m->Id.empty()) {
                return p.Nama;
            }
        }
        return "";
    }

    // Exam numbers in file order, each once: a number listed twice is one
    // membership.
    Status ImportOne(const base::Ctx& ctx, util::xlsx::Workbook& wb, const std::string& group_id) {
        auto rows = wb.SheetRows(helper::kImportSheet);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:201017-1-484123]", rows);
        }
        std::vector<std::string> nos;
        std::set<std::string> seen;
        // Starts at 1, so the first row of the sheet is never imported, and a sheet without rows
        // skips the loop.
        for (std::size_t i = 1; i < rows->size(); ++i) {
            const auto& cells = (*rows)[i];
            // Must come before the cells are indexed. One short row fails the whole import, and
            // nothing has been saved by then.
            if (cells.size() < 2) {
                return domain::ErrTemplateRows();
            }
            // A row empty in both columns ends the data, so rows below it are ignored even if they
            // are filled.
            if (util::CheckAllEmpty(cells[0], cells[1])) {
                break;
            }
            // insert reports true only for a new value: 7, 9, 7 leaves nos as 7, 9.
            if (seen.insert(cells[1]).second) {
                nos.push_back(cells[1]);
            }
        }
        auto pesertas = r_->PesertaRepository->FindByNoUjians(ctx, nos);
        if (!pesertas) {
            return hai::LogFail(ctx, "[ID:201014-1-025123]", pesertas);
        }
        std::unordered_map<std::string, std::string> id_of;
        for (const auto& p : *pesertas) {
            id_of[p.NoUjian] = p.Id;
        }
        std::vector<GroupMember> add;
        for (const auto& no : nos) {
            auto it = id_of.find(no);
            // A number without a participant is skipped silently, so the import can succeed with
            // fewer new members than the file has rows.
            if (it == id_of.end()) {
                continue;
            }
            auto existing =
                r_->GroupMemberRepository->FindByStudentIdAndGroupId(ctx, it->second, group_id);
            if (!existing) {
                return hai::LogFail(ctx, "[ID:201014-2-075123]", existing);
            }
            // Existing memberships are passed over, so importing the same file again adds only
            // what is missing.
            if (existing->Id.empty()) {
                add.push_back(NewMember(group_id, it->second));
            }
        }
        // No transaction is opened: everything before this line only reads, and all new rows go
        // into this one call.
        if (auto st = r_->GroupMemberRepository->Save(ctx, add); !st) {
            return hai::LogFail(ctx, "[ID:201014-2-105123]", st);
        }
        return domain::Ok();
    }

    // Each distinct pair of exam number and sub-group is one membership, so
    // a number listed under two sub-groups joins both.
    Status ImportBySubGroup(const base::Ctx& ctx, util::xlsx::Workbook& wb) {
        auto rows = wb.SheetRows(helper::kImportSheet);
        if (!rows) {
            return hai::LogFail(ctx, "[ID:1712558171]", rows);
        }
        std::map<std::string, std::string> sub_ids;              // trimmed name -> id
        std::vector<std::pair<std::string, std::string>> pairs;  // number, sub-group id
        std::set<std::pair<std::string, std::string>> seen;
        std::vector<std::string> nos;
        std::set<std::string> seen_nos;
        for (std::size_t i = 1; i < rows->size(); ++i) {
            const auto& cells = (*rows)[i];
            if (cells.size() < 3) {
                return domain::ErrTemplateCells();
            }
            if (util::CheckAllEmpty(cells[0], cells[1], cells[2])) {
                break;
            }
            // Trimming comes before the cache lookup, so "A1 " and "A1" share one entry and one
            // query, and the errors below show the trimmed name.
            std::string name = Trim(cells[2]);
            auto known = sub_ids.find(name);
            if (known == sub_ids.end()) {
                auto g = r_->GroupRepository->FindByName(ctx, name);
                if (!g) {
                    return hai::LogFail(ctx, "[ID:1712558179]", g);
                }
                if (g->Id.empty()) {
                    return domain::ErrGroupNotFound(name);
                }
                // Only sub-groups can be joined through this import. Like an unknown name, a root
                // group stops it before anything is saved.
                if (g->IsRoot()) {
                    return domain::ErrNotSubGroup(name);
                }
                // emplace returns an iterator to the new entry, so from here on known is valid
                // whether the name was cached or just resolved.
                known = sub_ids.emplace(name, g->Id).first;
            }
            // Rows (7, A), (7, B), (7, A) give the pairs (7, A) and (7, B), while nos below holds
            // 7 once, for a single participant lookup.
            if (seen.insert({cells[1], known->second}).second) {
                pairs.emplace_back(cells[1], known->second);
            }
            if (seen_nos.insert(cells[1]).second) {
                nos.push_back(cells[1]);
            }
        }
        auto pesertas = r_->PesertaRepository->FindByNoUjians(ctx, nos);
        if (!pesertas) {
            return hai::LogFail(ctx, "[ID:1712558186]", pesertas);
        }
        std::unordered_map<std::string, std::string> id_of;
        for (const auto& p : *pesertas) {
            id_of[p.NoUjian] = p.Id;
        }
        std::vector<GroupMember> add;
        // Here group_id is the sub-group of the pair, so one participant can yield several new
        // memberships in the same Save.
        for (const auto& [no, group_id] : pairs) {
            auto it = id_of.find(no);
            if (it == id_of.end()) {
                continue;
            }
            auto existing =
                r_->GroupMemberRepository->FindByStudentIdAndGroupId(ctx, it->second, group_id);
            if (!existing) {
                return hai::LogFail(ctx, "[ID:1712558186]", existing);
            }
            if (existing->Id.empty()) {
                add.push_back(NewMember(group_id, it->second));
            }
        }
        if (auto st = r_->GroupMemberRepository->Save(ctx, add); !st) {
            return hai::LogFail(ctx, "[ID:1712558199]", st);
        }
        return domain::Ok();
    }

    // Borrowed, not owned: the container must outlive the service.
    container::Repository* r_;
};

}  // namespace

std::unique_ptr<domain::GroupMemberService> NewGroupMember(container::Repository* r) {
    return std::make_unique<groupMemberService>(r);
}

}  // namespace service
