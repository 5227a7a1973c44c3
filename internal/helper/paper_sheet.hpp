#pragma once

// Scanned answer sheets: the grey, resized copy whose top-left corner holds
// the sheet's printed code.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/error.hpp"

namespace helper {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row by row
};

// Decodes a JPEG to grey (0.299 R + 0.587 G + 0.114 B, rounded half up). A
// picture whose header declares more than max_pixels is refused before any
// decoding.
domain::Result<GreyImage> DecodeGreyJpeg(std::string_view bytes, std::int64_t max_pixels);

// The height of a picture resized to the width, keeping its aspect ratio.
int ResizedHeight(int src_width, int src_height, int width);

// The top-left out_width x out_height of the picture resized to
// width x height with a three-lobe Lanczos filter; only that corner is
// computed.
GreyImage ResizeCornerLanczos3(
    const GreyImage& src, int width, int height, int out_width, int out_height);

// A JPEG of the picture at the quality (1 to 100).
domain::Result<std::string> EncodeJpeg(const GreyImage& img, int quality);

}  // namespace helper
