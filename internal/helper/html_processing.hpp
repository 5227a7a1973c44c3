#pragma once

#include <memory>

#include "domain/document_reader.hpp"

namespace helper {

// Web-page exports of the question template in a ZIP archive: every
// outermost table of the page is one question, its pictures taken from the
// folder beside the page.
std::unique_ptr<domain::HTMLProcessingHelper> NewHtmlProcessing();

}  // namespace helper
