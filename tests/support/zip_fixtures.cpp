/*
 * Builds archives and small Word documents for tests from strings. Cell and TemplateTable make the
 * body markup, Docx wraps it with the parts around it into a list of entries, and that list goes
 * to WriteZip for a file or to ZipBytes for its bytes. Texts are joined as they come, without
 * escaping, so callers pass markup that is already valid.
 */
#include "tests/support/zip_fixtures.hpp"

#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

void WriteZip(const std::string& path, const ZipEntries& entries) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (z == nullptr) {
        throw std::runtime_error("zip_open " + path);
    }
    for (const auto& [name, data] : entries) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so the entries must stay alive and unchanged until then.
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        if (src == nullptr || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            throw std::runtime_error("zip add " + name);
        }
    }
    // The archive is written out here and not by the adds, so a path that cannot be written may
    // show up only now.
    if (zip_close(z) != 0) {
        throw std::runtime_error("zip_close " + path);
    }
}

std::string ZipBytes(const ZipEntries& entries) {
    // The process id and the address of the list make up the name, which keeps test processes
    // running side by side, and lists alive at the same time, from sharing a file.
    auto path = std::filesystem::temp_directory_path() /
                ("zipfix-" + std::to_string(::getpid()) + "-" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(&entries)) + ".zip");
    WriteZip(path.string(), entries);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove(path);
    return ss.str();
}

// The root declares each prefix the body may use (w, r, wp, a, pic, asvg), so fragments need no
// declarations of their own.
std::string DocumentXml(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
           R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
           R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
           R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
           R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")"
           R"( xmlns:asvg="http://schemas.microsoft.com/office/drawing/2016/SVG/main">)"
           "<w:body>" +
           body + "</w:body></w:document>";
}

// Each relationship gets the image type, whatever its target is.
std::string RelsXml(const std::vector<std::pair<std::string, std::string>>& rels) {
    std::string out =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& [id, target] : rels) {
        out +=
            R"(<Relationship Id=")" + id +
            R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")" +
            target + R"("/>)";
    }
    return out + "</Relationships>";
}

ZipEntries Docx(const std::string& body,
                const std::vector<std::pair<std::string, std::string>>& rels,
                const ZipEntries& more) {
    ZipEntries e = {{"[Content_Types].xml", "<Types/>"},
                    {"word/document.xml", DocumentXml(body)},
                    {"word/_rels/document.xml.rels", RelsXml(rels)}};
    // Further entries go after the three fixed parts; a name that is already there is not replaced
    // in the list.
    e.insert(e.end(), more.begin(), more.end());
    return e;
}

std::string Cell(const std::string& xml_or_text) {
    // Only the first character decides: "<w:p/>" is put in as markup, while "Soal" or an empty
    // string becomes the text of a run. Text after leading white space counts as plain.
    if (!xml_or_text.empty() && xml_or_text[0] == '<') {
        return "<w:tc><w:tcPr><w:tcW w:w=\"100\" w:type=\"dxa\"/></w:tcPr>" + xml_or_text +
               "</w:tc>";
    }
    return "<w:tc><w:p><w:r><w:t xml:space=\"preserve\">" + xml_or_text +
           "</w:t></w:r></w:p></w:tc>";
}

std::string TemplateTable(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string out = "<w:tbl>";
    for (const auto& [label, content] : rows) {
        out += "<w:tr>" + Cell(label) + Cell(content) + "</w:tr>";
    }
    return out + "</w:tbl>";
}

}  // namespace testsupport
