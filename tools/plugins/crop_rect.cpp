#include "tools/plugins/crop_rect.h"

#include <algorithm>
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

} // namespace

std::optional<CropRect> find_crop(const std::vector<std::uint8_t>& row_max,
                                  const std::vector<std::uint8_t>& column_max, const CropRules& rules) {
    const int height = static_cast<int>(row_max.size());
    const int width = static_cast<int>(column_max.size());
    Span rows = bright_span(row_max, rules.threshold);
    Span columns = bright_span(column_max, rules.threshold);
    // An all-dark picture (a black opening, say) tells nothing about borders.
    if (rows.end == rows.begin || columns.end == columns.begin) return std::nullopt;
    if (rows.begin == 0 && rows.end == height && columns.begin == 0 && columns.end == width) return std::nullopt;
    // A picture smaller than one multiple cannot be trimmed to one.
    if (rows.end - rows.begin < rules.hmultof || columns.end - columns.begin < rules.wmultof) return std::nullopt;
    rows = finished(trimmed(rows, rules.hmultof), rules.topadd, rules.bottomadd, height, rules.align_y, "vertically");
    columns = finished(trimmed(columns, rules.wmultof), rules.leftadd, rules.rightadd, width, rules.align_x,
                       "horizontally");
    return CropRect{columns.begin, rows.begin, columns.end - columns.begin, rows.end - rows.begin};
}

} // namespace plugins
