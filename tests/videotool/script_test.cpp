/*
 * Tests the script reader and runner at two depths. parse_script turns text into Statements, each
 * with a name, argument values and the line it starts on. Session::run_script also checks each
 * name and argument shape and then applies the values. Every failure surfaces as a ScriptError
 * that carries a line number and a message beginning "line N: ". The cases cover literal forms,
 * comments and CRLF line counting, refusal of any statement before anything runs, and every line
 * that VDwrite emits for a job.
 */
#include "tools/videotool/script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "codec/codec_template.h"
#include "scripts/vdscript.h"
#include "tools/videotool/session.h"

namespace {

using videotool::ScriptError;
using videotool::Statement;
using videotool::Value;

// One script text that must yield exactly one statement with this name, these arguments and this
// 1-based starting line.
struct ParseCase {
    const char* text;
    const char* name;
    std::vector<Value> args;
    int line;
};

TEST(ScriptLanguage, ReadsStatementsLiteralsAndComments) {
    const ParseCase cases[] = {
        {"VirtualDub.audio.SetSource(1);", "VirtualDub.audio.SetSource", {std::int64_t{1}}, 1},
        {"VirtualDub.video.SetCompression(0x64697678,0,10000,0);",
         "VirtualDub.video.SetCompression",
         {std::int64_t{0x64697678}, std::int64_t{0}, std::int64_t{10000}, std::int64_t{0}},
         1},
        {"VirtualDub.video.SetIVTC(0,0,-1,0);",
         "VirtualDub.video.SetIVTC",
         {std::int64_t{0}, std::int64_t{0}, std::int64_t{-1}, std::int64_t{0}},
         1},
        {"VirtualDub.video.SetRange(0xFFFFFFFF,-2147483648);",
         "VirtualDub.video.SetRange",
         {std::int64_t{0xFFFFFFFF}, std::int64_t{-2147483648LL}},
         1},
        // \\ and \" are the characters, \xNN a byte: a doubled backslash path and a Cyrillic
        // letter spelled as its two UTF-8 bytes.
        {R"(VirtualDub.Open("D:\\\xd0\x92\\a \"b\".avi","",0);)",
         "VirtualDub.Open",
         {std::string("D:\\\xd0\x92\\a \"b\".avi"), std::string(), std::int64_t{0}},
         1},
        {"VirtualDub.Open(\"/v/\xd0\x92.avi\",\"\",0);", "VirtualDub.Open", {std::string("/v/\xd0\x92.avi"), std::string(), std::int64_t{0}}, 1},
        {"// running first pass\r\n\r\n  VirtualDub.Close ( ) ; // done\r\n", "VirtualDub.Close", {}, 3},
        {"VirtualDub.SaveAVI(\"a//b.avi\");", "VirtualDub.SaveAVI", {std::string("a//b.avi")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<Statement> statements = videotool::parse_script(c.text);
        // ASSERT leaves the whole test on a count mismatch, so statements[0] is never read from an
        // empty vector.
        ASSERT_EQ(statements.size(), 1u);
        EXPECT_EQ(statements[0].name, c.name);
        EXPECT_EQ(statements[0].args, c.args);
        EXPECT_EQ(statements[0].line, c.line);
    }
}

// message only has to appear somewhere in what(); line must match both e.line() and the leading
// "line N: " prefix.
struct ErrorCase {
    const char* text;
    int line;
    const char* message;
};

// run selects the full Session path (parse, check, execute) or parsing alone. Reaching ADD_FAILURE
// means nothing was thrown; an exception other than ScriptError escapes and fails the test.
void expect_error(const ErrorCase& c, bool run) {
    SCOPED_TRACE(c.text);
    try {
        if (run) {
            videotool::Session().run_script(c.text);
        } else {
            videotool::parse_script(c.text);
        }
        ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.line(), c.line);
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << e.what();
    }
}

TEST(ScriptLanguage, GrammarErrorsNameTheirLine) {
    const ErrorCase cases[] = {
        {"VirtualDub.Close();\r\nVirtualDub.Close()\r\n", 2, "expected ';', found the end of the script"},
        {"VirtualDub.Close() VirtualDub.Close();", 1, "expected ';', found 'V'"},
        {"\r\nVirtualDub.Open(\"a\\q\",\"\",0);", 2, "unknown escape \\q"},
        {"VirtualDub.Open(\"a\\x4\",\"\",0);", 1, "two hexadecimal digits"},
        {"VirtualDub.Open(\"abc,\"\",0);", 1, "expected ',' or ')', found '\"'"},
        {"VirtualDub.Open(\"abc\r\n\",\"\",0);", 1, "unterminated string"},
        {"VirtualDub.video.SetRange(0x,0);", 1, "hexadecimal digits after 0x"},
        {"VirtualDub.video.SetRange(4294967296,0);", 1, "out of range"},
        {"VirtualDub.video.SetRange(-2147483649,0);", 1, "out of range"},
        {"VirtualDub.video.SetRange(12abc,0);", 1, "in a number"},
        {"VirtualDub.video.SetRange(-,0);", 1, "digits after '-'"},
        {"VirtualDub.video.SetRange(1 2);", 1, "expected ',' or ')'"},
        {"VirtualDub.video.SetRange(x,0);", 1, "expected a number or a string"},
        {"VirtualDub.;", 1, "expected a name"},
        {"a\n\n= 3;", 1, "expected '('"},
        {"VirtualDub.Close()\x01;", 1, "a byte 0x01"},
    };
    // Parse only, so these messages come from the grammar and not from the statement checks.
    for (const auto& c : cases) expect_error(c, false);
}

// Names are matched case-sensitively, and arguments are checked for count and type, with the
// message spelling out the expected shape.
TEST(ScriptLanguage, UnknownStatementsAndWrongArgumentsAreRefused) {
    const ErrorCase cases[] = {
        {"VirtualDub.Close();\r\nVirtualDub.video.SetDecimation(1);", 2, "unknown statement VirtualDub.video.SetDecimation"},
        {"virtualdub.Close();", 1, "unknown statement virtualdub.Close"},
        {"VirtualDub.Open(\"a\",\"\");", 1, "VirtualDub.Open expects (string, string, number)"},
        {"VirtualDub.audio.SetSource(\"1\");", 1, "expects (number)"},
        {"VirtualDub.SaveAVI();", 1, "expects (string)"},
        {"VirtualDub.Close(0);", 1, "expects no arguments"},
    };
    for (const auto& c : cases) expect_error(c, true);
}

// Each statement here parses and has the right shape; the session refuses the values themselves.
// "AAAA" is four base64 characters and so holds 3 bytes, which must equal the declared length and
// also the size of the record. Only SetFrameRate(0,1) and SetRange(0,0) are accepted.
TEST(ScriptLanguage, ValuesTheToolCannotHonourAreErrors) {
    const ErrorCase cases[] = {
        {"VirtualDub.video.SetCompression(0x34363258,0,10000,0);", 1, "codec X264 not available"},
        {"VirtualDub.video.SetCompression(0,0,10000,0);", 1, "codec 0x00000000 not available"},
        {"VirtualDub.video.SetCompData(3532,\"abc\");", 1, "codec settings"},
        {"VirtualDub.video.SetCompData(3532,\"AAAA\");", 1, "holds 3 bytes, not 3532"},
        {"VirtualDub.video.SetCompData(3,\"AAAA\");", 1, "a record of 3 bytes"},
        {"VirtualDub.video.SetTargetFrameRate(0,10000);", 1, "not a positive rate"},
        {"VirtualDub.video.SetTargetFrameRate(250000,-1);", 1, "not a positive rate"},
        {"VirtualDub.video.SetFrameRate(40000,1);", 1, "SetFrameRate(0,1)"},
        {"VirtualDub.video.SetRange(10,0);", 1, "SetRange(0,0)"},
        {"VirtualDub.video.SetIVTC(1,0,-1,0);", 1, "inverse telecine"},
        {"VirtualDub.audio.SetSource(2);", 1, "audio source 2"},
        {"VirtualDub.SaveAVI(\"/tmp/x.avi\");", 1, "without an open file"},
        {"VirtualDub.SaveWAV(\"/tmp/x.wav\");", 1, "without an open file"},
    };
    for (const auto& c : cases) expect_error(c, true);
}

// The pid in the directory name keeps concurrent test processes apart.
TEST(ScriptLanguage, NothingRunsWhenALaterStatementIsUnknown) {
    const auto dir = std::filesystem::temp_directory_path() / ("vt_unknown_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "x.wav").string();
    const std::string script = "VirtualDub.Open(\"/does/not/exist.avi\",\"\",0);\r\nVirtualDub.SaveWAV(\"" + wav +
                               "\");\r\nVirtualDub.video.Unknown();\r\n";
    expect_error({script.c_str(), 3, "unknown statement"}, true);
    // An empty directory shows that SaveWAV never wrote its file.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}

// Every line the converter writes, in both frame-rate modes, is known with its arguments, and
// the settings lines run.
TEST(ScriptLanguage, AcceptsEveryLineTheConverterWrites) {
    const auto dir = std::filesystem::temp_directory_path() / ("vt_lines_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // Writes the codec template bytes verbatim as xvid.res into the same directory that
        // VDwrite later gets as its last argument.
        std::ofstream res(dir / "xvid.res", std::ios::binary);
        res.write(reinterpret_cast<const char*>(codec_settings::kTemplate.data()), codec_settings::kTemplate.size());
    }
    // Both frame-rate modes are written; with conversion the script has two more statements, 62
    // against 60.
    for (std::uint8_t convert : {0, 1}) {
        Tjobsrec job;
        // A non-ASCII UTF-8 letter, a space and a backslash in the path must survive writing and
        // parsing unchanged, which is checked against the first statement's first argument.
        job.infile = "/clips/\xd0\x92 a\\b.mpg";
        job.bitrate = 700;
        job.convertfps = convert;
        job.fps = "25";
        const std::string path = (dir / "vdscript.vcf").string();
        {
            // The inner scope closes the file before it is read back.
            TextFile out(path);
            VDwrite(out, job, dir.string() + "/rdvo/", dir.string());
            out.close();
        }
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto statements = videotool::parse_script(text);
        ASSERT_EQ(statements.size(), convert ? 62u : 60u);
        EXPECT_EQ(std::get<std::string>(statements.front().args[0]), job.infile);
        videotool::Session session;
        for (const Statement& s : statements) {
            SCOPED_TRACE(s.name);
            // Every statement is checked. Open, SaveWAV and SaveAVI are not executed because they
            // would need a real input file and would write output.
            videotool::check_statement(s);
            const bool does_work = s.name == "VirtualDub.Open" || s.name == "VirtualDub.SaveWAV" || s.name == "VirtualDub.SaveAVI";
            if (!does_work) session.execute(s);
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
