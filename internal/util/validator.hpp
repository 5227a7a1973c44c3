#pragma once

// Request validation: each described request record has its field rules in a
// table next to it, in the words of the rule lists ("required",
// "required,uuid", "min=0,max=1" ...). ValidateCheck runs them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/base/error.hpp"
#include "internal/base/errors.hpp"
#include "internal/base/result.hpp"
#include "internal/base/types.hpp"
#include "internal/util/record.hpp"

namespace util {

// What the rules see of one field.
struct FieldValue {
    enum class Kind { kText, kNumber, kList, kRecord };
    Kind kind = Kind::kRecord;
    std::string_view text;
    long long number = 0;
    bool present = false;  // a list: a JSON array was given, even an empty one
    std::size_t size = 0;  // a list: its member count
};

inline FieldValue FieldOf(const std::string& s) {
    return {FieldValue::Kind::kText, s, 0, true, s.size()};
}
inline FieldValue FieldOf(int n) { return {FieldValue::Kind::kNumber, {}, n, true, 0}; }
inline FieldValue FieldOf(std::int64_t n) { return {FieldValue::Kind::kNumber, {}, n, true, 0}; }
// A list under "required" must tell absent from []: declare it optional.
template <typename T>
FieldValue FieldOf(const std::optional<std::vector<T>>& list) {
    return {FieldValue::Kind::kList, {}, 0, list.has_value(), list ? list->size() : 0};
}
FieldValue FieldOf(bool) = delete;
template <typename T>
FieldValue FieldOf(const std::vector<T>&) = delete;
// A nested record: its own fields carry their own rules; "required" on it
// never fails.
template <typename R>
requires std::is_class_v<R> FieldValue FieldOf(const R&) { return {}; }

// The message of one failed rule, with the record field name filled in.
std::string ValidateTranslate(std::string_view rule,
                              std::string_view param,
                              std::string_view field);

// The first rule of the list that fails for value, as its message; nullopt
// when all pass. An unknown rule, or one that does not apply to the value's
// kind, is a fault in a rule table and throws std::logic_error.
std::optional<std::string> CheckField(const FieldValue& value,
                                      std::string_view field,
                                      std::string_view rules);

// The e-mail form behind the "email" rule.
bool IsEmail(std::string_view text);

// A record's rule table is declared beside it (dto/); messages name the
// member in the record's field form ("kode_banksoal" is "KodeBanksoal"), keys
// of the failures are the member names.
using base::Rule;

[[noreturn]] void BadRule(std::string_view field);

// "kode_banksoal" as "KodeBanksoal".
std::string FieldName(std::string_view member);

// Tests the members the rules name; the map holds the first failure of each
// member and is empty when the record passes. A rule naming no member (or
// one whose kind rules cannot test) is a fault in the table and throws
// std::logic_error.
template <typename R>
requires json::kDescribed<R> base::FieldMessage ValidateCheck(const R& req,
                                                              std::span<const Rule> rules) {
    base::FieldMessage out;
    for (const auto& rule : rules) {
        bool found = false;
        json::ForEachMember<R>([&](auto d) {
            if (found || rule.field != d.name) {
                return;
            }
            if constexpr (requires { FieldOf(req.*d.pointer); }) {
                found = true;
                std::string name = FieldName(d.name);
                if (auto msg = CheckField(FieldOf(req.*d.pointer), name, rule.rules)) {
                    out[std::string(d.name)] = {std::move(*msg)};
                }
            }
        });
        if (!found) {
            BadRule(rule.field);
        }
    }
    return out;
}

// The most bytes a text member may hold; a list of texts is held to it
// member by member.
struct SizeRule {
    std::string_view field;
    std::size_t max;
};

namespace detail {
inline bool Oversized(const std::string& s, std::size_t max) { return s.size() > max; }
inline bool Oversized(const std::vector<std::string>& list, std::size_t max) {
    for (const auto& s : list) {
        if (s.size() > max) {
            return true;
        }
    }
    return false;
}
inline bool Oversized(const std::optional<std::vector<std::string>>& list, std::size_t max) {
    return list && Oversized(*list, max);
}
}  // namespace detail

// Adds the members over their size to out, each with the message of a
// failed "max", unless out already holds a failure of that member.
template <typename R>
requires json::kDescribed<R>
void CheckSizes(const R& req, std::span<const SizeRule> sizes, base::FieldMessage& out) {
    for (const auto& size : sizes) {
        bool found = false;
        json::ForEachMember<R>([&](auto d) {
            if (found || size.field != d.name) {
                return;
            }
            if constexpr (requires { detail::Oversized(req.*d.pointer, size.max); }) {
                found = true;
                if (detail::Oversized(req.*d.pointer, size.max) &&
                    out.find(std::string(d.name)) == out.end()) {
                    out[std::string(d.name)] = {ValidateTranslate("max", "", FieldName(d.name))};
                }
            }
        });
        if (!found) {
            BadRule(size.field);
        }
    }
}

namespace detail {
template <typename Options>
bool AnyCorrect(const Options& options) {
    if constexpr (requires { options.has_value(); }) {
        return options.has_value() && AnyCorrect(*options);
    } else {
        for (const auto& o : options) {
            if (o.is_correct) {
                return true;
            }
        }
        return false;
    }
}
}  // namespace detail

// The store check of a question: a single choice (type 1) and a multiple
// choice (type 4) question need at least one right option. Works on the editor
// record (fields tipe_soal, tipe_soal_1.options, tipe_soal_4.options, each
// option with is_correct); the handler answers a failure 400 with its text.
template <typename CreateSoal>
base::Status ValidateCreateSoal(const CreateSoal& req) {
    if (req.tipe_soal == 1 && !detail::AnyCorrect(req.tipe_soal_1.options)) {
        return base::ErrSoalNoCorrect();
    }
    if (req.tipe_soal == 4 && !detail::AnyCorrect(req.tipe_soal_4.options)) {
        return base::ErrSoalComplexNoCorrect();
    }
    return base::Ok();
}

// A matching-to-many (type 10) answer must be a non-empty JSON array of pairs
// of strings; other types are not tested here.
bool ValidateStudentAnswer(std::string_view answer, int tipe_soal);

// True when a single choice answer is the "no answer" mark "0".
bool ValidateEraseAnswer(int tipe_soal, std::string_view answer);
template <typename Soal>
requires requires(const Soal& s) { s.tipe_soal; }
bool ValidateEraseAnswer(const Soal& soal, std::string_view answer) {
    return ValidateEraseAnswer(static_cast<int>(soal.tipe_soal), answer);
}

// What those two rules say of one answer for every question type, one bit a
// type from 0 to 62, each worked out once: for a statement that finds the
// question's type itself, and for telling its refusal apart after it. A type
// above 62 has no bit: the answer fits none of them.
struct StudentAnswerTypes {
    std::uint64_t fits = 0;    // ValidateStudentAnswer
    std::uint64_t erases = 0;  // ValidateEraseAnswer
    explicit StudentAnswerTypes(std::string_view answer);
    bool Fits(std::int64_t tipe_soal) const { return Bit(fits, tipe_soal); }
    bool Erases(std::int64_t tipe_soal) const { return Bit(erases, tipe_soal); }

private:
    static bool Bit(std::uint64_t set, std::int64_t tipe_soal) {
        return tipe_soal >= 0 && tipe_soal < 63 && ((set >> tipe_soal) & 1) != 0;
    }
};

}  // namespace util
