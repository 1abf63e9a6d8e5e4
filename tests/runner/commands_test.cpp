/*
 * Checks the pure string builders that turn a job and its output path into the outside tools'
 * parameter text, and the joining and splitting of an executable plus parameter text into an
 * argument list. The expected strings pin the spacing exactly: audio parameters begin with a blank
 * and put two blanks between option groups, and folders are joined by plain concatenation, so a
 * root output folder yields a doubled slash. Joined lines are split again to show that quoting
 * keeps blanks and shell characters inside one argument and that a long path stays whole.
 */
#include <gtest/gtest.h>

#include "platform/command_line.h"
#include "runner/commands.h"

namespace {

// Only the audio fields vary between cases; outfile just has to be set, and it appears nowhere in
// the expected audio text because the working folder is passed to the builder separately.
Tjobsrec audio_job(std::uint8_t qualmode, const std::string& bitrate, const std::string& quality, bool twopass) {
    Tjobsrec job;
    job.outfile = "/out/movie.mp4";
    job.nrqualmode = qualmode;
    job.nrbitrate = bitrate;
    job.nrquality = quality;
    job.nr2pass = twopass;
    return job;
}

// The cases show that nrqualmode 0 picks -br with the bitrate and adds -2pass only in that mode,
// while 1 and 255 both pick -q with the quality and drop -2pass, so any non-zero value counts as
// quality mode.
TEST(ToolCommands, AudioEncoderParametersFollowTheJobsMode) {
    struct Case {
        const char* name;
        Tjobsrec job;
        const char* expected;
    };
    const Case cases[] = {
        {"quality", audio_job(1, "64000", "0.4", false),
         " -q 0.4  -if \"/out/rdvo/input.wav\" -of \"/out/rdvo/output_aac.mp4\""},
        {"quality ignores two-pass", audio_job(1, "64000", "1", true),
         " -q 1  -if \"/out/rdvo/input.wav\" -of \"/out/rdvo/output_aac.mp4\""},
        {"bitrate", audio_job(0, "96000", "0.4", false),
         " -br 96000  -if \"/out/rdvo/input.wav\" -of \"/out/rdvo/output_aac.mp4\""},
        {"bitrate two-pass", audio_job(0, "64000", "0.4", true),
         " -br 64000  -2pass  -if \"/out/rdvo/input.wav\" -of \"/out/rdvo/output_aac.mp4\""},
        {"any non-zero mode is quality", audio_job(255, "64000", "0.2", true),
         " -q 0.2  -if \"/out/rdvo/input.wav\" -of \"/out/rdvo/output_aac.mp4\""},
    };
    // The working folder ends with '/', and input.wav and output_aac.mp4 are appended to it
    // directly.
    for (const auto& c : cases) EXPECT_EQ(audio_encoder_params(c.job, "/out/rdvo/"), c.expected) << c.name;
}

// Each case walks the chain output_folder, then working_folder, then the two parameter builders,
// so a change at any link shows up in the later columns as well.
TEST(ToolCommands, FoldersAndParametersOfAnOutputPath) {
    struct Case {
        const char* outfile;
        const char* outdir;
        const char* workdir;
        const char* video;
        const char* mux;
    };
    const Case cases[] = {
        {"/out/movie.mp4", "/out", "/out/rdvo/", "/s \"/out/rdvo/vdscript.vcf\" /x",
         "-add \"/out/rdvo/input.avi#video\" -add \"/out/rdvo/output_aac.mp4\" \"/out/movie.mp4\""},
        // The root keeps its '/', and the plain joining doubles it.
        {"/movie.mp4", "/", "//rdvo/", "/s \"//rdvo/vdscript.vcf\" /x",
         "-add \"//rdvo/input.avi#video\" -add \"//rdvo/output_aac.mp4\" \"/movie.mp4\""},
        {"/my clips/Фильм 1.mp4", "/my clips", "/my clips/rdvo/", "/s \"/my clips/rdvo/vdscript.vcf\" /x",
         "-add \"/my clips/rdvo/input.avi#video\" -add \"/my clips/rdvo/output_aac.mp4\" \"/my clips/Фильм 1.mp4\""},
    };
    for (const auto& c : cases) {
        Tjobsrec job;
        job.outfile = c.outfile;
        // Trace for "/movie.mp4": output_folder gives "/", working_folder appends "/rdvo/" to make
        // "//rdvo/", and every parameter built from it inherits the doubled slash.
        const std::string outdir = output_folder(c.outfile);
        EXPECT_EQ(outdir, c.outdir);
        const std::string workdir = working_folder(outdir);
        EXPECT_EQ(workdir, c.workdir);
        EXPECT_EQ(video_tool_params(workdir), c.video);
        EXPECT_EQ(multiplexer_params(job, workdir), c.mux);
    }
}

// A folder name of 300 characters makes a command line well beyond a short fixed buffer.
TEST(ToolCommands, LongPathsAreNotCut) {
    const std::string folder = "/" + std::string(300, 'd');
    Tjobsrec job;
    job.outfile = folder + "/movie.mp4";
    const std::string line =
        join_command_line(folder + "/MP4Box.exe", multiplexer_params(job, working_folder(folder)));
    // The multiplexer's last argument is the output file, so an exact match shows that neither
    // building nor splitting cut the path.
    EXPECT_EQ(split_command_line(line).back(), job.outfile);
}

// The joined line is the executable in double quotes, one blank, then the parameter text verbatim;
// in the empty-parameter case that leaves a trailing blank.
TEST(CommandLine, JoinsAndSplitsIntoArguments) {
    struct Case {
        const char* name;
        std::string exe;
        std::string params;
        std::string line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"video tool", "/opt/tools/VirtualDub.exe", "/s \"/e/out/rdvo/vdscript.vcf\" /x",
         "\"/opt/tools/VirtualDub.exe\" /s \"/e/out/rdvo/vdscript.vcf\" /x",
         {"/opt/tools/VirtualDub.exe", "/s", "/e/out/rdvo/vdscript.vcf", "/x"}},
        {"leading blank leaves two", "/t/NeroAACEnc.exe",
         " -q 0.4  -if \"/d/out/rdvo/input.wav\" -of \"/d/out/rdvo/output_aac.mp4\"",
         "\"/t/NeroAACEnc.exe\"  -q 0.4  -if \"/d/out/rdvo/input.wav\" -of \"/d/out/rdvo/output_aac.mp4\"",
         {"/t/NeroAACEnc.exe", "-q", "0.4", "-if", "/d/out/rdvo/input.wav", "-of", "/d/out/rdvo/output_aac.mp4"}},
        {"blanks inside quotes, suffix kept", "/my tools/MP4Box.exe",
         "-add \"/a b/rdvo/input.avi#video\" -add \"/a b/rdvo/output_aac.mp4\" \"/a b/-rf x.mp4\"",
         "\"/my tools/MP4Box.exe\" -add \"/a b/rdvo/input.avi#video\" -add \"/a b/rdvo/output_aac.mp4\" \"/a b/-rf x.mp4\"",
         {"/my tools/MP4Box.exe", "-add", "/a b/rdvo/input.avi#video", "-add", "/a b/rdvo/output_aac.mp4",
          "/a b/-rf x.mp4"}},
        // No shell: these characters reach the tool as they are.
        {"shell characters stay plain", "/t/x", "\"$(rm -rf ~)\" `id` ; a\\b",
         "\"/t/x\" \"$(rm -rf ~)\" `id` ; a\\b", {"/t/x", "$(rm -rf ~)", "`id`", ";", "a\\b"}},
        {"empty executable", "", "-x", "\"\" -x", {"", "-x"}},
        {"empty parameter text", "/t/x", "", "\"/t/x\" ", {"/t/x"}},
    };
    for (const auto& c : cases) {
        const std::string line = join_command_line(c.exe, c.params);
        EXPECT_EQ(line, c.line) << c.name;
        // Splitting treats a run of blanks as one separator and drops the empty pieces, yet a
        // quoted empty string still gives an empty argument, as the empty-executable case shows.
        EXPECT_EQ(split_command_line(line), c.args) << c.name;
    }
}

TEST(CommandLine, ToolFolderAndName) {
    // tool_folder keeps the trailing slash, so the root gives "/" and a bare name gives an empty
    // folder.
    EXPECT_EQ(tool_folder("/opt/tools/VirtualDub.exe"), "/opt/tools/");
    EXPECT_EQ(tool_folder("/MP4Box.exe"), "/");
    EXPECT_EQ(tool_folder("MP4Box.exe"), "");
    EXPECT_EQ(tool_name("/opt/tools/VirtualDub.exe"), "VirtualDub.exe");
    EXPECT_EQ(tool_name(""), "");
}

} // namespace
