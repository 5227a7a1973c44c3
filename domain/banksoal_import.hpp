#pragma once

#include <string>

#include "domain/error.hpp"
#include "internal/base/ctx.hpp"

namespace domain {

// Fills an existing bank in bulk from a document: its questions, option rows
// and one media row per stored image, all in one transaction. Only the bank's
// author, or a head or operator role, may import into it.
class BanksoalImportService {
public:
    virtual ~BanksoalImportService() = default;
    // file_path is the uploaded file; the reader is chosen by the client's
    // file name: ".docx" a Word document, ".zip" named "CITRA_..." an image
    // archive, any other ".zip" a web-page export.
    virtual Status Upload(const base::Ctx& ctx,
                          const std::string& id,
                          const std::string& file_path,
                          const std::string& file_name) = 0;
    virtual Status GoogleInsert(const base::Ctx& ctx,
                                const std::string& id,
                                const std::string& doc_id) = 0;
};

}  // namespace domain
