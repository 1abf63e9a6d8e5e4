#pragma once
// How autocrop turns measured borders into the rectangle it keeps. Plain data, so the rules are
// checked without pictures.
#include <cstdint>
#include <optional>
#include <vector>

namespace plugins {

struct CropRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const CropRect&) const = default;
};

struct CropRules {
    int threshold = 34;
    int wmultof = 1;
    int hmultof = 1;
    int leftadd = 0;
    int rightadd = 0;
    int topadd = 0;
    int bottomadd = 0;
    // Chroma subsampling of the clip: the kept rectangle starts on a multiple of these.
    int align_x = 1;
    int align_y = 1;
};

// `row_max[y]` and `column_max[x]` are the brightest luma of each row and column over every
// sample. Returns the rectangle to keep, or nothing when the picture has no border to crop.
std::optional<CropRect> find_crop(const std::vector<std::uint8_t>& row_max,
                                  const std::vector<std::uint8_t>& column_max, const CropRules& rules);

} // namespace plugins
