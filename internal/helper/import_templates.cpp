/*
 * Writes the blank workbooks that users fill in for the imports. ImportTemplates holds the table
 * of file names, headings and text columns; WriteMissingTemplates goes through it and calls Write
 * for the files the folder lacks. Write builds the workbook, closes it and only then publishes it
 * under its final name, so a failure while building leaves nothing under that name.
 */
#include "internal/helper/import_templates.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "dto/tipe_soal.hpp"
#include "internal/base/errors.hpp"
#include "internal/util/tempfile.hpp"
#include "internal/util/xlsx_writer.hpp"

namespace helper {

namespace {

// The codes a competence row names its question type by, for the heading.
std::string TypeCodes() {
    std::string out = "Kode tipe soal:";
    for (const auto& t : dto::kTipeSoals) {
        // A type without a code cannot be named in a row, so the heading leaves it out.
        if (t.code.empty()) {
            continue;
        }
        // The text ends in ":" before the first entry, which therefore gets a blank; later ones
        // get a comma: "Kode tipe soal: X = first, Y = second".
        out += std::string(out.back() == ':' ? " " : ", ") + std::string(t.code) + " = " +
               std::string(t.label);
    }
    return out;
}

base::Status Write(const ImportTemplate& t, const std::string& to) {
    auto book = util::xlsx::Writer::Create(t.file);
    if (!book) {
        return book.error();
    }
    auto sheet = (*book)->AddSheet(t.sheet);
    if (!sheet) {
        return sheet.error();
    }
    util::xlsx::Style bold;
    bold.bold = true;
    // The longest heading row sets how many columns get a width: 8 for the competence template,
    // whose first rows have one cell.
    std::size_t widest = 0;
    for (std::size_t r = 0; r < t.heading.size(); ++r) {
        const auto& row = t.heading[r];
        widest = std::max(widest, row.size());
        // The column names stand out; the lines above them are notes.
        const bool names = r + 1 == t.heading.size();
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Rows and columns count from 0, and an empty row such as the second one of the
            // competence template stays blank in the sheet.
            if (row[c].empty()) {
                continue;
            }
            auto st = (*book)->Text(*sheet, static_cast<int>(r), static_cast<int>(c), row[c],
                                    names ? bold : util::xlsx::Style{});
            if (!st) {
                return st;
            }
        }
    }
    util::xlsx::Style text;
    // Text format keeps codes as typed: a spreadsheet would otherwise turn "007" into 7.
    text.text = true;
    for (int c = 0; c < static_cast<int>(widest); ++c) {
        // text_columns holds positions from 0: in the participant template, 1 is "No Ujian" and 3
        // is "Password".
        const bool id =
            std::find(t.text_columns.begin(), t.text_columns.end(), c) != t.text_columns.end();
        if (auto st = (*book)->ColumnWidth(*sheet, c, c, 20, id ? text : util::xlsx::Style{});
            !st) {
            return st;
        }
    }
    auto path = (*book)->Close();
    if (!path) {
        return path.error();
    }
    return util::PublishFile(*path, to);
}

}  // namespace

const std::vector<ImportTemplate>& ImportTemplates() {
    // Built once, on the first call, so the returned reference stays valid while the program runs.
    static const std::vector<ImportTemplate> kTemplates = {
        {"format-user-import.xlsx", kImportSheet, {{"Nama", "Email", "Password"}}, {2}},
        // Rows 1 to 7 are the competence's own block: parts, code and name
        // in B3 to B5; its items from row 8 on.
        {"format-template-competence.xlsx",
         kImportSheet,
         {{"Template Kompetensi"},
          {},
          {"Jumlah Bagian"},
          {"Kode Kompetensi"},
          {"Nama Kompetensi"},
          {TypeCodes()},
          {"Kode", "Tipe Soal", "Jumlah Soal", "Poin Benar", "Nama", "Deskripsi", "Bagian",
           "Poin Salah"}},
         // The items' codes, and in B the competence's code and the type codes.
         {0, 1}},
        {"format-peserta-import.xlsx",
         kImportSheet,
         {{"Sesi", "No Ujian", "Nama", "Password", "Kode Jurusan", "Kode Agama"}},
         {1, 3, 4, 5}},
        {"format-group-member-import.xlsx", kImportSheet, {{"No", "No Ujian"}}, {1}},
        {"format-group-member-prn-import.xlsx",
         kImportSheet,
         {{"No", "No Ujian", "Sub Group"}},
         {1, 2}},
        {"format-template-room.xlsx",
         kImportSheet,
         {{"No", "Ruang (kode:nama)", "No Ujian"}},
         {1, 2}},
        {"format-sesi-import.xlsx", kImportSheet, {{"Sesi", "No Ujian"}}, {1}},
    };
    return kTemplates;
}

// Returns the names of the files written by this call. It stops at the first failure; files
// written before that stay, and the next call passes over them.
base::Result<std::vector<std::string>> WriteMissingTemplates(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> written;
    for (const auto& t : ImportTemplates()) {
        const fs::path to = fs::path(dir) / t.file;
        std::error_code ec;
        // Anything of that name, even a broken link, is the school's.
        if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) {
            // A path whose status cannot be read is not reported as not_found, so it ends the run
            // here instead of being taken for a missing file.
            if (ec) {
                return base::ErrFile("template", to.string(), ec.message());
            }
            continue;
        }
        if (auto st = Write(t, to.string()); !st) {
            return st.error();
        }
        written.emplace_back(t.file);
    }
    return written;
}

}  // namespace helper
