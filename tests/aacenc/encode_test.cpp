// The encoder as the converter runs it: generated WAV files in, MP4 files checked with ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "tests/aacenc/tool_process.h"

namespace {

using tooltest::probe;
using tooltest::run;

// The encoder's executable path comes from the AACENC_EXE macro.
const std::string encoder = AACENC_EXE;

class AacencTool : public ::testing::Test {
protected:
    // One folder for the whole suite, so each generated WAV is made once and reused by every test
    // that asks for it.
    static void SetUpTestSuite() { dir_ = std::make_unique<TempFolder>(); }
    static void TearDownTestSuite() { dir_.reset(); }

    // A WAV of pink noise under a tone (seeded, so every run encodes the same samples).
    static std::string wav(double seconds, int rate, int channels) {
        // The name holds all three parameters, so each combination has its own file;
        // std::to_string(3.0) gives "3.000000", making "in_3.000000_44100_2.wav".
        const std::string name = "in_" + std::to_string(seconds) + "_" + std::to_string(rate) + "_" +
                                 std::to_string(channels) + ".wav";
        const std::string path = *dir_ / name;
        if (!std::filesystem::exists(path)) {
            const std::string len = std::to_string(seconds);
            // Noise with fixed seed 7 and amplitude 0.2 is mixed with a 440 Hz sine, resampled to
            // the rate, set to the channel count, and written as 16-bit PCM.
            tooltest::ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=" + len + ":c=pink:r=" + std::to_string(rate) + ":a=0.2:s=7",
                              "-f", "lavfi", "-i", "sine=f=440:d=" + len + ":r=" + std::to_string(rate), "-filter_complex",
                              "amix=inputs=2,aresample=" + std::to_string(rate), "-ac", std::to_string(channels),
                              "-c:a", "pcm_s16le", path});
        }
        return path;
    }

    static tooltest::RunResult encode(const std::vector<std::string>& options, const std::string& in, const std::string& out) {
        std::vector<std::string> args{encoder};
        args.insert(args.end(), options.begin(), options.end());
        // The input and output are appended after the options, as the converter passes them.
        args.insert(args.end(), {"-if", in, "-of", out});
        return run(args);
    }

    // Average bitrate of the AAC frames over the track's shown duration.
    static double payload_bitrate(const std::string& mp4) {
        double bytes = 0;
        for (const std::string& size : tooltest::probe_list(mp4, "a:0", "packet=size")) bytes += std::stod(size);
        // Packet sizes are bytes, so the total times 8 over the duration gives bits per second:
        // 48000 bytes over 3 s is 128000.
        return bytes * 8 / std::stod(probe(mp4, "a:0", "stream=duration").at("duration"));
    }

    static void expect_aac_lc(const std::string& mp4, double seconds) {
        const auto stream = probe(mp4, "", "stream=codec_type,codec_name,profile,duration");
        EXPECT_EQ(stream.at("codec_type"), "audio");
        EXPECT_EQ(stream.at("codec_name"), "aac");
        EXPECT_EQ(stream.at("profile"), "LC");
        // The duration may be off by up to 0.05 s.
        EXPECT_NEAR(std::stod(stream.at("duration")), seconds, 0.05);
        // An empty string means ffmpeg exited with 0 and reported no errors.
        EXPECT_EQ(tooltest::decode_errors(mp4), "");
    }

    static std::unique_ptr<TempFolder> dir_;
};
std::unique_ptr<TempFolder> AacencTool::dir_;

TEST_F(AacencTool, QualityModeGrowsWithQ) {
    const std::string in = wav(3, 44100, 2);
    // Starting at 0 makes the first encode only need a non-empty file.
    std::uintmax_t previous = 0;
    for (const char* q : {"0.1", "0.5", "1"}) {
        SCOPED_TRACE(q);
        const std::string out = *dir_ / ("q" + std::string(q) + ".mp4");
        const auto result = encode({"-q", q}, in, out);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        expect_aac_lc(out, 3.0);
        const std::uintmax_t size = std::filesystem::file_size(out);
        // Strictly larger at each step: q 0.1, 0.5 and 1 must give growing files.
        EXPECT_GT(size, previous);
        previous = size;
    }
}

TEST_F(AacencTool, BitrateModeHitsTheAverage) {
    const std::string in = wav(4, 48000, 2);
    for (const std::int64_t target : {64000, 128000}) {
        SCOPED_TRACE(target);
        const std::string out = *dir_ / ("br" + std::to_string(target) + ".mp4");
        const auto result = encode({"-br", std::to_string(target)}, in, out);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        expect_aac_lc(out, 4.0);
        // A 3% tolerance: for 64000 that is ±1920 bits/s.
        EXPECT_NEAR(payload_bitrate(out), target, target * 0.03);
    }
}

TEST_F(AacencTool, SecondPassCorrectsWhatTheFirstMissed) {
    // On a clip this short the encoder's own rate control has no time to settle, so one pass
    // lands several per cent off.
    const std::string in = wav(0.7, 44100, 2);
    for (const std::int64_t target : {48000, 160000}) {
        SCOPED_TRACE(target);
        const std::string one = *dir_ / ("one" + std::to_string(target) + ".mp4");
        const std::string two = *dir_ / ("two" + std::to_string(target) + ".mp4");
        // The one-pass file is not format-checked; it only supplies the miss to beat.
        ASSERT_EQ(encode({"-br", std::to_string(target)}, in, one).exit_code, 0);
        ASSERT_EQ(encode({"-br", std::to_string(target), "-2pass"}, in, two).exit_code, 0);
        expect_aac_lc(two, 0.7);
        const double miss_one = std::abs(payload_bitrate(one) - target);
        const double miss_two = std::abs(payload_bitrate(two) - target);
        // At most 2% off: 960 bits/s for 48000, 3200 for 160000.
        EXPECT_LE(miss_two, target * 0.02);
        EXPECT_LT(miss_two, miss_one);
    }
}

TEST_F(AacencTool, TakesAnyRateAndChannelCount) {
    struct Case {
        int rate;
        int channels;
    };
    // 44056 Hz is no AAC rate (NTSC-locked audio); it is resampled rather than refused.
    for (const Case c : {Case{8000, 1}, Case{22050, 2}, Case{44056, 2}, Case{48000, 6}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz x" + std::to_string(c.channels));
        const std::string out = *dir_ / ("fmt" + std::to_string(c.rate) + "_" + std::to_string(c.channels) + ".mp4");
        const auto result = encode({"-q", "0.3"}, wav(1, c.rate, c.channels), out);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        expect_aac_lc(out, 1.0);
        // The channel count must come through unchanged, six channels included.
        EXPECT_EQ(probe(out, "a:0", "stream=channels").at("channels"), std::to_string(c.channels));
    }
}

TEST_F(AacencTool, EmptyWavGivesAnEmptyTrack) {
    const std::string in = *dir_ / "empty.wav";
    // "-frames:a 0" writes a WAV with a header and no samples.
    tooltest::ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-frames:a", "0", "-c:a", "pcm_s16le", in});
    for (const auto& options : {std::vector<std::string>{"-q", "0.5"}, std::vector<std::string>{"-br", "96000", "-2pass"}}) {
        // options[0] is "-q" or "-br", giving "empty-q.mp4" and "empty-br.mp4".
        const std::string out = *dir_ / ("empty" + options[0] + ".mp4");
        const auto result = encode(options, in, out);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // An empty input must still give a valid AAC LC track, whose duration is near 0.
        expect_aac_lc(out, 0.0);
    }
}

TEST_F(AacencTool, FailuresLeaveNothingBehind) {
    // A folder of its own, so leftovers sees only this test's files and not the suite's cached
    // WAVs.
    TempFolder work;
    const std::string text = work / "notes.wav";
    std::ofstream(text) << "not a sound\n";
    const std::string eight_bit = work / "eight.wav";
    tooltest::ffmpeg({"-f", "lavfi", "-i", "sine=d=0.2", "-c:a", "pcm_u8", eight_bit});
    const std::string good = wav(0.5, 44100, 2);
    // A WAV whose header promises more samples than the file holds: encoding what is there
    // would pass off a shortened sound track as the whole one.
    const std::string cut = work / "cut.wav";
    const std::string good_bytes = read_file(good);
    // Keeps the first half of the bytes, header included, so the header declares more data than
    // follows.
    std::ofstream(cut, std::ios::binary) << good_bytes.substr(0, good_bytes.size() / 2);
    struct Case {
        const char* what;
        std::string in;
        std::string out;
        const char* message;
    };
    const Case cases[] = {
        {"missing WAV", work / "missing.wav", work / "out.mp4", "No such file"},
        {"not a WAV", text, work / "out.mp4", "not a WAV file"},
        {"8-bit WAV", eight_bit, work / "out.mp4", "8-bit"},
        {"WAV cut short", cut, work / "out.mp4", "cut short"},
        {"folder as WAV", work.path(), work / "out.mp4", "not a WAV file"},
        {"no such output folder", good, work / "gone/out.mp4", "cannot write"},
        {"output is a folder", good, work.path(), "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same two-pass options every time, so the case alone decides the failure.
        const auto result = encode({"-br", "64000", "-2pass"}, c.in, c.out);
        EXPECT_EQ(result.exit_code, 1);
        // The message must begin with the tool's name followed by ": ".
        EXPECT_EQ(result.err.rfind("NeroAACEnc.exe: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Exactly one newline: the failure is reported as a single line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // After each case only the three prepared inputs may remain: no output and no temporary
        // file.
        EXPECT_EQ(tooltest::leftovers(work.path(), {"notes.wav", "eight.wav", "cut.wav"}), std::vector<std::string>{});
    }
}

TEST_F(AacencTool, WrongArgumentsPrintUsage) {
    for (const auto& args : {std::vector<std::string>{encoder}, std::vector<std::string>{encoder, "-q", "0,5", "-if", "a.wav", "-of", "b.mp4"}}) {
        const auto result = run(args);
        // Exit code 2 marks a usage error, apart from the 1 of a failed encode.
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err.rfind("usage: NeroAACEnc.exe", 0), 0u) << result.err;
    }
}

} // namespace
