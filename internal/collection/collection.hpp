#pragma once

// In-memory joins of loaded rows: key lists for "id in (...)" queries, indexes
// by key, groups of child rows, filters and transforms, each in one pass.

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace collection {

// A read-only view of a list of records; it must not outlive the list. It
// never changes the list.
template <typename T>
class Collection {
public:
    Collection(const std::vector<T>& items) : items_(items) {}
    Collection(std::span<const T> items) : items_(items) {}
    // A view of a temporary would dangle: keep the list in a variable.
    Collection(std::vector<T>&&) = delete;

    // The key of every element, in element order, duplicates kept.
    template <typename Key>
    std::vector<std::string> GetString(Key key) const {
        std::vector<std::string> out;
        out.reserve(items_.size());
        for (const auto& e : items_) {
            out.emplace_back(std::invoke(key, e));
        }
        return out;
    }

    // Each distinct key once, in the order of its first occurrence.
    template <typename Key>
    std::vector<std::string> GetUniqueString(Key key) const {
        std::vector<std::string> out;
        std::unordered_set<std::string> seen;
        for (const auto& e : items_) {
            std::string k(std::invoke(key, e));
            if (seen.insert(k).second) {
                out.push_back(std::move(k));
            }
        }
        return out;
    }

    // The elements that pass, in element order; view it again with Collection.
    template <typename Test>
    std::vector<T> Filter(Test test) const {
        std::vector<T> out;
        for (const auto& e : items_) {
            if (std::invoke(test, e)) {
                out.push_back(e);
            }
        }
        return out;
    }

    // Key to element; of several elements with one key the last one stays.
    template <typename Key>
    std::unordered_map<std::string, T> WithKeyString(Key key) const {
        std::unordered_map<std::string, T> out;
        out.reserve(items_.size());
        for (const auto& e : items_) {
            out.insert_or_assign(std::string(std::invoke(key, e)), e);
        }
        return out;
    }

    // Key to the elements with that key, in element order.
    template <typename Key>
    std::unordered_map<std::string, std::vector<T>> GroupKeyString(Key key) const {
        std::unordered_map<std::string, std::vector<T>> out;
        for (const auto& e : items_) {
            out[std::string(std::invoke(key, e))].push_back(e);
        }
        return out;
    }

    std::size_t Size() const { return items_.size(); }

private:
    std::span<const T> items_;
};

template <typename T>
Collection(const std::vector<T>&) -> Collection<T>;

// The function applied to every element, in element order.
template <typename S, typename F>
auto Transform(const std::vector<S>& list, F f) {
    using D = std::decay_t<std::invoke_result_t<F&, const S&>>;
    std::vector<D> out;
    out.reserve(list.size());
    for (const auto& e : list) {
        out.push_back(std::invoke(f, e));
    }
    return out;
}

// The key of a text column; a nullable one (std::optional) gives "" for NULL.
inline const std::string& KeyText(const std::string& s) { return s; }
inline std::string KeyText(const std::optional<std::string>& s) { return s.value_or(""); }
inline bool TextNotEmpty(const std::string& s) { return !s.empty(); }
inline bool TextNotEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

// Key and test functions per record, each reading one column-named field.
// They are generic so that they follow the records of each entity.
#define COLLECTION_KEY(name, field) \
    inline constexpr auto name = [](const auto& r) -> std::string { return KeyText(r.field); }
#define COLLECTION_TEST(name, field) \
    inline constexpr auto name = [](const auto& r) -> bool { return TextNotEmpty(r.field); }

namespace agama {
COLLECTION_KEY(GetId, id);
COLLECTION_KEY(GetCode, kode);
}  // namespace agama
namespace banksoal {
COLLECTION_KEY(GetId, id);
COLLECTION_KEY(GetMatpelId, matpel_id);
COLLECTION_KEY(GetAuthor, author);
COLLECTION_KEY(CompetenceId, competence_id);
COLLECTION_TEST(AuthorNotEmpty, author);
COLLECTION_TEST(CompetenceIdNotEmpty, competence_id);
}  // namespace banksoal
namespace banksoal_summary {
COLLECTION_KEY(GetBanksoalId, banksoal_id);
}  // namespace banksoal_summary
namespace competence {
COLLECTION_KEY(GetId, id);
COLLECTION_KEY(GetItemId, id);
COLLECTION_KEY(GetCompetenceId, competence_id);
}  // namespace competence
namespace event_ujian {
COLLECTION_KEY(GetId, id);
}  // namespace event_ujian
namespace group {
COLLECTION_KEY(GetId, id);
COLLECTION_KEY(GetParentId, parent_id);
}  // namespace group
namespace group_member {
COLLECTION_KEY(GetGroupId, group_id);
COLLECTION_KEY(GetStudentId, student_id);
}  // namespace group_member
namespace hasil_ujian {
COLLECTION_KEY(GetBanksoalId, banksoal_id);
COLLECTION_KEY(GetJadwalId, jadwal_id);
COLLECTION_KEY(GetPesertaId, peserta_id);
}  // namespace hasil_ujian
namespace jadwal {
COLLECTION_KEY(GetId, id);
COLLECTION_KEY(GetEventId, event_id);
// Despite its name, true when the event id is NOT empty: Filter with it keeps
// the schedules that belong to an event.
COLLECTION_TEST(EventIdEmpty, event_id);
}  // namespace jadwal
namespace jadwal_peserta {
COLLECTION_KEY(GetPesertaId, peserta_id);
}  // namespace jadwal_peserta
namespace jawaban_peserta {
COLLECTION_KEY(GetSoalId, soal_id);
}  // namespace jawaban_peserta
namespace jawaban_soal {
COLLECTION_KEY(GetSoalId, soal_id);
}  // namespace jawaban_soal
namespace jurusan {
COLLECTION_KEY(GetId, id);
COLLECTION_KEY(GetCode, kode);
}  // namespace jurusan
namespace matpel {
COLLECTION_KEY(GetId, id);
}  // namespace matpel
namespace peserta {
COLLECTION_KEY(GetId, id);
COLLECTION_KEY(NoUjian, no_ujian);
COLLECTION_KEY(AgamaId, agama_id);
COLLECTION_KEY(JurusanId, jurusan_id);
}  // namespace peserta
namespace sesi_schedule {
COLLECTION_KEY(GetStudentId, student_id);
}  // namespace sesi_schedule
namespace siswa_ujian {
COLLECTION_KEY(GetJadwalId, jadwal_id);
COLLECTION_KEY(GetPesertaId, peserta_id);
}  // namespace siswa_ujian
namespace soal {
COLLECTION_KEY(GetId, id);
COLLECTION_KEY(GetBanksoalId, banksoal_id);
COLLECTION_KEY(CompetenceItemId, competence_item_id);
COLLECTION_TEST(CompetenceIdNotEmpty, competence_item_id);
}  // namespace soal
namespace user {
COLLECTION_KEY(GetId, id);
COLLECTION_KEY(GetEmail, email);
}  // namespace user

#undef COLLECTION_KEY
#undef COLLECTION_TEST

}  // namespace collection
