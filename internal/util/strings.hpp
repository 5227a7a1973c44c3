#pragma once

#include <concepts>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// Fills "{{.Name}}" actions (spaces inside the braces allowed) with values[Name].
// A name missing from values gives "<no value>"; values are not escaped. Text
// that holds any other "{{" (an unclosed or unknown action) is returned
// unchanged, none of its actions filled. A chained field ("{{.A.B}}") cannot be
// evaluated on a text value: the output ends just before it.
std::string TemplateReplace(std::string_view text,
                            const std::map<std::string, std::string>& values);

// TemplateReplace with the one variable BaseURL.
std::string ImageTemplateReplacer(std::string_view text, std::string_view base_url);

// The option letter of a position: "A" for 0 to "Z" for 25; empty outside.
std::string ToChar(int i);

// True when every text is empty (also for none).
bool CheckAllEmpty(std::span<const std::string> texts);
template <typename... S>
requires(std::convertible_to<const S&, std::string_view>&&...) bool CheckAllEmpty(
    const S&... texts) {
    return (std::string_view(texts).empty() && ...);
}

// Every part between commas, empty ones too: "" is {""}, "a,,b" is {"a","","b"}.
std::vector<std::string> SplitComma(std::string_view text);
std::string JoinComma(const std::vector<std::string>& parts);

// "KodeBanksoal" -> "kode_banksoal", "HTTPServer" -> "http_server",
// "UserID" -> "user_id"; ASCII letters only.
std::string ToSnakeCase(std::string_view text);

// Lexical path cleaning with "/" as separator: repeated slashes, "." and inner
// ".." removed; "" gives ".".
std::string PathClean(std::string_view path);
// The non-empty parts joined by "/" and cleaned; all empty gives "".
std::string PathJoin(std::string_view a, std::string_view b);

// The value of one hexadecimal digit, -1 for any other character.
inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace util
