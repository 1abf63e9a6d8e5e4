// The multiplexer as the converter runs it: generated AVI and AAC files in, the MP4 checked with
// ffprobe and a full decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "tests/aacenc/tool_process.h"

namespace {

using tooltest::probe;
using tooltest::run;

// The tool's path comes from the build as a compile-time definition.
const std::string muxer = MP4MUX_EXE;
// One frame at the 25 fps of the generated video, 0.04 s, is used as the timing tolerance below.
constexpr double frame = 1.0 / 25;

// Top-level box types of an MP4 file, in file order.
std::vector<std::string> top_level_boxes(const std::string& path) {
    // Each box starts with a 4-byte big-endian size, then a 4-byte type. A box of size 24 sends
    // the next read to pos + 24.
    const std::string bytes = read_file(path);
    std::vector<std::string> boxes;
    std::size_t pos = 0;
    while (pos + 8 <= bytes.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
        std::uint64_t size = std::uint64_t{p[0]} << 24 | std::uint64_t{p[1]} << 16 | std::uint64_t{p[2]} << 8 | p[3];
        // Size 1 means a 64-bit size follows in bytes 8 to 15. If fewer than 16 bytes remain, the
        // size stays 1 and the check below ends the walk.
        if (size == 1 && pos + 16 <= bytes.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | p[i];
        }
        boxes.push_back(bytes.substr(pos + 4, 4));
        // A size below 8, including 0, cannot advance the position, so the walk stops instead of
        // looping.
        if (size < 8) break;
        pos += size;
    }
    return boxes;
}

class Mp4muxTool : public ::testing::Test {
protected:
    // The sources are made once for the whole suite: three seconds of 320x240 video at 25 fps,
    // without B-frames, with up to two B-frames, and from the XviD encoder.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempFolder>();
        const std::vector<std::string> picture{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3"};
        const auto avi = [&](const std::string& name, std::vector<std::string> codec) {
            std::vector<std::string> args = picture;
            args.insert(args.end(), codec.begin(), codec.end());
            args.push_back(*dir_ / name);
            tooltest::ffmpeg(args);
        };
        avi("plain.avi", {"-c:v", "mpeg4", "-vtag", "XVID", "-q:v", "5"});
        avi("bframes.avi", {"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2", "-q:v", "5"});
        // XviD itself stores its B-frames packed together with the frame before them.
        avi("xvid_bframes.avi", {"-c:v", "libxvid", "-bf", "2", "-q:v", "5"});
        // Video with PCM audio, as a capture card writes it.
        tooltest::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
                          "sine=r=44100:d=3", "-c:v", "mpeg4", "-q:v", "5", "-c:a", "pcm_s16le", *dir_ / "with_pcm.avi"});
        // The audio runs 3.2 s, longer than the 3 s of video, so its duration is checked on its
        // own.
        tooltest::ffmpeg({"-f", "lavfi", "-i", "sine=f=330:r=48000:d=3.2", "-c:a", "aac", "-b:a", "96k", *dir_ / "audio.mp4"});
    }
    // Dropping the folder object removes the generated sources once the suite ends.
    static void TearDownTestSuite() { dir_.reset(); }

    static tooltest::RunResult mux(const std::vector<std::string>& args) {
        std::vector<std::string> all{muxer};
        all.insert(all.end(), args.begin(), args.end());
        return run(all);
    }

    // Shared by every test in the suite; it is defined out of line just below.
    static std::unique_ptr<TempFolder> dir_;
};
std::unique_ptr<TempFolder> Mp4muxTool::dir_;

TEST_F(Mp4muxTool, CopiesVideoAndAudioWithTheirTimes) {
    const std::string audio = *dir_ / "audio.mp4";
    for (const char* source : {"plain.avi", "bframes.avi", "xvid_bframes.avi", "with_pcm.avi"}) {
        SCOPED_TRACE(source);
        const std::string avi = *dir_ / source;
        const std::string out = *dir_ / ("out_" + std::string(source) + ".mp4");
        // Only the video track of each AVI is taken, so the PCM audio of with_pcm.avi stays out.
        // Taking that file whole fails, as FailuresLeaveNoOutput shows.
        const auto result = mux({"-add", avi + "#video", "-add", audio, out});
        ASSERT_EQ(result.exit_code, 0) << result.err;

        // With no stream selector, probe reads the first of the two codec lines, which must be the
        // video.
        EXPECT_EQ(probe(out, "", "stream=codec_name").at("codec_name"), "mpeg4"); // first of two lines
        EXPECT_EQ(tooltest::probe_list(out, "v", "stream=codec_name").size(), 1u);
        EXPECT_EQ(tooltest::probe_list(out, "a", "stream=codec_name"), std::vector<std::string>{"aac"});

        // Every frame of the source, each shown once, one frame apart, ending where the source ends.
        const auto source_video = probe(avi, "v:0", "stream=nb_read_frames,duration", true);
        const auto video = probe(out, "v:0", "stream=nb_read_frames,duration,start_time", true);
        EXPECT_EQ(video.at("nb_read_frames"), source_video.at("nb_read_frames"));
        // Start time plus duration must end where the source ends, within one frame.
        EXPECT_NEAR(std::stod(video.at("start_time")) + std::stod(video.at("duration")),
                    std::stod(source_video.at("duration")), frame);
        std::vector<double> shown;
        for (const std::string& t : tooltest::probe_list(out, "v:0", "frame=best_effort_timestamp_time")) shown.push_back(std::stod(t));
        // Consecutive display times must be one frame apart within 1 ms, so no frame is missing,
        // repeated or shown out of order.
        for (std::size_t i = 1; i < shown.size(); ++i) ASSERT_NEAR(shown[i] - shown[i - 1], frame, 1e-3) << "frame " << i;

        EXPECT_NEAR(std::stod(probe(out, "a:0", "stream=duration").at("duration")), 3.2, 0.05);
        const auto boxes = top_level_boxes(out);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        // The moov index must come before the media data.
        EXPECT_LT(moov, std::find(boxes.begin(), boxes.end(), "mdat")) << "index not at the front";
        // An empty string means the full decode reported no errors.
        EXPECT_EQ(tooltest::decode_errors(out), "");
    }
}

// Sources without a suffix contribute all their tracks, video first, then audio.
TEST_F(Mp4muxTool, TakesAllTracksWithoutSuffix) {
    const std::string out = *dir_ / "all.mp4";
    const auto result = mux({"-add", *dir_ / "bframes.avi", "-add", *dir_ / "audio.mp4", out});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(tooltest::probe_list(out, "", "stream=codec_name"), (std::vector<std::string>{"mpeg4", "aac"}));
    EXPECT_EQ(tooltest::decode_errors(out), "");
}

// Each failure must exit with 1 and write exactly one stderr line starting with "MP4Box.exe: ". It
// must also leave nothing in the separate work folder, which holds only what the tool wrote.
TEST_F(Mp4muxTool, FailuresLeaveNoOutput) {
    TempFolder work;
    const std::string avi = *dir_ / "plain.avi";
    const std::string audio = *dir_ / "audio.mp4";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"missing input", {"-add", avi + "#video", "-add", work / "missing.mp4", work / "out.mp4"}, "cannot open"},
        {"no audio in the AVI", {"-add", avi + "#audio", work / "out.mp4"}, "no audio track"},
        {"no video in the AAC file", {"-add", audio + "#video", work / "out.mp4"}, "no video track"},
        {"PCM has no place in MP4", {"-add", *dir_ / "with_pcm.avi", work / "out.mp4"}, "pcm_s16le"},
        {"no such output folder", {"-add", avi + "#video", work / "gone/out.mp4"}, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = mux(c.args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err.rfind("MP4Box.exe: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(tooltest::leftovers(work.path(), {}), std::vector<std::string>{});
    }
}

// Sources that promise more than they hold: the copy would end early without a complaint, so
// the output is proven against what the sources declare. A failed proof leaves the earlier
// output as it was; a passed one replaces it.
TEST_F(Mp4muxTool, ProvesItsOutputBeforeReplacingTheOldOne) {
    TempFolder work;
    const std::string avi = *dir_ / "plain.avi";
    const std::string cut_avi = work / "cut.avi";
    const std::string avi_bytes = read_file(avi);
    // Keeps only the first half of the AVI, so the file declares more frames than it holds.
    std::ofstream(cut_avi, std::ios::binary) << avi_bytes.substr(0, avi_bytes.size() / 2);
    // AAC with its index at the front, cut in its samples: the index still promises 3.2 s.
    const std::string front_index = work / "front.mp4";
    // faststart moves the index to the front, so the halved copy still has an index claiming 3.2 s
    // of audio.
    tooltest::ffmpeg({"-i", *dir_ / "audio.mp4", "-c", "copy", "-movflags", "+faststart", front_index});
    const std::string cut_audio = work / "cut_audio.mp4";
    const std::string audio_bytes = read_file(front_index);
    std::ofstream(cut_audio, std::ios::binary) << audio_bytes.substr(0, audio_bytes.size() / 2);
    struct Case {
        const char* what;
        std::string video;
        std::string audio;
        const char* message; // null: the proof passes
    };
    const Case cases[] = {
        {"truncated AVI", cut_avi, *dir_ / "audio.mp4", "cut.avi ends after "},
        {"audio cut short", avi, cut_audio, "the audio track of "},
        {"whole sources", avi, front_index, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = work / "out.mp4";
        // A known earlier output: a failed proof must leave it as it was, and a passed one must
        // replace it.
        std::ofstream(out) << "earlier output";
        const auto result = mux({"-add", c.video + "#video", "-add", c.audio, out});
        if (c.message == nullptr) {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_EQ(tooltest::probe_list(out, "", "stream=codec_type"), (std::vector<std::string>{"video", "audio"}));
            EXPECT_EQ(tooltest::decode_errors(out), "");
        } else {
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_EQ(result.err.rfind("MP4Box.exe: ", 0), 0u) << result.err;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_EQ(read_file(out), "earlier output");
        }
        // In every case, nothing temporary may remain beside the output.
        EXPECT_EQ(tooltest::temporary_files(work.path()), std::vector<std::string>{});
    }
}

// A source with no output is a usage error: exit code 2, and stderr begins with the usage line.
TEST_F(Mp4muxTool, WrongArgumentsPrintUsage) {
    const auto result = mux({"-add", *dir_ / "plain.avi"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err.rfind("usage: MP4Box.exe", 0), 0u) << result.err;
}

} // namespace
