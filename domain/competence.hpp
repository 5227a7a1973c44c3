#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/db.hpp"
#include "dto/competence_req.hpp"
#include "internal/base/types.hpp"

namespace domain {

// A row of competences; CreatedBy decides who sees and changes it.
struct Competence {
    std::string Id, Code, Name;
    int TotalPart = 0;
    std::string CreatedBy;
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(Competence, (), (Id, Code, Name, TotalPart, CreatedBy, CreatedAt, UpdatedAt))

struct CompetenceItem {
    std::string Id, CompetenceId;
    int TipeSoal = 0;
    int TotalSoal = 0;
    std::string Code;
    int Point = 0;
    int WrongPoint = 0;
    std::string Name;
    int Part = 0;
    int Index = 0;  // list position; not kept gap-free
    std::optional<std::string> Description;
    base::NullTime CreatedAt, UpdatedAt;
};
BOOST_DESCRIBE_STRUCT(CompetenceItem,
                      (),
                      (Id,
                       CompetenceId,
                       TipeSoal,
                       TotalSoal,
                       Code,
                       Point,
                       WrongPoint,
                       Name,
                       Part,
                       Index,
                       Description,
                       CreatedAt,
                       UpdatedAt))

// The competence list filter; an empty CreatedBy lists every competence.
struct QueryCompetence {
    std::string CreatedBy;
};

class CompetenceRepository {
public:
    virtual ~CompetenceRepository() = default;
    // Newest first.
    virtual Result<std::vector<Competence>> Find(Exec db, const QueryCompetence& q) = 0;
    // The empty record (Id "") when no row matches.
    virtual Result<Competence> FindById(Exec db, const std::string& id) = 0;
    virtual Result<std::vector<Competence>> FindByIds(Exec db,
                                                      const std::vector<std::string>& ids) = 0;
    // Newest first.
    virtual Result<std::vector<CompetenceItem>> FindItems(Exec db) = 0;
    // Oldest first.
    virtual Result<std::vector<CompetenceItem>> FindItemByCompetence(
        Exec db, const std::vector<std::string>& competence_ids) = 0;
    virtual Result<CompetenceItem> FindItemById(Exec db, const std::string& id) = 0;
    virtual Result<std::vector<CompetenceItem>> FindItemByIds(
        Exec db, const std::vector<std::string>& ids) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status Save(Exec db, const std::vector<Competence>& list) = 0;
    virtual Status Update(Exec db, const Competence& c) = 0;
    virtual Status DeleteById(Exec db, const std::string& id) = 0;
    virtual Status DeleteAll(Exec db) = 0;
    // One statement for the whole list; nothing for an empty one.
    virtual Status SaveItem(Exec db, const std::vector<CompetenceItem>& list) = 0;
    virtual Status UpdateItem(Exec db, const CompetenceItem& item) = 0;
    virtual Status DeleteItemById(Exec db, const std::string& id) = 0;
    virtual Status DeleteItemAll(Exec db) = 0;
};

class CompetenceService {
public:
    virtual ~CompetenceService() = default;
    // Scoped to the signed-in user's own competences unless the role is "EVIL".
    virtual Result<std::vector<dto::CompetenceData>> Select(const base::Ctx& ctx) = 0;
    virtual Result<std::vector<dto::CompetenceData>> Index(const base::Ctx& ctx) = 0;
    virtual Result<dto::CompetenceData> Show(const base::Ctx& ctx, const std::string& id) = 0;
    virtual Status Store(const base::Ctx& ctx, const dto::CompetenceReq& req) = 0;
    // req.id names the competence.
    virtual Status Update(const base::Ctx& ctx, const dto::CompetenceReq& req) = 0;
    virtual Status Delete(const base::Ctx& ctx, const std::string& id) = 0;
    virtual Status StoreFromExcel(const base::Ctx& ctx, const std::string& path) = 0;
};

// Every write is allowed only to the creator of the item's competence.
class CompetenceItemService {
public:
    virtual ~CompetenceItemService() = default;
    virtual Status Store(const base::Ctx& ctx, const dto::CompetenceItemReq& req) = 0;
    // req.id names the item.
    virtual Status Update(const base::Ctx& ctx, const dto::CompetenceItemReq& req) = 0;
    virtual Status Delete(const base::Ctx& ctx, const std::string& id) = 0;
    virtual Status SwitchIndex(const base::Ctx& ctx,
                               const std::string& src_id,
                               const std::string& dst_id) = 0;
};

}  // namespace domain
