/*
 * Tests AVSwrite, which writes a job's script into a TextFile: plugin loads from the program
 * folder, the input source, a crop step, and one of two endings chosen by job.heightfixed. The
 * Write fixture method runs the writer into input.avs in a temporary folder and returns the text,
 * which CrLfLines splits while also demanding CR LF line ends. Expected scripts are kHead joined
 * with an ending. Refusals must throw RendavoError before any byte reaches the file.
 */
#include "scripts/avs.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "script_files.h"

namespace {

// Lines shared by both height modes; each plugin path is appdir followed by /utils/.
const std::vector<std::string> kHead = {
    "LoadPlugin(\"/opt/rendavo/utils/DGDecode.dll\")",
    "LoadPlugin(\"/opt/rendavo/utils/autocrop.dll\")",
    "",
    "movie = DirectShowSource(\"/v/a b.avi\")",
    "movie = isRGB(movie) ? ConvertToYV12(movie) : movie",
    "movie = isYUY2(movie) ? ConvertToYV12(movie) : movie",
    "cropclip = autocrop(movie,mode=0,wmultof=4,hmultof=4,samples=10,aspect=0,threshold=34,samplestartframe=0,"
    "leftadd=0,rightadd=0,topadd=0,bottomadd=0)",
};
// Ending for heightfixed 0: the script itself works out the output height from the cropped clip's
// size.
const std::vector<std::string> kAutomaticEnding = {
    "c_width = width(cropclip)",
    "c_height = height(cropclip)",
    "input_par = float(c_width)/float(c_height)",
    "input_par = (input_par > 1.4) || (input_par < 1.25) ? input_par : (4.0/3.0)",
    "out_width = 320",
    "out_height = round(float(out_width) / input_par)",
    "hmod = out_height - (floor(out_height / 16 ) * 16)",
    "out_height = (hmod > 4) ? (out_height + (16 - hmod)) : (out_height - hmod)",
    "new_aspect = (float(out_width) / float(out_height))",
    "LanczosResize(cropclip,out_width,out_height)",
};
// Ending for heightfixed 1 and 2: a fixed 320 by 240 size, the same values as the job's width and
// height here.
const std::vector<std::string> kFixedEnding = {
    "out_width = 320",
    "out_height = 240",
    "LanczosResize(cropclip,out_width,out_height)",
};

Tjobsrec Job(std::uint8_t heightfixed) {
    Tjobsrec job;
    job.infile = "/v/a b.avi";
    job.outfile = "/v/a b_rdvo.mp4";
    job.width = "320";
    job.height = "240";
    job.heightfixed = heightfixed;
    return job;
}

class AvsTest : public ::testing::Test {
protected:
    std::string Write(const Tjobsrec& job, const std::string& appdir) {
        const std::string path = folder / "input.avs";
        TextFile out(path);
        AVSwrite(out, job, appdir);
        out.close();
        return read_file(path);
    }
    TempFolder folder;
};

TEST_F(AvsTest, WritesTheEndingOfTheJobsHeightMode) {
    std::vector<std::string> automatic = kHead;
    automatic.insert(automatic.end(), kAutomaticEnding.begin(), kAutomaticEnding.end());
    std::vector<std::string> fixed = kHead;
    fixed.insert(fixed.end(), kFixedEnding.begin(), kFixedEnding.end());

    const std::pair<std::uint8_t, const std::vector<std::string>*> cases[] = {
        {0, &automatic}, {1, &fixed}, {2, &fixed}};
    for (const auto& [mode, expected] : cases) {
        const std::string text = Write(Job(mode), "/opt/rendavo");
        EXPECT_TRUE(text.ends_with(")\r\n")) << "heightfixed " << int(mode);
        EXPECT_EQ(CrLfLines(text), *expected) << "heightfixed " << int(mode);
    }
    // The sizes pin the expected lists: 7 + 10 = 17 lines and 7 + 3 = 10 lines.
    EXPECT_EQ(automatic.size(), 17u);
    EXPECT_EQ(fixed.size(), 10u);
}

TEST_F(AvsTest, CarriesPathsUnchanged) {
    Tjobsrec job = Job(0);
    job.infile = "/v/\u0412\u0438\\\u00e9$x.mpg"; // UTF-8 letters and a backslash, byte for byte
    const std::vector<std::string> lines = CrLfLines(Write(job, ""));
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0], "LoadPlugin(\"/utils/DGDecode.dll\")"); // program in /
    EXPECT_EQ(lines[1], "LoadPlugin(\"/utils/autocrop.dll\")");
    EXPECT_EQ(lines[3], "movie = DirectShowSource(\"" + job.infile + "\")");
}

TEST_F(AvsTest, RefusesAPathThatWouldBreakOutOfItsQuotes) {
    // Double quotes, line feeds and carriage returns in either the input path or appdir must
    // throw; the second case carries a line break that would otherwise start a new script line
    // importing another file.
    const std::pair<std::string, std::string> cases[] = {
        {"/v/a\".avi", "/opt/rendavo"},
        {"/v/a\n)\nImport(\"/tmp/x.avs\")#.avi", "/opt/rendavo"},
        {"/v/a.avi", "/opt/ren\"davo"},
        {"/v/a.avi", "/opt/ren\rdavo"},
    };
    for (const auto& [infile, appdir] : cases) {
        Tjobsrec job = Job(0);
        job.infile = infile;
        const std::string path = folder / "input.avs";
        {
            TextFile out(path);
            EXPECT_THROW(AVSwrite(out, job, appdir), RendavoError) << infile << " " << appdir;
            out.close();
        }
        // The file must stay empty, so every path is checked before any line is written.
        EXPECT_EQ(read_file(path), "") << infile << " " << appdir;
    }
}

} // namespace
