// A job's three tools run on the converter's scripts, on clips made here with ffmpeg that carry
// a one-frame white flash and a short 1 kHz beep: the output keeps the input's length, the
// distance between flash and beep, and the picture's shape.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "jobs/job.h"
#include "platform/textfile.h"
#include "scripts/avs.h"
#include "scripts/vdscript.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The first time in `lines` of "time,value" whose value passes `above`; NaN when none does.
double first_time_above(const std::string& lines, double above) {
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::string value = line.substr(comma + 1);
        if (value.empty() || value.find("inf") != std::string::npos) continue;
        if (std::stod(value) > above) return std::stod(line.substr(0, comma));
    }
    return std::nan("");
}

// Where the flash and the beep are on the file's own clock, in seconds, as ffmpeg plays it.
struct Markers {
    double flash = 0;
    double beep = 0;
};

Markers markers(const fs::path& file) {
    Markers m;
    m.flash = first_time_above(capture("ffprobe -v error -f lavfi \"movie='" + file.string() +
                                       "',signalstats\" -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG "
                                       "-of csv=p=0"),
                               150);
    // Windows of 32 samples place the beep's start to within a millisecond.
    m.beep = first_time_above(capture("ffprobe -v error -f lavfi \"amovie='" + file.string() +
                                      "',asetnsamples=n=32,astats=metadata=1:reset=1\" -show_entries "
                                      "frame=pts_time:frame_tags=lavfi.astats.Overall.Peak_level -of csv=p=0"),
                              -20);
    return m;
}

struct Probe {
    int width = 0;
    int height = 0;
    long frames = 0;
    double seconds = 0;
    std::string sar;
    std::string dar;
};

Probe probe(const fs::path& file) {
    Probe p;
    std::istringstream lines(capture("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                     "stream=width,height,nb_read_frames,duration,sample_aspect_ratio,display_aspect_ratio "
                                     "-of default=nw=1 '" + file.string() + "'"));
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "width") p.width = std::stoi(value);
        if (key == "height") p.height = std::stoi(value);
        if (key == "nb_read_frames") p.frames = std::stol(value);
        if (key == "duration" && value != "N/A") p.seconds = std::stod(value);
        if (key == "sample_aspect_ratio") p.sar = value;
        if (key == "display_aspect_ratio") p.dar = value;
    }
    return p;
}

// The pixel aspect box of an MP4's video track as "h:v"; empty when it has none.
std::string pasp_box(const fs::path& file) {
    const std::string bytes = read_file(file);
    const auto at = bytes.find("pasp");
    if (at == std::string::npos || at + 12 > bytes.size()) return "";
    const auto be32 = [&](std::size_t i) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(bytes[i + k]);
        return v;
    };
    return std::to_string(be32(at + 4)) + ":" + std::to_string(be32(at + 8));
}

class Pipeline : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("pipeline_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static void make(const std::string& name, const std::string& arguments) {
        const std::string command = "ffmpeg -v error -nostdin -y " + arguments + " '" + (dir_ / name).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Converts `input` to 320 pixels wide at 176 kbit/s the way a job does; returns the MP4.
    static fs::path convert(const std::string& input) {
        const fs::path out = dir_ / (input + ".mp4");
        const std::string workdir = (dir_ / (input + "_rdvo")).string() + "/";
        fs::create_directories(workdir);
        Tjobsrec job;
        job.infile = (dir_ / input).string();
        job.outfile = out.string();
        job.bitrate = 176;
        job.width = "320";
        job.height = "240";
        job.fps = "25";
        TextFile vcf(workdir + "vdscript.vcf");
        VDwrite(vcf, job, workdir, PROGRAM_DIR);
        vcf.close();
        TextFile avs(workdir + "input.avs");
        AVSwrite(avs, job, PROGRAM_DIR);
        avs.close();
        const std::string commands[] = {
            std::string(VIDEOTOOL_EXE) + " /s '" + workdir + "vdscript.vcf' /x",
            std::string(AACENC_EXE) + " -q 0.3 -if '" + workdir + "input.wav' -of '" + workdir + "output_aac.mp4'",
            std::string(MP4MUX_EXE) + " -add '" + workdir + "input.avi#video' -add '" + workdir + "output_aac.mp4' '" +
                out.string() + "' >/dev/null",
        };
        for (const std::string& command : commands) EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }

    static inline fs::path dir_;
};

// 3 s at 25 fps, dark with detail, white in frame 40 (1.6 s); the beep starts at 2.0 s of its own.
const std::string picture = "-f lavfi -i \"testsrc2=s=320x240:r=25:d=3,lutyuv=y=val/3,"
                            "drawbox=c=white:t=fill:enable='eq(n\\,40)'\"";
const std::string beep = "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*1000*t)*between(t\\,2\\,2.05):s=48000:d=3\"";

TEST_F(Pipeline, KeepsTheLengthAndTheDistanceBetweenPictureAndSound) {
    const struct {
        const char* name;
        std::string make;
    } cases[] = {
        // ffmpeg's own program streams start the audio a few milliseconds before the video.
        {"plain.mpg", picture + " " + beep + " -c:v mpeg2video -q:v 3 -c:a mp2 -f vob"},
        {"audio_late.mpg", picture + " -itsoffset 0.49 " + beep + " -c:v mpeg2video -q:v 3 -c:a mp2 -f vob"},
        {"audio_early.mpg",
         "-itsoffset 0.51 " + picture + " " + beep + " -fps_mode passthrough -c:v mpeg2video -q:v 3 -c:a mp2 -f vob"},
        // A capture that dropped a fifth of its frames, with its sound in full.
        {"dropped.avi", picture + " " + beep +
                            " -vf \"select='mod(n+2\\,5)'\" -fps_mode passthrough -c:v mpeg4 -q:v 3 -c:a pcm_s16le"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.name, c.make);
        const Markers in = markers(dir_ / c.name);
        const fs::path out = convert(c.name);
        const Probe video = probe(out);
        EXPECT_EQ(video.frames, 75);
        EXPECT_NEAR(video.seconds, 3.0, 0.001);
        const Markers got = markers(out);
        EXPECT_NEAR(got.flash, 1.6, 0.001);
        EXPECT_NEAR(got.beep - got.flash, in.beep - in.flash, 0.010)
            << "input flash " << in.flash << " beep " << in.beep << ", output flash " << got.flash << " beep "
            << got.beep;
    }
}

TEST_F(Pipeline, KeepsTheShapeOfWidePixels) {
    const struct {
        const char* name;
        std::string make;
        int height;
        std::string sar, dar; // of the output
    } cases[] = {
        // 16:9 DVD: 720x576 with wide pixels, resized by the height rule to 320x240.
        {"anamorphic.mpg", "-aspect 16:9 -c:v mpeg2video -q:v 3 -f vob", 240, "4:3", "16:9"},
        // The same with a 2.37:1 letterbox inside: 720x432 found, 320x192 with the same wide pixels.
        {"anamorphic_letterbox.mpg", "-vf crop=720:432:0:72,pad=720:576:0:72 -aspect 16:9 -c:v mpeg2video -q:v 3 -f vob",
         192, "64:45", "64:27"},
        // DV 4:3: 16:15 pixels at 720x576 are square once resized to 320x240.
        {"dv.avi", "-aspect 4:3 -c:v dvvideo -pix_fmt yuv420p", 240, "1:1", "4:3"},
        // Square pixels stay square, as before, and the height rule takes 5:4 for 4:3.
        {"square.mpg", "-c:v mpeg2video -q:v 3 -f vob", 240, "1:1", "4:3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.name, "-f lavfi -i testsrc2=s=720x576:r=25:d=2 " + beep + " -shortest " + c.make);
        const fs::path mp4 = convert(c.name);
        const Probe out = probe(mp4);
        EXPECT_EQ(pasp_box(mp4), c.sar);
        EXPECT_EQ(out.width, 320);
        EXPECT_EQ(out.height, c.height);
        EXPECT_EQ(out.sar, c.sar);
        EXPECT_EQ(out.dar, c.dar);
    }
}

} // namespace
