// The rules that turn measured borders into autocrop's rectangle.
#include <gtest/gtest.h>

#include <string>

#include "tools/plugins/crop_rect.h"

namespace {

using plugins::CropRect;
using plugins::CropRules;

// Brightness per line from a picture of "." (dark, 16) and "#" (bright, 200).
std::vector<std::uint8_t> lines(const std::string& pattern) {
    // Each character is one line's level: '#' a bright line, anything else a dark one.
    std::vector<std::uint8_t> out;
    for (char c : pattern) out.push_back(c == '#' ? 200 : 16);
    return out;
}

// expected is empty where no rectangle is found.
struct RectCase {
    const char* what;
    const char* rows;
    const char* columns;
    CropRules rules;
    std::optional<CropRect> expected;
};

// align sets both the x and y grid a rectangle's start must fall on; 1 leaves starts free.
CropRules rules(int wmultof, int hmultof, int align = 1) {
    CropRules r;
    r.wmultof = wmultof;
    r.hmultof = hmultof;
    r.align_x = r.align_y = align;
    return r;
}

CropRules with_margins(int left, int right, int top, int bottom) {
    CropRules r = rules(1, 1);
    r.leftadd = left;
    r.rightadd = right;
    r.topadd = top;
    r.bottomadd = bottom;
    return r;
}

TEST(FindCrop, Rules) {
    // In the trim case rows 1 to 7 are bright, and 7 lines trimmed to 4 leave 3: one goes before,
    // two after, so top 2 and height 4. In the margins case rows 2 to 5 grow by 2 above and 1
    // below to 0..6, while columns 2 to 5 grow left to 1 and right only as far as the last column,
    // 7.
    const RectCase cases[] = {
        {"no border", "########", "########", rules(4, 4), std::nullopt},
        {"all dark", "........", "........", rules(1, 1), std::nullopt},
        {"a picture too dark to show across the borders keeps that axis whole", "..####..", "......",
         rules(1, 1), CropRect{0, 2, 6, 4}},
        {"letterbox", "..######..", "########", rules(1, 1), CropRect{0, 2, 8, 6}},
        {"pillars", "####", ".######.", rules(1, 1), CropRect{1, 0, 6, 4}},
        {"dark line inside the picture stays", "..##.##..", "####", rules(1, 1), CropRect{0, 2, 4, 5}},
        {"trim to 4 takes the surplus from both sides", ".#######.", "########", rules(4, 4),
         CropRect{0, 2, 8, 4}},
        {"picture smaller than one multiple", "###", ".##.", rules(4, 1), std::nullopt},
        {"margins widen and stop at the edge", "..####..", "..####..", with_margins(1, 5, 2, 1),
         CropRect{1, 0, 7, 7}},
        {"negative margins narrow", "########", "..####..", with_margins(-1, -1, 0, 0), CropRect{3, 0, 2, 8}},
        {"odd start moves to the chroma grid", ".######.", "...####.", rules(1, 1, 2), CropRect{2, 0, 4, 6}},
    };
    for (const RectCase& c : cases) {
        EXPECT_EQ(plugins::find_crop(lines(c.rows), lines(c.columns), c.rules), c.expected) << c.what;
    }
}

TEST(FindCrop, TrimSurplusIsSplitWithTheLargerHalfAfter) {
    // 11 bright columns at 2..12, trimmed to 8: one goes before, two after.
    auto rect = plugins::find_crop(lines("####"), lines("..###########.."), rules(4, 1));
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->left, 3);
    EXPECT_EQ(rect->width, 8);
}

// Rows 2 and 3 are bright; margins of -2 above and -1 below pass each other, which throws instead
// of giving an empty result.
TEST(FindCrop, MarginsThatLeaveNoPictureAreAnError) {
    EXPECT_THROW(plugins::find_crop(lines("..##.."), lines("..##.."), with_margins(0, 0, -2, -1)),
                 std::runtime_error);
}

} // namespace
