/*
 * Tests StrTobase64 and write64 against the standard vectors, the edge cases of byte values and
 * lengths, and a decoder the encoder shares no code with. StrTobase64 takes a byte vector and an
 * int length by reference, replaces the output and sets the length to the encoded size. write64
 * writes the first count characters of a text to a TextFile and raises InOutError when the write
 * fails.
 */
#include "scripts/base64.h"

#include <gtest/gtest.h>

#include <numeric>

#include "platform/errors.h"
#include "platform/textfile.h"
#include "script_files.h"

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(StrTobase64, MatchesTheRfc4648Vectors) {
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {Bytes(""), ""},
        {Bytes("f"), "Zg=="},
        {Bytes("fo"), "Zm8="},
        {Bytes("foo"), "Zm9v"},
        {Bytes("foob"), "Zm9vYg=="},
        {Bytes("fooba"), "Zm9vYmE="},
        {Bytes("foobar"), "Zm9vYmFy"},
        {{0xFF, 0xFE, 0xFD}, "//79"},     // high bits must not sign-extend
        {{0x00, 0x00, 0x00, 0x00}, "AAAAAA=="},
        {{0xFB, 0xEF}, "++8="},
    };
    for (const auto& [input, expected] : cases) {
        int length = static_cast<int>(input.size());
        // The output starts with stale text to show that the encoder replaces it rather than
        // appending.
        std::string output = "stale";
        StrTobase64(input, length, output);
        EXPECT_EQ(output, expected);
        // length is in-out: on return it holds the encoded size, for example 4 for 3 input bytes.
        EXPECT_EQ(length, static_cast<int>(expected.size()));
    }
}

TEST(StrTobase64, EncodesOnlyTheGivenLengthAndLeavesTheInputAlone) {
    const std::vector<std::uint8_t> input = Bytes("foobar");
    const std::vector<std::uint8_t> before = input;
    for (const auto& [length_in, expected] : std::initializer_list<std::pair<int, std::string>>{
             {4, "Zm9vYg=="}, {0, ""}, {-3, ""}, {99, "Zm9vYmFy"}}) {
        int length = length_in;
        std::string output;
        StrTobase64(input, length, output);
        EXPECT_EQ(output, expected) << "length " << length_in;
        EXPECT_EQ(length, static_cast<int>(expected.size()));
    }
    EXPECT_EQ(input, before);
}

TEST(StrTobase64, EveryByteValueSurvivesAnIndependentDecoder) {
    // 3 * 256 + 1 = 769 bytes; 769 mod 3 is 1, so the output must end with two padding characters.
    std::vector<std::uint8_t> input(3 * 256 + 1);
    std::iota(input.begin(), input.end(), std::uint8_t{0}); // wraps: every value, each position mod 3
    int length = static_cast<int>(input.size());
    std::string output;
    StrTobase64(input, length, output);
    // No line break may appear, even at 1028 characters (257 groups of 4).
    ASSERT_EQ(output.find_first_of("\r\n"), std::string::npos);
    TempFolder folder;
    EXPECT_EQ(DecodeBase64Independently(output, folder), input);
}

TEST(Write64, WritesTheFirstCountCharactersWithoutLineBreaks) {
    TempFolder folder;
    // A count past the text's 8 characters writes the whole text; zero or a negative count writes
    // nothing.
    const std::pair<int, std::string> cases[] = {{3, "Zm9"}, {8, "Zm9vYg=="}, {0, ""}, {-1, ""}, {50, "Zm9vYg=="}};
    for (const auto& [count, expected] : cases) {
        const std::string path = folder / "out.txt";
        {
            TextFile out(path);
            write64(out, "Zm9vYg==", count);
            out.close();
        }
        EXPECT_EQ(read_file(path), expected) << "count " << count;
    }
}

TEST(Write64, RaisesTheWriteFailure) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TextFile out("/dev/full");
    const std::string text(100000, 'A'); // more than the stream buffers, so the write itself fails
    try {
        write64(out, text, static_cast<int>(text.size()));
        out.close();
        ADD_FAILURE() << "a full device accepted the text";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.code(), kDiskFull);
    }
}

} // namespace
