#pragma once

#include <memory>

#include "domain/document_reader.hpp"

namespace helper {

// Word documents of the question template: every table directly in the body
// is one question (rows 0 to 3 the header fields, row 4 the question, then
// one option per row).
std::unique_ptr<domain::WordProcessingHelper> NewWordProcessing();

}  // namespace helper
