// The video tool run as the converter runs it, on clips generated here with ffmpeg, and
// checked from outside with ffprobe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "jobs/job.h"
#include "platform/textfile.h"
#include "scripts/avs.h"
#include "scripts/base64.h"
#include "scripts/codec_blob.h"
#include "codec/codec_template.h"
#include "scripts/vdscript.h"
#include "tests/support/temp_folder.h"

// posix_spawn is handed this environment, so the child sees the setenv and unsetenv changes made
// in this process just before each run.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The folder carries the process id so that concurrent test processes never share generated media;
// the static local builds the path once.
const fs::path& media_dir() {
    static const fs::path dir = fs::temp_directory_path() / ("videotool_media_" + std::to_string(::getpid()));
    return dir;
}

// A failing ASSERT here returns only from this helper, so the suite's setup records the failure
// and goes on to the next command.
void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// exit_code stays -1 when posix_spawn itself fails.
struct ToolRun {
    int exit_code = -1;
    std::string stderr_text;
};

// With `progress`, the progress channel is descriptor 3, written into that file.
ToolRun run_tool(const fs::path& script, const fs::path& progress = {}) {
    // The error text goes to a file beside the script and is removed after reading, so it never
    // appears in the names_in listings that the tests compare exactly.
    const fs::path err = script.parent_path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // setenv changes this process, so the variable would reach every later run; the else branch
    // clears it for runs without a progress file.
    if (!progress.empty()) {
        posix_spawn_file_actions_addopen(&actions, 3, progress.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::setenv("RENDAVO_PROGRESS_FD", "3", 1);
    } else {
        ::unsetenv("RENDAVO_PROGRESS_FD");
    }
    std::string exe = VIDEOTOOL_EXE;
    std::string s_flag = "/s";
    std::string path = script.string();
    std::string x_flag = "/x";
    // argv needs mutable char pointers; the four strings stay alive until posix_spawn has copied
    // them.
    char* argv[] = {exe.data(), s_flag.data(), path.data(), x_flag.data(), nullptr};
    pid_t pid = 0;
    ToolRun result;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A tool killed by a signal is reported as 128 plus the signal, the shell's convention, so
        // it can never read as success.
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // This is read only after waitpid, so it holds everything the tool wrote before it ended.
    result.stderr_text = read_file(err);
    fs::remove(err);
    return result;
}

// What ffprobe says about the first video stream after reading every packet and frame.
struct VideoFacts {
    int width = 0;
    int height = 0;
    long frames = 0;
    std::string codec;
    std::string tag;
    double kbps = 0; // from the packets' sizes over the frames' duration
    std::string frame_types;
};

VideoFacts probe_video(const fs::path& file) {
    VideoFacts facts;
    std::istringstream lines(capture("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                     "stream=width,height,nb_read_frames,codec_name,codec_tag_string,r_frame_rate "
                                     "-of default=nw=1 '" + file.string() + "'"));
    double fps = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "width") facts.width = std::stoi(value);
        if (key == "height") facts.height = std::stoi(value);
        if (key == "nb_read_frames") facts.frames = std::stol(value);
        if (key == "codec_name") facts.codec = value;
        if (key == "codec_tag_string") facts.tag = value;
        // r_frame_rate comes as "num/den", so "25/1" gives 25.
        if (key == "r_frame_rate") fps = std::stod(value.substr(0, value.find('/'))) / std::stod(value.substr(value.find('/') + 1));
    }
    std::istringstream sizes(capture("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" +
                                     file.string() + "'"));
    double bytes = 0;
    for (std::string line; std::getline(sizes, line);) bytes += std::stod(line);
    // 50 frames at 25 fps last 2 s, so 44000 bytes of packets give 44000 × 8 / 2 / 1000 = 176
    // kbit/s; with no frames or no rate, kbps stays 0.
    if (facts.frames > 0 && fps > 0) facts.kbps = bytes * 8 / (facts.frames / fps) / 1000;
    // The picture types of all frames in a row, e.g. "IPPB…", once tr has dropped the newlines.
    facts.frame_types = capture("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 '" +
                                file.string() + "' | tr -d '\\n'");
    return facts;
}

struct WavFacts {
    int format = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    double seconds = 0;
};

// This reads only the plain 44-byte header, with "data" at byte 36; any other layout leaves every
// field at zero, which then fails the checks.
WavFacts read_wav(const fs::path& file) {
    const std::string bytes = read_file(file);
    WavFacts facts;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) return facts;
    // WAV fields are little-endian.
    const auto u16 = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8; };
    const auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16; };
    facts.format = u16(20);
    facts.channels = u16(22);
    facts.rate = static_cast<int>(u32(24));
    facts.bits = u16(34);
    const std::uint32_t data = u32(40);
    EXPECT_EQ(data + 44, bytes.size()) << "the data chunk's size is the rest of the file";
    EXPECT_EQ(u32(4) + 8, bytes.size()) << "the RIFF size is the rest of the file";
    // This assumes two bytes per sample: 384000 data bytes at 48000 Hz in stereo give 384000 / (2
    // × 2 × 48000) = 2.0 s.
    if (facts.channels > 0 && facts.rate > 0) facts.seconds = data / (2.0 * facts.channels * facts.rate);
    return facts;
}

// The names are sorted so that a listing can be compared with a fixed, sorted vector.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Turns a codec record into the text that the hand-written scripts below put in SetCompData.
std::string base64_of(const codec_settings::Record& record) {
    std::string text;
    int length = static_cast<int>(record.size());
    StrTobase64(std::span<const std::uint8_t>(record), length, text);
    return text;
}

class VideoToolRun : public ::testing::Test {
protected:
    // The clips are generated once for the whole suite; every test reads them and none writes into
    // media_dir itself.
    static void SetUpTestSuite() {
        fs::create_directories(media_dir());
        const std::string d = media_dir().string();
        const std::string ff = "ffmpeg -nostdin -loglevel error -y ";
        // A 16:9 picture letterboxed into PAL, as on a DVD.
        shell(ff + "-f lavfi -i testsrc2=size=720x404:rate=25:duration=2 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
                   "-vf pad=720:576:0:86:black -c:v mpeg2video -q:v 4 -c:a mp2 -ac 2 -f mpeg '" + d + "/letterbox.mpg'");
        // A square picture with pillar bars, PCM audio at an unusual rate and channel count.
        shell(ff + "-f lavfi -i testsrc2=size=480x480:rate=25:duration=2 -f lavfi -i sine=frequency=300:sample_rate=22050:duration=2 "
                   "-vf pad=640:480:80:0:black -c:v mpeg4 -q:v 3 -c:a pcm_s16le -ac 1 '" + d + "/pillar.avi'");
        shell(ff + "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -an -c:v mpeg4 -q:v 3 '" + d + "/silent.avi'");
        // Detailed enough that both test bitrates are within reach of the quantiser range.
        shell(ff + "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -an -c:v mpeg4 -q:v 2 '" + d + "/moving.avi'");
        // A text file with a video's extension, for the case that fails to open.
        std::ofstream(media_dir() / "text.avi") << "this is not a video\n";
        // Two frames at 1/100000 fps and no audio: 200000 s of silence, far past a WAV's 4 GB.
        shell(ff + "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 2 -an -c:v mpeg4 '" + d + "/slow.avi'");
        std::string slow = read_file(media_dir() / "slow.avi");
        // slow.avi has a single stream, so the first "strh" is the video's; after the four-byte id
        // and four-byte size the chunk's data begins with the type "vids".
        const std::size_t strh = slow.find("strh");
        ASSERT_EQ(slow.compare(strh + 8, 4, "vids"), 0);
        // Writes v little-endian at byte `at`, as AVI headers store their fields.
        const auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) slow[at + i] = static_cast<char>(v >> (8 * i));
        };
        // dwRate / dwScale is the stream's rate, so these two writes give 1/100000 frames per
        // second.
        put32(strh + 8 + 20, 100000); // dwScale
        put32(strh + 8 + 24, 1);      // dwRate
        std::ofstream(media_dir() / "slow.avi", std::ios::binary | std::ios::trunc) << slow;
        // An audio-only file, for the case with no video stream.
        shell(ff + "-f lavfi -i sine=duration=1 '" + d + "/tone.wav'");
    }
    static void TearDownTestSuite() { fs::remove_all(media_dir()); }

    // Each test gets its own rdvo folder named after it, so the exact listings see only that
    // test's files; a '/' in a name would otherwise nest folders.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->name());
        std::replace(name.begin(), name.end(), '/', '_');
        out_ = media_dir() / ("run_" + name) / "rdvo";
        fs::create_directories(out_);
        // workdir_ keeps a trailing slash because the scripts and the tests append file names
        // straight onto it, e.g. workdir_ + "input.wav".
        workdir_ = out_.string() + "/";
    }

    fs::path out_;
    std::string workdir_;

    // The two scripts exactly as the converter writes them for this job.
    fs::path write_job_scripts(const Tjobsrec& job) {
        const fs::path script = out_ / "vdscript.vcf";
        TextFile vcf(script.string());
        VDwrite(vcf, job, workdir_, PROGRAM_DIR);
        vcf.close();
        TextFile avs((out_ / "input.avs").string());
        AVSwrite(avs, job, PROGRAM_DIR);
        avs.close();
        return script;
    }

    fs::path write_script(const std::string& text) {
        const fs::path script = out_ / "script.vcf";
        std::ofstream(script, std::ios::binary) << text;
        return script;
    }

    // Output size and frame rate match a default job; callers then override bitrate, fps and the
    // flags.
    static Tjobsrec job_for(const std::string& input, std::uint16_t bitrate) {
        Tjobsrec job;
        job.infile = (media_dir() / input).string();
        job.outfile = (media_dir() / (input + ".mp4")).string();
        job.bitrate = bitrate;
        job.width = "320";
        job.height = "240";
        job.fps = "25";
        return job;
    }
};

// Expected result of one converter job: the AVI's size and frame count, and the WAV's rate and
// channel count.
struct JobCase {
    const char* input;
    std::uint8_t heightfixed;
    std::uint8_t convertfps;
    const char* fps;
    int width;
    int height;
    long frames;
    int wav_rate;
    int wav_channels;
};

TEST_F(VideoToolRun, ConvertsTheConvertersJobs) {
    const JobCase cases[] = {
        // 720x404 picture found inside 720x576: ratio 1.78 at width 320 gives 180, rounded to 176.
        {"letterbox.mpg", 0, 0, "25", 320, 176, 50, 48000, 2},
        {"pillar.avi", 1, 1, "15", 320, 240, 30, 22050, 1},
        // No audio: silence as long as the video, so that a silent clip still converts.
        {"silent.avi", 0, 0, "25", 320, 240, 50, 44100, 2},
    };
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.input);
        Tjobsrec job = job_for(c.input, 400);
        job.heightfixed = c.heightfixed;
        job.convertfps = c.convertfps;
        job.fps = c.fps;
        // Without a progress file the channel variable is unset, so the tool must run as if no
        // channel existed.
        const ToolRun run = run_tool(write_job_scripts(job));
        ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
        EXPECT_EQ(run.stderr_text, "");

        const WavFacts wav = read_wav(out_ / "input.wav");
        EXPECT_EQ(wav.format, 1);
        EXPECT_EQ(wav.bits, 16);
        EXPECT_EQ(wav.rate, c.wav_rate);
        EXPECT_EQ(wav.channels, c.wav_channels);
        // The WAV must span the clip's two seconds, within 0.1 s, whatever the source audio was.
        EXPECT_NEAR(wav.seconds, 2.0, 0.1);

        const VideoFacts video = probe_video(out_ / "input.avi");
        EXPECT_EQ(video.codec, "mpeg4");
        EXPECT_EQ(video.tag, "XVID");
        EXPECT_EQ(video.width, c.width);
        EXPECT_EQ(video.height, c.height);
        EXPECT_EQ(video.frames, c.frames);
        // ffmpeg's error stream is redirected into the capture, so an empty capture means the
        // decode raised no complaint.
        EXPECT_EQ(capture("ffmpeg -nostdin -v error -i '" + (out_ / "input.avi").string() + "' -f null - 2>&1"), "")
            << "decodes without a complaint";
        EXPECT_TRUE(fs::exists(out_ / "codec"));
        // The whole folder is compared, so a leftover temporary file or a stray output fails the
        // case.
        EXPECT_EQ(names_in(out_), (std::vector<std::string>{"codec", "input.avi", "input.avs", "input.wav", "vdscript.vcf"}))
            << "no temporary file is left behind";
    }
}

TEST_F(VideoToolRun, FirstPassWritesTheStatistics) {
    const fs::path script = write_job_scripts(job_for("silent.avi", 300));
    std::string text = read_file(script);
    // Cutting the script at the second pass's marker leaves only the first pass to run.
    text.resize(text.find("// running second pass"));
    std::ofstream(script, std::ios::binary | std::ios::trunc) << text;
    const ToolRun run = run_tool(script);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    // The statistics file must be written by the first pass alone.
    EXPECT_GT(fs::file_size(out_ / "codec"), 0u);
    EXPECT_EQ(probe_video(out_ / "input.avi").frames, 50);
}

TEST_F(VideoToolRun, SecondPassHitsTheJobsBitrate) {
    // A low bitrate on a two-second clip is where the second pass has least time to pay back
    // its misjudged frame sizes; the letterboxed clip is the converter's usual job. The video
    // payload is measured, as that is what reaches the MP4.
    struct Case {
        const char* input;
        std::uint16_t low;
        std::uint16_t high;
    };
    const Case cases[] = {{"letterbox.mpg", 176, 600}, {"moving.avi", 250, 600}};
    for (const Case& c : cases) {
        double measured[2] = {};
        const std::uint16_t bitrates[2] = {c.low, c.high};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(std::string(c.input) + " at " + std::to_string(bitrates[i]));
            const ToolRun run = run_tool(write_job_scripts(job_for(c.input, bitrates[i])));
            ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
            measured[i] = probe_video(out_ / "input.avi").kbps;
            // Each run must land within 10 % of its target, e.g. 158.4 to 193.6 kbit/s for 176.
            EXPECT_LE(measured[i], bitrates[i] * 1.10);
            EXPECT_GE(measured[i], bitrates[i] * 0.90);
        }
        // The rates must also scale: 600 kbit/s has to measure over 1.5 times what 176 or 250
        // gave, so a tool that ignored the bitrate fails.
        EXPECT_GT(measured[1], measured[0] * 1.5) << c.input;
    }
}

// The second pass reads the first pass's pictures back when the working folder has room for
// them, and decodes the source again when it has not; the video is the same to the byte.
TEST_F(VideoToolRun, SecondPassFromKeptPicturesIsTheSame) {
    struct Case {
        const char* what;
        // A null limit leaves the variable unset, which is the "kept" case.
        const char* limit; // RENDAVO_FRAME_CACHE_LIMIT, or none
        std::string note;
    };
    // 50 pictures of 320x176 take 4.2 MB.
    const Case cases[] = {
        {"decoded again: switched off", "0", "note frame cache: not kept: the first pass's pictures need 5 MB"},
        {"decoded again: the limit is too small", "4000000", "the second pass decodes the source again"},
        {"kept", nullptr, "note frame cache: the pictures of " + workdir_ + "input.avs come from the first pass"},
        {"kept under the limit", "5000000", "come from the first pass"},
    };
    // The first case's video and statistics are the reference that every later case must match
    // byte for byte.
    std::string first_avi;
    std::string first_stats;
    // The progress file lives in media_dir, not out_, so it never shows in the folder listing
    // checked below.
    const fs::path progress = media_dir() / "progress.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit is set just for this run and unset right after it, so neither later cases nor
        // later tests inherit it.
        if (c.limit) {
            ::setenv("RENDAVO_FRAME_CACHE_LIMIT", c.limit, 1);
        } else {
            ::unsetenv("RENDAVO_FRAME_CACHE_LIMIT");
        }
        // With a progress path run_tool sets RENDAVO_PROGRESS_FD in this process; it stays set
        // until it is unset after the loop.
        const ToolRun run = run_tool(write_job_scripts(job_for("letterbox.mpg", 176)), progress);
        ::unsetenv("RENDAVO_FRAME_CACHE_LIMIT");
        ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
        // The 4.2 MB of the comment above is 320 × 176 × 1.5 bytes × 50 pictures, about 4224000,
        // which is why 4000000 is too small and 5000000 is enough.
        const std::string lines = read_file(progress);
        EXPECT_NE(lines.find(c.note), std::string::npos) << lines;
        const std::string avi = read_file(out_ / "input.avi");
        const std::string stats = read_file(out_ / "codec");
        if (first_avi.empty()) {
            first_avi = avi;
            first_stats = stats;
        }
        EXPECT_TRUE(avi == first_avi) << "the video differs";
        EXPECT_TRUE(stats == first_stats) << "the first pass's statistics differ";
        EXPECT_EQ(names_in(out_), (std::vector<std::string>{"codec", "input.avi", "input.avs", "input.wav", "vdscript.vcf"}));
    }
    ::unsetenv("RENDAVO_PROGRESS_FD");
    ASSERT_EQ(probe_video(out_ / "input.avi").frames, 50);
}

// Scripts written by hand, opening a media file directly as the audio step does.
TEST_F(VideoToolRun, MediaSourceWithBFramesAndSourceAudio) {
    codec_settings::Record record = PatchCodecRecord(codec_settings::kTemplate, 0, 500, "");
    codec_settings::PutInt32(record, 3076, 1); // Advanced Simple Profile
    codec_settings::PutInt32(record, 3084, 2); // up to two B-frames in a row
    const std::string avi = (out_ / "input.avi").string();
    // SetSource(1) takes the audio from the opened file, so the AVI must carry pillar.avi's own
    // PCM, as checked below.
    const fs::path script = write_script("VirtualDub.Open(\"" + (media_dir() / "pillar.avi").string() + "\",\"\",0);\r\n"
                                         "VirtualDub.audio.SetSource(1);\r\n"
                                         "VirtualDub.video.SetCompression(0x64697678,0,10000,0);\r\n"
                                         "VirtualDub.video.SetCompData(3532,\"" + base64_of(record) + "\");\r\n"
                                         "VirtualDub.SaveAVI(\"" + avi + "\");\r\n");
    const ToolRun run = run_tool(script);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    const VideoFacts video = probe_video(avi);
    EXPECT_EQ(video.frames, 50);
    EXPECT_EQ(video.width, 640);
    // At least one B picture must appear among the decoded frame types.
    EXPECT_NE(video.frame_types.find('B'), std::string::npos) << video.frame_types;
    EXPECT_EQ(capture("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                      avi + "'"),
              "pcm_s16le,22050,1\n");
}

// The audio is saved while the video is encoded; a WAV that fails still stops the script at its
// own line, and what follows it leaves no result behind.
TEST_F(VideoToolRun, FailedWavStopsTheScriptAtItsLine) {
    // "taken" is a folder that is not empty, so SaveWAV cannot put a file at that path.
    fs::create_directories(out_ / "taken" / "full");
    const std::string avi = (out_ / "input.avi").string();
    // A record built with 0 and no statistics path, used for the encode that must never run.
    const std::string single = base64_of(PatchCodecRecord(codec_settings::kTemplate, 0, 500, ""));
    const fs::path script = write_script("VirtualDub.Open(\"" + (media_dir() / "letterbox.mpg").string() + "\",\"\",0);\r\n"
                                         "VirtualDub.SaveWAV(\"" + (out_ / "taken").string() + "\");\r\n"
                                         "VirtualDub.Close();\r\n"
                                         "VirtualDub.Open(\"" + (media_dir() / "moving.avi").string() + "\",\"\",0);\r\n"
                                         "VirtualDub.video.SetCompression(0x64697678,0,10000,0);\r\n"
                                         "VirtualDub.video.SetCompData(3532,\"" + single + "\");\r\n"
                                         "VirtualDub.SaveAVI(\"" + avi + "\");\r\n");
    const ToolRun run = run_tool(script);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.stderr_text.find("line 2: cannot write " + (out_ / "taken").string()), std::string::npos)
        << run.stderr_text;
    // Neither a WAV nor the AVI of the later lines may exist: only the script and the folder made
    // above.
    EXPECT_EQ(names_in(out_), (std::vector<std::string>{"script.vcf", "taken"}));
}

struct FailureCase {
    const char* what;
    std::string script;
    std::string message;
};

TEST_F(VideoToolRun, FailuresAreOneLineAndLeaveNoResult) {
    const std::string media = media_dir().string();
    const std::string avi = workdir_ + "input.avi";
    // A second-pass record pointing at a codec file that the fresh folder does not hold, for the
    // last case.
    const std::string pass2 = base64_of(PatchCodecRecord(codec_settings::kTemplate, 2, 500, workdir_ + "codec"));
    const std::string encode = "VirtualDub.video.SetCompression(0x64697678,0,10000,0);\r\nVirtualDub.video.SetCompData(3532,\"" +
                               pass2 + "\");\r\nVirtualDub.SaveAVI(\"" + avi + "\");\r\n";
    // This script is written before the loop and stays in out_, so it is part of the listing each
    // case must leave.
    std::ofstream(out_ / "missing_plugin.avs") << "LoadPlugin(\"" << media << "/nowhere/DGDecode.dll\")\r\nDirectShowSource(\""
                                               << media << "/silent.avi\")\r\n";
    const FailureCase cases[] = {
        {"missing input", "VirtualDub.Open(\"" + media + "/missing.avi\",\"\",0);\r\n", "line 1: cannot open " + media + "/missing.avi"},
        {"not a video", "VirtualDub.Open(\"" + media + "/text.avi\",\"\",0);\r\n", "line 1: cannot open"},
        {"audio only", "VirtualDub.Open(\"" + media + "/tone.wav\",\"\",0);\r\n", "no video stream"},
        {"missing plugin", "VirtualDub.Open(\"" + workdir_ + "missing_plugin.avs\",\"\",0);\r\n", "DGDecode.dll"},
        {"bad blob", "VirtualDub.video.SetCompData(3532,\"not base64!\");\r\n", "line 1: codec settings"},
        {"unknown statement", "VirtualDub.Close();\r\nVirtualDub.video.SetDecimation(2);\r\n", "line 2: unknown statement"},
        // Known to be too long before a byte is written, so it fails at once and leaves nothing.
        {"silence too long", "VirtualDub.Open(\"" + media + "/slow.avi\",\"\",0);\r\nVirtualDub.SaveWAV(\"" + workdir_ + "input.wav\");\r\n",
         "line 2: the audio is too long for a WAV file"},
        {"second pass without statistics", "VirtualDub.Open(\"" + media + "/silent.avi\",\"\",0);\r\n" + encode,
         "line 4: cannot read the first pass's statistics file"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = run_tool(write_script(c.script));
        EXPECT_NE(run.exit_code, 0);
        // Every failure is a single line that starts with the tool's name prefix.
        EXPECT_EQ(run.stderr_text.rfind("VirtualDub.exe: ", 0), 0u) << run.stderr_text;
        EXPECT_NE(run.stderr_text.find(c.message), std::string::npos) << run.stderr_text;
        EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 1) << run.stderr_text;
        // out_ is shared by all cases, so an unchanged listing after each one shows that no case
        // left a file behind.
        EXPECT_EQ(names_in(out_), (std::vector<std::string>{"missing_plugin.avs", "script.vcf"}));
    }
}

// Statistics of another clip make the second pass fail rather than spend the bitrate wrongly,
// and the failed encode leaves the earlier input.avi in place and no partial file beside it.
TEST_F(VideoToolRun, FailedEncodeKeepsThePreviousResult) {
    const std::string avi = workdir_ + "input.avi";
    std::ofstream(avi) << "previous";
    // One line of text cannot describe silent.avi's 50 frames; the expected message names both
    // counts.
    std::ofstream(workdir_ + "codec") << "not statistics\n";
    const std::string pass2 = base64_of(PatchCodecRecord(codec_settings::kTemplate, 2, 500, workdir_ + "codec"));
    const ToolRun run = run_tool(write_script("VirtualDub.Open(\"" + (media_dir() / "silent.avi").string() + "\",\"\",0);\r\n"
                                              "VirtualDub.video.SetCompression(0x64697678,0,10000,0);\r\n"
                                              "VirtualDub.video.SetCompData(3532,\"" + pass2 + "\");\r\n"
                                              "VirtualDub.SaveAVI(\"" + avi + "\");\r\n"));
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.stderr_text.find("describes 1 frames, the clip has 50"), std::string::npos) << run.stderr_text;
    EXPECT_TRUE(read_file(avi) == "previous") << "input.avi was replaced";
    // No partial or temporary file may sit beside input.avi after the failure.
    EXPECT_EQ(names_in(out_), (std::vector<std::string>{"codec", "input.avi", "script.vcf"}));
}

} // namespace
