#pragma once

#include <memory>

#include "domain/document_reader.hpp"

namespace config {
struct Config;
}

namespace helper {

// Google documents of the question template: every body table of two columns
// and at least five rows is one question (rows 0 to 3 the header fields, row 4
// the question, then one option per row). With the Google part inactive the
// reader holds no client and refuses every read. Fails when the key file
// cannot be read or holds no usable service-account key.
domain::Result<std::unique_ptr<domain::GodocProcessingHelper>> NewGodocProcessing(
    const config::Config& cfg);

}  // namespace helper
