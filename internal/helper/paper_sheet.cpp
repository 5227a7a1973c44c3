/*
 * Decodes JPEG bytes into one grey byte per pixel, resizes a picture while computing only its
 * top-left corner, and encodes grey pixels as JPEG again. The resize is separable: TapsOf works
 * out per axis which source positions feed an output position, then one pass runs across the rows
 * and a second down the columns. The three pixel-heavy functions hand their loops to the blocking
 * helpers of base. They share no state, so a GreyImage is all that passes from one step to the
 * next.
 */
#include "internal/helper/paper_sheet.hpp"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "internal/base/fiber.hpp"

namespace helper {

namespace {

// Half-width of the filter in source pixels, before a shrinking resize widens it.
constexpr double kLobes = 3;

// The limit at 0 is returned directly, since the formula would divide 0 by 0 there.
double Sinc(double x) {
    if (x == 0) {
        return 1;
    }
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double Lanczos3(double x) {
    if (x <= -kLobes || x >= kLobes) {
        return 0;
    }
    return Sinc(x) * Sinc(x / kLobes);
}

// The taps of one output position along one axis.
struct Taps {
    // weights[k] belongs to source position first + k.
    int first = 0;
    std::vector<float> weights;
};

// For every output position below out: the source positions it reads and
// their weights, normalised. A shrinking resize widens the filter by its
// factor, so every source pixel contributes.
std::vector<Taps> TapsOf(int src, int dst, int out) {
    // Halving 2000 pixels to 1000 gives scale 2 and support 6. Output 0 then has its centre at 1,
    // and its range of -5 to 7 is cut to source pixels 0 to 6.
    double scale = static_cast<double>(src) / dst;
    // When enlarging, the filter keeps its plain width of three pixels each way instead of
    // narrowing.
    double widen = std::max(scale, 1.0);
    double support = kLobes * widen;
    std::vector<Taps> taps(static_cast<std::size_t>(out));
    for (int x = 0; x < out; ++x) {
        // Pixels are measured at their middles, hence the halves here and in the weight below;
        // dropping one of them would shift the picture.
        double center = (x + 0.5) * scale;
        int lo = static_cast<int>(std::floor(center - support));
        int hi = static_cast<int>(std::ceil(center + support));
        lo = std::max(lo, 0);
        hi = std::min(hi, src);
        auto& t = taps[static_cast<std::size_t>(x)];
        t.first = lo;
        double sum = 0;
        std::vector<double> w;
        for (int i = lo; i < hi; ++i) {
            double v = Lanczos3((i + 0.5 - center) / widen);
            w.push_back(v);
            sum += v;
        }
        for (double v : w) {
            // Dividing by the sum makes up for taps cut off at the border, so a flat area keeps
            // its brightness there. A sum of 0 gives zero weights instead of a division by zero.
            t.weights.push_back(static_cast<float>(sum == 0 ? 0 : v / sum));
        }
    }
    return taps;
}

std::uint8_t Clamp(float v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

namespace {

domain::Result<GreyImage> DecodeHere(std::string_view bytes, std::int64_t max_pixels) {
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int len = static_cast<int>(bytes.size());
    int w = 0;
    int h = 0;
    int comp = 0;
    // stb_image goes by content and reads other formats too, so the JPEG start marker is checked
    // first.
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xD8) {
        return domain::ErrNotJpeg();
    }
    // The product is taken in 64 bits because two large int sides could overflow. A header that
    // stb cannot read passes on to the decode, which reports the failure.
    if (stbi_info_from_memory(data, len, &w, &h, &comp) == 1 &&
        static_cast<std::int64_t>(w) * h > max_pixels) {
        return domain::ErrImageSize(w, h);
    }
    // Three channels are requested whatever the file holds, so the loop below can step by 3 for a
    // grey JPEG as well.
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> px(
        stbi_load_from_memory(data, len, &w, &h, &comp, 3), &stbi_image_free);
    if (!px) {
        return domain::Internal(std::string("jpeg: ") + stbi_failure_reason());
    }
    GreyImage out{w, h, {}};
    std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    out.pixels.resize(n);
    const stbi_uc* p = px.get();
    for (std::size_t i = 0; i < n; ++i, p += 3) {
        double y = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        // RGB 200, 100, 50 gives 59.8 + 58.7 + 5.7 = 124.2, stored as 124.
        out.pixels[i] = static_cast<std::uint8_t>(std::min(255.0, std::floor(y + 0.5)));
    }
    return out;
}

}  // namespace

// Image work spends its CPU on every pixel: each step below runs on the
// worker pool from a fiber. The image comes back through plain variables:
// g++ 12 warns falsely of a freed stack object where it inlines one carried
// in an optional result.
domain::Result<GreyImage> DecodeGreyJpeg(std::string_view bytes, std::int64_t max_pixels) {
    GreyImage img;
    domain::Status st = domain::Ok();
    base::RunBlocking([&] {
        auto r = DecodeHere(bytes, max_pixels);
        if (r) {
            img = std::move(*r);
        } else {
            st = r.error();
        }
    });
    if (!st) {
        return st.error();
    }
    return img;
}

// A 2480 x 3508 page at width 1000 gives 1414.5, rounded to 1415. The result is at least 1, even
// for a very flat picture or a source without width.
int ResizedHeight(int src_width, int src_height, int width) {
    if (src_width <= 0) {
        return 1;
    }
    double h = std::floor(static_cast<double>(width) * src_height / src_width + 0.5);
    return std::max(1, static_cast<int>(h));
}

GreyImage ResizeCornerLanczos3(
    const GreyImage& src, int width, int height, int out_width, int out_height) {
    return base::Blocking([&]() -> GreyImage {
        // The corner cannot be larger than the resized picture; the result's width and height
        // carry the trimmed values.
        out_width = std::min(out_width, width);
        out_height = std::min(out_height, height);
        auto xs = TapsOf(src.width, width, out_width);
        auto ys = TapsOf(src.height, height, out_height);
        // Only the source rows the kept output rows read go through the first pass.
        int row_lo = src.height;
        int row_hi = 0;
        for (const auto& t : ys) {
            row_lo = std::min(row_lo, t.first);
            row_hi = std::max(row_hi, t.first + static_cast<int>(t.weights.size()));
        }
        // With no output rows the range would be src.height to 0; this makes it empty instead of a
        // negative count turned into a huge size.
        row_hi = std::max(row_hi, row_lo);
        // Row 0 of mid is source row row_lo. Floats keep the first pass unrounded, so rounding
        // happens once, in Clamp.
        std::vector<float> mid(static_cast<std::size_t>(row_hi - row_lo) *
                               static_cast<std::size_t>(out_width));
        for (int y = row_lo; y < row_hi; ++y) {
            const std::uint8_t* in = src.pixels.data() + static_cast<std::size_t>(y) * src.width;
            float* o = mid.data() + static_cast<std::size_t>(y - row_lo) * out_width;
            for (int x = 0; x < out_width; ++x) {
                const auto& t = xs[static_cast<std::size_t>(x)];
                float acc = 0;
                for (std::size_t k = 0; k < t.weights.size(); ++k) {
                    acc += t.weights[k] * in[t.first + static_cast<int>(k)];
                }
                o[x] = acc;
            }
        }
        GreyImage out{out_width, out_height, {}};
        out.pixels.resize(static_cast<std::size_t>(out_width) *
                          static_cast<std::size_t>(out_height));
        for (int y = 0; y < out_height; ++y) {
            const auto& t = ys[static_cast<std::size_t>(y)];
            for (int x = 0; x < out_width; ++x) {
                float acc = 0;
                for (std::size_t k = 0; k < t.weights.size(); ++k) {
                    acc += t.weights[k] *
                           mid[static_cast<std::size_t>(t.first - row_lo + static_cast<int>(k)) *
                                   out_width +
                               x];
                }
                out.pixels[static_cast<std::size_t>(y) * out_width + x] = Clamp(acc);
            }
        }
        return out;
    });
}

domain::Result<std::string> EncodeJpeg(const GreyImage& img, int quality) {
    return base::Blocking([&]() -> domain::Result<std::string> {
        std::string out;
        // stb takes a plain function pointer, so the lambda captures nothing and reaches the
        // string through ctx.
        auto sink = [](void* ctx, void* data, int size) {
            static_cast<std::string*>(ctx)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(size));
        };
        if (img.width <= 0 || img.height <= 0 ||
            stbi_write_jpg_to_func(sink, &out, img.width, img.height, 1, img.pixels.data(),
                                   quality) == 0) {
            return domain::ErrCropEncode();
        }
        return out;
    });
}

}  // namespace helper
