// Scripts run on media made here with ffmpeg, through the real plugins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/framesrv/interpreter.h"

namespace {

namespace fs = std::filesystem;
using framesrv::ClipPtr;

const std::string plugin_dir = PLUGIN_DIR;
// script_head names appdir/utils, which is PLUGIN_DIR itself only when PLUGIN_DIR's last folder is
// named utils.
const std::string appdir = fs::path(plugin_dir).parent_path().string();

class Media : public testing::Test {
protected:
    // Runs once for the suite, so the three media files are made once and shared by every test in
    // it.
    static void SetUpTestSuite() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array
        // rather than a string literal; the call returns null when no folder could be made.
        char pattern[] = "/tmp/framesrv_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // 720x576 MPEG-2 with a 720x404 picture between black bars.
        make("letterbox.mpg", "-f lavfi -i color=c=0x606060:s=720x404:r=25,"
                              "drawbox=x=100:y=100:w=200:h=100:c=white:t=fill "
                              "-vf pad=720:576:0:86 -frames:v 50 -c:v mpeg2video -q:v 2 -f vob");
        // 640x480 with 80-pixel pillars, and sound.
        make("pillars.avi", "-f lavfi -i testsrc=s=480x480:r=25 -f lavfi -i sine=r=44100 "
                            "-vf pad=640:480:80:0 -frames:v 30 -c:v mpeg4 -q:v 2 -c:a pcm_s16le -shortest");
        // Long enough that reading far ahead seeks; B-frames so that display order differs from
        // decoding order.
        make("long.mpg", "-f lavfi -i testsrc=s=320x240:r=25 -frames:v 300 -c:v mpeg2video -g 12 -bf 2 "
                         "-q:v 4 -f vob");
    }
    // Removes the folder with everything in it, including files that tests add later through make
    // and write_script.
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static void make(const std::string& name, const std::string& arguments) {
        // -y lets a name be made again, as CountsAFileAgainWhenItChanged needs; -nostdin keeps
        // ffmpeg from reading the terminal; the output name comes last, after all options.
        const std::string command = "ffmpeg -v error -nostdin -y " + arguments + " " + dir_ + "/" + name;
        // An ASSERT here returns only from make, not from the calling test, but the failure is
        // recorded together with the command that failed.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    static std::string path(const std::string& name) { return dir_ + "/" + name; }

    static std::string write_script(const std::string& text) {
        // Every script goes to the same input.avs in the media folder, each write replacing the
        // last, so bare file names in a script are looked up next to the media.
        const std::string script = path("input.avs");
        // Binary mode writes the converter's \r\n line ends unchanged; the temporary stream is
        // flushed and closed before the name is returned.
        std::ofstream(script, std::ios::binary) << text;
        return script;
    }

    // The first seven lines the converter writes for `infile`.
    static std::string script_head(const std::string& infile) {
        // The conversions to YV12 make the clip that autocrop sees YUV 4:2:0 whatever format the
        // source presents; cropclip is left for the caller's ending to use.
        return "LoadPlugin(\"" + appdir + "/utils/DGDecode.dll\")\r\n"
               "LoadPlugin(\"" + appdir + "/utils/autocrop.dll\")\r\n"
               "\r\n"
               "movie = DirectShowSource(\"" + infile + "\")\r\n"
               "movie = isRGB(movie) ? ConvertToYV12(movie) : movie\r\n"
               "movie = isYUY2(movie) ? ConvertToYV12(movie) : movie\r\n"
               "cropclip = autocrop(movie,mode=0,wmultof=4,hmultof=4,samples=10,aspect=0,threshold=34,"
               "samplestartframe=0,leftadd=0,rightadd=0,topadd=0,bottomadd=0)\r\n";
    }

    // Returns the ScriptError's message, or "no error" when the script opens; any other exception
    // passes through and fails the test.
    static std::string script_error(const std::string& text) {
        try {
            framesrv::open_script(write_script(text));
        } catch (const framesrv::ScriptError& error) {
            return error.what();
        }
        return "no error";
    }

    // Inline, so the static needs no definition outside the class; SetUpTestSuite sets it once and
    // every helper reads it.
    static inline std::string dir_;
};

// Hashes only the visible luma plane. Rows are indexed through linesize, so padding bytes past the
// width never enter the sum, and each byte is mixed in by xor then multiply, so the order of the
// bytes matters.
std::uint64_t checksum(const AVFrame& frame) {
    std::uint64_t sum = 1469598103934665603ULL;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) sum = (sum ^ frame.data[0][y * frame.linesize[0] + x]) * 1099511628211ULL;
    return sum;
}

TEST_F(Media, ConverterScriptCropsTheLetterboxAndStreamsEveryFrame) {
    const std::string head = script_head(path("letterbox.mpg"));
    // With a 720x404 crop: input_par = 720/404 ≈ 1.782, kept because it is above 1.4; out_height =
    // round(320/1.782) = 180; hmod = 180 - 11*16 = 4, which is not above 4, so out_height becomes
    // 180 - 4 = 176.
    const std::string automatic =
        "c_width = width(cropclip)\r\nc_height = height(cropclip)\r\n"
        "input_par = float(c_width)/float(c_height)\r\n"
        "input_par = (input_par > 1.4) || (input_par < 1.25) ? input_par : (4.0/3.0)\r\n"
        "out_width = 320\r\nout_height = round(float(out_width) / input_par)\r\n"
        "hmod = out_height - (floor(out_height / 16 ) * 16)\r\n"
        "out_height = (hmod > 4) ? (out_height + (16 - hmod)) : (out_height - hmod)\r\n"
        "new_aspect = (float(out_width) / float(out_height))\r\n"
        "LanczosResize(cropclip,out_width,out_height)\r\n";
    // Fixed sizes ignore the crop's shape and give 320x240 whatever autocrop found.
    const std::string fixed = "out_width = 320\r\nout_height = 240\r\nLanczosResize(cropclip,out_width,out_height)\r\n";
    const struct {
        std::string ending;
        int width, height;
    } cases[] = {{automatic, 320, 176}, {fixed, 320, 240}};
    for (const auto& c : cases) {
        ClipPtr clip = framesrv::open_script(write_script(head + c.ending));
        const framesrv::VideoInfo& vi = clip->info();
        EXPECT_EQ(vi.width, c.width);
        EXPECT_EQ(vi.height, c.height);
        EXPECT_EQ(vi.format, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(vi.num_frames, 50);
        EXPECT_EQ(av_q2d(vi.frame_rate), 25.0);
        // Reads every frame and checks that each one came out resized.
        for (std::int64_t n = 0; n < vi.num_frames; ++n) {
            media::FramePtr frame = clip->get_frame(n);
            ASSERT_EQ(frame->width, c.width);
            ASSERT_EQ(frame->height, c.height);
        }
        // Frame 50 of a 50-frame clip is past the end, and get_frame reports it with a
        // runtime_error.
        EXPECT_THROW(clip->get_frame(vi.num_frames), std::runtime_error);
    }
}

// The crop itself, before resizing, for each format a source can present.
TEST_F(Media, AutocropFindsThePillarsInEveryFormat) {
    // Raw copies of the same pictures without sound, one in packed RGB and one in packed YUV
    // 4:2:2, so the source presents each format that the head converts.
    make("pillars_rgb.avi", "-i " + path("pillars.avi") + " -an -c:v rawvideo -pix_fmt bgr24");
    make("pillars_yuy2.avi", "-i " + path("pillars.avi") + " -an -c:v rawvideo -pix_fmt yuyv422");
    const struct {
        const char* file;
        bool rgb, yuy2;
    } cases[] = {{"pillars.avi", false, false}, {"pillars_rgb.avi", true, false}, {"pillars_yuy2.avi", false, true}};
    for (const auto& c : cases) {
        // The interpreter is built by hand rather than through open_script, so the script's
        // variables can be read after it runs.
        framesrv::Interpreter interpreter(path("input.avs"), dir_);
        framesrv::add_value_functions(interpreter);
        framesrv::add_file_functions(interpreter);
        // The script ends with cropclip, so the result is the crop before any resize; rgb and yuy2
        // record what the bare source presents, before the head's conversions.
        framesrv::Value result = interpreter.run(script_head(path(c.file)) + "rgb = isRGB(DirectShowSource(\"" +
                                                 c.file + "\"))\r\nyuy2 = isYUY2(DirectShowSource(\"" + c.file +
                                                 "\"))\r\ncropclip\r\n");
        ClipPtr crop = std::get<ClipPtr>(result);
        EXPECT_EQ(*interpreter.variable("rgb"), framesrv::Value(c.rgb)) << c.file;
        EXPECT_EQ(*interpreter.variable("yuy2"), framesrv::Value(c.yuy2)) << c.file;
        // 640 columns minus two 80-pixel pillars leaves 480; the height has no bars.
        EXPECT_EQ(crop->info().width, 480) << c.file;
        EXPECT_EQ(crop->info().height, 480) << c.file;
        EXPECT_EQ(crop->info().format, AV_PIX_FMT_YUV420P) << c.file;
        EXPECT_EQ(crop->info().num_frames, 30) << c.file;
        media::FramePtr frame = crop->get_frame(29);
        EXPECT_EQ(frame->width, 480);
        // The crop starts at the picture: its first column is bright somewhere.
        int brightest = 0;
        // Only column 0 of each luma row is scanned; 34 is the threshold the head gives autocrop,
        // and a crop that kept black pillar columns would show no luma above it there.
        for (int y = 0; y < frame->height; ++y) brightest = std::max<int>(brightest, frame->data[0][y * frame->linesize[0]]);
        EXPECT_GT(brightest, 34) << c.file;
    }
}

TEST_F(Media, AutocropLeavesAPictureWithoutBordersAlone) {
    // 318x238 is not a multiple of 4 in either direction, yet with wmultof=4 and hmultof=4 the
    // crop keeps every row and column.
    make("plain.avi", "-f lavfi -i testsrc=s=318x238:r=25 -frames:v 5 -c:v mpeg4 -q:v 2");
    ClipPtr clip = framesrv::open_script(write_script(script_head(path("plain.avi")) + "cropclip\r\n"));
    EXPECT_EQ(clip->info().width, 318);
    EXPECT_EQ(clip->info().height, 238);
}

TEST_F(Media, ReadsAnyFrameInAnyOrderAsInSequence) {
    // long.mpg has 300 frames in 12-frame GOPs with 2 B-frames, so the jumps land mid-GOP and out
    // of decoding order.
    ClipPtr clip = framesrv::open_script(write_script("DirectShowSource(\"" + path("long.mpg") + "\")\n"));
    ASSERT_EQ(clip->info().num_frames, 300);
    std::vector<std::uint64_t> sequential;
    for (std::int64_t n = 0; n < 300; ++n) sequential.push_back(checksum(*clip->get_frame(n)));
    // The sequential pass is the reference; the jumps then go far ahead, back, to an adjacent
    // frame, to frame 0 and to near the end.
    for (std::int64_t n : {250, 299, 130, 5, 131, 200, 0, 298}) {
        EXPECT_EQ(checksum(*clip->get_frame(n)), sequential[n]) << "frame " << n;
    }
}

// A job opens its input once per pass, and the count of the first open is reused; a file
// rewritten under the same name between the opens must be counted again.
TEST_F(Media, CountsAFileAgainWhenItChanged) {
    // The script is written once and names the file; only the file changes between rounds.
    const std::string script = write_script("DirectShowSource(\"" + path("changing.mpg") + "\")\n");
    // 40 twice checks that an unchanged file reads the same; 25 then 60 make the file shrink and
    // then grow under the same name.
    for (const int frames : {40, 40, 25, 60}) {
        make("changing.mpg", "-f lavfi -i testsrc=s=160x120:r=25 -frames:v " + std::to_string(frames) +
                                 " -c:v mpeg2video -f vob");
        // Two opens per version: the second is the one that could reuse the count from the first.
        for (int open = 0; open < 2; ++open) {
            ClipPtr clip = framesrv::open_script(script);
            ASSERT_EQ(clip->info().num_frames, frames) << "open " << open;
            // Reading the last frame checks that the counted frames really exist, not just their
            // number.
            EXPECT_NE(clip->get_frame(frames - 1), nullptr);
        }
    }
}

TEST_F(Media, Mpeg2SourceOpensRelativeToTheScript) {
    // MPEG2Source gets a bare name, found next to input.avs in the media folder; without a crop,
    // the full 720x576 frame with its bars comes back.
    ClipPtr clip = framesrv::open_script(
        write_script("LoadPlugin(\"" + plugin_dir + "/DGDecode.dll\")\nMPEG2Source(\"letterbox.mpg\")\n"));
    EXPECT_EQ(clip->info().width, 720);
    EXPECT_EQ(clip->info().height, 576);
    EXPECT_EQ(clip->info().num_frames, 50);
}

TEST_F(Media, FailuresNameTheLine) {
    // Text files that are neither a plugin nor a video, so that loading them fails after the file
    // is found.
    std::ofstream(path("notaplugin.dll")) << "text";
    std::ofstream(path("notavideo.avi")) << "text";
    // Loads autocrop so that its own argument checks, not an unknown function, produce the errors.
    const std::string load = "LoadPlugin(\"" + plugin_dir + "/autocrop.dll\")\n";
    const struct {
        std::string script;
        std::string expected;
    } cases[] = {
        {"LoadPlugin(\"/nonexistent/utils/DGDecode.dll\")\n", "line 1: cannot load plugin /nonexistent/utils/DGDecode.dll"},
        {"\nLoadPlugin(\"notaplugin.dll\")\n", "line 2: cannot load plugin " + path("notaplugin.dll")},
        // A bare name is a file next to the script, never a library from the system's folders.
        {"LoadPlugin(\"libm.so.6\")\n", "line 1: cannot load plugin " + path("libm.so.6")},
        {"movie = DirectShowSource(\"letterbox.mpg\")\nautocrop(movie)\n", "line 2: unknown function 'autocrop'"},
        {load + "autocrop(DirectShowSource(\"letterbox.mpg\"), mode=1)\n", "line 2: autocrop: only mode=0"},
        {load + "autocrop(DirectShowSource(\"letterbox.mpg\"), samples=0)\n", "line 2: autocrop: samples must be"},
        {"x = 1\nDirectShowSource(\"missing.avi\")\n", "line 2: cannot open " + path("missing.avi")},
        {"DirectShowSource(\"notavideo.avi\")\n", "line 1: cannot "},
        {"DirectShowSource(\"http://localhost/x.avi\")\n", "line 1: cannot open " + path("http://localhost/x.avi")},
        {"x = DirectShowSource(\"letterbox.mpg\")\nwidth(x)\n", "line 2: the script's result must be a clip, not int"},
    };
    for (const auto& c : cases) {
        const std::string message = script_error(c.script);
        EXPECT_EQ(message.rfind(path("input.avs") + ", " + c.expected, 0), 0u) << message;
    }
}

} // namespace
