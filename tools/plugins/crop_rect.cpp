#include "tools/plugins/crop_rect.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace plugins {
namespace {

struct Span {
    int begin = 0; // first bright line
    int end = 0;   // one past the last bright line
};

// The bright lines between the dark ones at both edges; empty when every line is dark.
Span bright_span(const std::vector<std::uint8_t>& line_max, int threshold) {
    const int n = static_cast<int>(line_max.size());
    Span s;
    while (s.begin < n && line_max[s.begin] <= threshold) ++s.begin;
    s.end = n;
    while (s.end > s.begin && line_max[s.end - 1] <= threshold) --s.end;
    return s;
}

// Trims a span to a multiple of `multof`, taking the surplus evenly from both sides.
Span trimmed(Span s, int multof) {
    const int surplus = (s.end - s.begin) % multof;
    s.begin += surplus / 2;
    s.end -= surplus - surplus / 2;
    return s;
}

// Widens by the margins (negative margins narrow), keeps it inside the picture, then moves it
// to start on the alignment, keeping its size.
Span finished(Span s, int before, int after, int size, int align, const char* axis) {
    s.begin = std::clamp(static_cast<long long>(s.begin) - before, 0LL, static_cast<long long>(size));
    s.end = std::clamp(static_cast<long long>(s.end) + after, 0LL, static_cast<long long>(size));
    if (s.end <= s.begin) throw std::runtime_error(std::string("the margins leave no picture ") + axis);
    const int shift = s.begin % align;
    s.begin -= shift;
    s.end -= shift;
    return s;
}

// The larger of the mean and the 95th percentile of a line's histogram of `count` pixels.
std::uint8_t line_level(const std::array<std::uint32_t, 256>& histogram, std::uint64_t count) {
    std::uint64_t sum = 0;
    for (int v = 0; v < 256; ++v) sum += static_cast<std::uint64_t>(v) * histogram[v];
    const std::uint64_t mean = sum / count;
    // The value below which 95 % of the pixels lie.
    const std::uint64_t rank = count - count / 20;
    std::uint64_t seen = 0;
    int percentile = 0;
    while (percentile < 255 && (seen += histogram[percentile]) < rank) ++percentile;
    return static_cast<std::uint8_t>(std::max<std::uint64_t>(mean, static_cast<std::uint64_t>(percentile)));
}

} // namespace

void raise_line_levels(const std::uint8_t* plane, std::ptrdiff_t stride, const CropRect& area,
                       std::vector<std::uint8_t>& row_level, std::vector<std::uint8_t>& column_level) {
    const int height = static_cast<int>(row_level.size());
    const int width = static_cast<int>(column_level.size());
    if (area.width <= 0 || area.height <= 0) return;
    std::array<std::uint32_t, 256> histogram{};
    for (int y = 0; y < height; ++y) {
        histogram.fill(0);
        const std::uint8_t* row = plane + y * stride;
        for (int x = area.left; x < area.left + area.width; ++x) ++histogram[row[x]];
        row_level[y] = std::max(row_level[y], line_level(histogram, static_cast<std::uint64_t>(area.width)));
    }
    // Every column's histogram at once, filled row by row so that the plane is read in order.
    std::vector<std::array<std::uint32_t, 256>> columns(static_cast<std::size_t>(width));
    for (int y = area.top; y < area.top + area.height; ++y) {
        const std::uint8_t* row = plane + y * stride;
        for (int x = 0; x < width; ++x) ++columns[x][row[x]];
    }
    for (int x = 0; x < width; ++x)
        column_level[x] = std::max(column_level[x], line_level(columns[x], static_cast<std::uint64_t>(area.height)));
}

std::optional<CropRect> bright_area(const std::vector<std::uint8_t>& row_max,
                                    const std::vector<std::uint8_t>& column_max, int threshold) {
    Span rows = bright_span(row_max, threshold);
    Span columns = bright_span(column_max, threshold);
    if (rows.end == rows.begin && columns.end == columns.begin) return std::nullopt;
    // Bright lines on one axis only: the picture is too dark to show on the other axis across
    // the borders, so that axis is taken whole.
    if (rows.end == rows.begin) rows = Span{0, static_cast<int>(row_max.size())};
    if (columns.end == columns.begin) columns = Span{0, static_cast<int>(column_max.size())};
    return CropRect{columns.begin, rows.begin, columns.end - columns.begin, rows.end - rows.begin};
}

std::optional<CropRect> find_crop(const std::vector<std::uint8_t>& row_max,
                                  const std::vector<std::uint8_t>& column_max, const CropRules& rules) {
    const int height = static_cast<int>(row_max.size());
    const int width = static_cast<int>(column_max.size());
    // An all-dark picture (a black opening, say) tells nothing about borders.
    const std::optional<CropRect> area = bright_area(row_max, column_max, rules.threshold);
    if (!area) return std::nullopt;
    Span rows{area->top, area->top + area->height};
    Span columns{area->left, area->left + area->width};
    if (rows.begin == 0 && rows.end == height && columns.begin == 0 && columns.end == width) return std::nullopt;
    // A picture smaller than one multiple cannot be trimmed to one.
    if (rows.end - rows.begin < rules.hmultof || columns.end - columns.begin < rules.wmultof) return std::nullopt;
    rows = finished(trimmed(rows, rules.hmultof), rules.topadd, rules.bottomadd, height, rules.align_y, "vertically");
    columns = finished(trimmed(columns, rules.wmultof), rules.leftadd, rules.rightadd, width, rules.align_x,
                       "horizontally");
    return CropRect{columns.begin, rows.begin, columns.end - columns.begin, rows.end - rows.begin};
}

} // namespace plugins
