#pragma once
// How autocrop turns measured borders into the rectangle it keeps. Plain data, so the rules are
// checked without pictures.
#include <cstddef>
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

// `row_max[y]` and `column_max[x]` are the level of each row and column, the brightest over
// every sample. Returns the rectangle to keep, or nothing when the picture has no border to crop.
std::optional<CropRect> find_crop(const std::vector<std::uint8_t>& row_max,
                                  const std::vector<std::uint8_t>& column_max, const CropRules& rules);

// The rectangle between the dark lines at the edges, by the same levels; an axis without a
// bright line is taken whole, and nothing comes back when every line is dark.
std::optional<CropRect> bright_area(const std::vector<std::uint8_t>& row_max,
                                    const std::vector<std::uint8_t>& column_max, int threshold);

// Raises `row_level` (one entry per row) and `column_level` (one per column) to the level of
// each line of one sample's luma plane: rows are judged across the columns of `area`, columns
// across its rows, so that borders on the other axis do not dilute a line of picture. A line's
// level is the larger of its mean and its 95th percentile: a dark border stays dark however
// much noise or compression ringing a few of its pixels carry, while a dark picture with a few
// bright lights, or a bright part, rises above it.
void raise_line_levels(const std::uint8_t* plane, std::ptrdiff_t stride, const CropRect& area,
                       std::vector<std::uint8_t>& row_level, std::vector<std::uint8_t>& column_level);

} // namespace plugins
