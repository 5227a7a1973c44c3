/*
 * Tests request values against textual rule lists and student answers against the form their
 * question type asks for. CheckField walks a rule list, asks Passes about each rule and turns the
 * first failure into a message with ValidateTranslate. A bad value therefore comes back as text,
 * while a mistake in a rule table throws std::logic_error through BadTable or BadRule. The answer
 * checks stand apart from the rule lists; StudentAnswerTypes runs them for a range of types and
 * keeps the results as bit sets.
 */
#include "internal/util/validator.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <stdexcept>

#include "internal/util/json.hpp"

namespace util {

namespace {

using Kind = FieldValue::Kind;

// Being noreturn, it lets Passes end in a call to it without returning a value.
[[noreturn]] void BadTable(std::string_view field, std::string_view rule, std::string_view why) {
    throw std::logic_error(fmt::format("rule table: field {} rule {}: {}", field, rule, why));
}

// Empty in the sense of "required" and "omitempty".
bool HasValue(const FieldValue& v) {
    switch (v.kind) {
        case Kind::kText:
            return !v.text.empty();
        // Zero counts as missing, so "required" refuses a number field that was sent as 0.
        case Kind::kNumber:
            return v.number != 0;
        case Kind::kList:
            // Presence counts, not size: an empty list that was given satisfies "required".
            return v.present;
        case Kind::kRecord:
            return true;
    }
    return true;
}

long long ParamNumber(std::string_view field, std::string_view rule, std::string_view param) {
    long long n = 0;
    auto [end, ec] = std::from_chars(param.data(), param.data() + param.size(), n);
    // The whole parameter must be consumed, so an empty one, "5x" or a number too large for long
    // long is a table fault and not a failed value.
    if (ec != std::errc() || end != param.data() + param.size()) {
        BadTable(field, rule, "parameter is not a whole number");
    }
    return n;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Five groups of lower-case hex digits, 8-4-4-4-12.
bool IsUUID(std::string_view s) {
    if (s.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !IsHex(s[i])) {
            return false;
        }
    }
    return true;
}

// IsUUID runs first and so guarantees the length for the indexing. Index 14 opens the third group
// and holds the version; index 19 opens the fourth, whose top bits 10 leave only 8, 9, a or b.
bool IsUUID4(std::string_view s) {
    return IsUUID(s) && s[14] == '4' &&
           (s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b');
}

bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Bytes from 0x80 up are accepted so that UTF-8 addresses pass. The dot is left out because
// IsEmail has its own rules for it.
bool IsAtext(char c) {
    return IsAlnum(c) ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool IsLabelChar(char c) { return IsAlnum(c) || c == '-' || static_cast<unsigned char>(c) >= 0x80; }

// Passes when v satisfies one rule.
bool Passes(const FieldValue& v,
            std::string_view field,
            std::string_view rule,
            std::string_view param) {
    if (rule == "required") {
        return HasValue(v);
    }
    if (rule == "min" || rule == "max") {
        long long n = ParamNumber(field, rule, param);
        long long have = 0;
        if (v.kind == Kind::kNumber) {
            have = v.number;
        } else if (v.kind == Kind::kList) {
            have = static_cast<long long>(v.size);
        } else {
            BadTable(field, rule, "applies to numbers and lists only");
        }
        // Both bounds are inclusive: "min=0,max=1" accepts 0 and 1.
        return rule == "min" ? have >= n : have <= n;
    }
    if (rule == "uuid" || rule == "uuid4" || rule == "email") {
        if (v.kind != Kind::kText) {
            BadTable(field, rule, "applies to texts only");
        }
        if (rule == "uuid") {
            return IsUUID(v.text);
        }
        if (rule == "uuid4") {
            return IsUUID4(v.text);
        }
        return IsEmail(v.text);
    }
    BadTable(field, rule, "unknown rule");
}

}  // namespace

bool IsEmail(std::string_view s) {
    auto at = s.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= s.size()) {
        return false;
    }
    std::string_view local = s.substr(0, at);
    std::string_view domain = s.substr(at + 1);
    // These limits count bytes, not characters, so non-ASCII text reaches them sooner.
    if (local.size() > 64 || domain.size() > 255) {
        return false;
    }
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : local) {
        if (c != '.' && !IsAtext(c)) {
            return false;
        }
    }
    // At least two labels: a host name alone is not an address here.
    int labels = 0;
    std::size_t start = 0;
    while (start <= domain.size()) {
        auto dot = domain.find('.', start);
        if (dot == std::string_view::npos) {
            dot = domain.size();
        }
        std::string_view label = domain.substr(start, dot - start);
        // The empty test has to come first, since front() and back() need at least one character.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (char c : label) {
            if (!IsLabelChar(c)) {
                return false;
            }
        }
        ++labels;
        start = dot + 1;
    }
    return labels >= 2;
}

// Only "min" puts param into its text. Rules without wording of their own, such as "max" and
// "uuid", get the general message at the end.
std::string ValidateTranslate(std::string_view rule,
                              std::string_view param,
                              std::string_view field) {
    if (rule == "required") {
        return fmt::format("Field {} wajib diisi", field);
    }
    if (rule == "min") {
        return fmt::format("Field {} diisi minimal {}", field, param);
    }
    if (rule == "email") {
        return fmt::format("Field {} haru merupakan email valid", field);
    }
    return fmt::format("Field {} validasi gagal", field);
}

std::optional<std::string> CheckField(const FieldValue& value,
                                      std::string_view field,
                                      std::string_view rules) {
    std::size_t pos = 0;
    // An empty list holds no rules and passes. In any other list each comma separates items, so a
    // trailing one leaves an empty rule name, which Passes throws on if the check gets that far.
    while (pos <= rules.size() && !rules.empty()) {
        auto comma = rules.find(',', pos);
        if (comma == std::string_view::npos) {
            comma = rules.size();
        }
        std::string_view item = rules.substr(pos, comma - pos);
        pos = comma + 1;
        auto eq = item.find('=');
        std::string_view rule = item.substr(0, eq);
        std::string_view param = eq == std::string_view::npos ? "" : item.substr(eq + 1);
        if (rule == "omitempty") {
            // Ends the whole check, so its place matters: under "omitempty,uuid" an empty text
            // passes, but a rule written before "omitempty" would already have been tested.
            if (!HasValue(value)) {
                return std::nullopt;
            }
            continue;
        }
        if (!Passes(value, field, rule, param)) {
            return ValidateTranslate(rule, param, field);
        }
    }
    return std::nullopt;
}

bool ValidateStudentAnswer(std::string_view answer, int tipe_soal) {
    if (tipe_soal != 10) {
        return true;
    }
    // Text that is not JSON is refused just like JSON of the wrong shape. [["a","1"],["b","2"]]
    // fits, while [], [["a"]] and [["a",1]] do not.
    auto parsed = json::Parse(answer);
    if (!parsed || !parsed->is_array()) {
        return false;
    }
    const auto& pairs = parsed->get_array();
    if (pairs.empty()) {
        return false;
    }
    for (const auto& pair : pairs) {
        if (!pair.is_array() || pair.get_array().size() != 2) {
            return false;
        }
        for (const auto& item : pair.get_array()) {
            if (!item.is_string()) {
                return false;
            }
        }
    }
    return true;
}

bool ValidateEraseAnswer(int tipe_soal, std::string_view answer) {
    return tipe_soal == 1 && answer == "0";
}

StudentAnswerTypes::StudentAnswerTypes(std::string_view answer) {
    for (int t = 0; t < 63; ++t) {
        // The result is widened before the shift because a bool would promote to int, too narrow
        // for the higher types. Only type 10 parses the answer, so the loop costs one parse. For
        // the answer "0", erases ends up as 2, just the bit of type 1.
        fits |= std::uint64_t{ValidateStudentAnswer(answer, t)} << t;
        erases |= std::uint64_t{ValidateEraseAnswer(t, answer)} << t;
    }
}

// Drops each underscore and raises the character after it; digits stay as they are, so
// "tipe_soal_1" becomes "TipeSoal1".
std::string FieldName(std::string_view member) {
    std::string out;
    bool up = true;
    for (char c : member) {
        if (c == '_') {
            up = true;
            continue;
        }
        out.push_back(up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        up = false;
    }
    return out;
}

// ValidateCheck and CheckSizes call this when a table entry matches no member they can test, so a
// misspelt name throws instead of skipping its check.
void BadRule(std::string_view field) {
    throw std::logic_error(fmt::format("rule table: no member {}", field));
}

}  // namespace util
