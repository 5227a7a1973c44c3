#pragma once

#include <string>
#include <string_view>

namespace web {

enum class Encoding { kNone, kBrotli, kGzip, kDeflate };

// The encoding to use for an Accept-Encoding header: brotli, then gzip, then
// deflate, whichever the client accepts (q=0 refuses).
Encoding PickEncoding(std::string_view accept_encoding);
const char* EncodingName(Encoding e);
// Compresses at the fastest level; false when the library failed.
bool Compress(Encoding e, std::string_view in, std::string& out);
// For tests: the reverse.
bool Decompress(Encoding e, std::string_view in, std::string& out);

}  // namespace web
