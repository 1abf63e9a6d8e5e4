/*
 * Tests VDwrite, which writes a two-pass encoding script for a job: one block saves the input's
 * audio to input.wav, then each pass opens input.avs, sets the video codec with that pass's
 * settings text and saves input.avi in the working folder. kScript holds the expected lines with
 * tokens that Fill replaces. SetUp writes the real codec template into a temporary program folder
 * so the settings text can be built. Write returns the script text; Refusal checks that a refused
 * job throws the given error type and leaves the script file empty.
 */
#include "scripts/vdscript.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "script_files.h"
#include "codec/codec_template.h"

namespace {

// The whole script with its variable parts as tokens: <in>, <dir>, <fps>, <b64-1>, <b64-2>.
// Lines with <fps> appear only for a job that converts the frame rate.
const std::vector<std::string> kScript = {
    "VirtualDub.Open(\"<in>\",\"\",0);",
    "VirtualDub.audio.SetSource(1);",
    "VirtualDub.audio.SetMode(1);",
    "VirtualDub.audio.SetInterleave(1,500,1,0,0);",
    "VirtualDub.audio.SetClipMode(1,1);",
    "VirtualDub.audio.SetConversion(0,0,0,0,0);",
    "VirtualDub.audio.SetVolume();",
    "VirtualDub.audio.SetCompression();",
    "VirtualDub.audio.EnableFilterGraph(0);",
    "VirtualDub.audio.filters.Clear();",
    "VirtualDub.project.ClearTextInfo();",
    "VirtualDub.SaveWAV(\"<dir>input.wav\");",
    "VirtualDub.Close();",
    "",
    "// running first pass",
    "",
    "VirtualDub.Open(\"<dir>input.avs\",\"\",0);",
    "VirtualDub.audio.SetSource(0);",
    "VirtualDub.audio.SetMode(0);",
    "VirtualDub.audio.SetInterleave(1,500,1,0,0);",
    "VirtualDub.audio.SetClipMode(1,1);",
    "VirtualDub.audio.SetConversion(0,0,0,0,0);",
    "VirtualDub.audio.SetVolume();",
    "VirtualDub.audio.SetCompression();",
    "VirtualDub.audio.EnableFilterGraph(0);",
    "VirtualDub.video.SetInputFormat(0);",
    "VirtualDub.video.SetOutputFormat(7);",
    "VirtualDub.video.SetMode(3);",
    "VirtualDub.video.SetMode(1);",
    "VirtualDub.video.SetFrameRate(0,1);",
    "VirtualDub.video.SetTargetFrameRate(<fps>,10000);",
    "VirtualDub.video.SetIVTC(0,0,-1,0);",
    "VirtualDub.video.SetRange(0,0);",
    "VirtualDub.video.SetCompression(0x64697678,0,10000,0);",
    "VirtualDub.video.SetCompData(3532,\"<b64-1>\");",
    "VirtualDub.video.filters.Clear();",
    "VirtualDub.audio.filters.Clear();",
    "VirtualDub.project.ClearTextInfo();",
    "VirtualDub.SaveAVI(\"<dir>input.avi\");",
    "VirtualDub.audio.SetSource(1);",
    "VirtualDub.Close();",
    "// running second pass",
    "VirtualDub.Open(\"<dir>input.avs\",\"\",0);",
    "VirtualDub.audio.SetSource(0);",
    "VirtualDub.audio.SetMode(0);",
    "VirtualDub.audio.SetInterleave(1,500,1,0,0);",
    "VirtualDub.audio.SetClipMode(1,1);",
    "VirtualDub.audio.SetConversion(0,0,0,0,0);",
    "VirtualDub.audio.SetVolume();",
    "VirtualDub.audio.SetCompression();",
    "VirtualDub.audio.EnableFilterGraph(0);",
    "VirtualDub.video.SetInputFormat(0);",
    "VirtualDub.video.SetOutputFormat(7);",
    "VirtualDub.video.SetMode(3);",
    "VirtualDub.video.SetFrameRate(0,1);",
    "VirtualDub.video.SetTargetFrameRate(<fps>,10000);",
    "VirtualDub.video.SetIVTC(0,0,-1,0);",
    "VirtualDub.video.SetRange(0,0);",
    "VirtualDub.video.SetCompression(0x64697678,0,10000,0);",
    "VirtualDub.video.SetCompData(3532,\"<b64-2>\");",
    "VirtualDub.video.filters.Clear();",
    "VirtualDub.audio.filters.Clear();",
    "VirtualDub.project.ClearTextInfo();",
    "VirtualDub.SaveAVI(\"<dir>input.avi\");",
    "VirtualDub.audio.SetSource(1);",
    "VirtualDub.Close();",
};

// Replaces every occurrence of the token and resumes after the inserted value, so a value is never
// rescanned; Fill("<in>x<in>", "<in>", "a") gives "axa".
std::string Fill(std::string line, const std::string& token, const std::string& value) {
    for (std::size_t at = line.find(token); at != std::string::npos; at = line.find(token, at + value.size()))
        line.replace(at, token.size(), value);
    return line;
}

// fps 25 and bitrate 176 give the 250000 rate and the 0xB0 settings byte expected below;
// convertfps is left unset, and the default script is expected to have no rate lines.
Tjobsrec Job() {
    Tjobsrec job;
    job.infile = "/v/a b.avi";
    job.outfile = "/v/out/a b_rdvo.mp4";
    job.bitrate = 176;
    job.width = "320";
    job.height = "240";
    job.fps = "25";
    return job;
}

class VdscriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts with the real template so both passes' settings can be built; the
        // missing-template test removes it.
        write_file(appdir / "xvid.res", codec_settings::kTemplate.data(), codec_settings::kTemplate.size());
    }
    std::string Write(const Tjobsrec& job, const std::string& workdir = "/v/out/rdvo/") {
        TextFile out(script);
        VDwrite(out, job, workdir, appdir.path());
        out.close();
        return read_file(script);
    }
    // Runs a writer that must refuse, and shows that it left the script empty.
    template <class Error>
    std::string Refusal(const Tjobsrec& job, const std::string& workdir = "/v/out/rdvo/") {
        std::string message;
        {
            // Opening the file creates it before the writer runs, so an empty file afterwards
            // shows that nothing was written.
            TextFile out(script);
            try {
                VDwrite(out, job, workdir, appdir.path());
                ADD_FAILURE() << "VDwrite did not refuse " << job.infile << " fps " << job.fps;
            } catch (const Error& e) {
                message = e.what();
            }
            out.close();
        }
        EXPECT_EQ(read_file(script), "");
        return message;
    }
    TempFolder appdir;
    TempFolder scratch;
    // Initialised after scratch, which is declared first, so the folder already exists when the
    // path is built.
    const std::string script = scratch / "vdscript.vcf";
};

TEST_F(VdscriptTest, WritesEveryLineOfBothPasses) {
    struct Case {
        std::uint8_t convertfps;
        const char* fps;
        const char* rate; // the 10000-fold rate, or nullptr when lines 31 and 56 are left out
    };
    // convertfps 1 writes the rate times 10000: 25 gives 250000, and 214748 gives 2147480000,
    // which still fits a signed 32-bit int. 0 and 2 leave both rate lines out.
    const Case cases[] = {
        {1, "25", "250000"}, {1, "19", "190000"}, {1, "214748", "2147480000"}, {1, "-214748", "-2147480000"},
        {0, "25", nullptr}, {2, "25", nullptr}, {0, "999999", nullptr}, // an unused rate is not checked
    };
    for (const Case& c : cases) {
        Tjobsrec job = Job();
        job.convertfps = c.convertfps;
        job.fps = c.fps;
        const std::string text = Write(job);
        const std::vector<std::string> lines = CrLfLines(text);
        // 66 lines with the two rate lines, 64 without them.
        ASSERT_EQ(lines.size(), c.rate ? 66u : 64u) << "convertfps " << int(c.convertfps);
        EXPECT_TRUE(text.ends_with("\");\r\nVirtualDub.audio.SetSource(1);\r\nVirtualDub.Close();\r\n"));

        // The codec settings lines are 4750 characters; what is between their quotes is checked
        // against the template in the codec settings tests, here only their place and shape.
        std::vector<std::string> expected;
        for (const std::string& line : kScript) {
            // Drops both <fps> lines for jobs that do not convert, keeping the rest in order.
            if (line.find("<fps>") != std::string::npos && c.rate == nullptr) continue;
            std::string filled = Fill(Fill(Fill(line, "<in>", "/v/a b.avi"), "<dir>", "/v/out/rdvo/"), "<fps>", c.rate ? c.rate : "");
            // expected.size() counts the lines built so far, so it indexes the matching output
            // line; 35 prefix characters, 4712 of settings and the closing "); make 4750.
            if (filled.find("<b64-") != std::string::npos) {
                const std::string& actual = lines[expected.size()];
                ASSERT_EQ(actual.size(), 4750u);
                filled = Fill(Fill(filled, "<b64-1>", actual.substr(35, 4712)), "<b64-2>", actual.substr(35, 4712));
            }
            expected.push_back(filled);
        }
        EXPECT_EQ(lines, expected) << "convertfps " << int(c.convertfps) << " fps " << c.fps;
    }
}

TEST_F(VdscriptTest, CarriesThePassesCodecSettings) {
    const std::vector<std::string> lines = CrLfLines(Write(Job()));
    ASSERT_EQ(lines.size(), 64u);
    const std::pair<std::size_t, std::uint8_t> passes[] = {{33, 1}, {57, 2}}; // lines 34 and 58 of the 64
    for (const auto& [index, pass] : passes) {
        const std::string& line = lines[index];
        ASSERT_TRUE(line.starts_with("VirtualDub.video.SetCompData(3532,\"")) << index;
        const std::vector<std::uint8_t> blob = DecodeBase64Independently(line.substr(35, 4712), scratch);
        ASSERT_EQ(blob.size(), codec_settings::kSize);
        std::vector<std::uint8_t> expected(codec_settings::kTemplate.begin(), codec_settings::kTemplate.end());
        // Bitrate 176 sets byte 4 to 0xB0; byte 5 is expected to keep its template value.
        expected[0] = pass;
        expected[4] = 0xB0;
        const std::string stats = "/v/out/rdvo/codec";
        std::copy(stats.begin(), stats.end(), expected.begin() + 12);
        EXPECT_EQ(blob, expected) << "pass " << int(pass);
    }
}

TEST_F(VdscriptTest, EscapesBackslashesThenCyrillicLettersInPaths) {
    struct Case {
        std::string infile, workdir, line1, line12;
    };
    // Backslashes are doubled first, then each UTF-8 byte of a Cyrillic letter becomes \xNN; in
    // the other order, the backslashes of the new escapes would be doubled too.
    const Case cases[] = {
        {"\\\\srv\\v\\a.avi", "/v/out/rdvo/", "VirtualDub.Open(\"\\\\\\\\srv\\\\v\\\\a.avi\",\"\",0);",
         "VirtualDub.SaveWAV(\"/v/out/rdvo/input.wav\");"},
        {"/v/\u0412\u0438\\a.avi", "/v/\u0412\u0438\\x/rdvo/",
         "VirtualDub.Open(\"/v/\\xd0\\x92\\xd0\\xb8\\\\a.avi\",\"\",0);",
         "VirtualDub.SaveWAV(\"/v/\\xd0\\x92\\xd0\\xb8\\\\x/rdvo/input.wav\");"},
        // Letters outside the table, and the shell's specials, go in as they are.
        {"/v/\u00e9t\u00e9 $HOME'`.avi", "/v/\u00e9/rdvo/", "VirtualDub.Open(\"/v/\u00e9t\u00e9 $HOME'`.avi\",\"\",0);",
         "VirtualDub.SaveWAV(\"/v/\u00e9/rdvo/input.wav\");"},
    };
    for (const Case& c : cases) {
        Tjobsrec job = Job();
        job.infile = c.infile;
        const std::vector<std::string> lines = CrLfLines(Write(job, c.workdir));
        ASSERT_EQ(lines.size(), 64u);
        EXPECT_EQ(lines[0], c.line1);
        EXPECT_EQ(lines[11], c.line12);
        // 20 is the length of the text up to and including the quote, and 12 is the length of
        // input.wav");, which leaves the escaped folder.
        const std::string folder = c.line12.substr(20, c.line12.size() - 20 - 12); // between the quote and input.wav
        // The same escaped folder must appear in the first pass's open and save lines and in the
        // second pass's save line.
        EXPECT_EQ(lines[16], "VirtualDub.Open(\"" + folder + "input.avs\",\"\",0);");
        EXPECT_EQ(lines[37], "VirtualDub.SaveAVI(\"" + folder + "input.avi\");");
        EXPECT_EQ(lines[61], "VirtualDub.SaveAVI(\"" + folder + "input.avi\");");
    }
}

TEST_F(VdscriptTest, RefusesBeforeWritingAnything) {
    struct Case {
        const char* what;
        std::string infile, fps, workdir, message;
    };
    // 1 + 3053 + 1 + 5 = 3060 bytes with codec, one more than the 3059 the settings path may take.
    const std::string long_folder = "/" + std::string(3053, 'd') + "/";
    // 214749 * 10000 exceeds the signed 32-bit range while 214748 fits; every case sets convertfps
    // to 1 so that the rate is checked.
    const Case cases[] = {
        {"fps too high", "/v/a.avi", "214749", "/v/out/rdvo/", "Frame rate 214749 is out of range"},
        {"fps too low", "/v/a.avi", "-214749", "/v/out/rdvo/", "Frame rate -214749 is out of range"},
        {"path too long", "/v/a.avi", "25", long_folder, ""},
        {"quote in the input", "/v/a\");VirtualDub.Close();//.avi", "25", "/v/out/rdvo/",
         "File name must not contain double quotes or control characters"},
        {"line break in the input", "/v/a\r\nVirtualDub.Close();.avi", "25", "/v/out/rdvo/",
         "File name must not contain double quotes or control characters"},
        {"quote in the folder", "/v/a.avi", "25", "/v/o\"ut/rdvo/",
         "Working folder must not contain double quotes or control characters"},
    };
    for (const Case& c : cases) {
        Tjobsrec job = Job();
        job.convertfps = 1;
        job.infile = c.infile;
        job.fps = c.fps;
        const std::string message = Refusal<RendavoError>(job, c.workdir);
        // As in the settings tests, only the phrase too long is required of the long-path message.
        if (!c.message.empty()) EXPECT_EQ(message, c.message) << c.what;
        else EXPECT_NE(message.find("too long"), std::string::npos) << c.what << ": " << message;
    }
}

TEST_F(VdscriptTest, MissingTemplateLeavesTheScriptEmpty) {
    // With the template gone, VDwrite throws InOutError before writing, which leaves the script
    // empty.
    std::filesystem::remove(appdir / "xvid.res");
    EXPECT_EQ(Refusal<InOutError>(Job()), "File not found");
}

} // namespace
