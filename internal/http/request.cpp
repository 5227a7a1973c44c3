#include <cctype>
#include <fstream>
#include <sstream>

#include "internal/http/app_impl.hpp"

namespace web {

namespace {

bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string QueryDecode(std::string_view s) { return PercentDecode(s, true); }

template <typename F>
void EachQuery(std::string_view q, F&& f) {
    std::size_t i = 0;
    while (i <= q.size() && !q.empty()) {
        auto amp = q.find('&', i);
        if (amp == std::string_view::npos) {
            amp = q.size();
        }
        auto pair = q.substr(i, amp - i);
        if (!pair.empty()) {
            auto eq = pair.find('=');
            std::string k = QueryDecode(pair.substr(0, eq));
            std::string v = eq == std::string_view::npos ? "" : QueryDecode(pair.substr(eq + 1));
            if (!f(k, v)) {
                return;
            }
        }
        if (amp == q.size()) {
            break;
        }
        i = amp + 1;
    }
}

// The value of a header parameter such as boundary=... or name="...".
std::string HeaderParam(std::string_view header, std::string_view name) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        auto semi = header.find(';', pos);
        std::string_view part =
            header.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
        pos = semi == std::string_view::npos ? header.size() : semi + 1;
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) {
            part.remove_prefix(1);
        }
        auto eq = part.find('=');
        if (eq == std::string_view::npos || !IEquals(part.substr(0, eq), name)) {
            continue;
        }
        std::string_view v = part.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"') {
            std::string out;
            for (std::size_t i = 1; i < v.size() && v[i] != '"'; ++i) {
                if (v[i] == '\\' && i + 1 < v.size()) {
                    ++i;
                }
                out.push_back(v[i]);
            }
            return out;
        }
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) {
            v.remove_suffix(1);
        }
        return std::string(v);
    }
    return "";
}

domain::Error BadRequest(std::string m) { return {domain::Error::Kind::kBadRequest, std::move(m)}; }

}  // namespace

std::string PercentDecode(std::string_view s, bool plus_is_space) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (plus_is_space && s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

const MultipartFile* MultipartForm::File(std::string_view field) const {
    for (const auto& f : files) {
        if (f.field == field) {
            return &f;
        }
    }
    return nullptr;
}

std::string MultipartForm::Value(std::string_view field) const {
    auto it = values.find(std::string(field));
    return it == values.end() || it->second.empty() ? "" : it->second.front();
}

std::string Request::Header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (IEquals(k, name)) {
            return v;
        }
    }
    return "";
}

bool Request::HasHeader(std::string_view name) const {
    for (const auto& kv : headers) {
        if (IEquals(kv.first, name)) {
            return true;
        }
    }
    return false;
}

std::string Request::Param(std::string_view name) const {
    auto it = params.find(std::string(name));
    return it == params.end() ? "" : it->second;
}

std::string Request::Query(std::string_view name) const {
    std::string out;
    EachQuery(raw_query, [&](const std::string& k, const std::string& v) {
        if (k == name) {
            out = v;
            return false;
        }
        return true;
    });
    return out;
}

std::vector<std::string> Request::QueryAll(std::string_view name) const {
    std::vector<std::string> out;
    EachQuery(raw_query, [&](const std::string& k, const std::string& v) {
        if (k == name) {
            out.push_back(v);
        }
        return true;
    });
    return out;
}

bool Request::HasQuery(std::string_view name) const {
    bool found = false;
    EachQuery(raw_query, [&](const std::string& k, const std::string&) {
        found = k == name;
        return !found;
    });
    return found;
}

domain::Result<std::string> Request::Body() const {
    if (body_file.empty()) {
        return body;
    }
    std::ifstream in(body_file, std::ios::binary);
    if (!in) {
        return domain::Fail(domain::Internal("request body is no longer readable"));
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

domain::Result<MultipartForm> Request::Multipart() const {
    std::string type = Header("Content-Type");
    if (type.size() < 19 || !IEquals(std::string_view(type).substr(0, 19), "multipart/form-data")) {
        return domain::Fail(BadRequest("request Content-Type isn't multipart/form-data"));
    }
    std::string boundary = HeaderParam(type, "boundary");
    if (boundary.empty()) {
        return domain::Fail(BadRequest("multipart boundary is missing"));
    }
    auto all = Body();
    if (!all) {
        return domain::Fail(all.error());
    }
    const std::string& b = *all;
    const std::string delim = "--" + boundary;
    MultipartForm form;
    auto pos = b.find(delim);
    if (pos == std::string::npos) {
        return domain::Fail(BadRequest("multipart: NextPart: EOF"));
    }
    pos += delim.size();
    while (true) {
        if (b.compare(pos, 2, "--") == 0) {
            break;  // closing delimiter
        }
        if (b.compare(pos, 2, "\r\n") != 0) {
            return domain::Fail(BadRequest("multipart: malformed delimiter"));
        }
        pos += 2;
        auto head_end = b.find("\r\n\r\n", pos);
        if (head_end == std::string::npos) {
            return domain::Fail(BadRequest("multipart: malformed part header"));
        }
        std::string_view head(b.data() + pos, head_end - pos);
        std::string disposition, ctype;
        std::size_t hp = 0;
        while (hp < head.size()) {
            auto eol = head.find("\r\n", hp);
            auto line = head.substr(hp, eol == std::string_view::npos ? std::string_view::npos : eol - hp);
            hp = eol == std::string_view::npos ? head.size() : eol + 2;
            auto colon = line.find(':');
            if (colon == std::string_view::npos) {
                continue;
            }
            auto name = line.substr(0, colon);
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') {
                value.remove_prefix(1);
            }
            if (IEquals(name, "Content-Disposition")) {
                disposition = std::string(value);
            } else if (IEquals(name, "Content-Type")) {
                ctype = std::string(value);
            }
        }
        auto data_start = head_end + 4;
        auto next = b.find("\r\n" + delim, data_start);
        if (next == std::string::npos) {
            return domain::Fail(BadRequest("multipart: NextPart: EOF"));
        }
        std::string field = HeaderParam(disposition, "name");
        std::string data = b.substr(data_start, next - data_start);
        bool is_file = disposition.find("filename") != std::string::npos;
        if (is_file) {
            form.files.push_back({field, HeaderParam(disposition, "filename"), ctype, std::move(data)});
        } else {
            form.values[field].push_back(std::move(data));
        }
        pos = next + 2 + delim.size();
    }
    return form;
}

void Response::Set(std::string_view name, std::string value) {
    for (auto& [k, v] : headers) {
        if (IEquals(k, name)) {
            v = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::string(name), std::move(value));
}

std::string Response::Get(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (IEquals(k, name)) {
            return v;
        }
    }
    return "";
}

void Response::Json(int code, std::string json) {
    status = code;
    Set("Content-Type", "application/json");
    body = std::move(json);
    body_view = {};
}

void Response::Text(int code, std::string text) {
    status = code;
    Set("Content-Type", "text/plain; charset=utf-8");
    body = std::move(text);
    body_view = {};
}

void Response::Status(int code) { Text(code, ReasonPhrase(code)); }

const char* ReasonPhrase(int s) {
    switch (s) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 412: return "Precondition Failed";
        case 413: return "Request Entity Too Large";
        case 422: return "Unprocessable Entity";
        case 426: return "Upgrade Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "";
    }
}

}  // namespace web
