// What the converter relies on from every bundled tool as a process: the progress channel, the
// clean stop on a signal, temporary outputs with short names, and outputs that replace a link
// instead of writing through it. Each case starts the real tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "jobs/job.h"
#include "platform/textfile.h"
#include "scripts/avs.h"
#include "scripts/vdscript.h"
#include "tests/aacenc/tool_process.h"

namespace {

namespace fs = std::filesystem;
using tooltest::ToolProcess;

const std::string video_tool = VIDEOTOOL_EXE;
const std::string aac_encoder = AACENC_EXE;
const std::string muxer = MP4MUX_EXE;

class ToolProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media_ = std::make_unique<TempFolder>();
        const auto clip = [](const std::string& name, const std::string& seconds) {
            tooltest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=" + seconds, "-f", "lavfi", "-i",
                              "sine=r=44100:d=" + seconds, "-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le", *media_ / name});
        };
        clip("short.avi", "2");
        // Long enough that a signal sent once the first pass is under way finds it still running.
        clip("long.avi", "40");
        tooltest::ffmpeg({"-f", "lavfi", "-i", "sine=r=44100:d=1", "-ac", "2", *media_ / "short.wav"});
        tooltest::ffmpeg({"-f", "lavfi", "-i", "sine=r=44100:d=120", "-ac", "2", *media_ / "long.wav"});
        tooltest::ffmpeg({"-i", *media_ / "short.avi", "-map", "0:v", "-c:v", "copy", "-vtag", "XVID", *media_ / "video.avi"});
        tooltest::ffmpeg({"-i", *media_ / "short.wav", "-c:a", "aac", *media_ / "audio.mp4"});
    }
    static void TearDownTestSuite() { media_.reset(); }

    // The converter's job on `input`, its scripts in `work`/rdvo; the video tool's command line.
    static std::vector<std::string> video_job(const TempFolder& work, const std::string& input) {
        const fs::path rdvo = work / "rdvo";
        fs::create_directories(rdvo);
        Tjobsrec job;
        job.infile = *media_ / input;
        job.outfile = work / "out.mp4";
        job.bitrate = 400;
        // Full size, so that both passes of the long clip take seconds, not a moment.
        job.width = "320";
        job.height = "240";
        job.fps = "25";
        TextFile vcf((rdvo / "vdscript.vcf").string());
        VDwrite(vcf, job, rdvo.string() + "/", PROGRAM_DIR);
        vcf.close();
        TextFile avs((rdvo / "input.avs").string());
        AVSwrite(avs, job, PROGRAM_DIR);
        avs.close();
        return {video_tool, "/s", (rdvo / "vdscript.vcf").string(), "/x"};
    }

    static std::vector<std::string> aac_job(const std::string& wav, const std::string& out) {
        return {aac_encoder, "-br", "96000", "-2pass", "-if", wav, "-of", out};
    }

    static std::vector<std::string> mux_job(const std::string& out) {
        return {muxer, "-add", *media_ / "video.avi" + "#video", "-add", *media_ / "audio.mp4", out};
    }

    static std::unique_ptr<TempFolder> media_;
};
std::unique_ptr<TempFolder> ToolProcessTest::media_;

struct StepLine {
    std::string name;
    long long done = 0;
    long long total = 0;
};

TEST_F(ToolProcessTest, ProgressLinesFollowTheContract) {
    TempFolder work;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> steps; // in the order they start, but for audio beside pass 1
        long long frames;               // the last line's total of the video passes
    };
    const Case cases[] = {
        {"video tool", video_job(work, "short.avi"), {"audio", "pass1", "pass2"}, 50},
        {"AAC encoder, two passes", aac_job(*media_ / "short.wav", work / "out.m4a"), {"aac"}, 0},
        {"multiplexer", mux_job(work / "out.mp4"), {"mux"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolProcess tool(c.args);
        ASSERT_EQ(tool.wait(), 0) << tool.err();
        EXPECT_EQ(tool.err(), "");
        std::vector<std::string> started;
        std::map<std::string, std::vector<StepLine>> steps;
        int wav_complete = 0;
        for (const std::string& line : tool.lines()) {
            SCOPED_TRACE(line);
            if (line == "wav-complete") {
                ++wav_complete;
                // The WAV is in place and its step has ended.
                ASSERT_FALSE(steps["audio"].empty());
                EXPECT_EQ(steps["audio"].back().done, steps["audio"].back().total);
                EXPECT_TRUE(fs::exists(work / "rdvo/input.wav"));
                continue;
            }
            if (line.rfind("note ", 0) == 0) continue; // free text for the job's log
            std::istringstream words(line);
            std::string kind;
            StepLine step;
            std::string rest;
            ASSERT_TRUE(words >> kind >> step.name >> step.done >> step.total) << "not a step line";
            ASSERT_FALSE(words >> rest) << "more than a step line";
            EXPECT_EQ(kind, "step");
            auto& seen = steps[step.name];
            if (seen.empty()) {
                started.push_back(step.name);
                EXPECT_EQ(step.done, 0) << "a step begins at 0";
            } else {
                EXPECT_GE(step.done, seen.back().done) << "done never goes back";
            }
            EXPECT_GE(step.done, 0);
            EXPECT_TRUE(step.total == 0 || step.done <= step.total);
            seen.push_back(step);
        }
        // The WAV is written beside the first pass, so on a busy machine either may report first.
        std::vector<std::string> passes_in_order = started;
        std::erase(passes_in_order, "audio");
        std::vector<std::string> expected = c.steps;
        std::erase(expected, "audio");
        EXPECT_EQ(passes_in_order, expected);
        EXPECT_EQ(std::count(started.begin(), started.end(), "audio"), std::count(c.steps.begin(), c.steps.end(), "audio"));
        for (const auto& [name, lines] : steps) {
            SCOPED_TRACE(name);
            EXPECT_EQ(lines.back().done, lines.back().total) << "the last line says the step is done";
            EXPECT_GT(lines.back().total, 0);
        }
        EXPECT_EQ(wav_complete, c.steps.front() == "audio" ? 1 : 0);
        if (c.frames > 0) {
            EXPECT_EQ(steps["pass1"].front().total, c.frames) << "the clip's frames are known from the start";
            EXPECT_EQ(steps["pass2"].back().total, c.frames);
        }
    }
}

// A missing, wrong or abandoned channel changes nothing in what the tool does or says.
TEST_F(ToolProcessTest, WithoutAUsableChannelNothingChanges) {
    TempFolder work;
    struct Case {
        const char* what;
        ToolProcess::Options options;
    };
    const Case cases[] = {
        {"no variable", {.progress = false}},
        {"the error stream named", {.progress_fd = "2"}},
        {"no such descriptor", {.progress_fd = "97"}},
        {"not a number", {.progress_fd = "3x"}},
        {"reader gone", {.close_reader = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = work / "out.m4a";
        ToolProcess tool(aac_job(*media_ / "short.wav", out), c.options);
        EXPECT_EQ(tool.wait(), 0) << tool.err();
        EXPECT_EQ(tool.err(), "");
        EXPECT_GT(fs::file_size(out), 0u);
        fs::remove(out);
    }
}

// A stop signal ends the tool at its next frame or block: exit 128 + the signal, no temporary
// file left and no result under its final name.
TEST_F(ToolProcessTest, StopSignalsEndTheToolCleanly) {
    struct Case {
        const char* what;
        int signal;
        // Under way: sent once the step reports progress. Otherwise sent at once, while the
        // tool still has it blocked, so that it arrives the moment the tool can take it.
        const char* under_way;
    };
    const Case cases[] = {
        {"video tool in its first pass", SIGTERM, "step pass1 "},
        {"AAC encoder in its first pass", SIGTERM, "step aac "},
        {"AAC encoder, interrupted", SIGINT, nullptr},
        {"multiplexer", SIGTERM, nullptr},
        {"multiplexer, hung up", SIGHUP, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder work;
        const std::string what = c.what;
        std::vector<std::string> args;
        fs::path folder = work.path();
        std::vector<std::string> finals;
        if (what.rfind("video", 0) == 0) {
            args = video_job(work, "long.avi");
            folder /= "rdvo";
            finals = {"input.avi", "codec"};
        } else if (what.rfind("AAC", 0) == 0) {
            args = aac_job(*media_ / "long.wav", work / "out.m4a");
            finals = {"out.m4a"};
        } else {
            args = mux_job(work / "out.mp4");
            finals = {"out.mp4"};
        }
        ToolProcess::Options options;
        if (c.under_way == nullptr) options.blocked_signal = c.signal;
        ToolProcess tool(args, options);
        if (c.under_way != nullptr) {
            ASSERT_TRUE(tool.wait_for(c.under_way, true)) << tool.err();
        }
        tool.signal(c.signal);
        EXPECT_EQ(tool.wait(), 128 + c.signal) << tool.err();
        EXPECT_EQ(tooltest::temporary_files(folder), std::vector<std::string>{});
        for (const std::string& name : finals) EXPECT_FALSE(fs::exists(folder / name)) << name;
    }
}

// Results are written under short temporary names, so a final name as long as a folder takes
// works; a link standing at the final name is replaced by the result, its target untouched.
TEST_F(ToolProcessTest, FinalNamesOfAnyLengthAndLinksAreReplaced) {
    const std::string longest(251, 'n'); // 255 bytes with the extension
    struct Case {
        const char* what;
        bool link;
    };
    for (const Case& c : {Case{"255-byte name", false}, Case{"link at the final name", true}}) {
        SCOPED_TRACE(c.what);
        TempFolder work;
        const std::string target = work / "kept";
        std::ofstream(target) << "kept";
        const std::string name = c.link ? "result" : longest;
        const struct {
            const char* tool;
            std::vector<std::string> args;
            std::string out;
        } runs[] = {
            {"video tool", {}, work / (name + ".wav")},
            {"AAC encoder", aac_job(*media_ / "short.wav", work / (name + ".m4a")), work / (name + ".m4a")},
            {"multiplexer", mux_job(work / (name + ".mp4")), work / (name + ".mp4")},
        };
        for (const auto& run : runs) {
            SCOPED_TRACE(run.tool);
            std::vector<std::string> args = run.args;
            if (args.empty()) {
                const std::string script = work / "wav.vcf";
                std::ofstream(script) << "VirtualDub.Open(\"" << *media_ / "short.avi" << "\",\"\",0);\r\nVirtualDub.SaveWAV(\""
                                      << run.out << "\");\r\n";
                args = {video_tool, "/s", script, "/x"};
            }
            if (c.link) fs::create_symlink(target, run.out);
            ToolProcess tool(args);
            EXPECT_EQ(tool.wait(), 0) << tool.err();
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(run.out))) << "not a file of its own";
            EXPECT_GT(fs::file_size(run.out), 0u);
            EXPECT_EQ(read_file(target), "kept") << "written through the link";
            EXPECT_EQ(tooltest::temporary_files(work.path()), std::vector<std::string>{});
        }
    }
}

} // namespace
