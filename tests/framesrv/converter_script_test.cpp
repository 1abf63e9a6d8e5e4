// The lines the converter writes after the crop, evaluated on clips of known size.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/framesrv/fake_clip.h"
extern "C" {
#include <libavutil/pixdesc.h>
}
#include "tools/framesrv/interpreter.h"

namespace {

using framesrv::ClipPtr;

std::string automatic_ending(int width) {
    return "c_width = width(cropclip)\r\n"
           "c_height = height(cropclip)\r\n"
           "input_par = float(c_width)/float(c_height)\r\n"
           "input_par = (input_par > 1.4) || (input_par < 1.25) ? input_par : (4.0/3.0)\r\n"
           "out_width = " + std::to_string(width) + "\r\n"
           "out_height = round(float(out_width) / input_par)\r\n"
           "hmod = out_height - (floor(out_height / 16 ) * 16)\r\n"
           "out_height = (hmod > 4) ? (out_height + (16 - hmod)) : (out_height - hmod)\r\n"
           "new_aspect = (float(out_width) / float(out_height))\r\n"
           "LanczosResize(cropclip,out_width,out_height)\r\n";
}

// Resizes to the given size whatever the cropped shape.
std::string fixed_ending(int width, int height) {
    return "out_width = " + std::to_string(width) + "\r\nout_height = " + std::to_string(height) +
           "\r\nLanczosResize(cropclip,out_width,out_height)\r\n";
}

// A fresh interpreter per script with the crop bound to cropclip; std::get throws if the script's
// result is not a clip.
ClipPtr run_on(ClipPtr cropclip, const std::string& text) {
    framesrv::Interpreter interpreter("input.avs", "");
    framesrv::add_value_functions(interpreter);
    interpreter.set_variable("cropclip", cropclip);
    framesrv::Value result = interpreter.run(text);
    return std::get<ClipPtr>(result);
}

struct SizeCase {
    int crop_width, crop_height, out_width, out_height;
};

class AutomaticHeight : public testing::TestWithParam<SizeCase> {};

TEST_P(AutomaticHeight, GivesTheMultipleOf16ForTheAspect) {
    const SizeCase& c = GetParam();
    // A FakeClip has no pictures, so the test reads only the resized clip's info.
    ClipPtr out = run_on(std::make_shared<FakeClip>(c.crop_width, c.crop_height), automatic_ending(c.out_width));
    EXPECT_EQ(out->info().width, c.out_width);
    EXPECT_EQ(out->info().height, c.out_height);
    EXPECT_EQ(out->info().format, AV_PIX_FMT_YUV420P);
}

// 720x576 is 1.25, inside the 4:3 band, so 320 wide gives 240; 720x480 is 1.5, which gives 213
// with remainder 5, so 224.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, AutomaticHeight,
                         testing::Values(SizeCase{720, 576, 320, 240}, SizeCase{720, 576, 640, 480},
                                         SizeCase{700, 500, 320, 240}, SizeCase{704, 576, 320, 272},
                                         SizeCase{720, 480, 320, 224}, SizeCase{576, 324, 320, 176},
                                         SizeCase{720, 400, 320, 176}, SizeCase{720, 404, 320, 176}));

// The automatic ending would give 176 for 720x404; the fixed one keeps 240.
TEST(FixedHeight, IgnoresTheAspect) {
    ClipPtr out = run_on(std::make_shared<FakeClip>(720, 404), fixed_ending(320, 240));
    EXPECT_EQ(out->info().width, 320);
    EXPECT_EQ(out->info().height, 240);
}

// The height rule resizes to its own shape; wide pixels change with it so that the picture keeps
// the shape it had, and square pixels stay unmarked.
TEST(PixelAspect, FollowsTheResize) {
    // In the first case the picture is 720·64 : 576·45, which is 16:9; on 320x240, a 4:3 frame,
    // pixels must be 4:3 wide to keep it. The 720x432 letterbox resizes to its own shape, 320x192,
    // so its pixels stay 64:45.
    const struct {
        int width, height;
        AVRational in;
        std::string ending;
        AVRational out;
    } cases[] = {
        {720, 576, {64, 45}, automatic_ending(320), {4, 3}},   // 16:9 PAL to 320x240
        {720, 432, {64, 45}, automatic_ending(320), {64, 45}}, // its 2.37:1 letterbox to 320x192
        {720, 576, {16, 15}, automatic_ending(320), {1, 1}},   // 4:3 PAL to square pixels
        {720, 480, {10, 11}, fixed_ending(320, 240), {45, 44}}, // 4:3 NTSC into a fixed size
        {720, 576, {0, 1}, automatic_ending(320), {0, 1}},     // square stays unmarked
    };
    for (const auto& c : cases) {
        auto clip = std::make_shared<FakeClip>(c.width, c.height);
        clip->sample_aspect(c.in);
        const AVRational got = run_on(clip, c.ending)->info().sample_aspect;
        // av_cmp_q compares values, so 4:3 and 8:6 count as equal.
        EXPECT_EQ(av_cmp_q(got, c.out), 0) << c.in.num << ":" << c.in.den << " gives " << got.num << ":" << got.den;
    }
}

// Lines 5 and 6: RGB and YUY2 become YV12, anything else passes as it is.
TEST(FormatLines, ConvertOnlyRgbAndYuy2) {
    const std::string lines = "movie = isRGB(movie) ? ConvertToYV12(movie) : movie\r\n"
                              "movie = isYUY2(movie) ? ConvertToYV12(movie) : movie\r\n"
                              "movie\r\n";
    // BGR24 and BGRA count as RGB and YUYV422 as YUY2; YUV422P is neither and is not converted.
    const struct {
        AVPixelFormat in, out;
    } cases[] = {{AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P}, {AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P},
                 {AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P}, {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P},
                 {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P}};
    for (const auto& c : cases) {
        framesrv::Interpreter interpreter("input.avs", "");
        framesrv::add_value_functions(interpreter);
        interpreter.set_variable("movie", ClipPtr(std::make_shared<FakeClip>(640, 480, c.in)));
        ClipPtr out = std::get<ClipPtr>(interpreter.run(lines));
        EXPECT_EQ(out->info().format, c.out) << av_get_pix_fmt_name(c.in);
        // The conversion keeps the width.
        EXPECT_EQ(out->info().width, 640);
    }
}

} // namespace
