#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// A ZIP archive of the entries, in order, as bytes.
std::string ZipBytes(const ZipEntries& entries);
// The same written to path.
void WriteZip(const std::string& path, const ZipEntries& entries);

// Word's namespaces around the body content (tables, paragraphs).
std::string DocumentXml(const std::string& body);
// A relationships part naming each {id, target}.
std::string RelsXml(const std::vector<std::pair<std::string, std::string>>& rels);
// A Word document of one body, its relationships and further entries.
ZipEntries Docx(const std::string& body,
                const std::vector<std::pair<std::string, std::string>>& rels = {},
                const ZipEntries& more = {});

// A template table: rows of {label cell XML, content cell XML}; a cell given
// as plain text becomes one paragraph of one run.
std::string Cell(const std::string& xml_or_text);
std::string TemplateTable(const std::vector<std::pair<std::string, std::string>>& rows);

}  // namespace testsupport
