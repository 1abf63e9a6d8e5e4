// The pixel aspect the encoder writes into the stream's header, whose terms have eight bits.
#include <gtest/gtest.h>

#include "tools/videotool/xvid_encoder.h"

namespace {

TEST(XvidPixelAspect, FitsTheHeaderAndKeepsTheShape) {
    const struct {
        AVRational sample_aspect;
        AVRational expected;
    } cases[] = {
        {{0, 1}, {1, 1}},       // square or unknown
        {{1, 1}, {1, 1}},
        {{64, 45}, {64, 45}},   // 16:9 PAL, exact
        {{4, 3}, {4, 3}},       // 16:9 PAL resized to 320x240
        {{1024, 405}, {134, 53}}, // too fine for eight bits: the nearest that fits (0.004 % off)
        {{1, 1000}, {1, 255}},  // beyond the header's range: its extremes
        {{1000, 1}, {255, 1}},
    };
    for (const auto& c : cases) {
        const AVRational got = videotool::xvid_pixel_aspect(c.sample_aspect);
        EXPECT_EQ(got.num, c.expected.num) << c.sample_aspect.num << "/" << c.sample_aspect.den;
        EXPECT_EQ(got.den, c.expected.den) << c.sample_aspect.num << "/" << c.sample_aspect.den;
    }
}

} // namespace
