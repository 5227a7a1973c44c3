/*
 * Chooses a content coding from what a client's header accepts and runs whole buffers through zlib
 * or brotli. PickEncoding asks Quality about one coding at a time, and the Encoding it returns can
 * then select the branch in Compress and the token from EncodingName. gzip and deflate share the
 * Zlib and Unzlib helpers and differ just in the window bits passed. No state is kept between
 * calls.
 */
#include "internal/http/compress.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <cctype>

namespace web {

namespace {

// q value of one coding in the header, -1 when not named.
double Quality(std::string_view header, std::string_view coding) {
    // Remembers the q of a "*" entry, used when the coding itself is not listed. With "*;q=0.5,
    // br;q=0", br yields 0 from its own entry while gzip yields 0.5 from the star.
    double star = -1;
    std::size_t pos = 0;
    while (pos <= header.size()) {
        auto end = header.find(',', pos);
        if (end == std::string_view::npos) {
            end = header.size();
        }
        std::string_view item = header.substr(pos, end - pos);
        pos = end + 1;
        auto semi = item.find(';');
        std::string_view name = item.substr(0, semi);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) {
            name.remove_prefix(1);
        }
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) {
            name.remove_suffix(1);
        }
        double q = 1;
        if (semi != std::string_view::npos) {
            auto qpos = item.find("q=", semi);
            if (qpos != std::string_view::npos) {
                // atof stops at the first character that is not part of a number and gives 0 when
                // there is none, so an unreadable q counts as a refusal.
                q = std::atof(std::string(item.substr(qpos + 2)).c_str());
            }
        }
        bool same = name.size() == coding.size();
        for (std::size_t i = 0; same && i < name.size(); ++i) {
            // Just the header's side is lowered, so coding must be passed in lower case.
            same = std::tolower(static_cast<unsigned char>(name[i])) == coding[i];
        }
        if (same) {
            return q;
        }
        if (name == "*") {
            star = q;
        }
        if (end == header.size()) {
            break;
        }
    }
    return star;
}

bool Zlib(std::string_view in, std::string& out, int window_bits) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    // The bound holds for a single deflate call with Z_FINISH, so no output loop is needed. It
    // depends on the settings given to deflateInit2 and must be asked for after it.
    out.resize(deflateBound(&zs, in.size()));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return rc == Z_STREAM_END;
}

bool Unzlib(std::string_view in, std::string& out, int window_bits) {
    z_stream zs{};
    if (inflateInit2(&zs, window_bits) != Z_OK) {
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    char buf[16384];
    int rc;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Truncated input ends here too: once the bytes run out, inflate makes no progress and
        // returns Z_BUF_ERROR. Output from earlier rounds stays in out.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            return false;
        }
        out.append(buf, sizeof buf - zs.avail_out);
    } while (rc != Z_STREAM_END);
    inflateEnd(&zs);
    return true;
}

}  // namespace

Encoding PickEncoding(std::string_view h) {
    if (h.empty()) {
        return Encoding::kNone;
    }
    // The order of these tests decides, not the size of q: "gzip;q=1, br;q=0.1" still gives
    // brotli.
    if (Quality(h, "br") > 0) {
        return Encoding::kBrotli;
    }
    if (Quality(h, "gzip") > 0) {
        return Encoding::kGzip;
    }
    if (Quality(h, "deflate") > 0) {
        return Encoding::kDeflate;
    }
    return Encoding::kNone;
}

const char* EncodingName(Encoding e) {
    switch (e) {
        case Encoding::kBrotli:
            return "br";
        case Encoding::kGzip:
            return "gzip";
        case Encoding::kDeflate:
            return "deflate";
        case Encoding::kNone:
            break;
    }
    return "";
}

bool Compress(Encoding e, std::string_view in, std::string& out) {
    switch (e) {
        case Encoding::kBrotli: {
            std::size_t n = BrotliEncoderMaxCompressedSize(in.size());
            // The library returns 0 when the bound overflows size_t, hence the fallback size. got
            // carries the capacity in and the compressed length back.
            out.resize(n == 0 ? in.size() + 1024 : n);
            std::size_t got = out.size();
            if (!BrotliEncoderCompress(0, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                                       reinterpret_cast<const uint8_t*>(in.data()), &got,
                                       reinterpret_cast<uint8_t*>(out.data()))) {
                return false;
            }
            out.resize(got);
            return true;
        }
        case Encoding::kGzip:
            // 15 is the largest window, 32 KiB; adding 16 makes zlib write a gzip header and
            // trailer in place of its own.
            return Zlib(in, out, 15 + 16);
        case Encoding::kDeflate:
            return Zlib(in, out, 15);
        case Encoding::kNone:
            out.assign(in);
            return true;
    }
    return false;
}

bool Decompress(Encoding e, std::string_view in, std::string& out) {
    switch (e) {
        case Encoding::kBrotli: {
            BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
            std::size_t avail_in = in.size();
            const uint8_t* next_in = reinterpret_cast<const uint8_t*>(in.data());
            BrotliDecoderResult r;
            do {
                uint8_t buf[16384];
                std::size_t avail_out = sizeof buf;
                uint8_t* next_out = buf;
                r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out,
                                                  nullptr);
                // Appends, as Unzlib does, so earlier contents of out stay in front, whereas kNone
                // replaces them.
                out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
            } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
            BrotliDecoderDestroyInstance(s);
            // Input that stops early ends the loop with NEEDS_MORE_INPUT, which counts as failure.
            return r == BROTLI_DECODER_RESULT_SUCCESS;
        }
        case Encoding::kGzip:
            return Unzlib(in, out, 15 + 16);
        case Encoding::kDeflate:
            return Unzlib(in, out, 15);
        case Encoding::kNone:
            out.assign(in);
            return true;
    }
    return false;
}

}  // namespace web
