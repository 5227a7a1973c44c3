#pragma once

#include <memory>

#include "domain/document_reader.hpp"

namespace helper {

// Archives of image questions: every entry NUMBER_ANSWER_COUNT.ext is one
// image multiple-choice question with COUNT lettered options.
std::unique_ptr<domain::ZIPProcessingHelper> NewZipProcessing();

}  // namespace helper
